// The multi-frame HDR manager's result requests on synthetic brackets: the
// entry checks and blanking, the preview pass inside a production request,
// radiance maps rebuilt only when needed, frame fetches per fusion method,
// cancels, refused records and frames that stop coming, and chunked against
// whole results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "MergeFrames.h"
#include "engutil/memory/MemoryManager.h"

namespace merge_test {
namespace {

using photo::kMultiFrameHDRInvalidImage;

constexpr int kW = 48, kH = 40;
constexpr uint8_t kSentinel = 0xA5;

std::vector<Frame> Brackets(int width = kW, int height = kH) {
  // OpenCV's own workers (behind the resize of large frames) stay out of
  // the race checker's view.
  cv::setNumThreads(0);
  const std::vector<float> scene = WaveScene(width, height);
  return {Exposed(scene, width, height, 0.25f), Exposed(scene, width, height, 1.0f),
          Exposed(scene, width, height, 4.0f)};
}

// Alignment off, the setting's switches the caller's, and `fusion` and
// `ghostFusion` as the internal methods.
void KeepFramesAsTheyCome(Merge& merge, int fusion = 0, int ghostFusion = 0) {
  MultiFrameHDRInternalParameter parameter;
  parameter.manualSetting = 1;
  parameter.fusionMethod = fusion;
  parameter.ghostFusionMethod = ghostFusion;
  merge->SetInternalParameter(parameter);
  merge->setting.enableAlignment = false;
}

// A caller's buffer of `width` x `height` pixels in rows of `pad` spare
// bytes each, filled with the sentinel, as one block and as a row table.
struct Buffer {
  int32_t width, height, stride;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t*> rows;
  Buffer(int32_t w, int32_t h, int32_t pad = 16)
      : width(w), height(h), stride(w * 8 + pad), pixels(size_t(stride) * size_t(h), kSentinel), rows(size_t(h)) {
    for (int y = 0; y < h; ++y) rows[size_t(y)] = pixels.data() + size_t(y) * size_t(stride);
  }
  MultiFrameHDRImage Image() {
    MultiFrameHDRImage image;
    image.width = width;
    image.height = height;
    image.stride = stride;
    image.data = pixels.data();
    return image;
  }
  MultiFrameHDRImageChunk Chunk() {
    MultiFrameHDRImageChunk chunk;
    chunk.width = width;
    chunk.height = height;
    chunk.rows = rows.data();
    return chunk;
  }
  // Pixel bytes of row y, columns [0, w).
  const uint8_t* Row(int y) const { return pixels.data() + size_t(y) * size_t(stride); }
  // How many of the first w pixels of rows [0, h) still hold the sentinel
  // in all their bytes.
  size_t Untouched(int w, int h) const {
    size_t n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += std::count(Row(y) + x * 8, Row(y) + x * 8 + 8, kSentinel) == 8;
    return n;
  }
  // Whether the first w pixels of rows [0, h) are all zero bytes.
  bool Blank(int w, int h) const {
    for (int y = 0; y < h; ++y)
      if (std::count(Row(y), Row(y) + size_t(w) * 8, uint8_t(0)) != w * 8) return false;
    return true;
  }
  // Only the first width x 8 bytes of each row are the picture.
  std::vector<uint8_t> Picture() const {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) out.insert(out.end(), Row(y), Row(y) + size_t(width) * 8);
    return out;
  }
  bool PaddingKept() const {
    for (int y = 0; y < height; ++y)
      if (std::count(Row(y) + size_t(width) * 8, Row(y) + stride, kSentinel) != stride - width * 8) return false;
    return true;
  }
};

enum class Kind { kPreview, kProduction };

HRESULT Request(Merge& merge, Kind kind, Buffer& buffer, bool chunked) {
  if (chunked) {
    MultiFrameHDRImageChunk chunk = buffer.Chunk();
    return kind == Kind::kPreview ? merge->GetMultiFrameHDRPreviewResult(chunk)
                                  : merge->GetMultiFrameHDRProductionResult(chunk);
  }
  MultiFrameHDRImage image = buffer.Image();
  return kind == Kind::kPreview ? merge->GetMultiFrameHDRPreviewResult(image)
                                : merge->GetMultiFrameHDRProductionResult(image);
}

struct Sizes {
  int32_t pw = 0, ph = 0, fw = 0, fh = 0;
};
Sizes SizesOf(Merge& merge) {
  Sizes s;
  EXPECT_EQ(merge->GetMultiFrameHDRPreviewSize(s.pw, s.ph), S_OK);
  EXPECT_EQ(merge->GetMultiFrameHDRProductionSize(s.fw, s.fh), S_OK);
  return s;
}

// A merge of `frames` initialised with the frames kept as they come, the
// given methods and ghost mode; `init` its answer, `s` its sizes.
struct Session {
  FrameSource source;
  Merge merge;
  HRESULT init = E_FAIL;
  Sizes s;
  explicit Session(std::vector<Frame> frames, int fusion = 0, int ghostFusion = 0, bool ghost = false)
      : source(std::move(frames)) {
    KeepFramesAsTheyCome(merge, fusion, ghostFusion);
    merge->setting.enableGhostMode = ghost;
    init = merge->InitMultiFrameHDR(source.Info());
    if (init == S_OK) s = SizesOf(merge);
  }
};

// Every 16-bit sample of the picture: blue, green, red, alpha.
std::vector<uint16_t> Samples(const Buffer& buffer) {
  const std::vector<uint8_t> bytes = buffer.Picture();
  std::vector<uint16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  return samples;
}

TEST(MultiFrameHDRResultEntry, WrongSizesAndUninitialisedMergesBlankTheRowsTheCallerGave) {
  FrameSource source(Brackets());
  Merge merge;
  KeepFramesAsTheyCome(merge);
  for (Kind kind : {Kind::kPreview, Kind::kProduction})
    for (bool chunked : {false, true}) {
      SCOPED_TRACE(testing::Message() << (kind == Kind::kPreview ? "preview" : "production")
                                      << (chunked ? " rows" : " block"));
      // Sizes known, merge ended.
      Merge ended;
      KeepFramesAsTheyCome(ended);
      ASSERT_EQ(ended->InitMultiFrameHDR(source.Info()), S_OK);
      ASSERT_EQ(ended->ReleaseBuffer(), S_OK);
      Buffer uninitialised(kW, kH);
      EXPECT_EQ(Request(ended, kind, uninitialised, chunked), E_FAIL);
      EXPECT_TRUE(uninitialised.Blank(kW, kH));
      EXPECT_TRUE(uninitialised.PaddingKept());
    }

  ASSERT_EQ(merge->InitMultiFrameHDR(source.Info()), S_OK);
  for (Kind kind : {Kind::kPreview, Kind::kProduction})
    for (bool chunked : {false, true}) {
      SCOPED_TRACE(testing::Message() << (kind == Kind::kPreview ? "preview" : "production")
                                      << (chunked ? " rows" : " block"));
      Buffer wide(kW + 1, kH);
      EXPECT_EQ(Request(merge, kind, wide, chunked), E_INVALIDARG);
      EXPECT_TRUE(wide.Blank(kW + 1, kH));
      EXPECT_TRUE(wide.PaddingKept());
      if (chunked) {
        // A null third row, in a table of the wrong size or of the right one.
        for (int32_t w : {kW + 1, kW}) {
          Buffer holed(w, kH);
          holed.rows[2] = nullptr;
          EXPECT_EQ(Request(merge, kind, holed, true), E_INVALIDARG);
          EXPECT_TRUE(holed.Blank(w, 2));
          EXPECT_EQ(holed.Untouched(w, kH), size_t(w) * (kH - 2));
        }
      } else {
        Buffer none(kW, kH);
        MultiFrameHDRImage image = none.Image();
        image.data = nullptr;
        EXPECT_EQ(kind == Kind::kPreview ? merge->GetMultiFrameHDRPreviewResult(image)
                                         : merge->GetMultiFrameHDRProductionResult(image),
                  E_INVALIDARG);
      }
    }
}

// Also two productions in a row: the second has no saved preview to build
// on and previews again, so it gives the first one's bytes.
TEST(MultiFrameHDRResults, ChunkedAndWholeResultsGiveTheSameBytes) {
  Session t(Brackets());
  ASSERT_EQ(t.init, S_OK);
  Merge& merge = t.merge;
  const Sizes s = t.s;
  for (Kind kind : {Kind::kPreview, Kind::kProduction}) {
    SCOPED_TRACE(kind == Kind::kPreview ? "preview" : "production");
    const int32_t w = kind == Kind::kPreview ? s.pw : s.fw, h = kind == Kind::kPreview ? s.ph : s.fh;
    Buffer whole(w, h, 24), rows(w, h, 8), again(w, h, 24);
    ASSERT_EQ(Request(merge, kind, whole, false), S_OK);
    ASSERT_EQ(Request(merge, kind, again, false), S_OK);
    EXPECT_TRUE(whole.Picture() == again.Picture());
    ASSERT_EQ(Request(merge, kind, rows, true), S_OK);
    EXPECT_EQ(whole.Untouched(w, h), 0u);
    EXPECT_TRUE(whole.PaddingKept());
    EXPECT_TRUE(rows.PaddingKept());
    EXPECT_TRUE(whole.Picture() == rows.Picture());
    // A merged picture of the brackets: not black, not all white.
    const std::vector<uint16_t> samples = Samples(whole);
    double mean = 0;
    for (size_t i = 0; i < samples.size(); i += 4) mean += samples[i + 1];
    mean /= double(samples.size() / 4);
    EXPECT_GT(mean, 1000.0);
    EXPECT_LT(mean, 60000.0);
  }
}

// A production request right after the initialisation first runs a
// preview into the caller's buffer, seen here while the production
// radiance map fetches its frames; the full result then covers it all.
TEST(MultiFrameHDRResults, AProductionRightAfterInitialisationFirstPreviewsIntoTheCorner) {
  constexpr int W = 1600, H = 700;
  Session t(Brackets(W, H));
  ASSERT_EQ(t.init, S_OK);
  FrameSource& source = t.source;
  Merge& merge = t.merge;
  const Sizes s = t.s;
  ASSERT_EQ(s.fw, W);
  ASSERT_LT(s.pw, W);
  ASSERT_LT(s.ph, H);

  Buffer buffer(W, H);
  std::vector<uint8_t> seen;
  int32_t progressSeen = -1;
  source.onDelivery = [&](int) {
    if (!seen.empty()) return;
    seen = buffer.pixels;
    merge->QueryProgress(progressSeen);
  };
  ASSERT_EQ(Request(merge, Kind::kProduction, buffer, false), S_OK);
  source.onDelivery = nullptr;

  ASSERT_FALSE(seen.empty());
  Buffer snapshot(W, H);
  snapshot.pixels = seen;
  EXPECT_EQ(snapshot.Untouched(s.pw, s.ph), 0u);
  EXPECT_EQ(snapshot.Untouched(W, H), size_t(W) * H - size_t(s.pw) * s.ph);
  EXPECT_EQ(buffer.Untouched(W, H), 0u);
  EXPECT_TRUE(merge->needPreviewPass);
  // The rest of the request reports as a production, not the pass's 0 %.
  EXPECT_GT(progressSeen, 0);
  EXPECT_LE(progressSeen, 99);
  int32_t done = 0;
  merge->QueryProgress(done);
  EXPECT_EQ(done, 100);
}

TEST(MultiFrameHDRResults, RadianceMapsAreRebuiltOnlyForMasterGhostOrInternalChanges) {
  Session t(Brackets());
  ASSERT_EQ(t.init, S_OK);
  Merge& merge = t.merge;
  const Sizes s = t.s;
  Buffer buffer(s.pw, s.ph);
  ASSERT_EQ(Request(merge, Kind::kPreview, buffer, false), S_OK);
  EXPECT_EQ(merge->radianceMapBuilds[0], 1);
  EXPECT_FALSE(merge->needPreviewPass);

  MultiFrameHDRSetting value = merge->setting;
  value.detail[0] = 80;
  value.detail[2] = 20;
  ASSERT_EQ(merge->SetMultiFrameHDRSetting(value), S_OK);
  const std::vector<uint8_t> before = buffer.Picture();
  ASSERT_EQ(Request(merge, Kind::kPreview, buffer, false), S_OK);
  EXPECT_EQ(merge->radianceMapBuilds[0], 1);
  EXPECT_FALSE(before == buffer.Picture());

  value.masterIndex = 2;
  ASSERT_EQ(merge->SetMultiFrameHDRSetting(value), S_OK);
  ASSERT_EQ(Request(merge, Kind::kPreview, buffer, false), S_OK);
  EXPECT_EQ(merge->radianceMapBuilds[0], 2);

  // A production after a preview runs no pass, and builds its own map; the
  // preview after it runs step 2 and the preview map again.
  Buffer full(s.fw, s.fh);
  ASSERT_EQ(Request(merge, Kind::kProduction, full, false), S_OK);
  EXPECT_EQ(merge->radianceMapBuilds[0], 2);
  EXPECT_EQ(merge->radianceMapBuilds[1], 1);
  EXPECT_TRUE(merge->needPreprocessStep2);
  EXPECT_FALSE(merge->needPreviewPass);
  ASSERT_EQ(Request(merge, Kind::kPreview, buffer, false), S_OK);
  EXPECT_EQ(merge->radianceMapBuilds[0], 3);
  EXPECT_FALSE(merge->needPreprocessStep2);
}

// Fetches of each full-size frame by one production request right after
// the initialisation: once for the radiance map, the reference once more,
// and in each of the two fusion passes every frame with the source method,
// only the master with method 2, none with method 1.
TEST(MultiFrameHDRResults, AProductionFetchesFramesAsItsFusionMethodNeeds) {
  struct Case {
    const char* name;
    bool ghost;
    int fusion, ghostFusion;
    int master;
    std::vector<int> perPass;  // fetches of each frame in one fusion pass
  };
  const Case cases[] = {
      {"source", false, 0, 0, 1, {1, 1, 1}},
      {"radiance map", false, 1, 0, 1, {0, 0, 0}},
      {"ghost, radiance map 2", true, 0, 0, 2, {0, 0, 1}},
      {"ghost, radiance map", true, 0, 1, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session t(Brackets(), c.fusion, c.ghostFusion, c.ghost);
    ASSERT_EQ(t.init, S_OK);
    FrameSource& source = t.source;
    Merge& merge = t.merge;
    MultiFrameHDRSetting value = merge->setting;
    if (c.ghost) value.masterIndex = c.master;
    ASSERT_EQ(merge->SetMultiFrameHDRSetting(value), S_OK);
    const int reference = c.ghost ? c.master : merge->suggestedSetting.masterIndex;
    const std::vector<int> before = source.bufferCalls;
    const Sizes s = SizesOf(merge);
    Buffer buffer(s.fw, s.fh);
    ASSERT_EQ(Request(merge, Kind::kProduction, buffer, c.ghost), S_OK);
    for (int f = 0; f < 3; ++f)
      EXPECT_EQ(source.bufferCalls[size_t(f)] - before[size_t(f)], 1 + (f == reference) + 2 * c.perPass[size_t(f)])
          << "frame " << f;
    if (c.ghost && c.ghostFusion == 0) {
      EXPECT_EQ(merge->ghostDetector.width, s.pw);
    }
    EXPECT_EQ(buffer.Untouched(s.fw, s.fh), 0u);
  }
}

// A cancel raised while the production radiance map fetches frames: the
// request answers S_OK and touches the buffer no further (after the preview
// pass, when one runs), the map stays pending, and without a pass the cap
// stays raised until the next request.
TEST(MultiFrameHDRResults, ACancelDuringTheProductionRadianceMapLeavesTheBufferAsItWas) {
  for (bool previewFirst : {false, true}) {
    SCOPED_TRACE(previewFirst ? "after a preview" : "right after the initialisation");
    Session t(Brackets());
    ASSERT_EQ(t.init, S_OK);
    FrameSource& source = t.source;
    Merge& merge = t.merge;
    const Sizes s = t.s;
    if (previewFirst) {
      Buffer preview(s.pw, s.ph);
      ASSERT_EQ(Request(merge, Kind::kPreview, preview, false), S_OK);
    }
    Buffer buffer(s.fw, s.fh);
    std::vector<uint8_t> seen;
    int deliveries = 0;
    source.onDelivery = [&](int) {
      if (++deliveries != 2) return;
      seen = buffer.pixels;
      merge->CancelProcess();
    };
    ASSERT_EQ(Request(merge, Kind::kProduction, buffer, false), S_OK);
    source.onDelivery = nullptr;
    EXPECT_EQ(deliveries, 2);
    EXPECT_TRUE(seen == buffer.pixels);
    EXPECT_EQ(buffer.Untouched(s.fw, s.fh), previewFirst ? size_t(s.fw) * s.fh : 0u);
    EXPECT_TRUE(merge->needRadianceMapProduction);
    if (previewFirst) {
      EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), photo::kMultiFrameHDRRequestMemory);
    }
  }
}

