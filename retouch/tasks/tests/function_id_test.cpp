// Function identifier texts and the effect-order tables.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "retouch/tasks/EffectOrder.h"
#include "retouch/vocabulary/FunctionId.h"

namespace {

// Pins the texts given for function identifiers and the place of effects in the six order tables.
// The cast lets the cases use plain numbers, among them values that have no enumerator. A rank
// counts from 1 and is 0 for an identifier the table does not hold, so one lookup answers both
// whether and where an effect runs. Most order checks compare neighbouring ranks with + 1, so
// putting an effect between such a pair means changing them as well.
_FUNCTION_ID Id(int value) { return static_cast<_FUNCTION_ID>(value); }

// One identifier with the three texts expected for it. They are separate fields because the
// lookups do not cover the same identifiers: 290 has a wide text but no display text, 465 the
// reverse, and 39 has only its enumerator name.
struct NameCase {
  int id;
  const char* display;
  const char* enumerator;
  const wchar_t* wide;
};

// The whole identifier has to match: 1048737 is 0x100000 + 0xA1 and gives Noise, while 0xA1 and
// 0x100000 alone are both unknown. The two default forms differ: the display and wide texts pad to
// eight lower-case digits (0x000000a1), the enumerator text is upper case without padding (0xA1).
// A negative value prints as its 32-bit pattern, so -1 gives 0xffffffff.
TEST(FunctionId, NamesAndDefaultTexts) {
  const NameCase cases[] = {
      {0, "Unknown: (0x00000000)", "FUNCTION_ID_UNKNOWN", L"Unknown: (0x00000000)"},
      {17, "BlackAndWhite", "FUNCTION_SET_BLACKWHITE", L"BlackAndWhite"},
      {65, "Tone", "FUNCTION_SET_TONE", L"Tone"},
      {1048737, "Noise", "FUNCTION_SET_NOISE", L"Noise"},
      {161, "Unknown: (0x000000a1)", "0xA1", L"Unknown: (0x000000a1)"},
      {1048576, "Unknown: (0x00100000)", "0x100000", L"Unknown: (0x00100000)"},
      {-1, "Unknown: (0xffffffff)", "0xFFFFFFFF", L"Unknown: (0xffffffff)"},
      {39, "Unknown: (0x00000027)", "FUNCTION_SET_GOSMER_PROPERTY", L"Unknown: (0x00000027)"},
      {290, "Unknown: (0x00000122)", "FUNCTION_SET_GENERATE_WARP", L"Generate warp"},
      {306, "Unknown: (0x00000132)", "FUNCTION_SET_APPLY_WARP", L"Apply warp"},
      {465, "Light", "FUNCTION_SET_LIGHT", L"Unknown: (0x000001d1)"},
      {305, "Show Mask", "FUNCTION_SET_SHOW_MASK", L"Unknown: (0x00000131)"},
      {146, "Object clone/removal", "FUNCTION_SET_OBJECTCLONE", L"Object clone/removal"},
      {19, "Get output buffer", "FUNCTION_GET_BUFFER", L"Get output buffer"},
      {1049153, "HDR", "FUNCTION_SET_HDR", L"Unknown: (0x00100241)"},
      {1048599, "Unknown: (0x00100017)", "FUNCTION_SET_NEW_SEGMENT", L"Unknown: (0x00100017)"},
      {56, "Eye Bag Removal", "FUNCTION_SET_EYEBAGREMOVAL", L"Eye Bag Removal"},
      {262, "Unknown: (0x00000106)", "FUNCTION_EFFECTINFO_LINEARMASK", L"Unknown: (0x00000106)"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(FunctionIDToString(Id(c.id)), c.display);
    EXPECT_EQ(DbgGetFunctionIdString(Id(c.id)), c.enumerator);
    // Made into a wstring so that the characters are compared; two wide pointers would be compared
    // by address.
    EXPECT_EQ(std::wstring(FunctionIDToWsz(Id(c.id))), c.wide);
  }
}

TEST(FunctionId, WideDefaultTextIsPerCall) {
  const wchar_t* first = FunctionIDToWsz(Id(1));
  // Copied before the next call, so the comparison below does not depend on how long the returned
  // text lasts.
  const std::wstring kept = first;
  FunctionIDToWsz(Id(2));
  EXPECT_EQ(kept, L"Unknown: (0x00000001)");
}

using vxretouch::EffectRank;
using vxretouch::EffectTableSize;
using vxretouch::OrderTable;

// The tables that the common checks run over; a table left out here is not covered by them. A
// failure is traced by the number of the enumerator.
constexpr OrderTable kAllTables[] = {OrderTable::kNormal,     OrderTable::kNormal6,
                                     OrderTable::kBlackWhite, OrderTable::kBlackWhite6,
                                     OrderTable::kDetect,     OrderTable::kDetect6};

// Lens correction holds rank 1 and the denoise release holds the last rank, which equals the table
// size because ranks start at 1: 94 in the normal tables, 95 in black and white, 92 in detection.
// Adding an effect to a table therefore changes its size here, while the checks at both ends stay
// as they are.
TEST(EffectOrder, SizesAndOrderCommonToEveryTable) {
  EXPECT_EQ(EffectTableSize(OrderTable::kNormal), 94u);
  EXPECT_EQ(EffectTableSize(OrderTable::kNormal6), 94u);
  EXPECT_EQ(EffectTableSize(OrderTable::kBlackWhite), 95u);
  EXPECT_EQ(EffectTableSize(OrderTable::kBlackWhite6), 95u);
  EXPECT_EQ(EffectTableSize(OrderTable::kDetect), 92u);
  EXPECT_EQ(EffectTableSize(OrderTable::kDetect6), 92u);
  for (OrderTable table : kAllTables) {
    SCOPED_TRACE(static_cast<int>(table));
    EXPECT_EQ(EffectRank(table, FUNCTION_INTERNAL_LENSCORRECT), 1u);
    EXPECT_LT(EffectRank(table, FUNCTION_SET_TONE), EffectRank(table, FUNCTION_SET_SHARP));
    EXPECT_LT(EffectRank(table, FUNCTION_SET_CROPROTATE), EffectRank(table, FUNCTION_GET_BUFFER));
    EXPECT_EQ(EffectRank(table, FUNCTION_INTERNAL_RELEASE_DENOISE), EffectTableSize(table));
    for (int absent : {0, 22, 262, 84, 50, 21})  // unknown, effect info, auto denoise, gradient, cache
      EXPECT_EQ(EffectRank(table, Id(absent)), 0u) << absent;
  }
}

// The detection tables are compared over every identifier below 0x100300, which lies above the
// largest one in the names test, 1049153 or 0x100241. The ASSERT in that loop stops at the first
// difference instead of reporting up to a million of them.
TEST(EffectOrder, WhereTheTablesDiffer) {
  // Camera correction: before split tone up to version 6, after the masked
  // exposure and before tone above it.
  EXPECT_EQ(EffectRank(OrderTable::kNormal6, FUNCTION_SET_CAMERACORRECT),
            EffectRank(OrderTable::kNormal6, FUNCTION_SET_HSLCOLOR_MASK) + 1);
  // Together with the check above this fixes three consecutive ranks: masked HSL, camera
  // correction, split tone. An absent effect cannot slip through, since rank 0 + 1 is the place of
  // lens correction.
  EXPECT_EQ(EffectRank(OrderTable::kNormal6, FUNCTION_SET_CAMERACORRECT) + 1,
            EffectRank(OrderTable::kNormal6, FUNCTION_SET_SPLITTONE));
  EXPECT_EQ(EffectRank(OrderTable::kNormal, FUNCTION_SET_CAMERACORRECT),
            EffectRank(OrderTable::kNormal, FUNCTION_SET_EXPOSURE_MASK) + 1);
  EXPECT_EQ(EffectRank(OrderTable::kNormal, FUNCTION_SET_CAMERACORRECT) + 1,
            EffectRank(OrderTable::kNormal, FUNCTION_SET_TONE));
  EXPECT_EQ(EffectRank(OrderTable::kBlackWhite, FUNCTION_SET_CAMERACORRECT) + 1,
            EffectRank(OrderTable::kBlackWhite, FUNCTION_SET_TONE));

  // Black and white: colour replace before it, light after it.
  EXPECT_LT(EffectRank(OrderTable::kBlackWhite6, FUNCTION_SET_COLORREPLACE),
            EffectRank(OrderTable::kBlackWhite6, FUNCTION_SET_BLACKWHITE));
  EXPECT_EQ(EffectRank(OrderTable::kBlackWhite6, FUNCTION_SET_BLACKWHITE) + 1,
            EffectRank(OrderTable::kBlackWhite6, FUNCTION_SET_LIGHT));
  EXPECT_GT(EffectRank(OrderTable::kNormal6, FUNCTION_SET_COLORREPLACE),
            EffectRank(OrderTable::kNormal6, FUNCTION_SET_BWTINT_MASK));
  // Rank 0 means that the normal table has no black and white step at all, not that it comes
  // first.
  EXPECT_EQ(EffectRank(OrderTable::kNormal6, FUNCTION_SET_BLACKWHITE), 0u);

  // The masked HSL is in no black-and-white table; liquify only there.
  EXPECT_EQ(EffectRank(OrderTable::kBlackWhite, FUNCTION_SET_HSLCOLOR_MASK), 0u);
  EXPECT_EQ(EffectRank(OrderTable::kNormal, FUNCTION_SET_HSLCOLOR_MASK),
            EffectRank(OrderTable::kNormal, FUNCTION_SET_HSLCOLOR) + 1);
  EXPECT_EQ(EffectRank(OrderTable::kNormal, FUNCTION_SET_LIQUIFY), 0u);
  EXPECT_EQ(EffectRank(OrderTable::kDetect, FUNCTION_SET_LIQUIFY), 0u);
  // Any rank above 0 will do: this asks only that liquify is present, not where it stands.
  EXPECT_GT(EffectRank(OrderTable::kBlackWhite, FUNCTION_SET_LIQUIFY), 0u);

  // The detection tables are one table; skin-tone information right after
  // lens correction.
  for (int id = 0; id < 0x100300; ++id)
    ASSERT_EQ(EffectRank(OrderTable::kDetect, Id(id)), EffectRank(OrderTable::kDetect6, Id(id)));
  EXPECT_EQ(EffectRank(OrderTable::kDetect, FUNCTION_GET_SKINTONE_INFO),
            EffectRank(OrderTable::kDetect, FUNCTION_SET_LENSCORRECT) + 1);

  // Same identifier, or both absent: neither is less.
  sort_task order;
  // A sort needs a strict order, so an identifier must not be less than itself. Two absent
  // identifiers both have rank 0 and count as equal.
  EXPECT_FALSE(order.IsLessThan(FUNCTION_SET_TONE, FUNCTION_SET_TONE));
  EXPECT_FALSE(order.IsLessThan(FUNCTION_SET_GRADIENT, FUNCTION_DETECT_AUTO_DENOISE));
  // An absent identifier sorts ahead of every ranked one: 0 is less than 1, the rank lens
  // correction has in each table.
  EXPECT_TRUE(order.IsLessThan(FUNCTION_SET_GRADIENT, FUNCTION_INTERNAL_LENSCORRECT));
}

}  // namespace
