// The archive of one root object with string values, over the general
// archiver and its checked reader.
#include <utility>

#include "platform/KeyedArchiver.h"
#include "platform/PlatformString.h"
#include "platform/KeyedArchive.h"

namespace vxarchive {

const std::string* ArchivedObject::Find(const std::string& key) const {
  for (const auto& item : strings) {
    if (item.first == key) return &item.second;
  }
  return nullptr;
}

namespace {

using vxsys::PlistRef;
using vxsys::PlistValue;

// UTF-8 text as UTF-16 units; false when it is not valid UTF-8.
bool Utf16(const std::string& utf8, std::u16string* pOut) {
  std::u32string wide;
  if (!vxsys::DecodeUtf8(utf8.data(), utf8.size(), wide)) return false;
  pOut->clear();
  for (char32_t c : wide) {
    if (c >= 0x10000) {
      pOut->push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      pOut->push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      pOut->push_back(char16_t(c));
    }
  }
  return true;
}

// A string value as UTF-8; its surrogates are paired (the reader checked).
bool Utf8(const PlistValue* value, std::string* pOut) {
  if (!value || value->kind != PlistValue::Kind::String) return false;
  const std::u16string& units = value->string;
  pOut->clear();
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    vxsys::AppendUtf8(c, *pOut);
  }
  return true;
}

bool Ascii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool ArchiveRootObject(const ArchivedObject& root, std::vector<uint8_t>* pOut) {
  if (!pOut || root.classes.empty()) return false;
  vxsys::KeyedArchiver archiver;
  // "$objects": "$null", the root, its values, then the class entry.
  const uint64_t rootUid = archiver.Reserve();
  std::vector<std::pair<std::string, PlistRef>> members;
  std::u16string text;
  for (const auto& item : root.strings) {
    // Keys are written as ASCII strings.
    if (!Ascii(item.first) || !Utf16(item.second, &text)) return false;
    members.emplace_back(item.first, PlistValue::MakeUid(archiver.Add(PlistValue::MakeString(text))));
  }
  std::vector<PlistRef> chain;
  for (const std::string& name : root.classes) {
    if (!Utf16(name, &text)) return false;
    chain.push_back(PlistValue::MakeString(text));
  }
  const uint64_t classUid = archiver.Add(
      PlistValue::MakeDict({{"$classes", PlistValue::MakeArray(chain)}, {"$classname", chain.front()}}));
  members.emplace_back("$class", PlistValue::MakeUid(classUid));
  archiver.Set(rootUid, PlistValue::MakeDict(std::move(members)));
  *pOut = archiver.Finish(rootUid);
  return true;
}

bool UnarchiveRootObject(const uint8_t* pData, size_t nBytes, ArchivedObject* pOut) {
  if (!pData || !pOut) return false;
  vxsys::PlistReadOptions options;
  options.wellFormedStrings = true;
  const auto reader = vxsys::KeyedUnarchiver::Open(pData, nBytes, nullptr, options);
  const PlistValue* root = reader ? reader->Root() : nullptr;
  if (!root || root->kind != PlistValue::Kind::Dict) return false;
  const PlistValue* entry = reader->Resolve(root->Find("$class"));
  const PlistValue* classes = entry ? entry->Find("$classes") : nullptr;
  if (!classes || classes->kind != PlistValue::Kind::Array || classes->array.empty()) return false;
  ArchivedObject out;
  for (const PlistRef& name : classes->array) {
    std::string text;
    if (!Utf8(name.get(), &text)) return false;
    out.classes.push_back(std::move(text));
  }
  for (const auto& [key, uid] : root->dict) {
    if (key == "$class") continue;
    // A key the reader could not give as ASCII is refused.
    std::string text;
    if (!Ascii(key) || !Utf8(reader->Resolve(uid.get()), &text)) return false;
    out.strings.emplace_back(key, std::move(text));
  }
  *pOut = std::move(out);
  return true;
}

}  // namespace vxarchive