// Records that no fusion can use, and sizes the fusion refuses.
TEST(MultiFrameHDRResults, RecordsNoFusionCanUseAnswerInvalidArgumentWithTheBufferBlanked) {
  struct Case {
    const char* name;
    bool ghost;
    int fusion, ghostFusion, master;
  };
  const Case cases[] = {
      {"fusion method 2", false, 2, 0, 0},
      {"ghost fusion method -1", true, 0, -1, 0},
      {"ghost master past the frames", true, 0, 0, 3},
      {"ghost master negative", true, 0, 1, -1},
      {"master past the frames", false, 0, 0, 3},
  };
  for (const Case& c : cases)
    for (Kind kind : {Kind::kPreview, Kind::kProduction}) {
      SCOPED_TRACE(testing::Message() << c.name << (kind == Kind::kPreview ? ", preview" : ", production"));
      Session t(Brackets(), c.fusion, c.ghostFusion, c.ghost);
      ASSERT_EQ(t.init, S_OK);
      Merge& merge = t.merge;
      MultiFrameHDRSetting value = merge->setting;
      value.masterIndex = c.master;
      ASSERT_EQ(merge->SetMultiFrameHDRSetting(value), S_OK);
      Buffer buffer(kW, kH);
      EXPECT_EQ(Request(merge, kind, buffer, kind == Kind::kProduction), E_INVALIDARG);
      EXPECT_TRUE(buffer.Blank(kW, kH));
      EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), photo::kMultiFrameHDRIdleMemory);
    }

  // A smaller side below 4: the fusion cannot take the size.
  Session t(Brackets(40, 3));
  ASSERT_EQ(t.init, S_OK);
  Merge& merge = t.merge;
  for (Kind kind : {Kind::kPreview, Kind::kProduction}) {
    Buffer buffer(40, 3);
    EXPECT_EQ(Request(merge, kind, buffer, false), E_FAIL);
    EXPECT_TRUE(buffer.Blank(40, 3));
  }
}

