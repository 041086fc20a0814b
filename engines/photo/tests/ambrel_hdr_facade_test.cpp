// The engine object's single-image and multi-frame HDR slots with the test
// managers of tests/variants/facadeform: the padding queries' own refusals, the
// setters in slot order, the memory protocol of the calls that allocate
// (only the failing call's blocks are freed, the mark is cleared, the cap
// stays), and the multi-frame log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FacadeLogLines.h"
#include "SlotCall.h"
#include "photo/engine/Ambrel.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/hdr/HdrTestControl.h"
#include "photo/include/AmbrelIdentifiers.h"

namespace {

using namespace photo;

using Texts = std::vector<std::string>;

// Owns one engine object for its own lifetime. Pass it by reference, as ExpectOutOfMemoryProtocol
// takes it: an implicit copy would hold the same pointer, and both destructors would delete it.
class Engine {
 public:
  Engine() {
    AmbrelCreateInstance(&made_);
    // gtest's ASSERT macros return from the enclosing function and cannot be used in a
    // constructor, so a missing engine is reported by an exception, which gtest turns into a
    // failed test.
    if (made_ == nullptr) throw std::runtime_error("no engine");
  }
  ~Engine() { AmbrelDeleteInstance(&made_); }
  // Gives the tests the concrete class, so they can call a method by name where CallSlot goes by
  // slot number. The downcast holds because the factory's object is an Ambrel.
  Ambrel* operator->() { return static_cast<Ambrel*>(made_); }
  // The cast takes the caller's word for the type: Interface and iid must name the same interface,
  // since nothing here compares them. A null answer comes back as null.
  template <class Interface>
  Interface* As(const VxInterfaceId& iid) {
    return static_cast<Interface*>(AmbrelQueryInterface(&iid, made_));
  }

