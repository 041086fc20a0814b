// The factory, QueryInterface and the release entry, in-process (the
// factory compiled with its test-only throwing object).
#include <gtest/gtest.h>

#include "selection/include/KeltoExports.h"
#include "selection/tests/KeltoProbe.h"

extern "C" HRESULT CreateKeltoObject(const VxInterfaceId& iid, void** out);
extern "C" HRESULT ReleaseKeltoObject(IKeltoBase** pp);

namespace {

// An address that no call here produces, so a test can tell an out pointer set to null from one
// left alone. It is only compared, never read through.
void* const kSentinel = reinterpret_cast<void*>(0x1234);

// Takes the identifier by value, so the caller's constant keeps its bytes. Index 23 requires
// VxInterfaceId to be at least 24 bytes long.
VxInterfaceId WithLastByte(VxInterfaceId id) {
  reinterpret_cast<unsigned char*>(&id)[23] = 1;
  return id;
}

// Releases what it holds, whichever primary interface it came as.
template <class Interface>
struct Held {
  // The member initializers run before this body, so raw holds kSentinel when the factory is
  // called. The factory must write raw on success and on refusal alike, because the destructor
  // releases whatever it finds there.
  explicit Held(const VxInterfaceId& iid) { hr = CreateKeltoObject(iid, &raw); }
  ~Held() {
    // raw is untyped, so it has to become Interface* first; only then can the compiler adjust the
    // address to the base. Casting void* straight to IKeltoBase* would skip that adjustment. A
    // null raw stays null through both steps.
    IKeltoBase* base = static_cast<Interface*>(raw);
    ReleaseKeltoObject(&base);
  }
  Interface* get() const { return static_cast<Interface*>(raw); }
  void* raw = kSentinel;
  HRESULT hr = S_OK;
};

TEST(KeltoFactory, MakesTheWandAndTheMagicSelection) {
  Held<IMagicWand> wand(IID_MAGIC_WAND);
  EXPECT_EQ(wand.hr, S_OK);
  EXPECT_NE(wand.get(), nullptr);
  Held<IMagicSelection> selection(IID_MAGIC_SELECTION);
  EXPECT_EQ(selection.hr, S_OK);
  EXPECT_NE(selection.get(), nullptr);
  Held<ISmartLasso> lasso(IID_SMART_LASSO);
  EXPECT_EQ(lasso.hr, S_OK);
  EXPECT_NE(lasso.get(), nullptr);
  Held<IPostProcessing> post(IID_POST_PROCESSING);
  EXPECT_EQ(post.hr, S_OK);
  EXPECT_NE(post.get(), nullptr);
  Held<ISoftMasking> soft(IID_SOFT_MASKING);
  EXPECT_EQ(soft.hr, S_OK);
  EXPECT_NE(soft.get(), nullptr);
}

// Identifiers that make no object: the second interfaces, a known
// identifier with a non-zero last byte, one of no object, and a constructor
// that throws (its memory freed: the address
// sanitizer's leak check fails this test otherwise).
TEST(KeltoFactory, RefusesWithNoObject) {
  const VxInterfaceId none = {0x1u, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}, 0};
  const struct {
    const char* name;
    VxInterfaceId iid;
  } cases[] = {
      {"magic selection ex", IID_MAGIC_SELECTION_EX},
      {"smart lasso ex", IID_SMART_LASSO_EX},
      {"soft masking ex", IID_SOFT_MASKING_EX},
      {"wand, last byte set", WithLastByte(IID_MAGIC_WAND)},
      {"unknown", none},
      {"throwing constructor", IID_KELTO_THROWING_PROBE},
  };
  for (const auto& c : cases) {
    // Set again for each case, so a null afterwards was written by this call and not left over
    // from the case before.
    void* out = kSentinel;
    // Every refusal gives the same code, so a caller cannot tell an unknown identifier from a
    // constructor that threw.
    EXPECT_EQ(CreateKeltoObject(c.iid, &out), E_OUTOFMEMORY) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
  EXPECT_EQ(CreateKeltoObject(IID_MAGIC_WAND, nullptr), E_OUTOFMEMORY);
}

TEST(KeltoQueryInterface, WandAnswersOnlyItsOwnAndLeavesTheRestUntouched) {
  Held<IMagicWand> wand(IID_MAGIC_WAND);
  ASSERT_NE(wand.get(), nullptr);
  void* out = kSentinel;
  EXPECT_EQ(wand.get()->QueryInterface(IID_MAGIC_SELECTION, &out), E_FAIL);
  // The wand leaves the out pointer alone when it refuses, while the magic selection below sets it
  // to null. Callers have to go by the result code, not by the pointer.
  EXPECT_EQ(out, kSentinel);
  EXPECT_EQ(wand.get()->QueryInterface(IID_MAGIC_WAND, &out), S_OK);
  EXPECT_EQ(out, wand.get());
  EXPECT_EQ(wand.get()->QueryInterface(IID_MAGIC_WAND, nullptr), E_FAIL);
}

TEST(KeltoQueryInterface, MagicSelectionAnswersBothViewsThroughEither) {
  Held<IMagicSelection> held(IID_MAGIC_SELECTION);
  IMagicSelection* selection = held.get();
  ASSERT_NE(selection, nullptr);
  void* out = kSentinel;
  EXPECT_EQ(selection->QueryInterface(IID_MAGIC_WAND, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(selection->QueryInterface(IID_MAGIC_SELECTION, nullptr), E_FAIL);

  ASSERT_EQ(selection->QueryInterface(IID_MAGIC_SELECTION_EX, &out), S_OK);
  auto* ex = static_cast<IMagicSelectionEx*>(out);
  // The cross-cast finds the second base of this very object, so equality shows that the query
  // returned another view of it and not a separate object.
  EXPECT_EQ(ex, dynamic_cast<IMagicSelectionEx*>(selection));
  EXPECT_NE(static_cast<void*>(ex), static_cast<void*>(selection));  // the second base
  void* again = nullptr;
  EXPECT_EQ(ex->QueryInterface(IID_MAGIC_SELECTION, &again), S_OK);
  EXPECT_EQ(again, selection);
  EXPECT_EQ(ex->QueryInterface(IID_MAGIC_SELECTION_EX, &again), S_OK);
  EXPECT_EQ(again, ex);
  // again still holds ex from the query before; without the reset, the null check below could not
  // be told apart from an earlier value.
  again = kSentinel;
  EXPECT_EQ(ex->QueryInterface(IID_MAGIC_WAND, &again), E_FAIL);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(ex->QueryInterface(IID_MAGIC_SELECTION, nullptr), E_FAIL);
}

TEST(KeltoRelease, NullsTheHolderAndAlwaysAnswersZero) {
  void* raw = nullptr;
  ASSERT_EQ(CreateKeltoObject(IID_MAGIC_WAND, &raw), S_OK);
  IKeltoBase* base = static_cast<IMagicWand*>(raw);
  EXPECT_EQ(ReleaseKeltoObject(&base), 0);
  EXPECT_EQ(base, nullptr);
  // base is already null here, so this releases an empty holder; the next call passes no holder at
  // all. Neither reports an error.
  EXPECT_EQ(ReleaseKeltoObject(&base), 0);
  EXPECT_EQ(ReleaseKeltoObject(nullptr), 0);
}

}  // namespace
