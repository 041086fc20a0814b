// What the drawing plug-in's tests share: the staged plug-in opened as the
// drawing module opens it, its slots by position, and the surface's pixels.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "SlotCall.h"
#include "TestHarness.h"
#include "buffers/QELImageBuffer.h"
#include "draw/GDIDrawHelper.h"
#include "support/PluginLoader.h"

namespace drawtest {

// Slot numbers of IGDIDrawHelper.
enum Slot {
  kAddRef, kRelease, kInitBuffer, kGetBuffer, kGetBoundaryBuffer, kReleaseBuffer, kDrawHistogramGraphRGB,
  kDrawEllipse, kDrawRedEyeCursor, kDrawBrushCursor, kDrawSpotRemovalCursor, kDrawSpotRemovalEllipse, kDrawArrow,
  kDrawToneCurve, kSetToneCurveColor, kSetHistogramColor, kCleanDrawGraph, kUpdateIrregularLine,
  kConnectPointsWithLine, kUpdateSelectionMask, kSetIrregularLineStyle, kAddIrregularLineBGImgShift,
  kSaveGraphToImage, kSaveCGContextToImage, kBackDoor, kSlotCount
};

struct Pixel {
  uint8_t b, g, r, a;
};

// The staged plug-in through the plug-in loader, from the application
// folder as the working folder (for the load only), one object per test.
class StagedDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(vxtest::AppDir().c_str()), 0);
    loader = std::make_unique<MacUtil::Soloader>();
    const int loaded = loader->Load("VxGDIDrawHelper.so");
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(loaded, MacUtil::Soloader::kLoaded);
    draw = static_cast<IGDIDrawHelper*>(loader->Query("IGDIDrawHelper"));
    ASSERT_NE(draw, nullptr);
  }

  HRESULT Init(int w, int h, bool boundary = false) {
    width = w;
    return CallSlot(draw, kInitBuffer, w, h, boundary, false);
  }
  // The surface bytes, or an empty string when there is no surface.
  std::string Bytes() {
    char* data = nullptr;
    int size = 0;
    if (CallSlot(draw, kGetBuffer, &data, &size) != S_OK) return std::string();
    return std::string(data, static_cast<size_t>(size));
  }
  Pixel At(int x, int y) {
    char* data = nullptr;
    int size = 0;
    EXPECT_EQ(CallSlot(draw, kGetBuffer, &data, &size), S_OK);
    Pixel p;
    std::memcpy(&p, data + (static_cast<size_t>(y) * width + x) * 4, 4);
    return p;
  }
  HRESULT Flags(uint32_t flags) { return CallSlot(draw, kBackDoor, 1L, static_cast<void*>(&flags)); }

  std::unique_ptr<MacUtil::Soloader> loader;
  IGDIDrawHelper* draw = nullptr;
  int width = 0;
};

// A one-byte mask buffer with the rectangle [x0, x1) × [y0, y1) at 255.
inline CQELImageBuffer* MaskBuffer(int w, int h, int x0 = 0, int y0 = 0, int x1 = 0, int y1 = 0) {
  CQELImageBuffer* buffer = new CQELImageBuffer;
  EXPECT_TRUE(buffer->Allocate(w, h, 1));
  void* data = nullptr;
  uint bw = 0, bh = 0;
  buffer->Lock(data, bw, bh);
  std::memset(data, 0, static_cast<size_t>(w) * h);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) static_cast<uint8_t*>(data)[y * w + x] = 255;
  buffer->Unlock();
  return buffer;
}

inline tagMaskPara Request(CQELImageBuffer* buffer, VxGDI_STRUCT::tagROI viewer, VxGDI_STRUCT::tagROI mask,
                           int imageWidth) {
  tagMaskPara para = {};
  para.pQELImageBuffer = buffer;
  para.stViewerROI = viewer;
  para.stMaskROI = mask;
  para.nImageWidth = imageWidth;
  return para;
}

}  // namespace drawtest