 private:
  // Starts as null so that the constructor's check also catches a factory that returns without
  // writing the pointer.
  IAmbrel2* made_ = nullptr;
};

// g_hdrTest is global and outlives each test, so it is reset on both sides of the body. engine_ is
// made anew for each test, before SetUp runs, and destroyed after TearDown.
class AmbrelHdrFacade : public ::testing::Test {
 protected:
  void SetUp() override { g_hdrTest.Reset(); }
  void TearDown() override { g_hdrTest.Reset(); }
  Engine engine_;
};

uint8_t g_pixels[64];
// The tests compare this record byte by byte, its pixel pointer included; they do not look at the
// pixels themselves.
const HDRImage kTile{4, 2, 32, 0, g_pixels, 40, 30, 8, 6};

TEST_F(AmbrelHdrFacade, PaddingQueriesRefuseWhatTheManagerMustNotSee) {
  IHdr* hdr = engine_.As<IHdr>(IID_IHDR);
  // An empty calls list means that the facade refused by itself. The pair -3, -3 is there because
  // its product is positive: a check on width times height would let it through. The accepted
  // sizes give 1 + 1 = 2 and 640 + 480 = 1120, so the answer depends on both arguments.
  struct Case {
    std::function<HRESULT(int32_t*)> call;
    bool bNull;
    HRESULT result;
    int32_t padding;  // afterwards (-1: untouched)
    Texts calls;
  } cases[] = {
      {[&](int32_t* p) { return CallSlot(hdr, 4, p); }, true, E_POINTER, -1, {}},
      {[&](int32_t* p) { return CallSlot(hdr, 4, p); }, false, S_OK, 17, {"QueryNecessaryPaddingSize"}},
      {[&](int32_t* p) { return CallSlot(hdr, 5, p, int32_t(640), int32_t(480)); }, true, E_POINTER, -1, {}},
      {[&](int32_t* p) { return CallSlot(hdr, 5, p, int32_t(0), int32_t(480)); }, false, E_FAIL, -1, {}},
      {[&](int32_t* p) { return CallSlot(hdr, 5, p, int32_t(640), int32_t(0)); }, false, E_FAIL, -1, {}},
      {[&](int32_t* p) { return CallSlot(hdr, 5, p, int32_t(-3), int32_t(-3)); }, false, E_FAIL, -1, {}},
      {[&](int32_t* p) { return CallSlot(hdr, 5, p, int32_t(1), int32_t(1)); }, false, S_OK, 2,  //
       {"QueryNecessaryPaddingSize 1x1"}},
      {[&](int32_t* p) { return CallSlot(hdr, 5, p, int32_t(640), int32_t(480)); }, false, S_OK, 1120,  //
       {"QueryNecessaryPaddingSize 640x480"}},
  };
  // The cases have no names; the index in a failure message tells which row it was.
  int index = 0;
  for (const Case& c : cases) {
    g_hdrTest.Reset();
    // In the null cases this variable is not handed over at all, so it must still be -1
    // afterwards, just as when a bad size is refused.
    int32_t padding = -1;
    EXPECT_EQ(c.call(c.bNull ? nullptr : &padding), c.result) << index;
    EXPECT_EQ(padding, c.padding) << index;
    EXPECT_EQ(g_hdrTest.calls, c.calls) << index;
    ++index;
  }
}

// Each setter gets a value of its own, so two swapped slots would show in the recorded text. The
// negative radius and balances must arrive unclamped.
TEST_F(AmbrelHdrFacade, SettersReachTheManagerInSlotOrder) {
  IHdr* hdr = engine_.As<IHdr>(IID_IHDR);
  // The retouch core's order per tile: glow strength, radius, balance, then
  // edge strength, radius, balance.
  EXPECT_EQ(CallSlot(hdr, 6, int32_t(11)), S_OK);
  EXPECT_EQ(CallSlot(hdr, 7, int32_t(-12)), S_OK);
  EXPECT_EQ(CallSlot(hdr, 8, int32_t(13)), S_OK);
  EXPECT_EQ(CallSlot(hdr, 9, 1.5f), S_OK);
  EXPECT_EQ(CallSlot(hdr, 10, int32_t(15)), S_OK);
  EXPECT_EQ(CallSlot(hdr, 11, int32_t(-16)), S_OK);
  // Comparing the whole list checks order and count as well as values: a setter that reached the
  // manager twice would fail here. The float is recorded with six decimals, hence 1.500000.
  EXPECT_EQ(g_hdrTest.calls, (Texts{"SetHDRGlowStrength 11", "SetHDRGlowRadius -12", "SetHDRGlowBalance 13",
                                    "SetHDREdgeStrength 1.500000", "SetHDREdgeRadius 15", "SetHDREdgeBalance -16"}));

  // Two fields are changed and the rest keep their defaults; colorModel is not set here, yet 4
  // must arrive, which shows that more of the record travels than the changed fields.
  HDRInternalParameter parameter;
  parameter.glowBalance = -7;
  parameter.edgeStrength = 2.5f;
  // Drops the six setter lines so that the next comparison sees the tuning call alone.
  g_hdrTest.calls.clear();
  EXPECT_EQ(CallSlot(engine_.As<IAmbrelInternal>(IID_IAMBRELINTERNAL), 17, parameter), S_OK);
  EXPECT_EQ(g_hdrTest.calls, Texts{"SetInternalParameter"});
  EXPECT_EQ(g_hdrTest.parameter.glowBalance, -7);
  EXPECT_EQ(g_hdrTest.parameter.edgeStrength, 2.5f);
  EXPECT_EQ(g_hdrTest.parameter.colorModel, 4);
}

TEST_F(AmbrelHdrFacade, PicturesReachTheManagerAndItsAnswerIsTheResult) {
  IHdr* hdr = engine_.As<IHdr>(IID_IHDR);
  for (bool bAccept : {true, false}) {
    g_hdrTest.Reset();
    g_hdrTest.bAccept = bAccept;
    // A copy, because slot 3 takes a pointer to a record that can be written. It starts equal to
    // kTile, so the comparison after GetImage shows that the caller's record reached the manager
    // as it was.
    HDRImage tile = kTile;
    EXPECT_EQ(CallSlot(hdr, 2, kTile), bAccept ? S_OK : E_FAIL);
    // Checked for the refusing manager too: the record must arrive before the answer is given.
    EXPECT_EQ(std::memcmp(&g_hdrTest.image, &kTile, sizeof kTile), 0);
    EXPECT_EQ(CallSlot(hdr, 3, &tile), bAccept ? S_OK : E_FAIL);
    EXPECT_EQ(std::memcmp(&g_hdrTest.image, &kTile, sizeof kTile), 0);
    EXPECT_EQ(g_hdrTest.calls, (Texts{"SetImage", "GetImage"}));
    // Both ran in a restore scope of their own.
    ASSERT_EQ(g_hdrTest.scopes.size(), 2u);
    // A scope number of 0 stands for a call made outside any restore scope, so both must be
    // nonzero, and different from each other.
    EXPECT_NE(g_hdrTest.scopes[0], 0u);
    EXPECT_NE(g_hdrTest.scopes[1], 0u);
    EXPECT_NE(g_hdrTest.scopes[0], g_hdrTest.scopes[1]);
  }
}

TEST_F(AmbrelHdrFacade, ReleaseAnswersOkAndFreesNothing) {
  // Makes the test manager hold on to a block after SetImage, so that there is something a release
  // could wrongly free.
  g_hdrTest.bKeepBlock = true;
  ASSERT_EQ(engine_->SetHDRImage(kTile), S_OK);
  void* kept = g_hdrTest.pKept;
  // Counted after the picture is set, so the kept block is part of the number that must not
  // change.
  const size_t blocks = engutil::g_memory_manager.GetBlockCount();
  g_hdrTest.calls.clear();
  EXPECT_EQ(CallSlot(engine_.As<IHdr>(IID_IHDR), 12), S_OK);
  EXPECT_TRUE(g_hdrTest.calls.empty());
  EXPECT_EQ(engutil::g_memory_manager.GetBlockCount(), blocks);
  EXPECT_FALSE(engutil::g_memory_manager.IsInvalidMemory(kept));
  // Writes over the whole block: had it been freed after all, a heap checker would report this
  // even if the manager's own books looked right.
  std::memset(kept, 0x5A, kHdrTestBlockBytes);
}

// A memory-guarded call whose manager runs out of memory: E_OUTOFMEMORY,
// the call's blocks freed (the one left behind included), the mark
// cleared, the cap unchanged, and the block a second engine object holds
// still its own.
void ExpectOutOfMemoryProtocol(Engine& engine, const std::string& op, const std::function<HRESULT()>& call) {
  // Stays alive to the end of the function, so its block has a living owner during all the checks.
  Engine other;
  g_hdrTest.Reset();
  g_hdrTest.bKeepBlock = true;
  ASSERT_EQ(other->SetHDRImage(kTile), S_OK);
  // The pointer is saved before the Reset below, which clears the control record for the call
  // under test.
  void* othersBlock = g_hdrTest.pKept;
  g_hdrTest.Reset();
  // Spare blocks left by earlier calls would blur the counts. With none at the start, the spare
  // count of 0 expected below speaks for the failing call alone.
  engutil::g_memory_manager.FreeUnused();
  const size_t blocks = engutil::g_memory_manager.GetBlockCount();
  const uint64_t cap = engutil::g_memory_manager.GetMaxMemorySize();

  // Names the manager operation that is to run out of memory; op must be spelled as the manager
  // records it, not as the facade's method is called.
  g_hdrTest.outOfMemoryIn = op;
  EXPECT_EQ(call(), E_OUTOFMEMORY) << op;
  EXPECT_FALSE(engutil::g_memory_manager.bMemoryAllocationFailed) << op;
  // A null pointer means that the failing path was not reached, and the next check would be
  // meaningless. ASSERT leaves this helper only; the calling test goes on with its next operation.
  ASSERT_NE(g_hdrTest.pAbandoned, nullptr) << op;
  EXPECT_TRUE(engutil::g_memory_manager.IsInvalidMemory(g_hdrTest.pAbandoned)) << op;
  EXPECT_EQ(engutil::g_memory_manager.GetBlockCount(), blocks) << op;
  // The freed blocks must be given back, not just moved to the spare list.
  EXPECT_EQ(engutil::g_memory_manager.GetSpareCount(), 0u) << op;
  EXPECT_EQ(engutil::g_memory_manager.GetMaxMemorySize(), cap) << op;
  EXPECT_FALSE(engutil::g_memory_manager.IsInvalidMemory(othersBlock)) << op;
  std::memset(othersBlock, 0x5A, kHdrTestBlockBytes);
}

// The helper takes its block count and cap afresh on each call, so one operation's outcome does
// not shift the baseline of the next. The operations are those that run in a restore scope.
TEST_F(AmbrelHdrFacade, RunningOutOfMemoryFreesOnlyThatCallsBlocks) {
  HDRImage tile = kTile;
  ExpectOutOfMemoryProtocol(engine_, "SetImage", [&] { return engine_->SetHDRImage(kTile); });
  ExpectOutOfMemoryProtocol(engine_, "GetImage", [&] { return engine_->GetHDRImage(tile); });
  MultiFrameHDRImage image;
  MultiFrameHDRImageChunk chunk;
  MultiFrameHDRInfo info;
  ExpectOutOfMemoryProtocol(engine_, "InitMultiFrameHDR", [&] { return engine_->InitMultiFrameHDR(info); });
  ExpectOutOfMemoryProtocol(engine_, "GetMultiFrameHDRPreviewResult",
                            [&] { return engine_->GetMultiFrameHDRPreviewResult(image); });
  ExpectOutOfMemoryProtocol(engine_, "GetMultiFrameHDRPreviewChunk",
                            [&] { return engine_->GetMultiFrameHDRPreviewChunk(chunk); });
  ExpectOutOfMemoryProtocol(engine_, "GetMultiFrameHDRProductionResult",
                            [&] { return engine_->GetMultiFrameHDRProductionResult(image); });
  ExpectOutOfMemoryProtocol(engine_, "GetMultiFrameHDRProductionChunk",
                            [&] { return engine_->GetMultiFrameHDRProductionChunk(chunk); });
}

// ---- multi-frame ----

struct MultiFrameCase {
  std::string name;  // of the slot and its lines
  // Differs from name for three slots, for example CancelMultiFrameHDRProcess, which reaches the
  // manager as CancelProcess. Results and failures are set by op, log lines are expected by name.
  std::string op;    // of the manager
  std::function<HRESULT(IMultiFrameHdr*)> call;
  // Whether the facade writes its plain name line on entry. The progress query is the one entry in
  // MultiFrameCalls without it.
  bool bNameLine;
};

// Twelve of the fourteen slots from 2 to 15. Slots 4 and 6 are left out because they log the
// values of a setting instead of a plain name; they have tests of their own.
std::vector<MultiFrameCase> MultiFrameCalls() {
  // Static because the returned lambdas use these after this function has ended. They capture
  // nothing, and ordinary locals would be gone by then. The calls share them, so their contents
  // mean nothing from one call to the next.
  static MultiFrameHDRImage image;
  static MultiFrameHDRImageChunk chunk;
  static bool valid[3];
  static int32_t width, height, percent;
  return {
      {"InitMultiFrameHDR", "InitMultiFrameHDR", [](IMultiFrameHdr* m) { return CallSlot(m, 2, MultiFrameHDRInfo{}); },
       true},
      {"SetMultiFrameHDRTempFolder", "SetMultiFrameHDRTempFolder",
       [](IMultiFrameHdr* m) { return CallSlot(m, 3, "/tmp/merge"); }, true},
      {"QueryMultiFrameHDRValidImage", "QueryMultiFrameHDRValidImage",
       [](IMultiFrameHdr* m) { return CallSlot(m, 5, static_cast<bool*>(valid)); }, true},
      {"GetMultiFrameHDRPreviewSize", "GetMultiFrameHDRPreviewSize",
       [](IMultiFrameHdr* m) { return CallSlot(m, 7, &width, &height); }, true},
      {"GetMultiFrameHDRPreviewResult", "GetMultiFrameHDRPreviewResult",
       [](IMultiFrameHdr* m) { return CallSlot(m, 8, &image); }, true},
      {"GetMultiFrameHDRPreviewChunk", "GetMultiFrameHDRPreviewChunk",
       [](IMultiFrameHdr* m) { return CallSlot(m, 9, &chunk); }, true},
      {"GetMultiFrameHDRProductionSize", "GetMultiFrameHDRProductionSize",
       [](IMultiFrameHdr* m) { return CallSlot(m, 10, &width, &height); }, true},
      {"GetMultiFrameHDRProductionResult", "GetMultiFrameHDRProductionResult",
       [](IMultiFrameHdr* m) { return CallSlot(m, 11, &image); }, true},
      {"GetMultiFrameHDRProductionChunk", "GetMultiFrameHDRProductionChunk",
       [](IMultiFrameHdr* m) { return CallSlot(m, 12, &chunk); }, true},
      {"CancelMultiFrameHDRProcess", "CancelProcess", [](IMultiFrameHdr* m) { return CallSlot(m, 13); }, true},
      {"QueryMultiFrameHDRProgress", "QueryProgress", [](IMultiFrameHdr* m) { return CallSlot(m, 14, &percent); },
       false},
      {"ReleaseMultiFrameHDRBuffers", "ReleaseBuffer", [](IMultiFrameHdr* m) { return CallSlot(m, 15); }, true},
  };
}

TEST_F(AmbrelHdrFacade, MultiFrameCallsWriteTheirNameAndTheirFailure) {
  IMultiFrameHdr* multi = engine_.As<IMultiFrameHdr>(IID_IMULTIFRAMEHDR);
  for (const MultiFrameCase& c : MultiFrameCalls()) {
    // The manager's answer is the result; only a negative one is logged.
    struct Answer {
      // S_FALSE is 1 and so counts as success in the log. The failure text is the code as a signed
      // decimal: 0x8000000C is -2147483648 + 12 = -2147483636.
      HRESULT result;
      const char* failureLine;
    } answers[] = {
        {S_OK, nullptr}, {S_FALSE, nullptr}, {E_INVALIDARG, " -2147024809"}, {HRESULT(0x8000000C), " -2147483636"}};
    for (const Answer& a : answers) {
      g_hdrTest.Reset();
      g_hdrTest.results[c.op] = a.result;
      // Must exist before the call, so that the lines of this call are the ones it collects.
      LogLines log;
      EXPECT_EQ(c.call(multi), a.result) << c.name;
      Texts expected;
      if (c.bNameLine) expected.push_back("Ambrel::" + c.name);
      // The failure line comes second, after the name line where there is one. For the progress
      // query it is the sole line expected.
      if (a.failureLine) expected.push_back("Ambrel::" + c.name + a.failureLine);
      EXPECT_EQ(log.Texts(), expected) << c.name;
    }
  }
}

TEST_F(AmbrelHdrFacade, SuggestedSettingIsLoggedWhateverTheResult) {
  IMultiFrameHdr* multi = engine_.As<IMultiFrameHdr>(IID_IMULTIFRAMEHDR);
  // The log prints the flags as 0 and 1, so this record reads (0, 1, 1, 50, 100, 50, 50).
  g_hdrTest.suggested = MultiFrameHDRSetting{false, true, 1, {50, 100, 50, 50}};
  struct Case {
    HRESULT result;
    Texts lines;
  } cases[] = {
      {S_OK, {"Ambrel::GetMultiFrameHDRSuggestedSetting (0, 1, 1, 50, 100, 50, 50)"}},
      // A failing manager leaves the caller's record as it was.
      {E_FAIL,
       {"Ambrel::GetMultiFrameHDRSuggestedSetting -2147483640",
        "Ambrel::GetMultiFrameHDRSuggestedSetting (1, 0, 2, 10, 20, 30, 40)"}},
  };
  // No Reset between the rounds: the suggested record set above has to last, and each round
  // overwrites the one result it needs.
  for (const Case& c : cases) {
    g_hdrTest.results["GetMultiFrameHDRSuggestedSetting"] = c.result;
    // Differs from the suggested record in every field, so the logged values tell whose record was
    // printed.
    MultiFrameHDRSetting setting{true, false, 2, {10, 20, 30, 40}};
    LogLines log;
    EXPECT_EQ(CallSlot(multi, 4, &setting), c.result);
    EXPECT_EQ(log.Texts(), c.lines);
  }
}

// The order is the reverse of the suggested setting's: here the values come first and the failure
// line follows, so the log shows what was asked for even when the manager refuses it.
TEST_F(AmbrelHdrFacade, SettingIsLoggedBeforeTheManagerSeesIt) {
  IMultiFrameHdr* multi = engine_.As<IMultiFrameHdr>(IID_IMULTIFRAMEHDR);
  struct Case {
    HRESULT result;
    Texts lines;
  } cases[] = {
      {S_OK, {"Ambrel::SetMultiFrameHDRSetting (1, 1, 3, 60, 90, 40, 45)"}},
      {E_INVALIDARG,
       {"Ambrel::SetMultiFrameHDRSetting (1, 1, 3, 60, 90, 40, 45)", "Ambrel::SetMultiFrameHDRSetting -2147024809"}},
  };
  for (const Case& c : cases) {
    g_hdrTest.results["SetMultiFrameHDRSetting"] = c.result;
    LogLines log;
    EXPECT_EQ(CallSlot(multi, 6, MultiFrameHDRSetting{true, true, 3, {60, 90, 40, 45}}), c.result);
    EXPECT_EQ(log.Texts(), c.lines);
  }
}

TEST_F(AmbrelHdrFacade, ResultCallsRunInARestoreScopeAndProductionResetsTheProgress) {
  IMultiFrameHdr* multi = engine_.As<IMultiFrameHdr>(IID_IMULTIFRAMEHDR);
  // These are manager operation names, matched against op and not name.
  const std::string guarded[] = {"InitMultiFrameHDR", "GetMultiFrameHDRPreviewResult", "GetMultiFrameHDRPreviewChunk",
                                 "GetMultiFrameHDRProductionResult", "GetMultiFrameHDRProductionChunk"};
  for (const MultiFrameCase& c : MultiFrameCalls()) {
    g_hdrTest.Reset();
    c.call(multi);
    const bool bGuarded = std::find(std::begin(guarded), std::end(guarded), c.op) != std::end(guarded);
    // The prefix also fits GetMultiFrameHDRProductionSize, which neither resets nor runs in a
    // scope. That is why bResets counts only together with bGuarded: for the size query the
    // expected list is its own name alone.
    const bool bResets = c.op == "InitMultiFrameHDR" || c.op.rfind("GetMultiFrameHDRProduction", 0) == 0;
    // The progress is reset first, outside the call's scope.
    const Texts expected = bResets && bGuarded ? Texts{"ResetProgress", c.op} : Texts{c.op};
    EXPECT_EQ(g_hdrTest.calls, expected) << c.name;
    // One scope number is recorded per manager call. The size is asserted first because back() and
    // front() need a filled list.
    ASSERT_EQ(g_hdrTest.scopes.size(), expected.size());
    EXPECT_EQ(g_hdrTest.scopes.back() != 0, bGuarded) << c.name;
    if (bResets && bGuarded) {
      EXPECT_EQ(g_hdrTest.scopes.front(), 0u) << c.name;
    }
  }
}

TEST_F(AmbrelHdrFacade, ResultCallsLogTheirBadAlloc) {
  for (const MultiFrameCase& c : MultiFrameCalls()) {
    // The prefix fits Preview and Production alike, and dropping the names with Size leaves four
    // calls: result and chunk of each kind.
    if (c.op.rfind("GetMultiFrameHDRP", 0) != 0 || c.op.find("Size") != std::string::npos) continue;
    g_hdrTest.Reset();
    g_hdrTest.outOfMemoryIn = c.op;
    LogLines log;
    EXPECT_EQ(c.call(engine_.As<IMultiFrameHdr>(IID_IMULTIFRAMEHDR)), E_OUTOFMEMORY) << c.name;
    const Texts lines = log.Texts();
    // At least two, since the two lines are indexed below; what may be logged after them is left
    // open.
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0], "Ambrel::" + c.name);
    EXPECT_EQ(lines[1], "Ambrel::" + c.name + " bad alloc");
  }
}

