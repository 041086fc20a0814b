/*
 * Turns a function identifier into its display, enumerator or wide name by a linear search of one
 * constant table, and falls back to hexadecimal text when the entry is missing or the requested
 * name is empty.
 */
#include "retouch/vocabulary/FunctionId.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>

namespace {

struct FunctionNames {
  _FUNCTION_ID id;
  const char* enumerator;
  const char* display;  // "" when the identifier has none
  const wchar_t* wide;  // L"" when it has none
};

// #id takes the enumerator's text from the identifier itself, so the two cannot drift apart.
#define VX_FUNCTION_NAME(id, display, wide) {id, #id, display, wide},
constexpr FunctionNames kNames[] = {
    {FUNCTION_ID_UNKNOWN, "FUNCTION_ID_UNKNOWN", "", L""},
#include "FunctionNames.inc"
};
#undef VX_FUNCTION_NAME

const FunctionNames* Find(_FUNCTION_ID id) {
  for (const FunctionNames& entry : kNames)
    if (entry.id == id) return &entry;
  return nullptr;
}

}  // namespace

std::string FunctionIDToString(_FUNCTION_ID id) {
  const FunctionNames* entry = Find(id);
  if (entry && *entry->display) return entry->display;
  char text[64];
  snprintf(text, sizeof text, "Unknown: (0x%08x)", static_cast<unsigned>(id));
  return text;
}

std::string DbgGetFunctionIdString(_FUNCTION_ID id) {
  if (const FunctionNames* entry = Find(id)) return entry->enumerator;
  char text[64];
  snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
  return text;
}

const wchar_t* FunctionIDToWsz(_FUNCTION_ID id) {
  const FunctionNames* entry = Find(id);
  if (entry && *entry->wide) return entry->wide;
  // thread_local keeps the returned pointer valid after the return, but the next fallback on the
  // same thread overwrites the text.
  thread_local wchar_t text[64];
  swprintf(text, std::size(text), L"Unknown: (0x%08x)", static_cast<unsigned>(id));
  return text;
}
