// The denoise delivery in the version-5 engine: the strip walk over a
// 1,200-row picture, the strip overlap and its warning, the requests the
// retouch core sends (strips out of order, a first strip below row 0, a
// narrow whole-height request, strips from two threads), the refusals, and
// memory failures of this call and of others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "FacadeLogLines.h"
#include "FailingAlloc.h"
#include "NoisyPicture.h"
#include "TestPicture.h"
#include "photo/denoisemanager/DenoiseManagerV2.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrel.h"
#include "photo/include/IDenoise.h"
#include "photo/base/AmbrelConfig.h"
#include "photo/base/AmbrelThreads.h"

// The exports' work of the engine object (the object's own header is not
// read here: it has a form of its own in each engine, and the tests' include
// path finds the shared one first).
namespace photo {
inline namespace VX_PHOTO_NS {
void AmbrelCreateInstance(IAmbrel2** ppInstance);
void* AmbrelQueryInterface(const VxInterfaceId* pIID, void* pInstance);
void AmbrelDeleteInstance(IAmbrel2** ppInstance);
}  // namespace VX_PHOTO_NS
}  // namespace photo

namespace {

// A version-5 engine object and its denoise interface, deleted at the end.
class Engine {
 public:
  Engine() {
    photo::AmbrelCreateInstance(&m_instance);
    if (m_instance) m_denoise = static_cast<IDenoise2*>(photo::AmbrelQueryInterface(&IID_IDENOISE2, m_instance));
  }
  ~Engine() { photo::AmbrelDeleteInstance(&m_instance); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  IDenoise2* Denoise() const { return m_denoise; }

 private:
  IAmbrel2* m_instance = nullptr;
  IDenoise2* m_denoise = nullptr;
};

using photo::DENOISE_IMAGE_MODE_BLACK;
using photo::DENOISE_IMAGE_MODE_NORMAL;
using photo::DenoiseManagerV2;
using photo::GetDenoiseImageMode;
using Picture = TestPictureOf<0>;

constexpr int kW = 160, kH = 1200;
// Bounds of a request served from bands placed otherwise than the walk's,
// against noise of 1,500: the mean colour difference within a tenth of the
// noise's mean (measured up to 67, a last strip denoised on its own), the
// worst within two of its deviations (measured up to 703).
constexpr double kMeanBound = 120.0;
constexpr int kWorstBound = 3000;

struct Difference {
  double mean = 0;
  int worst = 0;
};

// Colour samples of b against a's rectangle at (bx, by).
Difference Compare(const Picture& a, const Picture& b, int bx, int by) {
  Difference d;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      for (int k = 0; k < 3; ++k) {
        const int e = std::abs(int(a.at(bx + x, by + y)[k]) - int(b.at(x, y)[k]));
        d.mean += e;
        d.worst = std::max(d.worst, e);
      }
  d.mean /= 3.0 * b.width * b.height;
  return d;
}

bool SameState(const DenoiseManagerV2::StripState& a, const DenoiseManagerV2::StripState& b) {
  return a.nOverflowFirst == b.nOverflowFirst && a.nOverflowEnd == b.nOverflowEnd && a.nRowsDone == b.nRowsDone &&
         a.bStripContinues == b.bStripContinues && a.bOverflowBuffer == b.bOverflowBuffer &&
         a.nCarriedColumns == b.nCarriedColumns;
}

// A request's output inside a wider frame whose other pixels must stay.
struct Framed {
  static constexpr int kGuard = 4;
  static constexpr uint16_t kFill = 0x4242;
  Picture frame;
  DenoiseImage record;
  Framed(int x, int y, int w, int h) : frame(w + 2 * kGuard, h, kFill) {
    record = frame.Image(x, y);
    record.buffer = frame.bytes() + kGuard * 8;
    record.width = w;
  }
  Picture Output() const {
    Picture out(record.width, record.height);
    for (int y = 0; y < record.height; ++y) std::memcpy(out.at(0, y), frame.at(kGuard, y), size_t(record.width) * 8);
    return out;
  }
  bool GuardsKept() const {
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x)
        if (x < kGuard || x >= kGuard + record.width)
          for (int k = 0; k < 4; ++k)
            if (frame.at(x, y)[k] != kFill) return false;
    return true;
  }
};

class V5DenoiseManager : public ::testing::Test {
 protected:
  void SetUp() override {
    FourThreads();
    engutil::g_memory_manager.bMemoryAllocationFailed = false;
    pool.CreateThread(4, 0);
  }
  void TearDown() override { engutil::g_memory_manager.bMemoryAllocationFailed = false; }
  std::unique_ptr<DenoiseManagerV2> Manager(Picture& source, int overlap = 0) {
    auto m = std::make_unique<DenoiseManagerV2>();
    m->SetThreadPool(&pool);
    m->SetDenoiseLumaStrength(128);
    m->SetDenoiseChromaStrength(128);
    m->SetDenoiseImageOverlapSize(overlap);
    EXPECT_TRUE(m->SetSourceImage(source.Image()));
    return m;
  }
  static bool Get(DenoiseManagerV2& m, Picture& out, int y, GetDenoiseImageMode mode = DENOISE_IMAGE_MODE_NORMAL) {
    DenoiseImage d = out.Image(0, y);
    return m.GetDenoiseImage(d, mode);
  }
  // The in-order walk's reference: the whole picture in one request.
  Picture Whole(Picture& source) {
    auto m = Manager(source);
    Picture whole(source.width, source.height);
    EXPECT_TRUE(Get(*m, whole, 0));
    return whole;
  }
  photo::PThreadPool pool;
};

// Colour samples of rows [y0, y1) replaced, alpha kept: a later request that
// shows the source's rows would show these.
void Scramble(Picture& p, int y0, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int k = 0; k < 3; ++k) p.at(x, y)[k] = uint16_t(x * 977 + y * 131 + k * 7919);
}

