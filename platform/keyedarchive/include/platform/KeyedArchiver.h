// Keyed archives as the platform writes them, in the binary property-list
// form ("bplist00": objects, offset table, trailer). The top dictionary
// holds "$archiver" "NSKeyedArchiver", "$version" 100000, "$top" {"root":
// UID} and "$objects", whose entry 0 is "$null"; an object is a dictionary
// with "$class" naming a class entry {"$classname", "$classes"}; values
// refer to other objects by UID.
//
// The reader checks everything before use: the trailer, the offset table
// and every object reference within the data, object counts, nesting depth
// and reference cycles (refused), and lengths within the objects' area.
// Callers check the kind of every value they take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vxsys {

struct PlistValue;
using PlistRef = std::shared_ptr<const PlistValue>;

struct PlistValue {
  enum class Kind { Null, Boolean, Integer, Real, String, Data, Array, Dict, Uid };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0;
  uint64_t uid = 0;
  std::u16string string;
  std::vector<uint8_t> data;
  std::vector<PlistRef> array;
  // Keys in their order; non-ASCII key units read as 0xFF bytes.
  std::vector<std::pair<std::string, PlistRef>> dict;

  // The value under `key` of a dictionary; null when absent or not one.
  const PlistValue* Find(const std::string& key) const;

  static PlistRef MakeInteger(int64_t value);
  static PlistRef MakeReal(double value);
  static PlistRef MakeString(const std::u16string& value);
  static PlistRef MakeAscii(const std::string& value);
  static PlistRef MakeData(const void* bytes, size_t length);
  static PlistRef MakeUid(uint64_t value);
  static PlistRef MakeArray(std::vector<PlistRef> values);
  static PlistRef MakeDict(std::vector<std::pair<std::string, PlistRef>> entries);
};

// Checks a reader adds for callers that take strings as text.
struct PlistReadOptions {
  // ASCII strings hold no byte above 127, UTF-16 strings no lone surrogate.
  bool wellFormedStrings = false;
};

// The binary property list of `root`.
std::vector<uint8_t> WriteBinaryPlist(const PlistRef& root);
// Null (and `error` set) for data that is no well-formed binary property
// list.
PlistRef ReadBinaryPlist(const uint8_t* bytes, size_t length, std::string* error = nullptr,
                         const PlistReadOptions& options = {});

// Builds an archive. UIDs index "$objects"; Reserve a slot for an object
// whose members are added after it.
class KeyedArchiver {
 public:
  KeyedArchiver();
  uint64_t Add(PlistRef value);
  uint64_t Reserve();
  void Set(uint64_t uid, PlistRef value);
  // The class entry of a chain (most derived first), written once.
  uint64_t ClassUid(const std::vector<std::string>& chain);
  // An object of that class with the given members ("$class" added).
  PlistRef Object(const std::vector<std::string>& chain, std::vector<std::pair<std::string, PlistRef>> members);
  // NSArray and NSDictionary of archived members.
  uint64_t AddArray(const std::vector<uint64_t>& members);
  uint64_t AddDictionary(const std::vector<std::pair<uint64_t, uint64_t>>& entries);
  std::vector<uint8_t> Finish(uint64_t root);

 private:
  std::vector<PlistRef> m_objects;
  std::map<std::string, uint64_t> m_classes;
};

// Reads an archive written as above.
class KeyedUnarchiver {
 public:
  // Null (and `error` set) unless the data is a binary property list with
  // the archive's top keys, "$objects" starting with "$null" and a root UID
  // within it.
  static std::unique_ptr<KeyedUnarchiver> Open(const uint8_t* bytes, size_t length, std::string* error = nullptr,
                                                const PlistReadOptions& options = {});

  // The root object; null when the root is "$null".
  const PlistValue* Root() const { return Resolve(m_root); }
  // The object a UID value names; null for "$null", a value that is not a
  // UID, or a UID outside "$objects".
  const PlistValue* Resolve(const PlistValue* uid) const;
  // An object's class chain; empty when its "$class" is malformed.
  std::vector<std::string> ClassesOf(const PlistValue* object) const;
  // The members of an NSArray / NSDictionary object (resolved); false when
  // it is none or a member does not resolve.
  bool ArrayMembers(const PlistValue* object, std::vector<const PlistValue*>& out) const;
  bool DictionaryEntries(const PlistValue* object,
                         std::vector<std::pair<const PlistValue*, const PlistValue*>>& out) const;

 private:
  PlistRef m_plist;
  const PlistValue* m_objects = nullptr;
  const PlistValue* m_root = nullptr;
};

}  // namespace vxsys
