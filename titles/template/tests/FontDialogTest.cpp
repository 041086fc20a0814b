// The font dialog's panel delegate and colour conversion natively.
#include <gtest/gtest.h>

#include <cmath>

#include "FontDialog.h"
#include "LogLines.h"
#include "support/DebugLog.h"

namespace {

// Hands a null sender to changeFont and checks that the call is logged and the selected font stays
// as it was.
TEST(FontPanelDelegate, ChangeFontWithoutSenderLogsAndKeepsTheFont) {
  FontPanelDelegate delegate;
  tagFontStyle style = {};
  std::wcscpy(style.faceName, L"Liberation Serif");
  style.height = 17;
  delegate.applyFontAttribute(&style);
  const vxdraw::VxFontRef before = delegate.selectedFont();
  // Two null fonts would compare equal further down, so the test stops here unless a font was
  // really selected.
  ASSERT_TRUE(before);
  // The switch is global, so its earlier value is put back before the checks run.
  const bool wasOn = _check_reg.m_bEnable;
  _check_reg.m_bEnable = true;
  LogLines log;
  delegate.changeFont(nullptr);
  _check_reg.m_bEnable = wasOn;
  EXPECT_EQ(log.Count("-[FontPanelDelegate changeFont:]: sender is nil"), 1);
  EXPECT_EQ(delegate.selectedFont(), before);
  EXPECT_EQ(delegate.validModesForFontPanel(nullptr), 7u);
}

// Components are scaled by 255 and cut, not rounded: 0.5 gives 127.5, stored as 127. In the last
// case -255 ends in the byte 01, which lands in blue.
TEST(FontDialogColours, WellComponentsTruncateToEightBits) {
  struct Case {
    vxpanels::CalibratedColor color;
    COLORREF expected;
  } cases[] = {
      {{1, 0, 0, 1}, 0xFF},
      {{0.5, 0, 0, 1}, 127},
      {{0, 1, 0.2, 1}, 0xFF00 | 51 << 16},
      {{NAN, 1e300, -1.0, 1}, 1 << 16},  // no number, out of range: 0; -255 keeps its low 8 bits
  };
  for (const Case& c : cases) EXPECT_EQ(ColorRefFromColor(c.color), c.expected) << c.color.red;
  // Out to a well and back: each component survives.
  for (COLORREF color : {COLORREF(0x123456), COLORREF(0xFFFFFF), COLORREF(0x0080FF)})
    EXPECT_EQ(ColorRefFromColor(ColorFromColorRef(color)), color);
  // The product is formed in float and then widened, and the comparison is exact.
  EXPECT_EQ(ColorFromColorRef(0xFF).red, static_cast<double>(255 * 0.003921568859368563f));
}

}  // namespace
