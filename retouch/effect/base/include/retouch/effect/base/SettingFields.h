// The values a setting class shares with its task record, walked by the
// operations every setting has: taking the record, copying another setting,
// writing the record back and comparing two settings. Which members map to
// which record fields, and which of them a comparison reads, is a table
// generated from the records (retouch/effect/tools/settings.py writes each
// family's SettingFields.h); no setting lists its fields by hand.
#pragma once

#include <cmath>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace settingfields {

// How a comparison treats a field.
enum : int {
  kCopied = -1,  // copied with the others, not compared
  kExact = 0,    // compared with == (element by element for arrays)
  // n > 0: two values within 1/n of each other are equal
};

// What else a field is.
enum : int {
  kCompareOnly = 1,  // a part of a record the table copies whole: compared, not copied again
  kNotKey = 2,       // not part of the data key (see SameValues)
};

// The type a member access names, for the member pointers of a path.
template <class T>
using TypeOf = std::remove_cv_t<std::remove_reference_t<T>>;

// A chain of member pointers from an object to one of its values.
template <auto... Members>
struct Path {
  template <class T>
  static constexpr decltype(auto) Of(T& object) {
    return (object .* ... .* Members);
  }
};

// One value: where it sits on the setting, where on the record (void: the
// setting carries it without a record field), how it is compared and what
// else it is.
template <class OnSetting, class OnRecord, int nCompare, int nFlags>
struct Field {
  using Setting = OnSetting;
  using Record = OnRecord;
  static constexpr int kCompare = nCompare;
  static constexpr bool kCopy = (nFlags & kCompareOnly) == 0;
  static constexpr bool kKey = (nFlags & kNotKey) == 0;
};

template <class A, class B>
void Assign(A& dst, const B& src) {
  if constexpr (std::is_array_v<A>) {
    static_assert(std::extent_v<A> == std::extent_v<B>, "a field and its record field differ in length");
    for (size_t i = 0; i < std::extent_v<A>; ++i) Assign(dst[i], src[i]);
  } else {
    dst = static_cast<A>(src);
  }
}

template <class A>
bool Same(const A& a, const A& b, int nCompare) {
  if constexpr (std::is_array_v<A>) {
    for (size_t i = 0; i < std::extent_v<A>; ++i)
      if (!Same(a[i], b[i], nCompare)) return false;
    return true;
  } else if constexpr (std::is_floating_point_v<A>) {
    return nCompare > 0 ? std::fabs(a - b) <= 1.0 / nCompare : a == b;
  } else {
    return a == b;
  }
}

// The table of a class: specialised by the generated headers as
//   template <> struct Table<CClass> {
//     using Record = tagRecord;          // the record the class is made from
//     using Fields = std::tuple<Field<...>, ...>;
//     static constexpr const char* kNames[] = {...};  // one per field
//   };
// A table of some values of another type (the feature points a face setting
// compares, one kind of a list's entries) has a name of its own, declared
// in namespace settingfields, and names that type:
//     using Object = FeaturePoints;
template <class TSetting>
struct Table;

template <class TSetting, class F>
void ForEach(F&& f) {
  using Fields = typename Table<TSetting>::Fields;
  std::apply([&](auto... field) { (f(field), ...); }, Fields{});
}

// The type a table's paths start from: its class, or the type it names.
template <class TTable, class = void>
struct ObjectOf {
  using type = TTable;
};
template <class TTable>
struct ObjectOf<TTable, std::void_t<typename Table<TTable>::Object>> {
  using type = typename Table<TTable>::Object;
};
template <class TTable>
using Object = typename ObjectOf<TTable>::type;
template <class TTable>
using RecordOf = typename Table<TTable>::Record;

}  // namespace settingfields

// The operations below by the table they walk, for a table under a name of
// its own; the forms after them take the table of the object's class.

template <class TTable>
void TakeRecordAs(settingfields::Object<TTable>& object, const settingfields::RecordOf<TTable>& record) {
  settingfields::ForEach<TTable>([&](auto field) {
    using F = decltype(field);
    if constexpr (F::kCopy && !std::is_void_v<typename F::Record>)
      settingfields::Assign(F::Setting::Of(object), F::Record::Of(record));
  });
}

template <class TTable>
void PutRecordAs(const settingfields::Object<TTable>& object, settingfields::RecordOf<TTable>& record) {
  settingfields::ForEach<TTable>([&](auto field) {
    using F = decltype(field);
    if constexpr (F::kCopy && !std::is_void_v<typename F::Record>)
      settingfields::Assign(F::Record::Of(record), F::Setting::Of(object));
  });
}

template <class TTable>
bool SameValuesAs(const settingfields::Object<TTable>& a, const settingfields::Object<TTable>& b,
                  bool bDataKey = false) {
  bool bSame = true;
  settingfields::ForEach<TTable>([&](auto field) {
    using F = decltype(field);
    if constexpr (F::kCompare != settingfields::kCopied) {
      if (bSame && (F::kKey || !bDataKey))
        bSame = settingfields::Same(F::Setting::Of(a), F::Setting::Of(b), F::kCompare);
    }
  });
  return bSame;
}

// The setting's values from its record.
template <class TSetting, class TRecord>
void TakeRecord(TSetting& setting, const TRecord& record) {
  static_assert(std::is_same_v<TRecord, typename settingfields::Table<TSetting>::Record>,
                "the record is not the one the class is made from");
  TakeRecordAs<TSetting>(setting, record);
}

// The record's fields from the setting's values; the record's other fields
// keep what they hold.
template <class TSetting, class TRecord>
void PutRecord(const TSetting& setting, TRecord& record) {
  static_assert(std::is_same_v<TRecord, typename settingfields::Table<TSetting>::Record>,
                "the record is not the one the class is made from");
  PutRecordAs<TSetting>(setting, record);
}

// Every value of the table from another setting of the class.
template <class TSetting>
void CopyValues(TSetting& dst, const TSetting& src) {
  settingfields::ForEach<TSetting>([&](auto field) {
    using F = decltype(field);
    if constexpr (F::kCopy) settingfields::Assign(F::Setting::Of(dst), F::Setting::Of(src));
  });
}

// Whether every compared value of two settings of the class is equal; with
// bDataKey only those the setting's effect data depend on.
template <class TSetting>
bool SameValues(const TSetting& a, const TSetting& b, bool bDataKey = false) {
  return SameValuesAs<TSetting>(a, b, bDataKey);
}
