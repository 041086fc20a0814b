// Circle and linear focus masks through a fake version-6 engine whose blur
// interface ramps the weight from 0 at the inner bound to 4096 at the outer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FakeEngineTree.h"
#include "LogCapture.h"
#include "retouch/effect/masks/FocusAdjustment.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"

namespace {

// A 16-bit weight tile as the mask preparation hands it over, pre-filled.
struct WeightTile {
  WeightTile(int w, int h, uint16_t fill = 0) : nStridePixels((w + 3) / 4 * 4), pixels(nStridePixels * h, fill) {
    data.pBuffer = reinterpret_cast<BYTE*>(pixels.data());
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = nStridePixels * 2;
    data.nColorDepth = 16;
    data.nChannelBoundary = 4096;
    data.ePixelFormat = PIXEL_GRAY16;
  }
  int At(int x, int y) const { return pixels[static_cast<size_t>(y) * nStridePixels + x]; }
  int nStridePixels;
  std::vector<uint16_t> pixels;
  tagBufferData data;
};

CircleFocusMaskSetting Circle(int id, float cx, float cy, float inner, float outer, float ratio = 1.0f) {
  CircleFocusMaskSetting s;
  s.nMaskID = id;
  s.fCenterX = cx;
  s.fCenterY = cy;
  s.fInnerRadius = inner;
  s.fOuterRadius = outer;
  s.fAspectRatio = ratio;
  return s;
}

LinearFocusMaskSetting Line(int id, float cx, float cy, float angle, float inner, float outer) {
  LinearFocusMaskSetting s;
  s.nMaskID = id;
  s.fCenterX = cx;
  s.fCenterY = cy;
  s.fAngle = angle;
  s.fInnerDistance = inner;
  s.fOuterDistance = outer;
  return s;
}

// A fresh loader for each test, pointed at a tree holding the fake engine.
struct EngineFixture {
  explicit EngineFixture(bool bWithEngine = true) {
    if (bWithEngine) tree.Place(FAKE_AMBREL6, "Ambrel6.so");
  }
  FakeEngineTree tree;
  std::shared_ptr<AmbrelLoader> pLoader = std::make_shared<AmbrelLoader>();
  vxretouch::EngineLoaderScope scope{pLoader, nullptr, nullptr};
};

}  // namespace

TEST(FocusStore, KindsAreSeparateAndFlagsFollowChanges) {
  CFocusAdjustment focus;
  ASSERT_EQ(S_OK, focus.AddCircleFocusSetting(Circle(1, 10, 10, 5, 20)));
  ASSERT_EQ(S_OK, focus.AddLinearFocusSetting(Line(1, 3, 4, 0.5f, 2, 9)));
  CircleFocusMaskSetting c;
  LinearFocusMaskSetting l;
  ASSERT_EQ(S_OK, focus.GetCircleFocusSetting(1, c));
  ASSERT_EQ(S_OK, focus.GetLinearFocusSetting(1, l));
  EXPECT_EQ(5.0f, c.fInnerRadius);
  EXPECT_EQ(9.0f, l.fOuterDistance);
  EXPECT_TRUE(focus.IsCircleFocusMaskNeedUpdate(1));
  EXPECT_TRUE(focus.IsLinearFocusMaskNeedUpdate(1));

  // The same setting again clears the flag; any field changed sets it,
  // the aspect ratio included although it never reaches the engine.
  focus.AddCircleFocusSetting(Circle(1, 10, 10, 5, 20));
  EXPECT_FALSE(focus.IsCircleFocusMaskNeedUpdate(1));
  EXPECT_TRUE(focus.IsLinearFocusMaskNeedUpdate(1));
  focus.AddCircleFocusSetting(Circle(1, 10, 10, 5, 20, 2.0f));
  EXPECT_TRUE(focus.IsCircleFocusMaskNeedUpdate(1));
  focus.AddLinearFocusSetting(Line(1, 3, 4, 0.5f, 2, 9));
  EXPECT_FALSE(focus.IsLinearFocusMaskNeedUpdate(1));
  focus.AddLinearFocusSetting(Line(1, 3, 4, 0.25f, 2, 9));
  EXPECT_TRUE(focus.IsLinearFocusMaskNeedUpdate(1));

  // Removing one kind leaves the other; unknown ids are refused.
  EXPECT_EQ(S_OK, focus.RemoveCircleFocusSetting(1));
  EXPECT_EQ(E_INVALIDARG, focus.GetCircleFocusSetting(1, c));
  EXPECT_FALSE(focus.IsCircleFocusMaskNeedUpdate(1));
  EXPECT_EQ(S_OK, focus.GetLinearFocusSetting(1, l));
  EXPECT_EQ(E_INVALIDARG, focus.RemoveCircleFocusSetting(1));
  EXPECT_EQ(E_INVALIDARG, focus.RemoveLinearFocusSetting(7));
  EXPECT_EQ(E_INVALIDARG, focus.GetLinearFocusSetting(7, l));
}

