// The incremental panorama rendered after each step through the host's
// entries: the one-image copy, the full render of two images, the next
// steps pasting the host's previous panorama (also on a canvas grown to the
// left, rendered twice, cancelled or meeting nothing), the added mask and
// the crop, the view pasted as warped without blend or tone, refused
// targets and previous panoramas, and the undo of a step
// with and without its render (each mask freed once: the address sanitizer
// watches).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "IncrementalViewsRun.h"
#include "PanoramaEngineHandle.h"
#include "StitchHost.h"
#include "TestHarness.h"
#include "panorama/engine/PanoramaProcess.h"
#include "panorama/geometry/ImageOps.h"

namespace {

using panorama::PanoramaProcess;
using panorama::SphericalROI;

std::vector<unsigned char> MaskBytes(const engutil::QvImage* mask) {
  std::vector<unsigned char> bytes;
  if (!mask) return bytes;
  for (int32_t y = 0; y < mask->height; ++y)
    bytes.insert(bytes.end(), mask->imageData + int64_t{y} * mask->rowStride,
                 mask->imageData + int64_t{y} * mask->rowStride + mask->width);
  return bytes;
}

// A panorama the host received: its pixels and their description.
struct HostPanorama {
  std::vector<unsigned char> pixels;
  PA_Image image{};
};

class IncrementalRender : public panotest::IncrementalViewsRun {
 protected:
  PA_Notify Add(int view, HostPanorama* previous) { return AddView(view, previous ? &previous->image : nullptr); }
  // A buffer of the reported size (rows padded by 5 bytes) rendered into.
  PA_Notify Render(HostPanorama& out) {
    const PA_ImageInfo info = Info();
    const int32_t stride = info.stride + 5;
    out.pixels.assign(size_t(stride) * size_t(info.height), 9);
    out.image = PA_Image{info.width, info.height, 3, stride, PA_FORMAT_BGR24, out.pixels.data()};
    EXPECT_EQ(engine->RenderIncrementalImage(out.image), S_OK);
    return host.WaitForEnd();
  }
  // Adds the view with the panorama rendered last and renders into `out`.
  void AddAndRender(int view, HostPanorama* previous, HostPanorama& out) {
    ASSERT_EQ(Add(view, previous), PA_THREAD_END_STITCH) << "view " << view;
    ASSERT_EQ(Render(out), PA_THREAD_END_RENDER) << "view " << view;
  }
};

struct SavedState {
  std::vector<unsigned char> mask;
  SphericalROI roi{};
  panorama::PanoramaSizeInfo size{};
  std::vector<float> rotations;
};

SavedState Save(const PanoramaProcess& e) {
  SavedState s;
  s.mask = MaskBytes(e.m_pPrevMask);
  s.roi = e.m_roiPrev;
  s.size = e.m_sizePrev;
  for (const panorama::ImageInfo* image : e.m_vIncrementalOrder)
    s.rotations.insert(s.rotations.end(), image->fRotation, image->fRotation + 4);
  return s;
}

void ExpectSameState(const SavedState& a, const SavedState& b) {
  EXPECT_EQ(a.mask, b.mask);
  EXPECT_EQ(std::memcmp(&a.roi, &b.roi, sizeof a.roi), 0);
  EXPECT_EQ(std::memcmp(&a.size, &b.size, sizeof a.size), 0);
  // The cameras as they were, to the bit (the solver's write-back of the
  // fixed ones is not left behind).
  EXPECT_EQ(a.rotations, b.rotations);
}

// Rows of the host's panorama without their padding.
std::vector<unsigned char> Rows(const HostPanorama& p) {
  std::vector<unsigned char> rows;
  for (int32_t y = 0; y < p.image.height; ++y)
    rows.insert(rows.end(), p.pixels.begin() + int64_t{y} * p.image.stride,
                p.pixels.begin() + int64_t{y} * p.image.stride + int64_t{p.image.width} * 3);
  return rows;
}

TEST_F(IncrementalRender, ViewsRenderedAfterEachStepAndTheLastTakenBackAndAddedAgain) {
  VX_SKIP_UNDER_TSAN();  // the refusals' run drives the same render job, in fewer steps
  HostPanorama p0, p1, p2, p3;
  AddAndRender(0, nullptr, p0);
  // One image: its working image as it is, the host's padding untouched.
  const engutil::QvImage* working = Engine().m_vIncrementalImages[0]->pIncrementalImage;
  ASSERT_EQ(p0.image.width, working->width);
  for (int32_t y = 0; y < working->height; ++y) {
    ASSERT_EQ(std::memcmp(&p0.pixels[size_t(y) * size_t(p0.image.stride)],
                          working->imageData + int64_t{y} * working->rowStride, size_t(working->width) * 3),
              0)
        << "row " << y;
    EXPECT_EQ(p0.pixels[size_t(y) * size_t(p0.image.stride) + size_t(working->width) * 3], 9);
  }

  AddAndRender(1, &p0, p1);
  EXPECT_TRUE(Engine().m_vecUndo.empty());  // the first full render takes nothing back
  ASSERT_NE(Engine().m_pPrevMask, nullptr);
  EXPECT_EQ(Engine().m_pPrevMask->width, p1.image.width);
  AddAndRender(2, &p1, p2);
  EXPECT_EQ(Engine().m_vecUndo.size(), 1u);
  const SavedState beforeThird = Save(Engine());

  AddAndRender(3, &p2, p3);
  EXPECT_EQ(Engine().m_vecUndo.size(), 2u);
  EXPECT_GT(p3.image.width, p2.image.width);

  // Every covered pixel was drawn, nothing outside the coverage was.
  const std::vector<unsigned char> covered = MaskBytes(Engine().m_pPrevMask);
  const std::vector<unsigned char> rows = Rows(p3);
  ASSERT_EQ(covered.size() * 3, rows.size());
  size_t drawnOutside = 0, blankInside = 0;
  for (size_t i = 0; i < covered.size(); ++i) {
    const bool drawn = rows[3 * i] || rows[3 * i + 1] || rows[3 * i + 2];
    if (covered[i] == 0 && drawn) ++drawnOutside;
    if (covered[i] == 255 && !drawn) ++blankInside;
  }
  EXPECT_EQ(drawnOutside, 0u);
  EXPECT_LT(blankInside, covered.size() / 100);

  // The added mask as the host fetches it, and the crop inside the coverage.
  int32_t w = 0, h = 0;
  ASSERT_EQ(engine->GetIncrementalMaskInfo(&w, &h), S_OK);
  std::vector<unsigned char> added(size_t(w + 2) * size_t(h), 7);
  PA_MaskImage mask{w, h, w + 2, 0, added.data()};
  ASSERT_EQ(engine->GetIncrementalMask(mask), S_OK);
  const std::vector<unsigned char> kept = MaskBytes(Engine().m_pAddedMask);
  for (int32_t y = 0; y < h; ++y) {
    ASSERT_EQ(std::memcmp(&added[size_t(y) * size_t(w + 2)], &kept[size_t(y) * size_t(w)], size_t(w)), 0);
    EXPECT_EQ(added[size_t(y) * size_t(w + 2) + size_t(w)], 7);
  }
  PA_Rect crop{};
  ASSERT_EQ(engine->GetAutoCropRect(&crop), S_OK);
  ASSERT_GT(crop.width, 0);
  ASSERT_GT(crop.height, 0);
  // The incremental crop comes as the largest-rectangle search gives it:
  // columns x ... x + width, rows y + 1 ... y + height.
  for (int32_t y = crop.y + 1; y <= crop.y + crop.height; ++y)
    for (int32_t x = crop.x; x <= crop.x + crop.width; ++x)
      ASSERT_EQ(covered[size_t(y) * size_t(p3.image.width) + size_t(x)], 255) << x << ", " << y;

  // Undo: the state saved before the third merge, the fourth record gone.
  ASSERT_EQ(engine->UndoIncrementalStitch(), S_OK);
  EXPECT_EQ(Engine().m_nIncrementalStage, 3);
  EXPECT_EQ(Engine().m_vecUndo.size(), 1u);
  EXPECT_EQ(Engine().m_vecIncrementalRenderInfo.size(), 3u);
  ExpectSameState(Save(Engine()), beforeThird);
  // The host may free the panorama it handed over with the view taken back.
  EXPECT_EQ(Engine().m_pPrevPanorama, nullptr);
  PA_ImageInfo info{};
  ASSERT_EQ(engine->GetIncrementalImageInfo(&info), S_OK);
  EXPECT_EQ(info.width, p2.image.width);

  HostPanorama again;
  AddAndRender(3, &p2, again);
  // The view added again against the restored state gives the same
  // panorama, byte for byte: the undo put the cameras back as they were
  // before the step's adjustment.
  const std::vector<unsigned char> first = Rows(p3), second = Rows(again);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin(),
            std::ptrdiff_t(first.size()));

