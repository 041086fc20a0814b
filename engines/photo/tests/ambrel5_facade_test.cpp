// The version-5 engine object's own logic, with test managers in place of
// its denoise, fill, stereo and HDR managers: interface lookup, the denoise
// locks, flags and lease, the memory guard of the fill and HDR calls, the
// stereo worker's close during a run, many callers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "FacadeLogLines.h"
#include "photo/denoisemanager/DenoiseManagerV2.h"
#include "photo/fill/FillManager.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/hdr/HdrTestControl.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/stereo/StereoManager.h"
#include "photo/base/AmbrelConfig.h"

namespace {

using namespace photo;

// Limit for the steps that could block for good; the test with eight callers allows three times as
// much.
constexpr int kWatchdogSeconds = 10;

// 8 x 4 pixels of 8 bytes, 256 in all. The one static buffer serves every Source(), also when that
// record is used as an output, so a test that checks rows or lets many callers write brings its
// own.
std::vector<uint8_t>& Pixels() {
  static std::vector<uint8_t> pixels(8 * 4 * 8, 0x40);
  return pixels;
}

DenoiseImage Source() {
  DenoiseImage image;
  image.width = 8;
  image.height = 4;
  image.stride = 64;
  image.pixel_format = 1;
  image.buffer = Pixels().data();
  image.resize_ratio = 1.0f;
  return image;
}

class Ambrel5Facade : public ::testing::Test {
 protected:
  // The controls are process-wide, so they are reset before the engine is built, as its
  // construction already depends on them.
  void SetUp() override {
    g_denoise5Test.Reset();
    g_fill5Test.Reset();
    g_hdrTest.Reset();
    g_stereoTest.Reset();
    engine_ = Make();
  }
  void TearDown() override {
    // The gates open first: an engine cannot finish closing while a run of its own is still held
    // at one.
    g_denoise5Test.SetGate(true);
    g_fill5Test.SetGate(true);
    g_stereoTest.SetGate(true);
    for (IAmbrel2* made : made_) {
      bounded::Within(
          "engine destruction", [&] { AmbrelDeleteInstance(&made); }, kWatchdogSeconds);
    }
    // HdrMemoryGuardKeepsTheCap raises this process-wide cap, while FillMemoryGuard expects the
    // default.
    engutil::g_memory_manager.SetMaxMemorySize(engutil::kDefaultMaxMemorySize);
  }
  // Records the engine so that TearDown destroys it. A test that destroys one itself must take it
  // out of made_ first, or it would be deleted twice.
  Ambrel* Make() {
    IAmbrel2* made = nullptr;
    AmbrelCreateInstance(&made);
    EXPECT_NE(made, nullptr);
    made_.push_back(made);
    return static_cast<Ambrel*>(made);
  }
  // Each lookup of the denoise interface begins a new lease, which makes the parameter flag valid
  // again. The source set under the lease before stays in place.
  IDenoise2* Lease(Ambrel* engine) { return static_cast<IDenoise2*>(engine->QueryInterfaceFor(IID_IDENOISE2)); }