TEST(FocusMask, CircleRampsFromInnerToOuterRadiusInImageCoordinates) {
  EngineFixture engine;
  CFocusAdjustment focus;
  // The tile starts at image pixel (20, 10); the circle's centre is (50, 40).
  WeightTile tile(61, 50);
  ASSERT_EQ(S_OK, focus.GetCircleFocusMask(Circle(1, 50, 40, 10, 30), 20, 10, 200, 100, tile.data));
  EXPECT_EQ(0, tile.At(30, 30));
  EXPECT_EQ(0, tile.At(38, 30));     // 8 from the centre
  EXPECT_EQ(2048, tile.At(50, 30));  // 20 from the centre
  EXPECT_EQ(2048, tile.At(30, 10));
  EXPECT_EQ(4096, tile.At(60, 30));  // 30 from the centre
  EXPECT_EQ(4096, tile.At(0, 0));

  // The stored aspect ratio is not sent: a ratio of 2 draws the same map.
  WeightTile stretched(61, 50);
  ASSERT_EQ(S_OK, focus.GetCircleFocusMask(Circle(1, 50, 40, 10, 30, 2.0f), 20, 10, 200, 100, stretched.data));
  EXPECT_EQ(tile.pixels, stretched.pixels);
}

TEST(FocusMask, LineRampsWithTheDistanceAcrossIt) {
  EngineFixture engine;
  CFocusAdjustment focus;
  WeightTile tile(40, 60);
  // A horizontal line through image row 40; the tile starts at row 10.
  ASSERT_EQ(S_OK, focus.GetLinearFocusMask(Line(2, 0, 40, 0.0f, 10, 30), 5, 10, 200, 100, tile.data));
  for (int x : {0, 39}) {
    EXPECT_EQ(0, tile.At(x, 30));
    EXPECT_EQ(0, tile.At(x, 40));
    EXPECT_EQ(2048, tile.At(x, 50));
    EXPECT_EQ(2048, tile.At(x, 10));
    EXPECT_EQ(4096, tile.At(x, 0));
  }
  // Turned a quarter, the line runs down image column 30 (tile column 25).
  WeightTile turned(40, 60);
  ASSERT_EQ(S_OK, focus.GetLinearFocusMask(Line(2, 30, 0, 1.5707964f, 10, 30), 5, 10, 200, 100, turned.data));
  EXPECT_EQ(0, turned.At(25, 7));
  EXPECT_EQ(2048, turned.At(5, 7));
  EXPECT_EQ(3072, turned.At(0, 59));  // 25 from the line
}

TEST(FocusMask, RefusedShapeLeavesTheMaskAndSucceeds) {
  EngineFixture engine;
  CFocusAdjustment focus;
  WeightTile circle(16, 8), line(16, 8);
  EXPECT_EQ(S_OK, focus.GetCircleFocusMask(Circle(1, 4, 4, 30, 10), 0, 0, 16, 8, circle.data));
  EXPECT_EQ(S_OK, focus.GetLinearFocusMask(Line(1, 4, 4, 0.0f, 30, 10), 0, 0, 16, 8, line.data));
  EXPECT_EQ(std::vector<uint16_t>(circle.pixels.size(), 0), circle.pixels);
  EXPECT_EQ(std::vector<uint16_t>(line.pixels.size(), 0), line.pixels);
}