  EXPECT_EQ(engine->EndIncrementalStitch(), S_OK);
  EXPECT_EQ(Engine().m_pPrevMask, nullptr);
  EXPECT_EQ(Engine().m_pAddedMask, nullptr);
  EXPECT_EQ(Engine().m_pPrevPanorama, nullptr);
  EXPECT_TRUE(Engine().m_vecUndo.empty());
  EXPECT_EQ(engine->EndIncrementalStitch(), S_OK);  // nothing left to free
}

TEST_F(IncrementalRender, TargetsAndPreviousPanoramasThatWouldBeReadOrWrittenPastAreRefused) {
  HostPanorama p1;
  // No previous panorama handed over so far.
  ASSERT_EQ(Add(0, nullptr), PA_THREAD_END_STITCH);
  ASSERT_EQ(Add(1, nullptr), PA_THREAD_END_STITCH);
  ASSERT_EQ(Render(p1), PA_THREAD_END_RENDER);
  const size_t notes = host.NotificationCount();

  struct Case {
    const char* name;
    void (*spoil)(PA_Image&);
  };
  const Case cases[] = {
      {"one row short", [](PA_Image& p) { --p.height; }},
      {"one column more", [](PA_Image& p) { ++p.width; }},
      {"stride below a row", [](PA_Image& p) { p.stride = p.width * 3 - 1; }},
      {"four channels", [](PA_Image& p) { p.channel = 4; }},
      {"no pixels", [](PA_Image& p) { p.p_data = nullptr; }},
  };
  for (const Case& c : cases) {
    PA_Image target = p1.image;
    c.spoil(target);
    EXPECT_EQ(engine->RenderIncrementalImage(target), E_FAIL) << c.name;
  }
  EXPECT_EQ(host.NotificationCount(), notes);  // no job started

  // A previous panorama of another size than the last render's.
  PA_Image smaller = p1.image;
  --smaller.width;
  const PA_Image view = panotest::PictureOf(views->Image(2));
  EXPECT_EQ(engine->AddImageForIncremental(view, &smaller), E_FAIL);
  EXPECT_EQ(Engine().m_nIncrementalStage, 2);
  EXPECT_EQ(Engine().m_nIncrementalRecordCount, 2);

  // A step without any previous panorama: the render is refused, the state
  // kept, no undo record.
  const engutil::QvImage* mask = Engine().m_pPrevMask;
  const SavedState before = Save(Engine());
  ASSERT_EQ(Add(2, nullptr), PA_THREAD_END_STITCH);
  HostPanorama p2;
  EXPECT_EQ(Render(p2), PA_THREAD_END_RENDER_FAIL);
  EXPECT_EQ(Engine().m_pPrevMask, mask);
  EXPECT_EQ(MaskBytes(Engine().m_pPrevMask), before.mask);
  EXPECT_TRUE(Engine().m_vecUndo.empty());
}

