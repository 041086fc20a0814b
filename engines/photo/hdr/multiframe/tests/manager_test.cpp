// The multi-frame HDR manager on synthetic brackets: argument checks, the
// preview size rule, frames that cannot be used, settings and internal
// records, cancels, and progress polled from a second thread (also under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "MergeFrames.h"

namespace merge_test {
namespace {

using photo::kMultiFrameHDRInvalidImage;

constexpr int kW = 48, kH = 40;

// The same scene exposed at x1/4, x1 and x4, so the frames already come darkest first and the
// expected exposure order is simply 0, 1, 2.
std::vector<Frame> Brackets(int width = kW, int height = kH) {
  const std::vector<float> scene = WaveScene(width, height);
  return {Exposed(scene, width, height, 0.25f), Exposed(scene, width, height, 1.0f),
          Exposed(scene, width, height, 4.0f)};
}

// The caller keeps the frames as they come: alignment off, the setting's
// switches its own.
void KeepFramesAsTheyCome(Merge& merge) {
  // This has to run before InitMultiFrameHDR, since the setting in force at that point decides how
  // the frames are loaded and cropped.
  MultiFrameHDRInternalParameter parameter;
  parameter.manualSetting = 1;
  merge->SetInternalParameter(parameter);
  // Written straight into the member, because SetMultiFrameHDRSetting refuses a changed alignment
  // once the merge is initialised.
  merge->setting.enableAlignment = false;
}

// Every request that needs an initialised merge, with its answer.
void ExpectRequestsAnswer(Merge& merge, HRESULT expected) {
  // The outputs are not checked here. Only the return codes matter, so a single helper serves both
  // the E_FAIL and the S_OK cases.
  MultiFrameHDRSetting value;
  int32_t w = 0, h = 0;
  EXPECT_EQ(merge->GetMultiFrameHDRSuggestedSetting(value), expected);
  // Handing back the setting already held keeps the alignment switch equal. A different one would
  // be answered with E_INVALIDARG and hide the answer under test.
  EXPECT_EQ(merge->SetMultiFrameHDRSetting(merge->setting), expected);
  EXPECT_EQ(merge->GetMultiFrameHDRPreviewSize(w, h), expected);
  EXPECT_EQ(merge->GetMultiFrameHDRProductionSize(w, h), expected);
}

TEST(MultiFrameHDRSizeRule, PreviewKeepsAboutAMillionPixelsAndTheAspect) {
  const struct {
    int32_t width, height, previewWidth, previewHeight;
  } cases[] = {
      {4000, 3000, 1155, 866},    // full frame of a 12-megapixel camera
      {3000, 4000, 866, 1155},    // the same upright
      {999, 1000, 999, 1000},     // under a million pixels
      {20000, 60, 18333, 55},     // a panorama strip
      {15, 100000, 15, 100000},   // a side under 16
  };
  for (const auto& c : cases) {
    // Starting from -1 means that outputs left unwritten cannot pass for a size.
    int32_t w = -1, h = -1;
    photo::MultiFrameHDRManager::CalculateImageSize(c.width, c.height, w, h);
    EXPECT_EQ(w, c.previewWidth) << c.width << " x " << c.height;
    EXPECT_EQ(h, c.previewHeight) << c.width << " x " << c.height;
  }
}

TEST(MultiFrameHDRManagerInit, BadArgumentsFailEveryRequestUntilAValidInitialisation) {
  FrameSource source(Brackets());
  const MultiFrameHDRInfo good = source.Info();
  // Each copy differs from the good record in one field only, so a refusal can be put down to that
  // field.
  MultiFrameHDRInfo noFrames = good, negative = good, noUser = good, noBuffer = good, noSize = good;
  noFrames.imageNumber = 0;
  negative.imageNumber = -3;
  noUser.userData = nullptr;
  noBuffer.imageBufferCallback = nullptr;
  noSize.imageSizeCallback = nullptr;
  const struct {
    const char* name;
    MultiFrameHDRInfo info;
  } cases[] = {{"no frames", noFrames}, {"a negative count", negative}, {"no user data", noUser},
               {"no buffer callback", noBuffer}, {"no size callback", noSize}};
  Merge merge;
  KeepFramesAsTheyCome(merge);
  // A successful initialisation comes first, so the first bad call must also take a working merge
  // out of service, not merely leave a fresh one unready.
  ASSERT_EQ(merge->InitMultiFrameHDR(good), S_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merge->InitMultiFrameHDR(c.info), E_INVALIDARG);
    ExpectRequestsAnswer(merge, E_FAIL);
    // Left without values on purpose: the call is expected to fail, and the array is not read
    // afterwards.
    bool valid[3];
    EXPECT_EQ(merge->QueryMultiFrameHDRValidImage(valid), E_FAIL);
  }
  // The merge is still uninitialised here, yet the answer is E_INVALIDARG and not E_FAIL, so the
  // null pointer is checked before the state.
  EXPECT_EQ(merge->QueryMultiFrameHDRValidImage(nullptr), E_INVALIDARG);
  // A refused initialisation does no lasting harm: the same object works again after a valid one,
  // with no reset in between.
  ASSERT_EQ(merge->InitMultiFrameHDR(good), S_OK);
  ExpectRequestsAnswer(merge, S_OK);
  int32_t w = 0, h = 0;
  merge->GetMultiFrameHDRProductionSize(w, h);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
}

TEST(MultiFrameHDRManagerInit, FramesThatCannotBeUsedAreNamedAndNothingElseAnswers) {
  std::vector<Frame> unequal = Brackets();
  // The brightest frame becomes 40 x 40 while the other two stay 48 x 40, so only index 2 falls
  // short of the crop.
  unequal[2] = Brackets(kW - 8, kH)[2];
  const struct {
    const char* name;
    std::vector<Frame> frames;
    // Index of the frame whose size callback fails, or -1 when all of them succeed.
    int failingSize;
    bool valid[3];
  } cases[] = {
      {"a failing size callback", Brackets(), 1, {true, false, true}},
      // Alignment off: the crop spans the largest frame, which the smaller
      // one cannot fill.
      {"a smaller frame without alignment", unequal, -1, {true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameSource source(c.frames);
    source.failingSize = c.failingSize;
    Merge merge;
    KeepFramesAsTheyCome(merge);
    EXPECT_EQ(merge->InitMultiFrameHDR(source.Info()), kMultiFrameHDRInvalidImage);
    bool valid[3] = {};
    // The per-frame answers stay available after kMultiFrameHDRInvalidImage, unlike after
    // E_INVALIDARG, so a caller can find out which frame to drop.
    ASSERT_EQ(merge->QueryMultiFrameHDRValidImage(valid), S_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(valid[i], c.valid[i]) << i;
    ExpectRequestsAnswer(merge, E_FAIL);
    // Step 2 never ran: no frame was fetched a second time.
    for (int i = 0; i < 3; ++i) EXPECT_LE(source.bufferCalls[size_t(i)], 1) << i;
    // The production size is set even though initialisation failed. It comes from the frames that
    // could be read, and in the second case from the larger ones.
    EXPECT_EQ(merge->productionWidth, kW);
    EXPECT_EQ(merge->productionHeight, kH);
  }
}

TEST(MultiFrameHDRManagerInit, EachFrameIsFetchedOncePerStepAndTheSuggestionStartsAfresh) {
  FrameSource source(Brackets());
  Merge merge;
  KeepFramesAsTheyCome(merge);
  ASSERT_EQ(merge->InitMultiFrameHDR(source.Info()), S_OK);
  // Two calls per frame are one for each of the two loading steps. A third would mean that a frame
  // is loaded more often than needed.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(source.bufferCalls[size_t(i)], 2) << i;
    EXPECT_EQ(source.sizeCalls[size_t(i)], 2) << i;
  }
  // Darkest first; the revised exposures keep the order's frames.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(merge->exposureOrder[i].index, i);
    EXPECT_EQ(merge->revisedExposure[i].index, i);
  }
  int32_t w = 0, h = 0;
  ASSERT_EQ(merge->GetMultiFrameHDRPreviewSize(w, h), S_OK);
  // 48 x 40 is far below a million pixels, so the preview has the full size.
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  // The caller's choice of details survives into the next merge, while the
  // suggestion starts from the defaults at each initialisation.
  MultiFrameHDRSetting chosen = merge->setting;
  // Four different values, none of them a default (50, 100, 50, 50), so a lost or swapped entry
  // shows up in the comparison at the end.
  const int32_t details[4] = {10, 20, 30, 40};
  std::memcpy(chosen.detail, details, sizeof(details));
  ASSERT_EQ(merge->SetMultiFrameHDRSetting(chosen), S_OK);
  MultiFrameHDRSetting suggested;
  ASSERT_EQ(merge->GetMultiFrameHDRSuggestedSetting(suggested), S_OK);
  EXPECT_FALSE(suggested.enableAlignment);  // a copy of the caller's in manual mode
  std::vector<MultiFrameHDRSetting> seen;
  // The hook runs while InitMultiFrameHDR is loading, the only time when the freshly reset
  // suggestion can be seen. Its first entry shows the state before any frame has influenced it.
  source.onDelivery = [&](int) { seen.push_back(merge->suggestedSetting); };
  ASSERT_EQ(merge->InitMultiFrameHDR(source.Info()), S_OK);
  ASSERT_FALSE(seen.empty());
  // The default has alignment on, while the suggestion read above had it off, so equality here
  // proves that the old suggestion was thrown away.
  EXPECT_TRUE(SameSetting(seen.front(), photo::DefaultMultiFrameHDRSetting()));
  EXPECT_TRUE(SameSetting(merge->setting, chosen));
}

TEST(MultiFrameHDRManagerSettings, AlignmentIsFixedAndOnlyMasterOrGhostChangesRenewTheMaps) {
  FrameSource source(Brackets());
  Merge merge;
  KeepFramesAsTheyCome(merge);
  ASSERT_EQ(merge->InitMultiFrameHDR(source.Info()), S_OK);
  const MultiFrameHDRSetting before = merge->setting;
  MultiFrameHDRSetting flipped = before;
  flipped.enableAlignment = !before.enableAlignment;
  // The master frame changes along with the alignment, so the comparison after the refusal also
  // catches a setter that stores part of a record before rejecting it.
  flipped.masterIndex = 2;
  EXPECT_EQ(merge->SetMultiFrameHDRSetting(flipped), E_INVALIDARG);
  EXPECT_TRUE(SameSetting(merge->setting, before));

  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(MultiFrameHDRSetting&);
    bool renews;
  } cases[] = {
      {"detail", [](MultiFrameHDRSetting& s) { s.detail[1] += 7; }, false},
      {"master frame", [](MultiFrameHDRSetting& s) { s.masterIndex = (s.masterIndex + 1) % 3; }, true},
      {"ghost mode", [](MultiFrameHDRSetting& s) { s.enableGhostMode = !s.enableGhostMode; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Initialisation or the previous case may have raised these flags, so they are cleared to show
    // the effect of this one change.
    merge->needRadianceMapPreview = merge->needRadianceMapProduction = false;
    // Each case starts from the setting the previous one left, so the changes add up. The master
    // index steps by one modulo 3, which always gives a different frame within 0 to 2.
    MultiFrameHDRSetting changed = merge->setting;
    c.change(changed);
    ASSERT_EQ(merge->SetMultiFrameHDRSetting(changed), S_OK);
    EXPECT_TRUE(SameSetting(merge->setting, changed));
    // The radiance recovery holds its own copy of the setting, which must follow even when no map
    // has to be renewed.
    EXPECT_TRUE(SameSetting(merge->radianceRecover.setting, changed));
    EXPECT_EQ(merge->needRadianceMapPreview, c.renews);
    EXPECT_EQ(merge->needRadianceMapProduction, c.renews);
  }
}

TEST(MultiFrameHDRManagerSettings, AnEqualInternalRecordReachesNoEngine) {
  Merge merge;
  // Marks in the engines' own copies show whether a record reached them.
  MultiFrameHDRInternalParameter marked;
  marked.curveSmoothness = 77;
  // Writes to the engines directly and past the manager, whose own record stays as it was. An
  // engine therefore loses its 77 only when the manager passes a record on.
  auto mark = [&] {
    merge->exposureEstimator.SetInternalParameter(marked);
    merge->radianceRecover.SetInternalParameter(marked);
    merge->ghostDetector.SetInternalParameter(marked);
    merge->imageAlignment.SetInternalParameter(marked);
  };
  // Counts the engines that still hold the mark: 4 means nothing was passed on, 0 means every one
  // of them was overwritten.
  auto marks = [&] {
    return int(merge->exposureEstimator.InternalParameter().curveSmoothness == 77) +
           int(merge->radianceRecover.internalParameter.curveSmoothness == 77) +
           int(merge->ghostDetector.internalParameter.curveSmoothness == 77) +
           int(merge->imageAlignment.m_internalParameter.curveSmoothness == 77);
  };
  mark();
  merge->SetInternalParameter(MultiFrameHDRInternalParameter{});  // the defaults it holds
  EXPECT_EQ(marks(), 4);
  EXPECT_FALSE(merge->needRadianceMapPreview);
  EXPECT_FALSE(merge->needRadianceMapProduction);

  MultiFrameHDRInternalParameter other;
  // Only intensityLow differs from the defaults, but the whole record is handed over, so
  // curveSmoothness returns to its default and all four marks vanish.
  other.intensityLow = 9;
  merge->SetInternalParameter(other);
  EXPECT_EQ(marks(), 0);
  EXPECT_EQ(merge->exposureEstimator.InternalParameter().intensityLow, 9);
  EXPECT_EQ(merge->ghostDetector.internalParameter.intensityLow, 9);
  EXPECT_TRUE(merge->needRadianceMapPreview);
  EXPECT_TRUE(merge->needRadianceMapProduction);

  // The marks are set again while the manager holds the other record. This shows that a new record
  // is compared with the last one set and not with the defaults.
  mark();
  merge->needRadianceMapPreview = merge->needRadianceMapProduction = false;
  merge->SetInternalParameter(other);
  EXPECT_EQ(marks(), 4);
  EXPECT_FALSE(merge->needRadianceMapPreview);
}

TEST(MultiFrameHDRManagerCancel, ResultRequestsLeaveTheBufferAloneUntilTheNextInitialisation) {
  FrameSource source(Brackets());
  Merge merge;
  KeepFramesAsTheyCome(merge);
  ASSERT_EQ(merge->InitMultiFrameHDR(source.Info()), S_OK);
  // The cancel comes after a complete initialisation, so the merge stays initialised and the size
  // requests below still succeed.
  ASSERT_EQ(merge->CancelProcess(), S_OK);
  int32_t pw = 0, ph = 0, fw = 0, fh = 0;
  ASSERT_EQ(merge->GetMultiFrameHDRPreviewSize(pw, ph), S_OK);
  ASSERT_EQ(merge->GetMultiFrameHDRProductionSize(fw, fh), S_OK);

  const uint8_t kUntouched = 0xAB;
  for (bool preview : {true, false}) {
    for (bool chunked : {false, true}) {
      // An extra of 1 makes the target one pixel wider than the merge's size, 49 instead of 48,
      // which turns the request into an invalid one.
      for (int extra : {0, 1}) {
        SCOPED_TRACE(testing::Message() << (preview ? "preview" : "production") << (chunked ? " rows" : " block")
                                        << (extra ? ", one pixel too wide" : ""));
        const int32_t w = (preview ? pw : fw) + extra, h = preview ? ph : fh;
        // A pixel takes 8 bytes, so a row of 48 needs 384 bytes and the whole 48 x 40 buffer
        // 15360.
        std::vector<uint8_t> pixels(size_t(w) * 8 * size_t(h), kUntouched);
        std::vector<uint8_t*> rows(static_cast<size_t>(h));
        // The chunk form takes one pointer per row. Here they all point into the same block, so
        // one count can check both forms.
        for (int y = 0; y < h; ++y) rows[size_t(y)] = pixels.data() + size_t(y) * size_t(w) * 8;
        MultiFrameHDRImage image;
        image.width = w;
        image.height = h;
        image.stride = w * 8;
        image.data = pixels.data();
        MultiFrameHDRImageChunk chunk;
        chunk.width = w;
        chunk.height = h;
        chunk.rows = rows.data();
        const HRESULT hr = preview ? (chunked ? merge->GetMultiFrameHDRPreviewResult(chunk)
                                              : merge->GetMultiFrameHDRPreviewResult(image))
                                   : (chunked ? merge->GetMultiFrameHDRProductionResult(chunk)
                                              : merge->GetMultiFrameHDRProductionResult(image));
        EXPECT_EQ(hr, extra ? E_INVALIDARG : S_OK);
        // A wrong size is answered with E_INVALIDARG and a buffer cleared to zero, even after a
        // cancel. A matching size gives S_OK and leaves every byte at the fill value, so S_OK
        // alone does not tell the caller that a picture was written.
        const uint8_t expected = extra ? 0 : kUntouched;
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), expected), std::ptrdiff_t(pixels.size()));
      }
    }
  }
  // The cancel flag lasts across any number of result requests and is dropped by the next
  // initialisation.
  ASSERT_EQ(merge->InitMultiFrameHDR(source.Info()), S_OK);
  EXPECT_FALSE(merge->progress.IsCancelStatus());
}

