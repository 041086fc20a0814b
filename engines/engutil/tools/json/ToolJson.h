// Just enough JSON for the tools' model descriptions: objects, arrays,
// numbers, true and false, and strings without escapes; and the readers that take a field
// into a typed value, where a missing field keeps the value it had.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tooljson {

struct Json {
  enum Kind { kNumber, kString, kArray, kObject, kOther, kBool } kind = kOther;
  double number = 0;  // 1 for true, 0 for false
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> fields;

  // The first field of the name; null when there is none.
  const Json* Field(const char* name) const;
};

// False with "not JSON at offset N" in `error` for anything else (nesting
// deeper than 16 included).
bool Parse(const std::string& text, Json& out, std::string& error);

// True when `v` is null (the value kept) or a number of the type's range
// (integral for Int), which then lands in `out`.
bool Int(const Json* v, int32_t& out);
bool Float(const Json* v, float& out);
bool Bool(const Json* v, bool& out);
bool Text(const Json* v, std::string& out);

// An array read item by item with `read(const Json*, T&)` into a list of
// the array's length; null keeps the list.
template <typename T, typename Read>
bool List(const Json* v, std::vector<T>& out, Read read) {
  if (!v) return true;
  if (v->kind != Json::kArray) return false;
  out.assign(v->items.size(), T{});
  for (size_t i = 0; i < v->items.size(); ++i)
    if (!read(&v->items[i], out[i])) return false;
  return true;
}

// The main of a writer tool "<tool> [--text] <description.json> <out>": reads
// the description and hands it to `write`, which answers false with a
// message in `error` when the description is refused, or sets `bNotWritten`
// when the output could not be written. Exit codes: 0 written, 1 refused or
// not written, 2 usage.
using WriteDescription =
    std::function<bool(const std::string& json, bool bText, const char* pOut, std::string& error, bool& bNotWritten)>;
int WriterMain(int argc, char** argv, const WriteDescription& write);

}  // namespace tooljson