TEST(FocusMask, OneInterfaceServesEveryRequestUntilDestruction) {
  EngineFixture engine;
  {
    CFocusAdjustment focus;
    WeightTile tile(8, 8);
    ASSERT_EQ(S_OK, focus.GetCircleFocusMask(Circle(1, 4, 4, 1, 3), 0, 0, 8, 8, tile.data));
    IBlur* pFirst = focus.GetBlur();
    ASSERT_NE(nullptr, pFirst);
    ASSERT_EQ(S_OK, focus.GetLinearFocusMask(Line(1, 4, 4, 0.0f, 1, 3), 0, 0, 8, 8, tile.data));
    ASSERT_EQ(S_OK, focus.GetCircleFocusMask(Circle(2, 1, 1, 1, 3), 0, 0, 8, 8, tile.data));
    EXPECT_EQ(pFirst, focus.GetBlur());
    EXPECT_EQ(1u, engine.pLoader->GetBusyCount(AMBREL_BLUR, 6));
    EXPECT_EQ(1u, engine.pLoader->GetInstanceCount(AMBREL_BLUR, 6));
  }
  EXPECT_EQ(0u, engine.pLoader->GetBusyCount(AMBREL_BLUR, 6));
}

TEST(FocusMask, NoEngineAnswersTheLoadersCodeAndLeavesTheMask) {
  EngineFixture engine(false);
  LogCapture log;
  CFocusAdjustment focus;
  WeightTile tile(8, 4, 7);
  const HRESULT hr = focus.GetCircleFocusMask(Circle(1, 4, 4, 1, 3), 0, 0, 8, 4, tile.data);
  EXPECT_EQ(E_POINTER, hr);
  EXPECT_EQ(hr, focus.GetLinearFocusMask(Line(1, 4, 4, 0.0f, 1, 3), 0, 0, 8, 4, tile.data));
  EXPECT_EQ(nullptr, focus.GetBlur());
  EXPECT_EQ(std::vector<uint16_t>(tile.pixels.size(), 7), tile.pixels);
  EXPECT_TRUE(log.Contains(
      "[Assert] (*g_AmbrelLoaderPtr.Get()).CreateBlur( &m_pLensBlurStrategy, nVersion ) , Error! hr="));
  EXPECT_TRUE(log.Contains("[Assert] m_fnCreateLensBlurStrategy(EFFECT_VERSION_7) , Error! hr="));
}

// Three uneven bands of a tile, each drawn at its own origin, equal the same
// rows of the tile drawn at once, for both kinds.
TEST(FocusMask, BandsEqualTheWholeMask) {
  EngineFixture engine;
  CFocusAdjustment focus;
  const int nLeft = 7, nTop = 3, w = 45, h = 31;
  for (int kind = 0; kind < 2; ++kind) {
    const auto draw = [&](int nRow, WeightTile& tile) {
      return kind == 0 ? focus.GetCircleFocusMask(Circle(1, 30, 20, 4, 17), nLeft, nTop + nRow, 80, 60, tile.data)
                       : focus.GetLinearFocusMask(Line(1, 25, 18, 0.7f, 3, 12), nLeft, nTop + nRow, 80, 60,
                                                  tile.data);
    };
    WeightTile whole(w, h);
    ASSERT_EQ(S_OK, draw(0, whole));
    int row = 0;
    for (int bandHeight : {5, 17, 9}) {
      WeightTile band(w, bandHeight);
      ASSERT_EQ(S_OK, draw(row, band));
      for (int y = 0; y < bandHeight; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(band.At(x, y), whole.At(x, row + y)) << kind << ": " << x << "," << row + y;
      row += bandHeight;
    }
  }
}