TEST_F(AmbrelHdrFacade, CancelAndProgressComeFromAnotherThreadWhileAResultRuns) {
  IMultiFrameHdr* multi = engine_.As<IMultiFrameHdr>(IID_IMULTIFRAMEHDR);
  // Both start as a failure code, so a hook that did not run cannot pass for success.
  HRESULT cancel = E_NOTIMPL, progress = E_NOTIMPL;
  // Inside the production call, a second thread cancels and polls and is
  // joined: a facade lock held across the call would never let it end.
  g_hdrTest.during = [&](const std::string& op) {
    // Keeps the second thread's own calls from starting further threads, should the hook be told
    // of them.
    if (op != "GetMultiFrameHDRProductionResult") return;
    // Joining here keeps the production call open until the other thread is done, and makes its
    // writes to cancel and progress visible to the checks below.
    std::thread([&] {
      int32_t percent = 0;
      cancel = multi->CancelMultiFrameHDRProcess();
      progress = multi->QueryMultiFrameHDRProgress(percent);
    }).join();
  };
  MultiFrameHDRImage image;
  EXPECT_EQ(multi->GetMultiFrameHDRProductionResult(image), S_OK);
  EXPECT_EQ(cancel, S_OK);
  EXPECT_EQ(progress, S_OK);
  // The list was filled from two threads; the control record's mutex guards the reading.
  std::lock_guard<std::mutex> lock(g_hdrTest.mutex);
  EXPECT_EQ(g_hdrTest.calls,
            (Texts{"ResetProgress", "GetMultiFrameHDRProductionResult", "CancelProcess", "QueryProgress"}));
}