  Ambrel* engine_ = nullptr;
  std::vector<IAmbrel2*> made_;
};

TEST_F(Ambrel5Facade, NonDelegatingQueryInterface) {
  // out points at itself, an address no interface has, so an unknown id that wrote to it would
  // show.
  void* out = &out;
  EXPECT_EQ(engine_->NonDelegatingQueryInterface(IID_IHDR, nullptr), E_POINTER);
  for (const VxInterfaceId* unknown : {&IID_IFILL5, &IID_INOTE, &IID_IBLUR, &IID_IAMBRELINTERNAL}) {
    EXPECT_EQ(engine_->NonDelegatingQueryInterface(*unknown, &out), E_NOTIMPL);
    EXPECT_EQ(out, &out);
  }
  struct Known {
    const VxInterfaceId* id;
    void* expected;
  };
  // The engine's base classes lie at different addresses, so each id must yield the pointer of its
  // own base. Some ids are answered by a later interface, IID_IFILL3 by IFill4 for one.
  const std::vector<Known> known = {
      {&IID_IAMBREL2, static_cast<IAmbrel2*>(engine_)},
      {&IID_IAMBRELINTERNAL_V5, static_cast<IAmbrelInternalV5*>(engine_)},
      {&IID_IDENOISE, static_cast<IDenoise2*>(engine_)},
      {&IID_ICLONE, static_cast<IClone2*>(engine_)},
      {&IID_IFILL3, static_cast<IFill4*>(engine_)},
      {&IID_IHDR, static_cast<IHdr*>(engine_)},
      {&IID_IMULTIFRAMEHDR, static_cast<IMultiFrameHdr*>(engine_)},
  };
  for (const Known& k : known) {
    EXPECT_EQ(engine_->NonDelegatingQueryInterface(*k.id, &out), S_OK);
    EXPECT_EQ(out, k.expected);
  }
}

// A refused value turns every later result of the lease black, a valid
// source included; a new lease starts normal again.
TEST_F(Ambrel5Facade, RefusedValueBlacksTheRestOfTheLease) {
  IDenoise2* denoise = Lease(engine_);
  DenoiseImage output = Source();
  ASSERT_EQ(denoise->SetDenoiseImage(Source()), S_OK);
  EXPECT_EQ(denoise->GetDenoiseImage(output), S_OK);
  DenoiseImage bad = Source();
  bad.pixel_format = 0;
  EXPECT_EQ(denoise->SetDenoiseImage(bad), E_INVALIDARG);
  EXPECT_FALSE(engine_->DenoiseParametersValid());
  // The source is taken, yet the flag stays down, so the two results that follow are black and
  // answer E_FAIL.
  ASSERT_EQ(denoise->SetDenoiseImage(Source()), S_OK);
  EXPECT_EQ(denoise->GetDenoiseImage(output), E_FAIL);
  EXPECT_EQ(denoise->GetDenoiseImage(output), E_FAIL);
  denoise = Lease(engine_);
  EXPECT_TRUE(engine_->DenoiseParametersValid());
  // No source is set under this lease: the one accepted earlier still serves.
  EXPECT_EQ(denoise->GetDenoiseImage(output), S_OK);
  // One entry for each of the four results: 0 is the normal mode, 1 the black one.
  EXPECT_EQ(g_denoise5Test.Modes(), (std::vector<int32_t>{0, 1, 1, 0}));
}

TEST_F(Ambrel5Facade, RefusedSourceClearsTheSourceFlag) {
  IDenoise2* denoise = Lease(engine_);
  DenoiseImage output = Source();
  ASSERT_EQ(denoise->SetDenoiseImage(Source()), S_OK);
  // Here the manager itself refuses, not the check of the values. The source counts as missing
  // afterwards, so the result fails before the manager is asked, but the parameters remain valid.
  g_denoise5Test.bAcceptSource = false;
  EXPECT_EQ(denoise->SetDenoiseImage(Source()), E_FAIL);
  EXPECT_EQ(denoise->GetDenoiseImage(output), E_FAIL);
  EXPECT_TRUE(g_denoise5Test.Modes().empty());
  EXPECT_TRUE(engine_->DenoiseParametersValid());
}

// While a result is being made a source is refused at once, and a second
// result waits for the first.
TEST_F(Ambrel5Facade, SourceDuringAResultIsBusyAndResultsQueue) {
  IDenoise2* denoise = Lease(engine_);
  ASSERT_EQ(denoise->SetDenoiseImage(Source()), S_OK);
  // With the gate shut the first result stays inside the manager, and WaitEntered makes sure it is
  // there before the other calls are tried.
  g_denoise5Test.SetGate(false);
  bounded::Within(
      "two results", [&] {
        DenoiseImage first = Source(), second = Source();
        HRESULT r1 = E_FAIL, r2 = E_FAIL;
        std::thread a([&] { r1 = denoise->GetDenoiseImage(first); });
        g_denoise5Test.WaitEntered(1);
        // These three must answer without waiting: the gate opens further down on this same
        // thread, so a call that queued here would never return.
        EXPECT_EQ(denoise->SetDenoiseImage(Source()), E_FAIL);
        EXPECT_EQ(denoise->SetDenoiseLumaStrength(50), E_FAIL);
        EXPECT_EQ(denoise->ReleaseBuffer(), E_FAIL);
        std::thread b([&] { r2 = denoise->GetDenoiseImage(second); });
        g_denoise5Test.SetGate(true);
        a.join();
        b.join();
        EXPECT_EQ(r1, S_OK);
        EXPECT_EQ(r2, S_OK);
      },
      kWatchdogSeconds);
  EXPECT_EQ(g_denoise5Test.nEntered, 2);
  EXPECT_EQ(g_denoise5Test.nMostInside, 1);
}

// Memory that runs out inside the denoise manager is answered, not thrown,
// and the output holds no half-made rows.
TEST_F(Ambrel5Facade, DenoiseOutOfMemoryClearsTheOutput) {
  IDenoise2* denoise = Lease(engine_);
  ASSERT_EQ(denoise->SetDenoiseImage(Source()), S_OK);
  g_denoise5Test.bOutOfMemory = true;
  // Filled with 0x11 so that the zeros found later can only come from the clearing.
  std::vector<uint8_t> rows(64 * 4, 0x11);
  DenoiseImage output = Source();
  output.buffer = rows.data();
  EXPECT_EQ(denoise->GetDenoiseImage(output), E_OUTOFMEMORY);
  EXPECT_EQ(rows, std::vector<uint8_t>(64 * 4, 0));
  g_denoise5Test.bOutOfMemory = false;
  // The failure costs neither source nor lease: the next result succeeds without setting anything
  // again.
  EXPECT_EQ(denoise->GetDenoiseImage(output), S_OK);
}

// The fill calls: the cap is 0 while the manager runs and the default
// afterwards; memory running out answers E_OUTOFMEMORY with the mark clear,
// the suggested size as the manager left it.
TEST_F(Ambrel5Facade, FillMemoryGuard) {
  auto* fill = static_cast<IFill4*>(engine_->QueryInterfaceFor(IID_IFILL4));
  struct Case {
    const char* name;
    Fill5Behaviour behaviour;
    HRESULT mask, image;
    int32_t suggested;
  };
  // A refusal is E_INVALIDARG from the mask call but E_FAIL from the two image calls; running out
  // of memory gives the same answer in all three.
  const std::vector<Case> cases = {
      {"accepted", Fill5Behaviour::kAccept, S_OK, S_OK, 0},
      {"refused", Fill5Behaviour::kRefuse, E_INVALIDARG, E_FAIL, 0},
      {"out of memory", Fill5Behaviour::kOutOfMemory, E_OUTOFMEMORY, E_OUTOFMEMORY, kFill5TestSuggestedSize},
  };
  for (const Case& c : cases) {
    g_fill5Test.eBehaviour = c.behaviour;
    EXPECT_EQ(fill->SetFillMask(FillMask()), c.mask) << c.name;
    // Noted by the test manager during the call, where the cap has to be 0; the default must be
    // back by the end of the round.
    EXPECT_EQ(g_fill5Test.nCapInside.load(), 0u) << c.name;
    FillImage image;
    FillImageChunk chunk;
    // -1 is none of the expected sizes, so the 0 of the first two cases must have been written by
    // the call.
    int32_t suggested = -1;
    EXPECT_EQ(fill->GetFillImage(image, 7, suggested), c.image) << c.name;
    EXPECT_EQ(suggested, c.suggested) << c.name;
    suggested = -1;
    EXPECT_EQ(fill->GetFillImageChunk(chunk, 7, suggested), c.image) << c.name;
    EXPECT_EQ(suggested, c.suggested) << c.name;
    EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), engutil::kDefaultMaxMemorySize) << c.name;
    EXPECT_FALSE(engutil::g_memory_manager.bMemoryAllocationFailed) << c.name;
    if (g_fill5Test.pAbandoned) {
      // The block left behind when memory ran out must no longer be valid once the call has ended.
      EXPECT_TRUE(engutil::g_memory_manager.IsInvalidMemory(g_fill5Test.pAbandoned)) << c.name;
    }
  }
  EXPECT_EQ(g_fill5Test.nResets.load(), 6);
  // Only the three calls that ran out of memory give the manager's buffers
  // back, each before its scope is restored.
  EXPECT_EQ(g_fill5Test.nReleases.load(), 3);
  EXPECT_EQ(g_fill5Test.nReleasesBeforeRestore.load(), 3);
}