// 500-row strips over 1,200 rows with the default band border of 64: the
// first strip denoises rows 0 to 1,023 and keeps 500 to 959; the second
// takes those from the cache and denoises 960 to 1,199, keeping 1,000 to
// 1,199; the third takes all its rows from the cache and frees the buffers.
// The rows said to come from the cache are scrambled in the source before
// the strip that takes them.
TEST_F(V5DenoiseManager, StripWalkOverTwelveHundredRows) {
  Picture clean = Noisy(kW, kH, 1), source = clean;
  const Picture whole = Whole(clean);
  auto m = Manager(source);
  struct Step {
    int y, h;
    int cacheFirst, cacheEnd;  // the cached rows after the strip (0, 0: freed)
    int scrambleFrom, scrambleTo;  // rows scrambled after the strip
  } steps[] = {{0, 500, 500, 960, 500, 960}, {500, 500, 1000, 1200, 1000, 1200}, {1000, 200, 0, 0, 0, 0}};
  Picture strips(kW, kH);
  for (const Step& s : steps) {
    Picture out(kW, s.h);
    ASSERT_TRUE(Get(*m, out, s.y)) << s.y;
    std::memcpy(strips.at(0, s.y), out.px.data(), out.px.size() * 2);
    const DenoiseManagerV2::StripState st = m->GetStripState();
    EXPECT_EQ(st.bOverflowBuffer, s.cacheEnd != 0) << s.y;
    if (s.cacheEnd != 0) {
      EXPECT_EQ(st.nOverflowFirst, s.cacheFirst) << s.y;
      EXPECT_EQ(st.nOverflowEnd, s.cacheEnd) << s.y;
      EXPECT_EQ(st.nRowsDone, s.y + s.h) << s.y;
    } else {
      EXPECT_EQ(st.nRowsDone, 0);
      EXPECT_EQ(st.nCarriedColumns, 0);
    }
    Scramble(source, s.scrambleFrom, s.scrambleTo);
  }
  const Difference d = Compare(whole, strips, 0, 0);
  EXPECT_LT(d.mean, kMeanBound);
  EXPECT_LT(d.worst, kWorstBound);
  for (int y = 0; y < kH; ++y) ASSERT_EQ(strips.at(5, y)[3], clean.at(5, y)[3]) << y;
}

