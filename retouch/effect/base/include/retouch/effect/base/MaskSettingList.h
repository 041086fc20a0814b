// The element loops every per-mask setting list shares: one entry, one mask
// type and one mask identifier per mask, taken from a record's arrays of up
// to N with a count (the keys in arrays beside the entries or in the entries
// themselves), written back to them, and compared entry by entry. A count
// above the arrays' length is held at it, so no read or write leaves the
// record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "retouch/effect/base/BaseTaskInfo.h"

struct MaskSettingList : CBaseMaskSettingArray {
  // One mask's key onto the setting's lists, its type converted to the kind
  // its data is kept under.
  static void AppendKey(CBaseMaskSettingArray& setting, int nMaskType, int nMaskID) {
    m_fnConvertMaskType(nMaskType);
    setting.m_vecMaskType.push_back(nMaskType);
    setting.m_vecMaskID.push_back(nMaskID);
  }
  // Where a record keeps the mask key (type, identifier) of each entry, a
  // parameter of Read and Write:
  // - KeyArrays: arrays beside the entries; an entry is written back only
  //   with both of its keys.
  // - PaddedKeyArrays: the same, but every entry is written back, one past
  //   the setting's key lists with keys 0.
  // - KeysInEntry: each entry's own nMaskType and nMaskID, read from it and
  //   written back with it.
  template <class TInt, size_t N>
  struct KeyArrays {
    TInt (&types)[N];
    TInt (&ids)[N];
    template <class TRecord>
    std::pair<int, int> Get(size_t i, const TRecord&) const {
      return {types[i], ids[i]};
    }
    static size_t Limit(const CBaseMaskSettingArray& setting) {
      return std::min(setting.m_vecMaskType.size(), setting.m_vecMaskID.size());
    }
    void Put(const CBaseMaskSettingArray& setting, size_t i) const {
      types[i] = setting.m_vecMaskType[i];
      ids[i] = setting.m_vecMaskID[i];
    }
  };
  template <size_t N>
  struct PaddedKeyArrays {
    int (&types)[N];
    int (&ids)[N];
    static size_t Limit(const CBaseMaskSettingArray&) { return N; }
    void Put(const CBaseMaskSettingArray& setting, size_t i) const {
      types[i] = i < setting.m_vecMaskType.size() ? setting.m_vecMaskType[i] : 0;
      ids[i] = i < setting.m_vecMaskID.size() ? setting.m_vecMaskID[i] : 0;
    }
  };
  struct KeysInEntry {
    template <class TRecord>
    std::pair<int, int> Get(size_t, const TRecord& record) const {
      return {record.nMaskType, record.nMaskID};
    }
    static size_t Limit(const CBaseMaskSettingArray&) { return static_cast<size_t>(-1); }
    void Put(const CBaseMaskSettingArray&, size_t) const {}
  };

  // The first nCount entries onto the setting's lists, each made from its
  // record entry by take(record) and keyed as keys says; the number read.
  template <class TEntry, class TRecord, size_t N, class Keys, class Take>
  static int Read(CBaseMaskSettingArray& setting, std::vector<TEntry>& entries, const TRecord (&records)[N],
                  int nCount, const Keys& keys, Take take) {
    const int n = std::clamp(nCount, 0, static_cast<int>(N));
    for (int i = 0; i < n; ++i) {
      const auto [nType, nID] = keys.Get(i, records[i]);
      AppendKey(setting, nType, nID);
      entries.push_back(take(records[i]));
    }
    return n;
  }
  template <class TEntry, class TRecord, size_t N, class Take>
  static void Read(CBaseMaskSettingArray& setting, std::vector<TEntry>& entries, const TRecord (&records)[N],
                   const int (&types)[N], const int (&ids)[N], int nCount, Take take) {
    Read(setting, entries, records, nCount, KeyArrays<const int, N>{types, ids}, take);
  }
  template <class TEntry, size_t N>
  static void Read(CBaseMaskSettingArray& setting, std::vector<TEntry>& entries, const TEntry (&records)[N],
                   const int (&types)[N], const int (&ids)[N], int nCount) {
    Read(setting, entries, records, types, ids, nCount, [](const TEntry& record) { return record; });
  }
  // The lists back into a record, each entry by put(entry, record) (by
  // default a copy) and its key as keys says; the count is the entries
  // written, no more than the entries, the record and keys.Limit allow.
  // (entries may be a list the caller can change, for a put that asks
  // each entry to write itself.)
  template <class TEntries, class TRecord, size_t N, class Keys, class Put>
  static void Write(const CBaseMaskSettingArray& setting, TEntries& entries, TRecord (&records)[N], int& nCount,
                    const Keys& keys, Put put) {
    const size_t n = std::min({entries.size(), keys.Limit(setting), N});
    for (size_t i = 0; i < n; ++i) {
      keys.Put(setting, i);
      put(entries[i], records[i]);
    }
    nCount = static_cast<int>(n);
  }
  template <class TEntries, class TRecord, size_t N, class Put>
  static void Write(const CBaseMaskSettingArray& setting, TEntries& entries, TRecord (&records)[N],
                    int (&types)[N], int (&ids)[N], int& nCount, Put put) {
    Write(setting, entries, records, nCount, KeyArrays<int, N>{types, ids}, put);
  }
  template <class TEntry, size_t N>
  static void Write(const CBaseMaskSettingArray& setting, const std::vector<TEntry>& entries, TEntry (&records)[N],
                    int (&types)[N], int (&ids)[N], int& nCount) {
    Write(setting, entries, records, types, ids, nCount, [](const TEntry& entry, TEntry& record) { record = entry; });
  }
  // Each entry with its mask key, in list order, as far as every list goes:
  // visit(entry, nMaskType, nMaskID).
  template <class TEntry, class Visit>
  static void ForEachKeyed(const CBaseMaskSettingArray& setting, const std::vector<TEntry>& entries, Visit visit) {
    const size_t n = std::min({entries.size(), setting.m_vecMaskType.size(), setting.m_vecMaskID.size()});
    for (size_t i = 0; i < n; ++i) visit(entries[i], setting.m_vecMaskType[i], setting.m_vecMaskID[i]);
  }
  // True when both lists have as many entries and same(a[i], b[i]) holds for
  // each; `same` is asked in list order and not past the first difference.
  template <class TEntry, class Same>
  static bool SameEntries(const std::vector<TEntry>& a, const std::vector<TEntry>& b, Same same) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
  }
};