TEST_F(Ambrel5Facade, HdrMemoryGuardKeepsTheCap) {
  auto* hdr = static_cast<IHdr*>(engine_->QueryInterfaceFor(IID_IHDR));
  // Three times the default tells the two guards apart: the fill calls end at the default, the HDR
  // calls must leave whatever cap was set.
  const uint64_t cap = 3 * engutil::kDefaultMaxMemorySize;
  engutil::g_memory_manager.SetMaxMemorySize(cap);
  HDRImage image;
  for (const char* op : {"SetImage", "GetImage"}) {
    g_hdrTest.Reset();
    g_hdrTest.outOfMemoryIn = op;
    const HRESULT result = std::string(op) == "SetImage" ? hdr->SetHDRImage(image) : hdr->GetHDRImage(image);
    EXPECT_EQ(result, E_OUTOFMEMORY) << op;
    EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), cap) << op;
    EXPECT_FALSE(engutil::g_memory_manager.bMemoryAllocationFailed) << op;
    EXPECT_TRUE(engutil::g_memory_manager.IsInvalidMemory(g_hdrTest.pAbandoned)) << op;
  }
  g_hdrTest.Reset();
  g_hdrTest.bAccept = false;
  EXPECT_EQ(hdr->GetHDRImage(image), E_FAIL);
}

