// Every setting class against its row of the setting table: a change of any
// compared field makes IsEqual false (the answer the snapshot and the task
// caches rely on to tell a changed task), a change of a field the row leaves
// out does not, and the data key (IsEqual of an effect setting, which the
// effect-data pool asks) follows the row's key fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "SettingCases.h"

namespace {

// A different value of the same type; false for a record kept whole (its
// fields have rows of their own).
template <class V>
bool Perturb(V& v) {
  if constexpr (std::is_array_v<V>) {
    // The last element: a comparison that stops early misses it.
    return Perturb(v[std::extent_v<V> - 1]);
  } else if constexpr (std::is_same_v<V, bool>) {
    v = !v;
    return true;
  } else if constexpr (std::is_enum_v<V>) {
    v = static_cast<V>(static_cast<int64_t>(v) + 1);
    return true;
  } else if constexpr (std::is_pointer_v<V>) {
    v = reinterpret_cast<V>(reinterpret_cast<uintptr_t>(v) + 64);
    return true;
  } else if constexpr (std::is_arithmetic_v<V>) {
    v = static_cast<V>(v + 1);
    return true;
  } else {
    return false;
  }
}

template <class T>
void ExpectRowHolds(const char* pszClass, std::unique_ptr<T> a) {
  ASSERT_TRUE(a) << pszClass;
  std::unique_ptr<CBaseTaskInfo> same(a->DeepCopy());
  ASSERT_TRUE(same) << pszClass << ": no copy";
  EXPECT_TRUE(a->IsEqual(same.get())) << pszClass << ": a copy differs from its setting";
  size_t i = 0;
  settingfields::ForEach<T>([&](auto field) {
    using F = decltype(field);
    const std::string name = std::string(pszClass) + "." + settingfields::Table<T>::kNames[i++];
    std::unique_ptr<CBaseTaskInfo> copy(a->DeepCopy());
    ASSERT_TRUE(copy) << name;
    if (!Perturb(F::Setting::Of(static_cast<T&>(*copy)))) return;
    const bool bCompared = F::kCompare != settingfields::kCopied;
    EXPECT_EQ(a->IsEqual(copy.get()), !bCompared)
        << name << (bCompared ? ": changed, yet IsEqual is true" : ": left out, yet IsEqual tells its change");
    if constexpr (std::is_base_of_v<CBaseEffectSetting, T>) {
      const bool bKey = bCompared && F::kKey;
      EXPECT_EQ(a->IsEqual(static_cast<const CBaseEffectSetting*>(static_cast<const T*>(copy.get()))), !bKey)
          << name << (bKey ? ": changed, yet the data key is the same" : ": not in the data key, yet it tells");
    }
  });
}

TEST(SettingFields, EveryComparedFieldChangesIsEqual) {
#define VX_SETTING_CASE(T, ...) ExpectRowHolds<T>(#T, std::make_unique<T>(__VA_ARGS__));
  VX_SETTING_CASES(VX_SETTING_CASE)
#undef VX_SETTING_CASE
}

}  // namespace