TEST_F(IncrementalRender, UndoOfAStepNeverRenderedRestoresTheRecordsAndKeepsEarlierUndoRecords) {
  VX_SKIP_UNDER_TSAN();  // the refusals' run drives the same render job
  HostPanorama p0, p1, p2;
  AddAndRender(0, nullptr, p0);
  AddAndRender(1, &p0, p1);
  AddAndRender(2, &p1, p2);
  const SavedState rendered = Save(Engine());
  ASSERT_EQ(Engine().m_vecUndo.size(), 1u);

  ASSERT_EQ(Add(3, &p2), PA_THREAD_END_STITCH);
  ASSERT_EQ(engine->UndoIncrementalStitch(), S_OK);
  EXPECT_EQ(Engine().m_nIncrementalStage, 3);
  EXPECT_EQ(Engine().m_vecUndo.size(), 1u);  // the third step's record stays
  EXPECT_EQ(Engine().m_vecIncrementalRenderInfo.size(), 3u);
  ExpectSameState(Save(Engine()), rendered);
  PA_ImageInfo info{};
  ASSERT_EQ(engine->GetIncrementalImageInfo(&info), S_OK);
  EXPECT_EQ(info.width, p2.image.width);

  // The run goes on from there, and the next undo takes the third view back.
  HostPanorama p3;
  AddAndRender(3, &p2, p3);
  EXPECT_GT(p3.image.width, p2.image.width);
  ASSERT_EQ(engine->UndoIncrementalStitch(), S_OK);
  ASSERT_EQ(engine->UndoIncrementalStitch(), S_OK);
  EXPECT_EQ(Engine().m_nIncrementalStage, 2);
  EXPECT_TRUE(Engine().m_vecUndo.empty());
  ASSERT_EQ(engine->UndoIncrementalStitch(), S_OK);  // back to the first image
  EXPECT_EQ(Engine().m_nIncrementalStage, 1);
  ASSERT_EQ(engine->GetIncrementalImageInfo(&info), S_OK);
  EXPECT_EQ(info.width, views->Image(0)->width);
  EXPECT_TRUE(Engine().m_vecIncrementalRenderInfo.empty());
}

