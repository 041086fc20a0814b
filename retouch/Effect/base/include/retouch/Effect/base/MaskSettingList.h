// The element loops every per-mask setting list shares: one entry, one mask
// type and one mask identifier per mask, taken from a record's arrays of up
// to N with a count, written back to them, and compared entry by entry. A
// count above the arrays' length is held at it, so no read or write leaves
// the record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "retouch/Effect/base/BaseTaskInfo.h"

struct MaskSettingList : CBaseMaskSettingArray {
  // One mask's key onto the setting's lists, its type converted to the kind
  // its data is kept under.
  static void AppendKey(CBaseMaskSettingArray& setting, int nMaskType, int nMaskID) {
    m_fnConvertMaskType(nMaskType);
    setting.m_vecMaskType.push_back(nMaskType);
    setting.m_vecMaskID.push_back(nMaskID);
  }
  // The first nCount entries onto the setting's lists, each made from its
  // record entry by take(record) (by default a copy).
  template <class TEntry, class TRecord, size_t N, class Take>
  static void Read(CBaseMaskSettingArray& setting, std::vector<TEntry>& entries, const TRecord (&records)[N],
                   const int (&types)[N], const int (&ids)[N], int nCount, Take take) {
    const int n = std::clamp(nCount, 0, static_cast<int>(N));
    for (int i = 0; i < n; ++i) {
      AppendKey(setting, types[i], ids[i]);
      entries.push_back(take(records[i]));
    }
  }
  template <class TEntry, size_t N>
  static void Read(CBaseMaskSettingArray& setting, std::vector<TEntry>& entries, const TEntry (&records)[N],
                   const int (&types)[N], const int (&ids)[N], int nCount) {
    Read(setting, entries, records, types, ids, nCount, [](const TEntry& record) { return record; });
  }
  // The lists back into a record, each entry by put(entry, record) (by
  // default a copy); the count is the entries written, no more than every
  // list holds.
  template <class TEntry, class TRecord, size_t N, class Put>
  static void Write(const CBaseMaskSettingArray& setting, const std::vector<TEntry>& entries, TRecord (&records)[N],
                    int (&types)[N], int (&ids)[N], int& nCount, Put put) {
    const size_t n = std::min({entries.size(), setting.m_vecMaskType.size(), setting.m_vecMaskID.size(), N});
    for (size_t i = 0; i < n; ++i) {
      types[i] = setting.m_vecMaskType[i];
      ids[i] = setting.m_vecMaskID[i];
      put(entries[i], records[i]);
    }
    nCount = static_cast<int>(n);
  }
  template <class TEntry, size_t N>
  static void Write(const CBaseMaskSettingArray& setting, const std::vector<TEntry>& entries, TEntry (&records)[N],
                    int (&types)[N], int (&ids)[N], int& nCount) {
    Write(setting, entries, records, types, ids, nCount, [](const TEntry& entry, TEntry& record) { record = entry; });
  }
  // True when both lists have as many entries and same(a[i], b[i]) holds for
  // each; `same` is asked in list order and not past the first difference.
  template <class TEntry, class Same>
  static bool SameEntries(const std::vector<TEntry>& a, const std::vector<TEntry>& b, Same same) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
  }
};