TEST_F(AmbrelHdrFacade, MultiFrameTuningAndStatisticsReachTheManager) {
  EXPECT_EQ(engine_->SetMultiFrameHDRInternalParameter(MultiFrameHDRInternalParameter{}), S_OK);
  BatchInfo info;
  EXPECT_EQ(engine_->GetMultiFrameHDRBatchInfo(info), S_OK);
  // The 9 is the test manager's answer; it shows that the caller's own record was filled.
  EXPECT_EQ(info.nFaceCount, 9);
  EXPECT_EQ(g_hdrTest.calls, (Texts{"SetInternalParameter", "GetBatchInfo"}));
}

// No facade lock: while a single-image HDR call runs, a second thread's
// padding queries, setters, tuning record and pictures reach the manager,
// none of them refused.
TEST_F(AmbrelHdrFacade, SingleImageSlotsTakeNoLockWhileAPictureRuns) {
  IHdr* hdr = engine_.As<IHdr>(IID_IHDR);
  IAmbrelInternal* internal = engine_.As<IAmbrelInternal>(IID_IAMBRELINTERNAL);
  // Doubles as a check: after the run it must have been overwritten by a padding query.
  int32_t padding = -1;
  HDRImage tile = kTile;
  // The order matters to the hook below: the picture setter must stay ahead of the GetImage entry.
  const std::vector<std::function<HRESULT()>> others = {
      [&] { return CallSlot(hdr, 2, kTile); },
      [&] { return CallSlot(hdr, 3, &tile); },
      [&] { return CallSlot(hdr, 4, &padding); },
      [&] { return CallSlot(hdr, 5, &padding, int32_t(640), int32_t(480)); },
      [&] { return CallSlot(hdr, 6, int32_t(1)); },
      [&] { return CallSlot(hdr, 7, int32_t(2)); },
      [&] { return CallSlot(hdr, 8, int32_t(3)); },
      [&] { return CallSlot(hdr, 9, 4.0f); },
      [&] { return CallSlot(hdr, 10, int32_t(5)); },
      [&] { return CallSlot(hdr, 11, int32_t(6)); },
      [&] { return CallSlot(internal, 17, HDRInternalParameter{}); },
  };
  std::vector<HRESULT> during;
  g_hdrTest.during = [&](const std::string& op) {
    // The list contains GetImage itself, which would enter this hook again and start another
    // thread without end. By then slot 2 has already pushed its result, so during is no longer
    // empty and the inner call returns at once.
    if (op != "GetImage" || !during.empty()) return;
    std::thread([&] {
      for (const auto& call : others) during.push_back(call());
    }).join();
  };
  EXPECT_EQ(CallSlot(hdr, 3, &tile), S_OK);
  // Comparing with a full vector checks the number of results too, so a hook that did not run
  // fails here.
  EXPECT_EQ(during, std::vector<HRESULT>(others.size(), S_OK));
  // The outer GetImage plus one manager call for each entry: 1 + 11 = 12.
  ASSERT_EQ(g_hdrTest.calls.size(), 1 + others.size());
  EXPECT_EQ(g_hdrTest.calls[0], "GetImage");
  EXPECT_NE(padding, -1);
}

