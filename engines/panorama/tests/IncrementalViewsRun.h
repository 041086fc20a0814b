// An incremental run over views of a wide photo by a turning camera: the
// views made once per suite, an engine attached to a host and started in
// incremental mode, views added through the host's entry with the step
// awaited. Shared by the incremental stitch and render tests.
#pragma once

#include <gtest/gtest.h>

#include "PanoramaEngineHandle.h"
#include "StitchHost.h"
#include "TurningViews.h"
#include "panorama/engine/PanoramaProcess.h"

namespace panotest {

inline PA_Image PictureOf(const engutil::QvImage* image) {
  return PA_Image{image->width, image->height, image->channels, image->rowStride, PA_FORMAT_BGR24, image->imageData};
}

class IncrementalViewsRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { views = new panoramatest::TurningViewSet(panoramatest::kWidePhoto, 5, 22.0); }
  static void TearDownTestSuite() {
    delete views;
    views = nullptr;
  }
  void SetUp() override {
    if (!views->Loaded()) GTEST_SKIP() << "the photo " << panoramatest::kWidePhoto << " is not installed";
    ASSERT_TRUE(host.Attach(engine.get()));
    ASSERT_EQ(engine->StartIncrementalStitch(), S_OK);
  }
  // Adds the picture (with the host's previous panorama, when given) and
  // waits for the step's end.
  PA_Notify Add(const engutil::QvImage* image, PA_Image* previous = nullptr) {
    const PA_Image picture = PictureOf(image);
    EXPECT_EQ(engine->AddImageForIncremental(picture, previous), S_OK);
    return host.WaitForEnd();
  }
  PA_Notify AddView(int i, PA_Image* previous = nullptr) { return Add(views->Image(size_t(i)), previous); }
  PA_ImageInfo Info() {
    PA_ImageInfo info{};
    EXPECT_EQ(engine->GetIncrementalImageInfo(&info), S_OK);
    return info;
  }
  panorama::PanoramaProcess& Engine() { return Of(engine); }

  static inline panoramatest::TurningViewSet* views = nullptr;
  StitchHost host;
  panotest::Engine engine = Make();
};

}  // namespace panotest
