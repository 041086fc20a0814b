// Building item lists, and the text forms items carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/VxMetadata.h"

namespace vxmeta {

// Bounds on what one read hands out, so that a hostile file cannot make the
// list grow without limit: per value, and for the whole list.
constexpr size_t kMaxItemBytes = size_t(16) << 20;
constexpr size_t kMaxListBytes = size_t(64) << 20;
constexpr size_t kMaxItems = 65536;

// An item while a list is being built.
struct PendingItem {
  int32_t group = 0;
  int32_t tag = 0;
  uint16_t type = 0;
  std::vector<uint8_t> value;
};

class ItemCollector {
 public:
  explicit ItemCollector(uint32_t groupMask) : mask_(groupMask) {}

  bool Wants(int32_t group) const { return (mask_ & uint32_t(group)) != 0; }
  // False when the item was refused (group not asked for, or a limit hit).
  bool Add(int32_t group, int32_t tag, uint16_t type, const void* data, size_t length);
  bool AddInts(int32_t group, int32_t tag, const std::vector<int32_t>& words);
  bool AddInt(int32_t group, int32_t tag, int32_t word) { return AddInts(group, tag, {word}); }
  bool AddRational(int32_t group, int32_t tag, uint16_t type, int32_t num, int32_t den);
  bool AddDouble(int32_t group, int32_t tag, double value);
  // UTF-8 text as an 8-bit text item with its NUL.
  bool AddText(int32_t group, int32_t tag, const std::string& utf8);
  // UTF-8 text as a wide text item with its NUL.
  bool AddWideText(int32_t group, int32_t tag, const std::string& utf8);
  bool Has(int32_t group, int32_t tag) const;

  // Moves the items into a new list; null when memory runs out.
  CMETADATA_INFO_LIST* Finish();
  const std::vector<PendingItem>& items() const { return items_; }

 private:
  uint32_t mask_;
  size_t bytes_ = 0;
  std::vector<PendingItem> items_;
};

// Wide text of UTF-8 bytes; bytes that are not UTF-8 are read as Latin-1,
// the character set of IPTC and EXIF text written without a declared one.
std::wstring WideFromBytes(const std::string& bytes);
std::string Utf8FromWide(const std::wstring& text);

// The text an item carries, whatever its text type: 8-bit text up to its
// first NUL, wide text up to its NUL, converted to UTF-8. Empty for other
// types or no value.
std::string ItemText(const tagMetadataInfo& item);
// The item's words (integer or rational types), read natively.
std::vector<int32_t> ItemWords(const tagMetadataInfo& item);

// Splits a list into its entries, surrounding blanks removed and empty
// entries dropped: one entry per line when the text has a line feed (an
// entry may then hold ";"), otherwise "a; b;c" at ";".
std::vector<std::string> SplitList(const std::string& text);

}  // namespace vxmeta
