// Object clone through a fake version-5 engine whose clone interface copies
// the planes it is handed into the result rectangle, scaled by nearest
// neighbour, and logs every call with its arguments.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeCloneEngine.h"
#include "LogCapture.h"
#include "retouch/effect/face/ObjectClone.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"

namespace {

using Engine = FakeCloneEngine;

// Three planes and a mask over one region; plane k holds 1000 k + 100 y + x
// plus a base.
struct Region {
  Region(const tagVxRECT& r, int base) : rect(r) {
    const int w = int(r.right - r.left), h = int(r.bottom - r.top);
    for (int k = 0; k < 3; ++k) {
      values[k].resize(size_t(w) * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) values[k][size_t(y) * w + x] = PIXEL(base + 1000 * k + 100 * y + x);
      bgr[k].pBuffer = values[k].data();
      bgr[k].nWidth = w, bgr[k].nHeight = h, bgr[k].nStride = w, bgr[k].nChannelNumber = 1;
      bgr[k].eColorSpace = sRGB64_SPACE;
    }
    maskBytes.assign(size_t(w + 3) * h, 255);
    mask.pBuffer = maskBytes.data();
    mask.nWidth = w, mask.nHeight = h, mask.nStride = w + 3;
    mask.rectROI = RECT{r.left, r.top, r.right, r.bottom};
  }
  int Width() const { return bgr[0].nWidth; }
  int Height() const { return bgr[0].nHeight; }
  PIXEL at(int k, int x, int y) const { return values[k][size_t(y) * Width() + x]; }
  tagVxRECT rect;
  std::vector<PIXEL> values[3];
  tagPixelBuffer bgr[3];
  std::vector<BYTE> maskBytes;
  tagBufferData mask;
};

// What the fake writes: the source scaled onto the result by nearest
// neighbour.
void ExpectScaledCopy(const Region& from, const Region& to) {
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < to.Height(); ++y)
      for (int x = 0; x < to.Width(); ++x)
        ASSERT_EQ(from.at(k, x * from.Width() / to.Width(), y * from.Height() / to.Height()), to.at(k, x, y))
            << k << ": " << x << "," << y;
}

TEST(ObjectCloneEngine, CloneSequenceHandsTheObjectAndFillsTheMovedRectangle) {
  Engine engine;
  CVxObjectClone clone;
  Region object({5, 6, 15, 14}, 0), moved({20, 10, 40, 26}, 30000);
  ASSERT_EQ(S_OK, clone.ApplyObjectAdjustment(40, 30, object.bgr, object.mask, moved.bgr, moved.mask, object.rect,
                                              moved.rect, 0, PRODUCTION, 3));
  EXPECT_EQ("SetImageSize(40,30) SetCloneImagePlanar(5,6,15,14|0,0,0,0|20|1|5,6,15,14|13|80) "
            "GetCloneImagePlanar(20,10,40,26|0,0,40,30|40|1|20,10,40,26|23|320|2)",
            engine.Calls());
  ExpectScaledCopy(object, moved);
  EXPECT_EQ(40, clone.GetImageWidth());
  EXPECT_EQ(30, clone.GetImageHeight());
}

TEST(ObjectCloneEngine, RemovalSequenceFillsTheObjectFromTheMovedRectangle) {
  Engine engine;
  CVxObjectClone clone;
  // For a removal the source is the moved rectangle.
  Region moved({30, 2, 36, 8}, 20000), object({4, 4, 10, 10}, 0);
  ASSERT_EQ(S_OK, clone.ApplyObjectAdjustment(50, 20, moved.bgr, moved.mask, object.bgr, object.mask, object.rect,
                                              moved.rect, 1, 7, 3));
  EXPECT_EQ("SetImageSize(50,20) SetObjectRemovalImagePlanar(30,2,36,8|0,0,0,0|12|1) SetObjectRemovalMask(4,4,10,10|9|36) "
            "GetObjectRemovalImagePlanar(4,4,10,10|0,0,50,20|12|1|30,2,36,8|9|36|1)",
            engine.Calls());
  ExpectScaledCopy(moved, object);
}

