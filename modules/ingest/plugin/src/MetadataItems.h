// The combined metadata item array of an export: the source file's items
// that survive the drop rules, then the caller's values.
#pragma once

#include <cstdint>

#include "codec/VxMetadata.h"
#include "ingest/MasterAccess.h"

namespace vxingest {

// Flag bits of ExportFile and GetPredictEncodeSize.
enum ExportFlag : uint32_t {
  kExportWithoutExif = 1,
  kExportKeywords = 2,
  kExportCopyright = 4,
  kExportWithoutIptcXmp = 8,
};

// Spare items for the caller's values: every value steps 3 to 9 can write
// (9 + 4 + 3 + 2 + 18 + 14). A smaller reserve, such as 38, would silently
// drop the last of them when a caller sets nearly every field: metadata the
// caller gave would be missing from the file.
enum { kCallerValueItems = 50 };

// The group mask of the source read for the flags.
uint32_t SourceGroupMask(uint32_t flags);

// Whether a source item is never copied.
bool DroppedSourceItem(int32_t group, int32_t tag);

// An owned item array and its count; every value freed with it.
struct ItemArray {
  tagMetadataInfo* items = nullptr;
  int32_t count = 0;

  ItemArray() = default;
  ItemArray(const ItemArray&) = delete;
  ItemArray& operator=(const ItemArray&) = delete;
  ~ItemArray() { delete[] items; }
};

// Reads the source's items through `control` (may be null: no array) and
// adds the caller's values from `record` as the flags say. E_POINTER for a
// null source or record, or when the array cannot be allocated; S_OK
// otherwise (also when the source cannot be read: then there is no array).
HRESULT CombineMetadata(IMetadataControl* control, const wchar_t* source, const Metadata* record,
                        uint32_t flags, bool skipSourceItems, ItemArray& out);

// Writes one value into the first item of the same group and tag, or the
// first empty one; dropped when there is neither.
void WriteWideValue(ItemArray& array, int32_t group, int32_t tag, const wchar_t* text);
void WriteTextValue(ItemArray& array, int32_t group, int32_t tag, const char* text, bool withNul);
void WriteIntegerValue(ItemArray& array, int32_t group, int32_t tag, int32_t value);
void WriteRationalValue(ItemArray& array, int32_t group, int32_t tag, const uint32_t* words, int count);

}  // namespace vxingest
