// The records of the per-mask setting lists: one entry, one mask type and
// one mask identifier per mask, in arrays of 46 with a count. A count above
// the arrays' length is held at it, so no read or write leaves the record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "retouch/Effect/base/BaseTaskInfo.h"

struct MaskSettingRecord : CBaseMaskSettingArray {
  // The first nCount entries onto the setting's lists, each mask type
  // converted to the kind its data is kept under.
  template <class TEntry, size_t N>
  static void Read(CBaseMaskSettingArray& setting, std::vector<TEntry>& entries, const TEntry (&records)[N],
                   const int (&types)[N], const int (&ids)[N], int nCount) {
    const int n = std::clamp(nCount, 0, static_cast<int>(N));
    for (int i = 0; i < n; ++i) {
      int nType = types[i];
      m_fnConvertMaskType(nType);
      setting.m_vecMaskType.push_back(nType);
      setting.m_vecMaskID.push_back(ids[i]);
      entries.push_back(records[i]);
    }
  }
  // The lists back into a record; the count is the entries written.
  template <class TEntry, size_t N>
  static void Write(const CBaseMaskSettingArray& setting, const std::vector<TEntry>& entries, TEntry (&records)[N],
                    int (&types)[N], int (&ids)[N], int& nCount) {
    const size_t n = std::min({entries.size(), setting.m_vecMaskType.size(), setting.m_vecMaskID.size(), N});
    for (size_t i = 0; i < n; ++i) {
      records[i] = entries[i];
      types[i] = setting.m_vecMaskType[i];
      ids[i] = setting.m_vecMaskID[i];
    }
    nCount = static_cast<int>(n);
  }
};
