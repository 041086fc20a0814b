// Interpolators over a recording engine (real engine behind it) and a
// recording manager handed in once for the process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CJexTitle2.h"
#include "Interpolator.h"
#include "KitRecordingTitle.h"

namespace {

/* Logs every call; the lock records its holder and nesting depth. */
class RecordingManager final : public IInterpolatorManager {
 public:
  // Calls in the order they came. Add entries also carry the lock depth, which tells whether the
  // lock was held at that moment.
  std::vector<std::string> log;
  int depth = 0;
  bool throwOnAdd = false;

  void Lock() override {
    ++depth;
    log.push_back("Lock");
  }
  void Unlock() override {
    --depth;
    log.push_back("Unlock");
  }
  void Active(DWORD) override { log.push_back("Active"); }
  void AddToActiveList(IInterpolator*) override {
    log.push_back("Add depth " + std::to_string(depth));
    // Thrown after the push, so a refused call still shows in the log.
    if (throwOnAdd) throw std::runtime_error("refused");
  }
  bool RemoveFromActiveList(IInterpolator*) override {
    log.push_back("Remove");
    return true;
  }
  void AddRenderEvent(void*) override {}
  void RemoveRenderEvent(void*) override {}
  void UnlockRenderEvent() override {}
};

// Returns the recorder shared by the whole process. It is allocated once and not deleted, so the
// global pointer set here stays valid; the log and the throw switch start fresh at each call,
// while depth carries over.
RecordingManager& Manager() {
  static RecordingManager* s_manager = [] {
    auto* m = new RecordingManager;
    SetGlobalInterpolatorManager(m);
    return m;
  }();
  s_manager->log.clear();
  s_manager->throwOnAdd = false;
  return *s_manager;
}

// Pairs a real title host with the recorder that wraps it. Tests declare it before their
// interpolators, so those are released while the engine address, their cache key, still exists.
// Copying is barred because two owners would release the same host.
struct Engine {
  Engine() : inner(VxNewTitleHost()), title(inner) {}
  ~Engine() { VxReleaseTitleHost(inner); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  int Queries() const {
    int n = 0;
    // Searching backwards from position 0 can match there alone, which makes this a starts-with
    // test.
    for (const auto& line : title.log) n += line.rfind("GetCharBuffer", 0) == 0;
    return n;
  }
  IJex_Title2* inner;
  KitRecordingTitle title;
};

// Interpolators are reference counted, so the smart pointer gives back its reference instead of
// deleting the object.
struct Releaser {
  void operator()(JexInterpolator* p) const { p->Release(); }
};
using Ptr = std::unique_ptr<JexInterpolator, Releaser>;
// Builds an interpolator with the arguments reordered so that the commonly varied ones come first.
// The new object holds one reference, which the returned pointer owns.
Ptr Make(IJex_Title2* title, JexInterpolator::InterpolType type, float seconds = 2.0f, int s = 0, int c = 0,
         TitleObject object = TITLE_OBJECT_FACE, int instance = 1) {
  return Ptr(new JexInterpolator(title, type, seconds, object, s, c, instance));
}

// Five interpolators differ in value kind and instance but agree on engine, string 1, character 2
// and the border object, so they must meet in one record.
TEST(InterpolatorTest, FiveValuesShareOneRecordAndOneQuery) {
  Engine e;
  std::vector<Ptr> all;
  for (auto type : {JexInterpolator::LEFT, JexInterpolator::TOP, JexInterpolator::RIGHT, JexInterpolator::BOTTOM,
                    JexInterpolator::ALPHA})
    all.push_back(Make(&e.title, type, 2.0f, 1, 2, TITLE_OBJECT_BORDER, int(type)));
  TitleCache* rec = all[0]->m_pTitleCache;
  ASSERT_NE(nullptr, rec);
  for (auto& p : all) EXPECT_EQ(rec, p->m_pTitleCache);
  EXPECT_EQ(5, rec->cRef);
  auto& entry = JexInterpolator::s_mapTitleCache.at(&e.title);
  EXPECT_EQ(5u, entry.count);
  EXPECT_EQ(rec, entry.pool.at(1).at(2).at(1));
  // The first CalValue at 1500 queries the engine and stamps the record; the other four find that
  // time in it and read the stored sample.
  for (auto& p : all) {
    p->OnActived(1000);
    EXPECT_TRUE(p->CalValue(1500, true));
  }
  EXPECT_EQ(1, e.Queries());
  EXPECT_EQ(1500u, rec->dwTime);
  // A new time makes the stamp stale, so exactly one more query follows for all five.
  for (auto& p : all) EXPECT_TRUE(p->CalValue(1600, true));
  EXPECT_EQ(2, e.Queries());
  // Dropping four of five takes both counts from 5 to 1. The record and the map entry must outlive
  // them until the last user goes.
  all.erase(all.begin() + 1, all.end());
  EXPECT_EQ(1, rec->cRef);
  EXPECT_EQ(1u, JexInterpolator::s_mapTitleCache.at(&e.title).count);
  all.clear();
  EXPECT_EQ(0u, JexInterpolator::s_mapTitleCache.count(&e.title));
}

TEST(InterpolatorTest, ValuesFromTheSharedSample) {
  Engine e;
  auto left = Make(&e.title, JexInterpolator::LEFT), top = Make(&e.title, JexInterpolator::TOP),
       right = Make(&e.title, JexInterpolator::RIGHT), bottom = Make(&e.title, JexInterpolator::BOTTOM),
       alpha = Make(&e.title, JexInterpolator::ALPHA);
  // The record is filled by hand and stamped 500, so evaluating at 500 reads it without asking the
  // engine. Its reference count is carried over because the five releases still count down on it.
  TitleCache* rec = left->m_pTitleCache;
  *rec = TitleCache{rec->cRef, 500, 10, 20, 255, 7, 9};  // sampled at 500 already
  struct Case {
    JexInterpolator* p;
    // Right is left plus width, 10 + 7 = 17; bottom is top plus height, 20 + 9 = 29; opacity 255
    // is scaled to 1.0.
    float value;
  } cases[] = {{left.get(), 10}, {top.get(), 20}, {right.get(), 17}, {bottom.get(), 29}, {alpha.get(), 1.0f}};
  for (auto& c : cases) {
    c.p->OnActived(100);
    EXPECT_TRUE(c.p->CalValue(500, true));
    EXPECT_EQ(c.value, c.p->GetValue());
  }
  EXPECT_EQ(0, e.Queries());
  // An unknown value kind leaves the value alone.
  left->m_type = static_cast<JexInterpolator::InterpolType>(7);
  EXPECT_FALSE(left->CalValue(600, true));
  EXPECT_EQ(10.0f, left->GetValue());
}

// Two interpolators with different durations follow the same character. Whichever evaluates first
// at a given time decides the sample, and the other takes it even though its own progress differs.
TEST(InterpolatorTest, FirstSampleOfATimeServesTheKey) {
  Engine e;
  const INT s = 0;
  auto a = Make(&e.title, JexInterpolator::LEFT, 2.0f, s, 1, TITLE_OBJECT_FACE, 1);
  auto b = Make(&e.title, JexInterpolator::RIGHT, 4.0f, s, 1, TITLE_OBJECT_FACE, 2);
  EXPECT_EQ(a->m_pTitleCache, b->m_pTitleCache);  // the instance is no part of the key
  // Activation sets the start 15 ms before the given time. At 0 that would fall below the unsigned
  // clock, so it is held at 0.
  a->OnActived(0);  // the clock's 0 is the earliest start
  EXPECT_EQ(0u, a->m_startTime);
  a->OnActived(1000);
  b->OnActived(1000);
  ASSERT_TRUE(a->CalValue(2000, true));
  ASSERT_TRUE(b->CalValue(2000, true));
  // Activated at 1000, both start at 985, so 1015 ms have passed at time 2000.
  EXPECT_FLOAT_EQ(1015.0f / 2000.0f, a->m_progress);
  EXPECT_FLOAT_EQ(1015.0f / 4000.0f, b->m_progress);
  // One entry proves that b made no query of its own: the logged progress is a's 0.5075, not b's
  // 0.25375.
  ASSERT_EQ(1u, e.title.log.size());
  EXPECT_EQ(0u, e.title.log[0].find("GetCharBuffer 0.507499993 0 1 1 0 (nil)")) << e.title.log[0];
  // The kit's engine answers x 1, y 2, then 3, 4, 255 for opacity, width, height.
  EXPECT_EQ(1.0f, a->GetValue());
  // Left edge 1 plus width 4.
  EXPECT_EQ(5.0f, b->GetValue());
}

// Walks one interpolator through running, finishing, resuming and freezing, with the start time
// worked out at each turn.
TEST(InterpolatorTest, Timing) {
  Engine e;
  auto p = Make(&e.title, JexInterpolator::LEFT, 2.0f);
  EXPECT_EQ(2000u, p->m_duration);
  p->OnActived(10000);
  EXPECT_TRUE(p->CalValue(10000, true));
  // The start is 9985, so the first frame already shows 15 ms of progress.
  EXPECT_EQ(15.0f / 2000.0f, p->m_progress);
  EXPECT_FALSE(p->CalValue(10000, true));  // the same time again
  EXPECT_TRUE(p->CalValue(12000, true));
  // 2015 ms have passed of 2000, and progress is capped at 1.
  EXPECT_EQ(1.0f, p->m_progress);
  EXPECT_TRUE(p->IsConst());
  EXPECT_TRUE(p->IsStable());
  // Resumed halfway: re-anchored, then finishing a second later.
  p->SetProgress(0.5f);
  EXPECT_FALSE(p->IsConst());
  EXPECT_TRUE(p->CalValue(20000, true));
  // Half of 2000 ms is taken to have passed already: 20000 - 1000 = 19000. The anchor is set at
  // the next CalValue, not in SetProgress, which has no clock time.
  EXPECT_EQ(19000u, p->m_startTime);
  EXPECT_EQ(0.5f, p->m_progress);
  EXPECT_TRUE(p->CalValue(20500, true));
  // 20500 - 19000 = 1500 ms, or three quarters of the duration.
  EXPECT_EQ(0.75f, p->m_progress);
  EXPECT_TRUE(p->CalValue(21000, true));
  EXPECT_EQ(1.0f, p->m_progress);
  EXPECT_TRUE(p->IsConst());
  // Frozen by an inactive call: later times answer true, nothing moves.
  p->SetProgress(0.25f);
  EXPECT_TRUE(p->CalValue(30000, true));
  // Moving on to 30100 would have given 0.3, but the inactive call holds progress at 0.25.
  EXPECT_TRUE(p->CalValue(30100, false));
  EXPECT_TRUE(p->IsConst());
  const int queries = e.Queries();
  EXPECT_TRUE(p->CalValue(30500, true));
  EXPECT_EQ(0.25f, p->m_progress);
  EXPECT_EQ(queries, e.Queries());
  p->Resume();
  EXPECT_TRUE(p->CalValue(31000, true));
  // The frozen quarter counts as 500 ms, so resuming at 31000 puts the start at 30500 and the
  // frozen time is not counted.
  EXPECT_EQ(30500u, p->m_startTime);
  // Resumed past its start: the start is the clock's 0.
  auto early = Make(&e.title, JexInterpolator::LEFT, 2.0f);
  early->OnActived(1000);
  early->SetProgress(0.9f);
  EXPECT_TRUE(early->CalValue(1500, true));
  // 0.9 of 2000 ms is 1800, more than the 1500 on the clock. The start stops at 0, yet progress
  // keeps the requested 0.9 rather than 1500 / 2000 = 0.75.
  EXPECT_EQ(0u, early->m_startTime);
  EXPECT_EQ(0.9f, early->m_progress);
  // An absolute start is kept at activation; before it nothing happens.
  auto late = Make(&e.title, JexInterpolator::TOP, 1.0f);
  // Seconds become milliseconds by truncation: 50000.9 gives 50000.
  late->SetAbsStartTime(50.0009);
  EXPECT_EQ(50000u, late->m_startTime);
  late->OnActived(40000);
  EXPECT_EQ(50000u, late->m_startTime);
  EXPECT_FALSE(late->CalValue(49999, true));
  EXPECT_TRUE(late->CalValue(50250, true));
  // An absolute start gets no 15 ms lead: 250 of 1000 ms have passed.
  EXPECT_EQ(0.25f, late->m_progress);
  // No engine: nothing to do.
  late->m_pJexTitle = nullptr;
  EXPECT_FALSE(late->CalValue(50500, true));
  // Put back before the release, since the engine pointer is the key under which the cache entry
  // is found.
  late->m_pJexTitle = &e.title;
}

// With no duration there is nothing to divide by. Progress stays 0 however late the time, and the
// interpolator does not count as finished.
TEST(InterpolatorTest, ZeroDurationStaysAtTheStart) {
  Engine e;
  auto p = Make(&e.title, JexInterpolator::ALPHA, 0.0f);
  p->OnActived(100);
  for (uint64_t t : {100u, 5000u, 900000u}) {
    EXPECT_TRUE(p->CalValue(t, true));
    EXPECT_EQ(0.0f, p->m_progress);
    EXPECT_FALSE(p->IsConst());
  }
}

// Lengths are cut to whole milliseconds, so 1234.5 gives 1234. Negative and NaN lengths become 0,
// and one too large for 64 bits becomes the largest value.
TEST(InterpolatorTest, DurationsAndStartsOutsideTheClock) {
  Engine e;
  struct Case {
    float seconds;
    uint64_t ms;
  } cases[] = {{1.2345f, 1234u}, {-3.0f, 0u}, {std::nanf(""), 0u}, {1e30f, UINT64_MAX}};
  for (const auto& c : cases) EXPECT_EQ(c.ms, Make(&e.title, JexInterpolator::LEFT, c.seconds)->m_duration);
  auto p = Make(&e.title, JexInterpolator::LEFT);
  p->SetAbsStartTime(-1.0);
  EXPECT_EQ(0u, p->m_startTime);
  // A negative start is raised to 0 but still counts as an absolute start.
  EXPECT_TRUE(p->m_absStartSet);
}

// Follows records and map entries from creation to release, including bad indices and state
// changed from outside.
TEST(InterpolatorTest, RecordsAndMapEntries) {
  Engine e, other;
  auto face = Make(&e.title, JexInterpolator::LEFT, 1.0f, 2, 3, TITLE_OBJECT_FACE);
  auto shadow = Make(&e.title, JexInterpolator::LEFT, 1.0f, 2, 3, TITLE_OBJECT_SHADOW);
  auto elsewhere = Make(&other.title, JexInterpolator::LEFT, 1.0f, 2, 3, TITLE_OBJECT_FACE);
  EXPECT_NE(face->m_pTitleCache, shadow->m_pTitleCache);
  EXPECT_NE(face->m_pTitleCache, elsewhere->m_pTitleCache);
  const auto& pool = JexInterpolator::s_mapTitleCache.at(&e.title).pool;
  // Each level grows to its highest index plus one: string 2 needs 3 slots, character 3 needs 4,
  // and the shadow object 2 needs 3.
  ASSERT_EQ(3u, pool.size());
  ASSERT_EQ(4u, pool[2].size());
  ASSERT_EQ(3u, pool[2][3].size());
  EXPECT_EQ(nullptr, pool[2][3][1]);
  // Release nulls the slot but does not shrink the pool, so the other indices stay valid.
  shadow.reset();
  EXPECT_EQ(nullptr, JexInterpolator::s_mapTitleCache.at(&e.title).pool[2][3][2]);
  // Negative indices name no slot: no record, no growth, CalValue reads none.
  for (auto [s, c] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{-5, -5}}) {
    auto bad = Make(&e.title, JexInterpolator::LEFT, 1.0f, s, c);
    EXPECT_EQ(nullptr, bad->m_pTitleCache);
    EXPECT_EQ(3u, JexInterpolator::s_mapTitleCache.at(&e.title).pool.size());
    // An interpolator without a record is still counted on the engine: these two are face and bad,
    // as shadow has gone.
    EXPECT_EQ(2u, JexInterpolator::s_mapTitleCache.at(&e.title).count);
    bad->OnActived(0);
    EXPECT_FALSE(bad->CalValue(100, true));
  }
  EXPECT_EQ(0, e.Queries());
  // Nor does a negative object type.
  {
    auto bad = Make(&e.title, JexInterpolator::LEFT, 1.0f, 2, 3, static_cast<TitleObject>(-1));
    EXPECT_EQ(nullptr, bad->m_pTitleCache);
    EXPECT_EQ(3u, JexInterpolator::s_mapTitleCache.at(&e.title).pool[2][3].size());
    bad->OnActived(0);
    EXPECT_FALSE(bad->CalValue(100, true));
  }
  EXPECT_EQ(0, e.Queries());
  // Any other object type is an index like face, border and shadow: the
  // last level grows to it and the interpolator samples into its own record.
  for (int object : {3, 5}) {
    // Objects 3 and 5 grow the last level to 4 and then 6 slots. Inside the loop this name hides
    // the second engine.
    auto other = Make(&e.title, JexInterpolator::LEFT, 1.0f, 2, 3, static_cast<TitleObject>(object));
    ASSERT_NE(nullptr, other->m_pTitleCache) << object;
    EXPECT_NE(face->m_pTitleCache, other->m_pTitleCache) << object;
    EXPECT_EQ(static_cast<size_t>(object) + 1, JexInterpolator::s_mapTitleCache.at(&e.title).pool[2][3].size());
    other->OnActived(0);
    EXPECT_TRUE(other->CalValue(100, true)) << object;
  }
  // One query for each of the two new records, both of which start without a sample.
  EXPECT_EQ(2, e.Queries());
  // An entry a script removed: the record still goes, nothing else changes.
  JexInterpolator::s_mapTitleCache.erase(&other.title);
  elsewhere.reset();
  // Releasing must look the entry up without inserting it, or an empty one would come back here.
  EXPECT_EQ(0u, JexInterpolator::s_mapTitleCache.count(&other.title));
  // Fields a script moved: the slot is cleared only where it holds the record.
  face->m_stringIdx = 40;
  // String 40 lies outside the three-slot pool, so the release must check the range before
  // touching a slot. The engine's count still drops to 0 and removes the entry.
  face.reset();
  EXPECT_EQ(0u, JexInterpolator::s_mapTitleCache.count(&e.title));
}

TEST(InterpolatorTest, ManagerCallsAndLock) {
  RecordingManager& m = Manager();
  EXPECT_EQ(&m, g_pNESKInterpolateManager);
  RecordingManager second;
  SetGlobalInterpolatorManager(&second);
  // The first manager handed in stays; a later one is ignored.
  EXPECT_EQ(&m, g_pNESKInterpolateManager);
  Engine e;
  auto p = Make(&e.title, JexInterpolator::LEFT);
  // Passing null or the current manager changes nothing and makes no list call, as the empty log
  // confirms.
  EXPECT_EQ(&m, p->SetManager(nullptr));
  EXPECT_EQ(&m, p->SetManager(&m));
  EXPECT_EQ(&m, p->GetManager());
  EXPECT_TRUE(m.log.empty());
  // Another manager: list membership moves, the module keeps its manager.
  EXPECT_EQ(&m, p->SetManager(&second));
  EXPECT_EQ(std::vector<std::string>{"Remove"}, m.log);
  EXPECT_EQ(std::vector<std::string>{"Add depth 0"}, second.log);
  EXPECT_EQ(&m, g_pNESKInterpolateManager);
  EXPECT_EQ(1, p->m_refCount);
  m.log.clear();
  p->GetValue();
  // The lock still comes from the module's manager, not from the one just passed to SetManager.
  EXPECT_EQ((std::vector<std::string>{"Lock", "Unlock"}), m.log);
  m.log.clear();
  p->Resume();
  p->SetProgress(0.5f);
  p->Freeze();
  p->Ready();
  p->Reset();
  // In order: Resume and SetProgress add under the lock, Freeze takes the lock without adding, and
  // Ready and Reset add without taking it.
  EXPECT_EQ((std::vector<std::string>{"Lock", "Add depth 1", "Unlock", "Lock", "Add depth 1", "Unlock", "Lock",
                                      "Unlock", "Add depth 0", "Add depth 0"}),
            m.log);
  // A manager that throws from its list still gets its lock back.
  m.log.clear();
  m.throwOnAdd = true;
  EXPECT_THROW(p->Resume(), std::runtime_error);
  EXPECT_THROW(p->SetProgress(0.1f), std::runtime_error);
  // Depth 0 with Unlock as the last entry shows the lock was given back while the exception passed
  // through.
  EXPECT_EQ(0, m.depth);
  EXPECT_EQ("Unlock", m.log.back());
  m.throwOnAdd = false;
  // Stop, Start, Pause do nothing; references count plainly.
  p->Stop();
  p->Start();
  p->Pause();
  EXPECT_EQ(2, p->AddRef());
  EXPECT_EQ(1, p->Release());
}

// The base class evaluates nothing and reports neither constant nor stable, but it shares the 15
// ms lead: activation at 100 starts at 85.
TEST(InterpolatorTest, BaseObject) {
  auto* base = new InterpolatorBase;
  EXPECT_FALSE(base->CalValue(10, true));
  EXPECT_EQ(static_cast<IInterpolator*>(base), base->GetInterface());
  EXPECT_FALSE(base->IsConst());
  EXPECT_FALSE(base->IsStable());
  base->OnActived(100);
  EXPECT_EQ(85u, base->m_startTime);
  // The count starts at one, so this release reaches zero and the object must not be used
  // afterwards.
  EXPECT_EQ(0, base->Release());
}

}  // namespace