// A frame the callbacks no longer deliver: marked unusable, the request
// ends with kMultiFrameHDRInvalidImage and a blanked buffer, and the
// radiance map it was building stays pending.
TEST(MultiFrameHDRResults, AFrameThatStopsComingEndsTheRequestAndIsMarkedUnusable) {
  struct Case {
    const char* name;
    bool previewFirst;  // a production before, so that the preview runs step 2
    Kind kind;
    int failingCall;  // the frame's delivery in the request that fails
  };
  const Case cases[] = {
      {"production radiance map", false, Kind::kProduction, 1},
      {"production fusion pass", false, Kind::kProduction, 2},
      {"preview step 2", true, Kind::kPreview, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session t(Brackets());
    ASSERT_EQ(t.init, S_OK);
    FrameSource& source = t.source;
    Merge& merge = t.merge;
    // Not the reference, which the radiance map fetches twice.
    const int kLost = (merge->suggestedSetting.masterIndex + 1) % 3;
    if (c.previewFirst) {
      Buffer full(kW, kH);
      ASSERT_EQ(Request(merge, Kind::kProduction, full, false), S_OK);
    }
    // The size callback of the failing delivery answers -1.
    int calls = 0;
    source.onDelivery = [&](int index) {
      if (index == kLost && ++calls == c.failingCall - 1) source.failingSize = kLost;
    };
    if (c.failingCall == 1) source.failingSize = kLost;
    Buffer buffer(kW, kH);
    EXPECT_EQ(Request(merge, c.kind, buffer, true), kMultiFrameHDRInvalidImage);
    source.onDelivery = nullptr;
    EXPECT_TRUE(buffer.Blank(kW, kH));
    bool valid[3] = {true, true, true};
    ASSERT_EQ(merge->QueryMultiFrameHDRValidImage(valid), S_OK);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(valid[f], f != kLost) << "frame " << f;
    if (c.kind == Kind::kPreview) {
      EXPECT_TRUE(merge->needPreprocessStep2 && merge->needRadianceMapPreview);
    } else if (c.failingCall == 1) {
      EXPECT_TRUE(merge->needRadianceMapProduction);
    }
  }
}

}  // namespace
}  // namespace merge_test