// With an overlap of 8 each strip starts 8 rows above the previous one's
// end, and those rows are the previous strip's last 8.
TEST_F(V5DenoiseManager, OverlapRowsRepeatThePreviousStrip) {
  Picture source = Noisy(kW, kH, 2);
  const Picture whole = Whole(source);
  auto m = Manager(source, 8);
  Picture previous(kW, 1);
  for (const int y : {0, 492, 984}) {
    Picture out(kW, std::min(500, kH - y));
    ASSERT_TRUE(Get(*m, out, y)) << y;
    for (int r = 0; y > 0 && r < 8; ++r)
      ASSERT_EQ(std::memcmp(out.at(0, r), previous.at(0, previous.height - 8 + r), kW * 8), 0) << y << " " << r;
    const Difference d = Compare(whole, out, 0, y);
    EXPECT_LT(d.mean, kMeanBound) << y;
    EXPECT_LT(d.worst, kWorstBound) << y;
    previous = out;
  }
  EXPECT_FALSE(m->GetStripState().bOverflowBuffer);
}

// A strip repeating more rows than the overlap: cleared and false, with the
// warning line while DumpInfo is on and none while it is off.
TEST_F(V5DenoiseManager, StripRepeatingMoreThanTheOverlapWarns) {
  Picture source = Noisy(kW, 700, 3);
  for (const bool dump : {true, false}) {
    auto m = Manager(source, 8);
    Picture first(kW, 300), second(kW, 300, 0x3333);
    ASSERT_TRUE(Get(*m, first, 0));
    bool warned = false;
    {
      LogLines log;
      photo::g_ambrel_config.nDumpInfo = dump ? 1 : 0;
      EXPECT_FALSE(Get(*m, second, 291));  // 9 rows repeated
      warned = log.Has("[Ambrel5] Warning!! Wrong Overlap Parameter");
    }
    EXPECT_EQ(warned, dump);
    for (uint16_t v : second.px) ASSERT_EQ(v, 0);
  }
}

// What the retouch core sends besides the in-order walk. Each request
// equals the walk's rows and columns within the stated bounds, writes
// nothing outside its output, carries the source's alpha, and one served
// on its own leaves the strip state as it was.
TEST_F(V5DenoiseManager, RequestsOfTheRetouchCore) {
  Picture source = Noisy(kW, kH, 4);
  const Picture whole = Whole(source);
  struct Request {
    int x, y, w, h;
    bool onItsOwn;  // the strip state stays
  };
  struct Case {
    const char* name;
    std::vector<Request> requests;
  } cases[] = {
      {"strips 500, 0, 1000 in that order", {{0, 500, kW, 500, true}, {0, 0, kW, 500, false}, {0, 1000, kW, 200, true}}},
      {"first strip at row 50", {{0, 50, kW, 500, true}}},
      {"whole height 100 wide at x 40 after a strip", {{0, 0, kW, 500, false}, {40, 0, 100, kH, true}}},
      {"whole picture after a strip", {{0, 0, kW, 500, false}, {0, 0, kW, kH, true}, {0, 500, kW, 500, false}}},
  };
  for (const Case& c : cases) {
    auto m = Manager(source);
    for (const Request& r : c.requests) {
      const DenoiseManagerV2::StripState before = m->GetStripState();
      Framed out(r.x, r.y, r.w, r.h);
      ASSERT_TRUE(m->GetDenoiseImage(out.record)) << c.name << " y " << r.y;
      EXPECT_TRUE(out.GuardsKept()) << c.name;
      const Picture got = out.Output();
      const Difference d = Compare(whole, got, r.x, r.y);
      EXPECT_LT(d.mean, kMeanBound) << c.name << " y " << r.y;
      EXPECT_LT(d.worst, kWorstBound) << c.name << " y " << r.y;
      for (int y = 0; y < r.h; y += 7)
        for (int x = 0; x < r.w; x += 5) ASSERT_EQ(got.at(x, y)[3], source.at(r.x + x, r.y + y)[3]) << c.name;
      if (r.onItsOwn) {
        EXPECT_TRUE(SameState(before, m->GetStripState())) << c.name << " y " << r.y;
      }
    }
  }
}