// No facade lock: while a multi-frame result runs, every slot called from
// another thread reaches the manager, the cancel and the progress query
// among them.
TEST_F(AmbrelHdrFacade, MultiFrameSlotsTakeNoLockWhileAResultRuns) {
  IMultiFrameHdr* multi = engine_.As<IMultiFrameHdr>(IID_IMULTIFRAMEHDR);
  MultiFrameHDRSetting setting;
  BatchInfo info;
  // The twelve shared slots, extended below by slots 4 and 6 and by the two engine methods that
  // are called directly. bNameLine plays no part in this test.
  std::vector<MultiFrameCase> others = MultiFrameCalls();
  others.push_back({"GetMultiFrameHDRSuggestedSetting", "GetMultiFrameHDRSuggestedSetting",
                    [&](IMultiFrameHdr* m) { return CallSlot(m, 4, &setting); }, false});
  others.push_back({"SetMultiFrameHDRSetting", "SetMultiFrameHDRSetting",
                    [](IMultiFrameHdr* m) { return CallSlot(m, 6, MultiFrameHDRSetting{}); }, false});
  others.push_back(
      {"SetMultiFrameHDRInternalParameter", "SetInternalParameter",
       [&](IMultiFrameHdr*) { return engine_->SetMultiFrameHDRInternalParameter(MultiFrameHDRInternalParameter{}); },
       false});
  others.push_back({"GetMultiFrameHDRBatchInfo", "GetBatchInfo",
                    [&](IMultiFrameHdr*) { return engine_->GetMultiFrameHDRBatchInfo(info); }, false});
  bool bRan = false;
  g_hdrTest.during = [&](const std::string& op) {
    if (op != "GetMultiFrameHDRProductionResult" || bRan) return;
    // Set before the thread starts: the production result is in the list as well, and its inner
    // call must find the flag up, or the hook would nest without end.
    bRan = true;
    std::thread([&] {
      for (const MultiFrameCase& c : others) EXPECT_EQ(c.call(multi), S_OK) << c.name;
    }).join();
  };
  MultiFrameHDRImage image;
  EXPECT_EQ(multi->GetMultiFrameHDRProductionResult(image), S_OK);
  std::lock_guard<std::mutex> lock(g_hdrTest.mutex);
  // Looks for presence, not order, because the calls that reset the progress put ResetProgress
  // entries in between.
  for (const MultiFrameCase& c : others)
    EXPECT_NE(std::find(g_hdrTest.calls.begin(), g_hdrTest.calls.end(), c.op), g_hdrTest.calls.end()) << c.name;
}

}  // namespace