TEST(MultiFrameHDRManagerCancel, ACancelWhileFramesLoadLeavesTheMergeUninitialised) {
  FrameSource source(Brackets());
  Merge merge;
  KeepFramesAsTheyCome(merge);
  // The cancel is issued on the loading thread itself, from inside the source's hook, so it always
  // falls in the middle of loading and needs no timing.
  source.onDelivery = [&](int) { merge->CancelProcess(); };
  // A cancelled initialisation reports S_OK, not an error. The caller learns that the merge is not
  // ready from the E_FAIL of the requests that follow.
  EXPECT_EQ(merge->InitMultiFrameHDR(source.Info()), S_OK);
  EXPECT_FALSE(merge->isInitialized);
  int32_t w = 0, h = 0;
  EXPECT_EQ(merge->GetMultiFrameHDRPreviewSize(w, h), E_FAIL);
  EXPECT_EQ(merge->GetMultiFrameHDRProductionSize(w, h), E_FAIL);
  // Loading stopped at the first frame.
  EXPECT_EQ(source.bufferCalls[0], 1);
  EXPECT_EQ(source.bufferCalls[1] + source.bufferCalls[2], 0);
}

TEST(MultiFrameHDRManagerProgress, PolledFromAnotherThreadItRisesWithinItsCeilingAndEndsAtTheTop) {
  FrameSource source(Brackets(160, 120));
  Merge merge;
  KeepFramesAsTheyCome(merge);
  // Puts the progress at its starting point before the poller exists, so the first values belong
  // to this run.
  merge->ResetProgress();
  std::atomic<bool> running{true};
  // Only the poller touches the vector until it is joined, and only this thread afterwards, so it
  // needs no lock.
  std::vector<int32_t> polled;
  std::thread poller([&] {
    while (running.load()) {
      int32_t percent = 0;
      merge->QueryProgress(percent);
      polled.push_back(percent);
      std::this_thread::yield();
    }
  });
  const HRESULT hr = merge->InitMultiFrameHDR(source.Info());
  // The poller is stopped and joined before the first ASSERT. An ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the process.
  running.store(false);
  poller.join();
  ASSERT_EQ(hr, S_OK);
  ASSERT_FALSE(polled.empty());
  for (size_t i = 0; i < polled.size(); ++i) {
    EXPECT_GE(polled[i], 0) << i;
    EXPECT_LE(polled[i], 100) << i;
    if (i > 0) {
      // Equal neighbours are fine, since polls can come faster than the value moves. Only a step
      // back is an error.
      EXPECT_GE(polled[i], polled[i - 1]) << i;
    }
  }
  int32_t last = 0;
  merge->QueryProgress(last);
  EXPECT_EQ(last, 100);
}

}  // namespace
}  // namespace merge_test