// Mode 1, both strengths 0, an edge one past the source, no output buffer:
// cleared (where there is a buffer) and false. An empty output: untouched.
TEST_F(V5DenoiseManager, Refusals) {
  Picture source = Noisy(64, 48, 5);
  struct Case {
    const char* name;
    int x, y, w, h;
    GetDenoiseImageMode mode;
    bool strengthsZero, noBuffer, cleared;
  } cases[] = {
      {"mode 1", 0, 0, 64, 48, DENOISE_IMAGE_MODE_BLACK, false, false, true},
      {"both strengths 0", 0, 0, 64, 48, DENOISE_IMAGE_MODE_NORMAL, true, false, true},
      {"right edge one past", 1, 0, 64, 20, DENOISE_IMAGE_MODE_NORMAL, false, false, true},
      {"bottom edge one past", 0, 29, 64, 20, DENOISE_IMAGE_MODE_NORMAL, false, false, true},
      {"negative start", -1, 0, 10, 10, DENOISE_IMAGE_MODE_NORMAL, false, false, true},
      {"null output", 0, 0, 64, 48, DENOISE_IMAGE_MODE_NORMAL, false, true, false},
      {"width 0", 0, 0, 0, 10, DENOISE_IMAGE_MODE_NORMAL, false, false, false},
      {"height 0", 0, 0, 10, 0, DENOISE_IMAGE_MODE_NORMAL, false, false, false},
  };
  for (const Case& c : cases) {
    auto m = Manager(source);
    if (c.strengthsZero) {
      m->SetDenoiseLumaStrength(0);
      m->SetDenoiseChromaStrength(0);
    }
    Picture out(std::max(c.w, 1), std::max(c.h, 1), 0x5555);
    DenoiseImage d = out.Image(c.x, c.y);
    d.width = c.w;
    d.height = c.h;
    if (c.noBuffer) d.buffer = nullptr;
    EXPECT_FALSE(m->GetDenoiseImage(d, c.mode)) << c.name;
    const uint16_t expected = c.cleared ? 0 : 0x5555;
    for (uint16_t v : out.px) ASSERT_EQ(v, expected) << c.name;
  }
}