// One engine's fill holds a block while another engine's HDR call runs out
// of memory and restores: the restore frees only the failing call's blocks.
TEST_F(Ambrel5Facade, RestoreLeavesAnotherEnginesLiveBlocks) {
  Ambrel* other = Make();
  auto* fill = static_cast<IFill4*>(other->QueryInterfaceFor(IID_IFILL4));
  auto* hdr = static_cast<IHdr*>(engine_->QueryInterfaceFor(IID_IHDR));
  // The memory manager is shared by both engines. The fill takes a block and waits at the gate
  // with it, so the block is live while the HDR call fails and restores.
  g_fill5Test.eBehaviour = Fill5Behaviour::kHoldBlock;
  g_fill5Test.SetGate(false);
  g_hdrTest.outOfMemoryIn = "GetImage";
  bounded::Within(
      "a fill beside a failing HDR call", [&] {
        HRESULT filled = E_FAIL;
        std::thread filler([&] { filled = fill->SetFillMask(FillMask()); });
        g_fill5Test.WaitHolding();
        HDRImage image;
        EXPECT_EQ(hdr->GetHDRImage(image), E_OUTOFMEMORY);
        g_fill5Test.SetGate(true);
        filler.join();
        EXPECT_EQ(filled, S_OK);
      },
      kWatchdogSeconds);
  EXPECT_TRUE(g_fill5Test.bBlockIntact);
}

// Destroying an engine while its stereo worker is inside a run ends the
// worker once the run returns, whichever comes first.
TEST_F(Ambrel5Facade, DestroyDuringAStereoRunEndsTheWorker) {
  Ambrel* engine = Make();
  // This test destroys the engine itself, so TearDown must not find it.
  made_.pop_back();
  static uint8_t pixels[4 * 4 * 4] = {};
  ASSERT_EQ(engine->SetSourceImage(AmbrelImage{4, 4, 16, 4, 0, pixels}), S_OK);
  g_stereoTest.SetGate(false);
  ASSERT_EQ(engine->StartProcessing(), S_OK);
  // Without this wait the engine might be destroyed before the worker has begun, and no run would
  // be under way.
  g_stereoTest.WaitEntered(1);
  IAmbrel2* made = engine;
  bounded::Within(
      "destroying an engine in a run", [&] {
        std::thread destroyer([&] { AmbrelDeleteInstance(&made); });
        // Opened without waiting for the destroyer, so the run may return before or after the
        // deletion starts.
        g_stereoTest.SetGate(true);
        destroyer.join();
      },
      kWatchdogSeconds);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(g_stereoTest.RunsDone(), 1);
}