TEST_F(IncrementalRender, WithoutBlendOrToneTheNewViewEntersAsWarpedBesideThePreviousPanorama) {
  VX_SKIP_UNDER_TSAN();  // the refusals' run drives the same render job
  HostPanorama p0, p1, p2, p3;
  AddAndRender(0, nullptr, p0);
  AddAndRender(1, &p0, p1);
  AddAndRender(2, &p1, p2);
  PanoramaProcess& e = Engine();
  e.m_setting.bNoBlend = true;
  e.m_setting.bNoToneMapping = true;
  AddAndRender(3, &p2, p3);

  // The newest view warped from its working image as it is.
  const panorama::ImageRenderingInfo& record = e.m_vecIncrementalRenderInfo.back();
  engutil::QvImagePtr working(panorama::qvCreateAndCopyImage(e.QueryImageInfo(record.nImageIndex)->pIncrementalImage));
  PanoramaProcess::RecordProjection warped;
  ASSERT_TRUE(e.ProjectRenderRecord(working.get(), record, e.m_fIncrementalScale, e.m_sizeIncremental, warped));
  const engutil::QvRect r = warped.rect;
  const int32_t left = r.x + e.m_sizeIncremental.nOffsetX, top = r.y + e.m_sizeIncremental.nOffsetY;
  // Outside the previous panorama's width the view's pixels are pasted
  // unchanged; inside it the previous panorama shows wherever the view
  // does not.
  size_t compared = 0;
  for (int32_t y = 0; y < r.height; ++y) {
    for (int32_t x = 0; x < r.width; ++x) {
      const int32_t cx = left + x, cy = top + y;
      if (cx < p2.image.width || cy < 0 || cy >= p3.image.height || cx >= p3.image.width) continue;
      if (warped.mask->imageData[int64_t{y} * warped.mask->rowStride + x] != 255) continue;
      const unsigned char* want = warped.picture->imageData + int64_t{y} * warped.picture->rowStride + int64_t{x} * 3;
      const unsigned char* got = &p3.pixels[size_t(cy) * size_t(p3.image.stride) + size_t(cx) * 3];
      ASSERT_EQ(std::memcmp(want, got, 3), 0) << cx << ", " << cy;
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000u);
  for (int32_t y = 0; y < p2.image.height; ++y)
    ASSERT_EQ(std::memcmp(&p3.pixels[size_t(y) * size_t(p3.image.stride)], &p2.pixels[size_t(y) * size_t(p2.image.stride)],
                          size_t(std::min(left, p2.image.width)) * 3),
              0)
        << y;
}

TEST(IncrementalRenderOneImage, LargePictureRendersAtItsWorkingSize) {
  VX_SKIP_UNDER_TSAN();  // the refusals' run drives the same render job
  panotest::Engine engine = panotest::Make();
  panotest::StitchHost host;
  ASSERT_TRUE(host.Attach(engine.get()));
  ASSERT_EQ(engine->StartIncrementalStitch(), S_OK);
  std::vector<unsigned char> pixels(size_t(1000) * 750 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  const PA_Image picture{1000, 750, 3, 3000, PA_FORMAT_BGR24, pixels.data()};
  ASSERT_EQ(engine->AddImageForIncremental(picture, nullptr), S_OK);
  ASSERT_EQ(host.WaitForEnd(), PA_THREAD_END_STITCH);
  PA_ImageInfo info{};
  ASSERT_EQ(engine->GetIncrementalImageInfo(&info), S_OK);
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
  EXPECT_EQ(info.channel, 3);
  EXPECT_EQ(info.stride, 960);
  std::vector<unsigned char> out(size_t(960) * 240);
  PA_Image target{320, 240, 3, 960, PA_FORMAT_BGR24, out.data()};
  ASSERT_EQ(engine->RenderIncrementalImage(target), S_OK);
  ASSERT_EQ(host.WaitForEnd(), PA_THREAD_END_RENDER);
  const engutil::QvImage* working = panotest::Of(engine).m_vIncrementalImages[0]->pIncrementalImage;
  for (int32_t y = 0; y < 240; ++y)
    ASSERT_EQ(std::memcmp(&out[size_t(y) * 960], working->imageData + int64_t{y} * working->rowStride, 960), 0);
  PA_Rect crop{};
  ASSERT_EQ(engine->GetAutoCropRect(&crop), S_OK);
  EXPECT_EQ(crop.width, 320);
  EXPECT_EQ(crop.height, 240);
  EXPECT_EQ(engine->UndoIncrementalStitch(), S_OK);
  EXPECT_EQ(engine->UndoIncrementalStitch(), E_FAIL);
}

TEST_F(IncrementalRender, UndoInARunNeverRenderedGoesBackToTheSizeBeforeTheStep) {
  VX_SKIP_UNDER_TSAN();  // the refusals' run drives the same render job
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Add(i, nullptr), PA_THREAD_END_STITCH) << i;
  const PA_ImageInfo before = Info();
  ASSERT_EQ(Add(3, nullptr), PA_THREAD_END_STITCH);
  ASSERT_GT(Info().width, before.width);
  ASSERT_EQ(engine->UndoIncrementalStitch(), S_OK);
  EXPECT_EQ(Info().width, before.width);
  EXPECT_EQ(Info().height, before.height);
  EXPECT_EQ(Engine().m_pPrevMask, nullptr);
  int32_t w = 0, h = 0;
  EXPECT_EQ(engine->GetIncrementalMaskInfo(&w, &h), E_FAIL);  // nothing rendered, nothing added
}

TEST_F(IncrementalRender, NextStepsRefusedCancelledRepeatedAndOnAGrownCanvas) {
  VX_SKIP_UNDER_TSAN();  // the refusals' run drives the same render job
  HostPanorama p0, p1, p2;
  AddAndRender(0, nullptr, p0);
  AddAndRender(1, &p0, p1);
  AddAndRender(2, &p1, p2);
  PanoramaProcess& e = Engine();

  // A cancelled full render draws nothing.
  {
    std::vector<unsigned char> rows(p2.pixels);
    PA_Image target = p2.image;
    target.p_data = rows.data();
    e.m_incTarget = target;
    e.m_pIncTarget = engutil::qvCreateImageHeader(engutil::QvSize{target.width, target.height}, 8, 3);
    ASSERT_EQ(engutil::qvSetImageData(e.m_pIncTarget, rows.data(), target.stride), 0);
    e.SetCancel(true);
    EXPECT_EQ(e.RenderIncrementalImageFirstStep(), S_OK);
    e.SetCancel(false);
    engutil::qvReleaseImageHeader(&e.m_pIncTarget);
    EXPECT_EQ(rows, p2.pixels);
    EXPECT_EQ(e.m_vecUndo.size(), 1u);
  }

  // The new image meets nothing of the previous extent: not joined, the
  // state kept, no undo record.
  ASSERT_EQ(Add(3, &p2), PA_THREAD_END_STITCH);
  const SphericalROI extent = e.m_roiPrev;
  const engutil::QvImage* mask = e.m_pPrevMask;
  e.m_roiPrev = SphericalROI{5.0f, 6.0f, 1.0f, 1.2f};
  HostPanorama refused;
  EXPECT_EQ(Render(refused), PA_THREAD_END_RENDER_FAIL);
  EXPECT_EQ(e.m_pPrevMask, mask);
  EXPECT_EQ(e.m_vecUndo.size(), 1u);
  e.m_roiPrev = extent;

  // A step rendered twice starts again from the state before it: the same
  // pixels, one undo record for it.
  HostPanorama p3, twice;
  ASSERT_EQ(Render(p3), PA_THREAD_END_RENDER);
  ASSERT_EQ(Render(twice), PA_THREAD_END_RENDER);
  EXPECT_EQ(Rows(twice), Rows(p3));
  EXPECT_EQ(e.m_vecUndo.size(), 2u);

  // The canvas grown by 7 columns on the left: the previous panorama moves
  // with it; the columns left of it stay clear.
  ASSERT_EQ(engine->UndoIncrementalStitch(), S_OK);
  ASSERT_EQ(Add(3, &p2), PA_THREAD_END_STITCH);
  const panorama::PanoramaSizeInfo previous = e.m_sizePrev;
  e.m_sizeIncremental.nOffsetX += 7;
  e.m_sizeIncremental.nWidth += 7;
  HostPanorama grown;
  ASSERT_EQ(Render(grown), PA_THREAD_END_RENDER);
  const int32_t shift = e.m_sizeIncremental.nOffsetX - previous.nOffsetX;
  ASSERT_GE(shift, 7);
  for (int32_t y = 0; y < p2.image.height; ++y) {
    const unsigned char* row = &grown.pixels[size_t(y) * size_t(grown.image.stride)];
    for (int32_t x = 0; x < shift * 3; ++x) ASSERT_EQ(row[x], 0) << x << ", " << y;
    // The new view lies far right: the first 40 columns are the old ones.
    ASSERT_EQ(std::memcmp(row + shift * 3, &p2.pixels[size_t(y) * size_t(p2.image.stride)], 40 * 3), 0) << y;
  }
}

}  // namespace