// The engine object from two threads at once. Whole-height blocks of
// columns, as the core sends for a large picture: each equals the in-order
// walk's columns. The same three strips from both threads: the manager sees
// them in any order; a strip that repeats more rows than the overlap of the
// one before it is refused (black, E_FAIL), every other one equals the walk.
TEST_F(V5DenoiseManager, TwoThreadsThroughTheEngineObject) {
  Picture source = Noisy(kW, kH, 6);
  Engine engine;
  IDenoise2* denoise = engine.Denoise();
  ASSERT_TRUE(denoise);
  ASSERT_EQ(denoise->SetDenoiseLumaStrength(50), S_OK);
  ASSERT_EQ(denoise->SetDenoiseChromaStrength(50), S_OK);
  ASSERT_EQ(denoise->SetDenoiseImage(source.Image()), S_OK);
  Picture walk(kW, kH);
  for (const int y : {0, 500, 1000}) {
    Picture out(kW, std::min(500, kH - y));
    DenoiseImage d = out.Image(0, y);
    ASSERT_EQ(denoise->GetDenoiseImage(d), S_OK);
    std::memcpy(walk.at(0, y), out.px.data(), out.px.size() * 2);
  }
  struct Request {
    int x, y, w, h;
  };
  const std::vector<Request> blocks = {{0, 0, 80, kH}, {80, 0, 80, kH}};
  const std::vector<Request> strips = {{0, 0, kW, 500}, {0, 500, kW, 500}, {0, 1000, kW, 200}};
  for (const bool striped : {false, true}) {
    std::vector<Picture> results[2];
    std::vector<HRESULT> answers[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
      threads[t] = std::thread([&, t] {
        const std::vector<Request>& mine = striped ? strips : std::vector<Request>{blocks[t]};
        for (const Request& r : mine) {
          results[t].emplace_back(r.w, r.h);
          DenoiseImage d = results[t].back().Image(r.x, r.y);
          answers[t].push_back(denoise->GetDenoiseImage(d));
        }
      });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 2; ++t)
      for (size_t i = 0; i < answers[t].size(); ++i) {
        const Request r = striped ? strips[i] : blocks[t];
        const Picture& got = results[t][i];
        if (striped && answers[t][i] == E_FAIL) {
          for (uint16_t v : got.px) ASSERT_EQ(v, 0) << t << " " << i;
          continue;
        }
        EXPECT_EQ(answers[t][i], S_OK) << striped << " " << t << " " << i;
        const Difference d = Compare(walk, got, r.x, r.y);
        EXPECT_LT(d.mean, kMeanBound) << striped << " " << t << " " << i;
        EXPECT_LT(d.worst, kWorstBound) << striped << " " << t << " " << i;
      }
  }
}

// A failure mark left by another call's failed allocation does not black
// this call; this call's own row cache that cannot be had answers
// E_OUTOFMEMORY through the engine object, cleared, and the next call works.
TEST_F(V5DenoiseManager, MemoryFailuresOfThisCallAndOfOthers) {
  Picture source = Noisy(kW, 600, 7);
  auto other = Manager(source);
  auto m = Manager(source);
  Picture out(kW, 600, 0x1111);
  engutil::g_memory_manager.FreeUnused();
  failalloc::FailAfter(2, [](size_t size) { return size >= 65536; });
  EXPECT_FALSE(Get(*other, out, 0));
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  for (uint16_t v : out.px) ASSERT_EQ(v, 0);
  engutil::g_memory_manager.bMemoryAllocationFailed = true;  // as any failure elsewhere leaves it
  Picture good(kW, 600);
  EXPECT_TRUE(Get(*m, good, 0));
  EXPECT_TRUE(Get(*other, good, 0));

  Engine engine;
  IDenoise2* denoise = engine.Denoise();
  ASSERT_TRUE(denoise);
  ASSERT_EQ(denoise->SetDenoiseLumaStrength(50), S_OK);
  ASSERT_EQ(denoise->SetDenoiseImage(source.Image()), S_OK);
  Picture strip(kW, 300, 0x2222);
  DenoiseImage d = strip.Image(0, 0);
  engutil::g_memory_manager.FreeUnused();
  // The row cache: 1,024 rows of 8 x width bytes, the first strip's first
  // block.
  failalloc::FailAfter(0, [](size_t size) { return size >= size_t(1024) * kW * 8; });
  EXPECT_EQ(denoise->GetDenoiseImage(d), E_OUTOFMEMORY);
  EXPECT_TRUE(failalloc::Failed());
  failalloc::FailNone();
  for (uint16_t v : strip.px) ASSERT_EQ(v, 0);
  EXPECT_EQ(denoise->GetDenoiseImage(d), S_OK);
  d = strip.Image(0, 300);
  EXPECT_EQ(denoise->GetDenoiseImage(d), S_OK);
}

}  // namespace