TEST(ObjectCloneEngine, OneInterfaceServesUntilReleasedToTheLoaderThatLentIt) {
  Engine engine;
  CVxObjectClone clone;
  Region object({0, 0, 4, 4}, 0), moved({4, 0, 8, 4}, 0);
  const auto apply = [&] {
    return clone.ApplyObjectAdjustment(8, 4, object.bgr, object.mask, moved.bgr, moved.mask, object.rect, moved.rect,
                                       0, PREVIEW, 3);
  };
  // First use on a worker thread under the caller's loaders.
  HRESULT hr = E_FAIL;
  std::thread worker([&] {
    vxretouch::EngineLoaderScope scope{engine.pLoader, nullptr, nullptr};
    hr = apply();
  });
  worker.join();
  ASSERT_EQ(S_OK, hr);
  ASSERT_EQ(S_OK, apply());
  EXPECT_EQ(1, engine.tree.Counter("Ambrel5.so", "FakeAmbrel_Created"));
  EXPECT_EQ(1u, engine.pLoader->GetBusyCount(AMBREL_CLONE, 5));
  {
    // Given back from a thread whose own loader is another one.
    std::thread other([&] {
      vxretouch::EngineLoaderScope scope{std::make_shared<AmbrelLoader>(), nullptr, nullptr};
      clone.ReleaseClone();
    });
    other.join();
  }
  EXPECT_FALSE(clone.HasClone());
  EXPECT_EQ(0u, engine.pLoader->GetBusyCount(AMBREL_CLONE, 5));
  ASSERT_EQ(S_OK, apply());
  EXPECT_EQ(1u, engine.pLoader->GetBusyCount(AMBREL_CLONE, 5));
  EXPECT_EQ(1u, engine.pLoader->GetInstanceCount(AMBREL_CLONE, 5));
  clone.ReleaseClone();
  clone.ReleaseClone();
  EXPECT_EQ(0u, engine.pLoader->GetBusyCount(AMBREL_CLONE, 5));
}

TEST(ObjectCloneEngine, FailuresOfTheEngineTheLoaderAndThePlanesAreReturned) {
  Region object({0, 0, 4, 4}, 0), moved({4, 0, 8, 4}, 7);
  const Region untouched = moved;
  {
    // The engine refuses a result beyond the picture size it was given.
    Engine engine;
    CVxObjectClone clone;
    EXPECT_EQ(E_INVALIDARG, clone.ApplyObjectAdjustment(6, 4, object.bgr, object.mask, moved.bgr, moved.mask,
                                                        object.rect, moved.rect, 0, PREVIEW, 3));
    EXPECT_EQ(untouched.values[0], moved.values[0]);
  }
  {
    // No engine: the loader's failure, nothing written.
    Engine none(false);
    CVxObjectClone clone;
    LogCapture log;
    const HRESULT hr = clone.ApplyObjectAdjustment(8, 4, object.bgr, object.mask, moved.bgr, moved.mask, object.rect,
                                                   moved.rect, 1, PREVIEW, 3);
    EXPECT_LT(hr, 0);
    EXPECT_TRUE(log.Contains("[Assert] (*g_AmbrelLoaderPtr.Get()).CreateClone( &m_pObjectClone, nVersion ) , "
                             "Error! (No return) hr="));
    EXPECT_FALSE(clone.HasClone());
    EXPECT_EQ(untouched.values[2], moved.values[2]);
  }
  {
    // A missing plane is found before the engine is asked for.
    Engine engine;
    CVxObjectClone clone;
    Region broken({4, 0, 8, 4}, 0);
    broken.bgr[2].pBuffer = nullptr;
    LogCapture log;
    EXPECT_EQ(E_POINTER, clone.ApplyObjectAdjustment(8, 4, object.bgr, object.mask, broken.bgr, broken.mask,
                                                     object.rect, broken.rect, 0, PREVIEW, 3));
    EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pDstBufferBGR[2].pBuffer is nullptr!"));
    EXPECT_EQ(0u, engine.pLoader->GetInstanceCount(AMBREL_CLONE, 5));
  }
}

}  // namespace