// Eight callers on one engine mixing denoise sources and results and fill
// calls: every answer is one the states allow.
TEST_F(Ambrel5Facade, ManyCallersAtOnce) {
  IDenoise2* denoise = Lease(engine_);
  auto* fill = static_cast<IFill4*>(engine_->QueryInterfaceFor(IID_IFILL4));
  ASSERT_EQ(denoise->SetDenoiseImage(Source()), S_OK);
  std::atomic<int> unexpected{0};
  bounded::Within(
      "eight callers", [&] {
        std::vector<std::thread> callers;
        for (int t = 0; t < 8; ++t)
          callers.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
              HRESULT r = S_OK;
              // Callers start one step apart and go round the four kinds, ten of each per caller,
              // so different calls overlap: 8 x 40 = 320 calls in all.
              switch ((t + i) % 4) {
                case 0:
                  r = denoise->SetDenoiseImage(Source());
                  break;
                case 1: {
                  std::vector<uint8_t> rows(64 * 4);
                  DenoiseImage output = Source();
                  output.buffer = rows.data();
                  r = denoise->GetDenoiseImage(output);
                  break;
                }
                case 2:
                  r = fill->SetFillMask(FillMask());
                  break;
                default: {
                  FillImage image;
                  int32_t suggested = 0;
                  r = fill->GetFillImage(image, t, suggested);
                }
              }
              // E_FAIL is a proper answer here, as a source set during a result is refused as
              // busy.
              if (r != S_OK && r != E_FAIL) ++unexpected;
            }
          });
        for (std::thread& caller : callers) caller.join();
      },
      kWatchdogSeconds * 3);
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(g_denoise5Test.nMostInside, 1);
  // After the callers are gone a plain source and result must work, so no lock or busy mark may be
  // left set.
  DenoiseImage output = Source();
  EXPECT_EQ(denoise->SetDenoiseImage(Source()), S_OK);
  EXPECT_EQ(denoise->GetDenoiseImage(output), S_OK);
}

