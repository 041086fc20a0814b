// The engine's text operations: the values its setters hand on (packed
// colours, the shadow's clamps) and the drawing's refusals and timing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "layer/engine/DorvikEngine.h"
#include "layer/text/TextValues.h"

namespace dorvik_text_test {

using namespace Dorvik;

TEST(DorvikTextValues, PackedColoursAndShadowClamps) {
  const Color c{0x12, 0x34, 0x56, 0x00};  // B, G, R, A
  EXPECT_EQ(text_ops::Opaque(c), 0xFF123456u);  // the alpha ignored
  EXPECT_EQ(text_ops::WithAlpha(Color{0x12, 0x34, 0x56, 0x80}), 0x80123456u);
  EXPECT_EQ(text_ops::Rgb(Color{0x12, 0x34, 0x56, 0xFF}), 0x00123456u);
  struct Case { float in, low, high, out; };
  for (const Case& k : {Case{1.5f, 0, 1, 1}, Case{-0.2f, 0, 1, 0}, Case{0.25f, 0, 1, 0.25f}, Case{NAN, 0, 1, 0},
                        Case{35, -20, 20, 20}, Case{-40, -20, 20, -20}, Case{-20, -20, 20, -20}, Case{7, -20, 20, 7}})
    EXPECT_EQ(text_ops::Clamp(k.in, k.low, k.high), k.out) << k.in;
}

TEST(DorvikTextOps, RefusalsAndTheDrawingsTiming) {
  CDorvik engine;
  ASSERT_EQ(engine.SetEnablePerf(true), S_OK);
  // The setters check nothing: null pointers go on to the layout, which
  // keeps what it has.
  float shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 7, 0, 1};
  ASSERT_EQ(engine.SetTextTransform(shifted), S_OK);
  EXPECT_EQ(engine.SetTextString(nullptr), S_OK);
  EXPECT_EQ(engine.SetTextTransform(nullptr), S_OK);
  EXPECT_EQ(engine.GetTextTransform(nullptr), S_OK);
  float read[16] = {};
  ASSERT_EQ(engine.GetTextTransform(read), S_OK);
  EXPECT_EQ(read[12], 5.0f);
  EXPECT_EQ(read[13], 7.0f);
  EXPECT_EQ(engine.RenderText(nullptr), E_POINTER);
  std::vector<unsigned char> pixels(16 * 8 * 4, 0);
  BufferData buffer;
  buffer.pBuffer = pixels.data();
  buffer.nWidth = 0;
  buffer.nHeight = 8;
  buffer.nStride = 64;
  EXPECT_EQ(engine.RenderText(&buffer), E_INVALIDARG);
  unsigned records = 9;
  ASSERT_EQ(engine.QueryPerfData(EFFECT_ID_TEXT, records, nullptr), S_OK);
  EXPECT_EQ(records, 0u);  // a refused drawing is not timed
  ASSERT_EQ(engine.SetTextString(L"Hi"), S_OK);
  ASSERT_EQ(engine.SetTextAreaSize(16, 8), S_OK);
  buffer.nWidth = 16;
  buffer.nStride = 32;  // rows shorter than 16 pixels of four bytes
  EXPECT_EQ(engine.RenderText(&buffer), E_INVALIDARG);
  ASSERT_EQ(engine.QueryPerfData(EFFECT_ID_TEXT, records, nullptr), S_OK);
  EXPECT_EQ(records, 0u);
  buffer.nStride = 64;
  EXPECT_GE(engine.RenderText(&buffer), 0);
  ASSERT_EQ(engine.QueryPerfData(EFFECT_ID_TEXT, records, nullptr), S_OK);
  EXPECT_EQ(records, 1u);
}

}  // namespace dorvik_text_test
