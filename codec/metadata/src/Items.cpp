/*
 * Gathers metadata items under limits on size and number, then turns them into the list that the
 * codec interface hands out. The typed Add functions reduce their value to bytes and go through
 * Add, where the limits are kept; Finish moves the result into a new list. The free functions work
 * the other way, reading text and integers back out of an item's bytes and converting between
 * UTF-8 and wide text.
 */
#include "Items.h"

#include <cstring>
#include <new>

#include "support/CocoaHelper.h"

namespace vxmeta {

bool ItemCollector::Add(int32_t group, int32_t tag, uint16_t type, const void* data,
                        size_t length) {
  // The item's own length is tested before the sum, so a huge length cannot wrap `bytes_ +
  // length`. A refused item leaves the collector unchanged.
  if (!Wants(group) || length > kMaxItemBytes || bytes_ + length > kMaxListBytes ||
      items_.size() >= kMaxItems)
    return false;
  PendingItem item;
  item.group = group;
  item.tag = tag;
  item.type = type;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // An empty value may come with a null pointer, as from an empty vector in AddInts.
  if (length) item.value.assign(p, p + length);
  bytes_ += length;
  items_.push_back(std::move(item));
  return true;
}

bool ItemCollector::AddInts(int32_t group, int32_t tag, const std::vector<int32_t>& words) {
  return Add(group, tag, VX_META_TYPE_INTEGER, words.data(), words.size() * sizeof(int32_t));
}

bool ItemCollector::AddRational(int32_t group, int32_t tag, uint16_t type, int32_t num,
                                int32_t den) {
  const int32_t words[2] = {num, den};
  return Add(group, tag, type, words, sizeof(words));
}

bool ItemCollector::AddDouble(int32_t group, int32_t tag, double value) {
  return Add(group, tag, VX_META_TYPE_DOUBLE, &value, sizeof(value));
}

bool ItemCollector::AddText(int32_t group, int32_t tag, const std::string& utf8) {
  // The terminator is part of the value: "abc" takes 4 bytes, an empty text 1.
  return Add(group, tag, VX_META_TYPE_TEXT, utf8.c_str(), utf8.size() + 1);
}

bool ItemCollector::AddWideText(int32_t group, int32_t tag, const std::string& utf8) {
  const std::wstring wide = WideFromBytes(utf8);
  return Add(group, tag, VX_META_TYPE_WIDE_TEXT, wide.c_str(),
             (wide.size() + 1) * sizeof(wchar_t));
}

bool ItemCollector::Has(int32_t group, int32_t tag) const {
  for (const auto& item : items_)
    if (item.group == group && item.tag == tag) return true;
  return false;
}

// An empty collector gives an empty list; null means that memory ran out.
CMETADATA_INFO_LIST* ItemCollector::Finish() {
  auto* list = new (std::nothrow) CMETADATA_INFO_LIST;
  if (!list) return nullptr;
  if (items_.empty()) return list;
  list->pItems = new (std::nothrow) tagMetadataInfo[items_.size()];
  if (!list->pItems) {
    delete list;
    return nullptr;
  }
  list->nCount = static_cast<int32_t>(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    PendingItem& from = items_[i];
    tagMetadataInfo& to = list->pItems[i];
    to.nGroup = from.group;
    to.nTag = from.tag;
    if (!to.SetValue(from.type, from.value.data(), static_cast<uint32_t>(from.value.size()))) {
      delete list;
      return nullptr;
    }
    // Swapping frees the bytes at once, where clear() would keep the capacity, so the values are
    // not all held twice.
    std::vector<uint8_t>().swap(from.value);
  }
  items_.clear();
  bytes_ = 0;
  return list;
}

std::wstring WideFromBytes(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  std::wstring wide = CocoaHelper::convertUtf8StringToCppStdWString(bytes.c_str());
  // An empty result for non-empty input is taken as a failed conversion. The bytes are then read
  // as Latin-1: 0xE9 becomes U+00E9.
  if (!wide.empty()) return wide;
  wide.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c == 0) break;
    wide += static_cast<wchar_t>(c);
  }
  return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
  return convertWideCharStringToCppStdString(text.c_str());
}

std::string ItemText(const tagMetadataInfo& item) {
  if (!item.pValue || item.nLength == 0) return std::string();
  if (item.nValueType == VX_META_TYPE_WIDE_TEXT) {
    const size_t count = item.nLength / sizeof(wchar_t);
    std::wstring wide;
    wide.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      wchar_t c;
      // Copied byte by byte, so the value needs no particular alignment.
      std::memcpy(&c, item.pValue + i * sizeof(wchar_t), sizeof(c));
      if (c == 0) break;
      wide += c;
    }
    return Utf8FromWide(wide);
  }
  if (item.nValueType == VX_META_TYPE_TEXT || item.nValueType == VX_META_TYPE_BYTES) {
    const char* p = reinterpret_cast<const char*>(item.pValue);
    // The value may lack a terminator; its length bounds the search.
    return std::string(p, strnlen(p, item.nLength));
  }
  return std::string();
}

std::vector<int32_t> ItemWords(const tagMetadataInfo& item) {
  std::vector<int32_t> words;
  if (!item.pValue) return words;
  // Whole words only: 10 bytes give two, and the last 2 bytes are dropped. The item's type is not
  // looked at.
  words.resize(item.nLength / sizeof(int32_t));
  if (!words.empty()) std::memcpy(words.data(), item.pValue, words.size() * sizeof(int32_t));
  return words;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> parts;
  // One newline anywhere makes newline the separator, and semicolons stay in the text: "a;b\nc"
  // gives "a;b" and "c".
  const char separator = text.find('\n') != std::string::npos ? '\n' : ';';
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    size_t a = start, b = end;
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
    // Parts left empty by trimming are dropped: "a; ;b" gives two.
    if (b > a) parts.push_back(text.substr(a, b - a));
    start = end + 1;
  }
  return parts;
}

}  // namespace vxmeta
