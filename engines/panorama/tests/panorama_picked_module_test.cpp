// The picked flags as a host reads them from the staged plug-in: three views
// of a turning camera and a plain picture without features are stitched
// through the slots by position, and the extension's slot 6 fills the
// host's vector (a standard library object crossing the boundary).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ImageRecords.h"
#include "SlotCall.h"
#include "StitchHost.h"
#include "TurningViews.h"
#include "panorama/include/PanoramaInterfaces.h"

namespace {

// B, G, R rows (3 x width bytes) of view i of the photo, or empty when the
// view leaves the photo.
std::vector<unsigned char> ViewOfPhoto(const vximageio::Image& photo, const panoramatest::TurningViews& views,
                                       int i) {
  const int w = views.width, h = views.height;
  std::vector<unsigned char> out(size_t(w) * h * 3);
  for (int r = 0; r < h; ++r) {
    for (int col = 0; col < w; ++col) {
      const panoramatest::TurningViews::Ray ray = views.RayOf(i, col, r);
      const double x = views.photoX + views.focal * ray[0] / ray[2];
      const double y = views.photoY + views.focal * ray[1] / ray[2];
      const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
      if (ray[2] <= 0.0 || x0 < 0 || y0 < 0 || x0 + 1 >= photo.layout.width || y0 + 1 >= photo.layout.height)
        return {};
      const double fx = x - x0, fy = y - y0;
      for (int c = 0; c < 3; ++c) {
        // The photo is R, G, B, x.
        auto at = [&](int xx, int yy) {
          return double(photo.pixels[size_t(yy) * size_t(photo.layout.bytesPerRow) + size_t(xx) * 4 + size_t(2 - c)]);
        };
        const double v = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                         fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
        out[(size_t(r) * w + col) * 3 + c] = static_cast<unsigned char>(std::lround(v));
      }
    }
  }
  return out;
}

// The host's pixel records for StitchHost::Serve.
struct Pixels {
  unsigned char* imageData;
  int width, height, channels, rowStride;
};

TEST(PanoramaPickedModule, ThreeViewsArePickedAndAnUnrelatedPictureIsNot) {
  const vximageio::ImageRef photo = vximageio::DecodeImageFile(panoramatest::kWidePhoto);
  ASSERT_TRUE(photo && photo->layout.bitsPerPixel == 32);
  panoramatest::TurningViews views;
  views.yawStep = 18.0;
  views.centreView = 1.0;
  views.photoX = photo->layout.width / 2.0;
  views.photoY = photo->layout.height / 2.0;
  std::vector<std::vector<unsigned char>> rows;
  std::vector<Pixels> records;
  for (int i = 0; i < 3; ++i) {
    rows.push_back(ViewOfPhoto(*photo, views, i));
    ASSERT_FALSE(rows.back().empty());
  }
  for (auto& r : rows) records.push_back({r.data(), views.width, views.height, 3, views.width * 3});

  panotest::StitchHost host;
  const std::vector<std::string> paths{"view0.png", "view1.png", "view2.png", "plain.png"};
  for (int i = 0; i < 3; ++i) host.Serve(paths[size_t(i)], &records[size_t(i)]);
  host.Serve("plain.png", views.width, views.height);

  void* handle = dlopen(VX_PANORAMA_MODULE, RTLD_LOCAL | RTLD_NOW | RTLD_NODELETE);
  ASSERT_NE(handle, nullptr) << dlerror();
  const auto create = reinterpret_cast<PA_CreatePanoramaObjectFn>(dlsym(handle, "CreatePanoramaObject"));
  const auto release = reinterpret_cast<PA_ReleasePanoramaObjectFn>(dlsym(handle, "ReleasePanoramaObject"));
  ASSERT_TRUE(create && release);
  IPanorama* p = nullptr;
  ASSERT_EQ(create(&p), S_OK);
  void* context = &host;
  ASSERT_EQ(CallSlot(p, 3, context, &panotest::StitchHost::Buffer, &panotest::StitchHost::Size, context), S_OK);
  ASSERT_EQ(CallSlot(p, 5, context, &panotest::StitchHost::Notified), S_OK);  // SetCallbackNotify
  for (const std::string& path : paths) ASSERT_EQ(CallSlot(p, 11, path.c_str()), S_OK);  // AddImage
  ASSERT_EQ(CallSlot(p, 12), S_OK);                                                       // Stitch
  EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_STITCH);
  int32_t count = -1;
  EXPECT_EQ(CallSlot(p, 13, &count), S_OK);  // GetNumberOfPanorama
  EXPECT_EQ(count, 1);

  void* ex = nullptr;
  ASSERT_EQ(CallSlot(p, 2, &IID_PANORAMA_EX, &ex), S_OK);
  ASSERT_NE(ex, nullptr);
  std::vector<bool> picked;
  EXPECT_EQ(CallSlot(ex, 6, 0, &picked), S_OK);  // GetIsImagesPickedSequence
  EXPECT_EQ(picked, (std::vector<bool>{true, true, true, false}));
  std::vector<bool> untouched{false};
  EXPECT_EQ(CallSlot(ex, 6, 1, &untouched), E_FAIL);
  EXPECT_EQ(untouched, std::vector<bool>{false});

  EXPECT_EQ(CallSlot(p, 10), S_OK);  // EndProductionStitch
  EXPECT_EQ(release(&p), S_OK);
  dlclose(handle);
}

}  // namespace