// The version-5 lines, DumpInfo on: the object's life, the denoise calls'
// entries and outcomes, the memory handlers of the fill and HDR calls.
TEST_F(Ambrel5Facade, LogLines) {
  // Created after the fixture's engine, so the first two lines belong to the object made here.
  LogLines log;
  IAmbrel2* made = nullptr;
  AmbrelCreateInstance(&made);
  ASSERT_NE(made, nullptr);
  AmbrelDeleteInstance(&made);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Ambrel::Ambrel", "Ambrel::~Ambrel"}));

  IDenoise2* denoise = Lease(engine_);
  auto* fill = static_cast<IFill4*>(engine_->QueryInterfaceFor(IID_IFILL4));
  auto* hdr = static_cast<IHdr*>(engine_->QueryInterfaceFor(IID_IHDR));
  const std::string in =
      " In, DenoiseImage(width(8), height(4), stride(64), pixel_format(1), resize_ratio(1.000000), start_x(0), "
      "start_y(0), raw_iso_speed(0)";
  struct Case {
    std::function<HRESULT()> call;
    HRESULT expected;
    std::vector<std::string> lines;
  };
  DenoiseImage output = Source();
  // Rows too narrow for the pixels: refused as a failed denoise, after the
  // source check and with the lines of each path.
  DenoiseImage narrow = Source();
  // 8 pixels of 8 bytes need 64. Before a source is set this output fails as having no source,
  // afterwards as a failed result, and the good output after it still succeeds.
  narrow.stride = 16;
  const std::string narrowIn =
      " In, DenoiseImage(width(8), height(4), stride(16), pixel_format(1), resize_ratio(1.000000), start_x(0), "
      "start_y(0), raw_iso_speed(0)";
  FillImage image;
  FillImageChunk chunk;
  HDRImage picture;
  int32_t suggested = 0;
  // The cases run in order and lean on each other: the third sets the source the next two need,
  // and the out-of-memory fill set in one case lasts for the two after it. The chunk call logs
  // under GetFillImage's name.
  const std::vector<Case> cases = {
      {[&] { return denoise->GetDenoiseImage(output); }, E_FAIL,
       {"Ambrel::GetDenoiseImage" + in, "Ambrel::GetDenoiseImage Fail : Not set source"}},
      {[&] { return denoise->GetDenoiseImage(narrow); }, E_FAIL,
       {"Ambrel::GetDenoiseImage" + narrowIn, "Ambrel::GetDenoiseImage Fail : Not set source"}},
      {[&] { return denoise->SetDenoiseImage(Source()); }, S_OK,
       {"Ambrel::SetDenoiseImage" + in, "Ambrel::SetDenoiseImage OK"}},
      {[&] { return denoise->GetDenoiseImage(narrow); }, E_FAIL,
       {"Ambrel::GetDenoiseImage" + narrowIn, "Ambrel::GetDenoiseImage Fail"}},
      {[&] { return denoise->GetDenoiseImage(output); }, S_OK,
       {"Ambrel::GetDenoiseImage" + in, "Ambrel::GetDenoiseImage OK"}},
      {[&] {
         g_denoise5Test.bAcceptSource = false;
         return denoise->SetDenoiseImage(Source());
       },
       E_FAIL, {"Ambrel::SetDenoiseImage" + in, "Ambrel::SetDenoiseImage Fail"}},
      {[&] { return denoise->DoDenoise(); }, E_NOTIMPL, {"Ambrel::DoDenoise E_NOTIMPL"}},
      {[&] {
         g_fill5Test.eBehaviour = Fill5Behaviour::kOutOfMemory;
         return fill->SetFillMask(FillMask());
       },
       E_OUTOFMEMORY, {"Ambrel::SetFillMask bad alloc"}},
      {[&] { return fill->GetFillImage(image, 0, suggested); }, E_OUTOFMEMORY, {"Ambrel::GetFillImage bad alloc"}},
      {[&] { return fill->GetFillImageChunk(chunk, 0, suggested); }, E_OUTOFMEMORY,
       {"Ambrel::GetFillImage bad alloc"}},
      {[&] {
         g_hdrTest.outOfMemoryIn = "SetImage";
         return hdr->SetHDRImage(picture);
       },
       E_OUTOFMEMORY, {"Ambrel::SetHDRImage bad alloc"}},
      {[&] {
         g_hdrTest.outOfMemoryIn = "GetImage";
         return hdr->GetHDRImage(picture);
       },
       E_OUTOFMEMORY, {"Ambrel::GetHDRImage bad alloc"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    log.Clear();
    EXPECT_EQ(cases[i].call(), cases[i].expected) << "case " << i;
    EXPECT_EQ(log.Texts(), cases[i].lines) << "case " << i;
  }
}

// A member that cannot be built: no engine is handed out, by either
// factory, and nothing escapes.
TEST_F(Ambrel5Facade, FailedConstructionStoresNull) {
  g_stereoTest.bThrowOnConstruction = true;
  // A non-null start value shows that the factory stores null. The address is only compared, never
  // used as an engine.
  IAmbrel2* made = reinterpret_cast<IAmbrel2*>(this);
  AmbrelCreateInstance(&made);
  EXPECT_EQ(made, nullptr);
  HRESULT hr = S_OK;
  // The second factory reports the failure through hr as well, which is why hr starts as S_OK.
  EXPECT_EQ(Ambrel::CreateInstance(nullptr, &hr), nullptr);
  EXPECT_EQ(hr, E_FAIL);
  g_stereoTest.bThrowOnConstruction = false;
  hr = S_OK;
  // With the switch off a build succeeds again. The object is not in made_, so the test deletes
  // it.
  Ambrel* object = Ambrel::CreateInstance(nullptr, &hr);
  ASSERT_NE(object, nullptr);
  IAmbrel2* made2 = object;
  AmbrelDeleteInstance(&made2);
}

}  // namespace
