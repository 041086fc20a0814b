// The engine's face cascade: its text and binary readers and what they
// refuse, the pose pruning that keeps the marked branches, and the
// evaluation of one window on hand-made sum images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "TestHarness.h"
#include "engutil/files/CNumericScope.h"
#include "engutil/host/SimdFlags.h"
#include "photo/detection/face/BoostCascade.h"

namespace {

using namespace photo;

// ---------------------------------------------------------------------------
// Models written field by field, in either stored form, without checks.

struct TWeak {
  int32_t tilted = 0;
  // The two weighted squares stand side by side with opposite weights, so the raw feature is the
  // pixel sum of the right 4 x 4 square minus that of the left. On a picture where both hold the
  // same sum it is 0, which several evaluation tests count on. The third rectangle has weight 0
  // and adds nothing until a test fills it.
  HaarRect rects[3] = {{1, 1, 4, 4, -1.0f}, {5, 1, 4, 4, 1.0f}, {0, 0, 0, 0, 0.0f}};
  float minimum = -1.0f;
  float interval = 1.0f;
  // Raising this alone is enough for a valid file, because entries past the end of `values` are
  // written as zeros. With the default minimum -1 and interval 1, a feature of 0 lands in bin (0 +
  // 1) / 1 = 1 once there are two bins.
  int32_t bins = 1;
  std::vector<float> values;  // bins x subspaces, bin-major; zeros when short
};

// `children` and `thresholds` run in parallel, one entry per subspace, and the writers announce
// only the length of `children`. A test that resizes one must resize the other and rebuild the
// weak classifiers, or the fields behind them shift and the file is refused for a reason other
// than the one tested.
struct TStage {
  int32_t id = 0;
  int32_t pose = 2;
  // A child of -1 ends the walk: a window that passes this branch counts as an exit.
  std::vector<int32_t> children{-1};
  std::vector<float> thresholds{0.0f};
  std::vector<TWeak> weaks{TWeak{}};
};

struct TModel {
  int32_t width = 18, height = 18;
  int32_t count = -1;  // the stage count written; -1: the number of stages
  std::vector<TStage> stages;

  // A negative `count` means derived, so a test overrides it only to announce more stages than the
  // file holds.
  int32_t Count() const { return count >= 0 ? count : int32_t(stages.size()); }
  static float Value(const TWeak& w, size_t i) { return i < w.values.size() ? w.values[i] : 0.0f; }

  std::string Text() const {
    // Written with '.' decimals, as model files are, in every process locale.
    const engutil::CNumericScope numeric;
    std::string s;
    // Each `add` formats into this buffer before appending, and snprintf cuts whatever passes 255
    // characters. A new format has to stay below that with its widest numbers, the five values of
    // a rectangle line being the longest now.
    char line[256];
    auto add = [&](const char* fmt, auto... v) {
      snprintf(line, sizeof line, fmt, v...);
      s += line;
    };
    add("sample size %d %d\n#stage %d\n", width, height, Count());
    for (size_t i = 0; i < stages.size(); ++i) {
      const TStage& st = stages[i];
      // The number after "stage" is the position in the file, while the id line below it names the
      // slot. The two differ when a test lists its stages out of order.
      add("stage%d\nid %d\npose label %d\n#subspace %d\n", int(i), st.id, st.pose,
          int(st.children.size()));
      for (int32_t c : st.children) add("child id %d\n", c);
      // Nine decimals in exponent form give ten significant digits, more than the nine a float
      // needs to come back bit for bit, so text and binary loads can be held to the same values.
      for (float t : st.thresholds) add("threshold %.9e\n", double(t));
      add("#weak %d\n", int(st.weaks.size()));
      for (size_t k = 0; k < st.weaks.size(); ++k) {
        const TWeak& w = st.weaks[k];
        add("weak%d\ntilted %d\n", int(k), w.tilted);
        for (int r = 0; r < 3; ++r)
          add("rect%d %d %d %d %d %.9e\n", r, w.rects[r].x, w.rects[r].y, w.rects[r].width,
              w.rects[r].height, double(w.rects[r].weight));
        add("minimum bin value %.9e\nbin interval %.9e\n#bin %d\n", double(w.minimum),
            double(w.interval), w.bins);
        // A bin count of 0 or -1 writes its "#bin" line and no bins, which is what the refusal
        // cases for bad counts need.
        for (int b = 0; b < w.bins; ++b) {
          add("bin%d\n", b);
          // Values are stored one bin after another: with 3 subspaces, bin 1 and subspace 2 take
          // entry 1 x 3 + 2 = 5.
          for (size_t j = 0; j < st.children.size(); ++j)
            add("value %.9e\n", double(Value(w, b * st.children.size() + j)));
        }
      }
    }
    return s;
  }

  // Lays out the fields in the order of `Text`, without labels or running numbers, as 32-bit words
  // in the byte order of the host. A field added to one writer belongs at the same place in the
  // other, since the tests load one model through both.
  std::vector<int32_t> Words() const {
    std::vector<int32_t> v;
    // Copies the bits of the float instead of converting its value: 1.0f must arrive as the word
    // 0x3F800000, not as the integer 1.
    auto f = [&](float x) {
      int32_t bits;
      memcpy(&bits, &x, 4);
      v.push_back(bits);
    };
    v.insert(v.end(), {width, height, Count()});
    for (const TStage& st : stages) {
      v.insert(v.end(), {st.id, st.pose, int32_t(st.children.size())});
      v.insert(v.end(), st.children.begin(), st.children.end());
      for (float t : st.thresholds) f(t);
      v.push_back(int32_t(st.weaks.size()));
      for (const TWeak& w : st.weaks) {
        v.push_back(w.tilted);
        for (const HaarRect& r : w.rects) {
          v.insert(v.end(), {r.x, r.y, r.width, r.height});
          f(r.weight);
        }
        f(w.minimum);
        f(w.interval);
        v.push_back(w.bins);
        // Both factors are widened to signed 64 bits first. With a bin count of -1 the bound is
        // then negative and the loop writes nothing, whereas a product in size_t would turn into a
        // huge count.
        for (int64_t i = 0; i < int64_t(w.bins) * int64_t(st.children.size()); ++i)
          f(Value(w, size_t(i)));
      }
    }
    return v;
  }
};

// A weak classifier whose every bin adds `value` to each subspace.
TWeak Flat(float value, size_t subspaces, int bins = 2) {
  TWeak w;
  w.bins = bins;
  // With the same number in every bin the result no longer depends on the picture, so tests of
  // thresholds and branching need not steer the feature into a given bin.
  w.values.assign(bins * subspaces, value);
  return w;
}

// With the defaults a window passes every branch, because the single weak classifier adds 1
// against a threshold of 0.5. The thresholds and the bins are sized from `children`, so changing
// the child list of a finished stage means replacing those two as well.
TStage AStage(int32_t id, int32_t pose, std::vector<int32_t> children, float value = 1.0f,
              float threshold = 0.5f) {
  TStage s;
  s.id = id;
  s.pose = pose;
  s.children = children;
  s.thresholds.assign(children.size(), threshold);
  s.weaks = {Flat(value, children.size())};
  return s;
}

// Root of pose 2 whose subspaces lead to stages 1, 2, ... of the poses given,
// each of which exits; the root's bins hold 10 x bin + subspace.
TModel Fan(const std::vector<int32_t>& poses) {
  TModel m;
  std::vector<int32_t> children;
  for (size_t i = 0; i < poses.size(); ++i) children.push_back(int32_t(i + 1));
  TStage root = AStage(0, 2, children);
  // The flat bins are replaced by values that name their own place. Three poses give 0, 1, 2, 10,
  // 11, 12, so a wrongly packed table shows which entry went astray. On a checkered picture the
  // feature is 0 and picks bin 1, whose values of 10 and more pass the threshold of 0.5; bin 0
  // would fail its first branch with 0.
  root.weaks[0].values.clear();
  for (int b = 0; b < 2; ++b)
    for (size_t j = 0; j < poses.size(); ++j) root.weaks[0].values.push_back(10.0f * b + j);
  m.stages.push_back(root);
  for (size_t i = 0; i < poses.size(); ++i) m.stages.push_back(AStage(int32_t(i + 1), poses[i], {-1}));
  return m;
}

// Fixture that writes a model into a temporary directory and reads it back through the loaders.
// There is one fixed name per stored form, so a second write of the same form replaces the first
// file.
class Cascade : public testing::Test {
 protected:
  std::string Write(const TModel& m, bool binary) {
    const std::string path = m_dir / (binary ? "m.cade" : "m.txt");
    FILE* f = fopen(path.c_str(), "wb");
    if (binary) {
      const std::vector<int32_t> words = m.Words();
      fwrite(words.data(), 4, words.size(), f);
    } else {
      const std::string text = m.Text();
      fwrite(text.data(), 1, text.size(), f);
    }
    fclose(f);
    return path;
  }
  // Returns the loader's own answer, 1 for a model taken over and 0 for one refused. The mask has
  // one bit per pose, so the default 31 = 1 + 2 + 4 + 8 + 16 marks poses 0 to 4 and prunes
  // nothing.
  int Load(CascadeClassifier& c, const TModel& m, bool binary = false, uint16_t mask = 31,
           bool trim = false) {
    const std::string path = Write(m, binary);
    return binary ? c.LoadBinary(path.c_str(), mask, trim) : c.Load(path.c_str(), mask, trim);
  }
  vxtest::TempDir m_dir;
};

// ---------------------------------------------------------------------------
// Reading.

TEST_F(Cascade, TextBlocksFillTheSlotOfTheirId) {
  TModel m;
  // The blocks come in the order of ids 2, 0, 1 with poses 3, 1, 4, so sorted by slot the poses
  // read 1, 4, 3. The children link 0 to 1 to 2, which makes each parent the slot before, and -1
  // for the root.
  m.stages = {AStage(2, 3, {-1}), AStage(0, 1, {1}), AStage(1, 4, {2})};
  CascadeClassifier c;
  ASSERT_EQ(Load(c, m), 1);
  ASSERT_EQ(c.m_nStageCount, 3);
  const int32_t poses[3] = {1, 4, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.m_pStages[i].nId, i);
    EXPECT_EQ(c.m_pStages[i].nPoseLabel, poses[i]);
    EXPECT_EQ(c.m_pStages[i].nParentId, i - 1);
  }
  EXPECT_EQ(c.m_nSampleWidth, 18);
}

TEST_F(Cascade, ChildAtTheStageCountTrimsEveryChildOfItsStage) {
  TModel m;
  // Child 3 equals the stage count. With trimming, stage 0 loses not just that child but also its
  // valid child 1, while stage 1, which names no such child, keeps its link to stage 2.
  m.stages = {AStage(0, 2, {1, 3}), AStage(1, 2, {2}), AStage(2, 2, {-1})};
  CascadeClassifier c;
  ASSERT_EQ(Load(c, m, false, 31, true), 1);
  EXPECT_EQ(c.m_pStages[0].pChildIds[0], -1);
  EXPECT_EQ(c.m_pStages[0].pChildIds[1], -1);
  EXPECT_EQ(c.m_pStages[1].pChildIds[0], 2);
  // Without trimming the child past the stages is refused.
  CascadeClassifier d;
  EXPECT_EQ(Load(d, m, false, 31, false), 0);
}

// 256 is 0x100 with a low byte of 0 and reads as upright; 257 is 0x101 with a low byte of 1 and
// reads as tilted. Testing the whole word for non-zero would get 256 wrong.
TEST_F(Cascade, TiltedFlagIsItsLowByte) {
  const struct {
    int32_t stored;
    uint8_t read;
  } cases[] = {{0, 0}, {1, 1}, {256, 0}, {257, 1}};
  for (const auto& c : cases) {
    TModel m;
    m.stages = {AStage(0, 2, {-1})};
    m.stages[0].weaks[0].tilted = c.stored;
    // A tilted rectangle extends to the left of its top corner by its height. At x = 5 with height
    // 4 it reaches 1 and stays inside, while the default one at x = 1 would reach -3 and have the
    // model refused.
    m.stages[0].weaks[0].rects[0] = {5, 1, 4, 4, -1.0f};  // inside when tilted too
    m.stages[0].weaks[0].rects[1] = {9, 1, 4, 4, 1.0f};
    CascadeClassifier cc;
    ASSERT_EQ(Load(cc, m), 1) << c.stored;
    EXPECT_EQ(cc.m_pStages[0].pWeaks[0].bTilted != 0, c.read != 0) << c.stored;
  }
}

TEST_F(Cascade, ThreeRectangleFlagsCoverWholeGroupsOfFour) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    int weaks;
    int third;  // the weak classifier with a third weight, -1 none
    float weight;
    std::vector<int32_t> flags;
  } cases[] = {
      {5, 4, 1.0f, {0}},  {5, 2, 1.0f, {1}}, {5, -1, 0.0f, {0}}, {8, 5, 2.0f, {0, 1}},
      {5, 0, nan, {1}},   {3, 1, 1.0f, {}},  {0, -1, 0.0f, {}},
  };
  // There is one flag per complete group of four, set when a member has a third weight other than
  // 0. With 5 weak classifiers the last one stands outside the only group, so its third rectangle
  // raises no flag; with 8, number 5 belongs to group 1. NaN differs from 0 and therefore counts
  // as a weight. Fewer than four weak classifiers have no group and no table.
  for (const auto& c : cases) {
    TModel m;
    m.stages = {AStage(0, 2, {-1})};
    m.stages[0].weaks.assign(c.weaks, Flat(1.0f, 1));
    if (c.third >= 0) m.stages[0].weaks[c.third].rects[2] = {1, 6, 8, 4, c.weight};
    CascadeClassifier cc;
    ASSERT_EQ(Load(cc, m), 1) << c.weaks << " " << c.third;
    const StageClassifier& st = cc.m_pStages[0];
    ASSERT_EQ(st.nWeakCount, c.weaks);
    // A stage without weak classifiers is legal, and its inverse count is expected to be 0 where 1
    // / 0 would give infinity.
    EXPECT_NEAR(st.fInvWeakCount, c.weaks ? 1.0f / c.weaks : 0.0f, 1e-7);
    if (c.flags.empty()) {
      EXPECT_EQ(st.pThreeRectTable, nullptr);
      continue;
    }
    ASSERT_NE(st.pThreeRectTable, nullptr);
    for (size_t g = 0; g < c.flags.size(); ++g)
      EXPECT_EQ(st.pThreeRectTable[g], c.flags[g]) << c.weaks << " " << c.third;
  }
}

// Every case breaks one limit that the evaluation relies on.
TEST_F(Cascade, HostileFilesAreRefusedAndTheModelStays) {
  struct Case {
    const char* what;
    TModel model;
  };
  std::vector<Case> cases;
  // Each case starts from the valid chain 0, 1, 2, exit and changes what one limit needs, so a
  // refusal can be traced to that limit. The model is copied into the list and later written in
  // both stored forms.
  auto add = [&](const char* what, auto change) {
    TModel m;
    m.stages = {AStage(0, 2, {1}), AStage(1, 2, {2}), AStage(2, 2, {-1})};
    change(m);
    cases.push_back({what, m});
  };
  add("id past the stages", [](TModel& m) { m.stages[2].id = 3; });
  add("negative id", [](TModel& m) { m.stages[2].id = -1; });
  // Two blocks now claim slot 1 and none fills slot 2.
  add("id twice", [](TModel& m) { m.stages[2].id = 1; });
  add("negative child", [](TModel& m) { m.stages[1].children = {-2}; });
  add("child past the stages", [](TModel& m) { m.stages[1].children = {7}; });
  // Stage 2 becomes a child of stage 0 as well as of stage 1. Thresholds and bins are widened to
  // two subspaces along with the children, so that the shared child stays the sole reason to
  // refuse.
  add("shared child", [](TModel& m) { m.stages[0].children = {1, 2}, m.stages[0].thresholds = {0, 0}, m.stages[0].weaks = {Flat(1, 2)}; });
  add("own child", [](TModel& m) { m.stages[2].children = {2}; });
  // Stages 1 and 2 lead to each other while stage 0 exits. Each of the two has exactly one parent,
  // so a check for shared children alone would let this endless walk through.
  add("cycle", [](TModel& m) { m.stages[0].children = {-1}, m.stages[2].children = {1}; });
  // Poses run from 0 to 4 and index the five exit flags of an evaluation, so 5 and -1 would both
  // fall outside that array.
  add("pose 5", [](TModel& m) { m.stages[1].pose = 5; });
  add("pose -1", [](TModel& m) { m.stages[1].pose = -1; });
  add("six subspaces", [](TModel& m) {
    m.stages[2].children.assign(6, -1), m.stages[2].thresholds.assign(6, 0.0f);
    m.stages[2].weaks = {Flat(1, 6)};
  });
  add("no bins", [](TModel& m) { m.stages[1].weaks[0].bins = 0; });
  add("bin count -1", [](TModel& m) { m.stages[1].weaks[0].bins = -1; });
  // The right edge is 15 + 4 = 19 in a sample 18 wide.
  add("rectangle past the sample", [](TModel& m) { m.stages[1].weaks[0].rects[1] = {15, 1, 4, 4, 1}; });
  add("rectangle left of the sample", [](TModel& m) { m.stages[1].weaks[0].rects[0] = {-1, 1, 4, 4, -1}; });
  add("third rectangle below the sample", [](TModel& m) { m.stages[1].weaks[0].rects[2] = {1, 15, 4, 4, 2}; });
  // Only the flag changes: the default rectangle at x = 1 with height 4 is inside when upright and
  // reaches x = -3 when tilted.
  add("tilted rectangle left of the sample", [](TModel& m) { m.stages[1].weaks[0].tilted = 1; });
  add("more stages announced than held", [](TModel& m) { m.count = 4; });
  for (bool binary : {false, true}) {
    for (const Case& c : cases) {
      CascadeClassifier cc;
      // The model loaded first differs from the refused ones in width, stage count and pose. A
      // reader that overwrote any of these before finding the error would be caught by the checks
      // after the failed load.
      TModel good;
      good.width = 19;
      good.stages = {AStage(0, 3, {-1})};
      ASSERT_EQ(Load(cc, good, binary), 1);
      EXPECT_EQ(Load(cc, c.model, binary), 0) << c.what << (binary ? " (binary)" : " (text)");
      EXPECT_EQ(cc.m_nStageCount, 1) << c.what;
      EXPECT_EQ(cc.m_nSampleWidth, 19) << c.what;
      ASSERT_NE(cc.m_pStages, nullptr) << c.what;
      EXPECT_EQ(cc.m_pStages[0].nPoseLabel, 3) << c.what;
    }
    CascadeClassifier cc;
    EXPECT_EQ(binary ? cc.LoadBinary((m_dir / "none").c_str(), 31, false)
                     : cc.Load((m_dir / "none").c_str(), 31, false),
              0);
  }
}

TEST_F(Cascade, WeakClassifiersWithAnUnweightedFirstOrSecondRectangleLoad) {
  for (int r : {0, 1})
    for (bool binary : {false, true}) {
      TModel m;
      m.stages = {AStage(0, 2, {-1})};
      // A weight of 0 does not make a weak classifier malformed, whichever of the first two
      // rectangles has it, and both readers have to agree on that.
      m.stages[0].weaks[0].rects[r].weight = 0.0f;
      CascadeClassifier c;
      EXPECT_EQ(Load(c, m, binary), 1) << "rectangle " << r << (binary ? " (binary)" : " (text)");
      EXPECT_EQ(c.m_nStageCount, 1);
    }
}

TEST_F(Cascade, StagesMayHoldFiveSubspacesAndSeveralBinCounts) {
  for (bool binary : {false, true}) {
    TModel m = Fan({0, 1, 2, 3, 4});
    // Bin counts belong to the weak classifier, not to the stage, so tables of 2 x 5 and 7 x 5
    // entries stand side by side. Entry 9 of the first is bin 1, subspace 4, which `Fan` filled
    // with 10 + 4 = 14.
    m.stages[0].weaks.push_back(Flat(0.0f, 5, 7));
    CascadeClassifier c;
    ASSERT_EQ(Load(c, m, binary), 1);
    EXPECT_EQ(c.m_pStages[0].nSubspaceCount, 5);
    EXPECT_EQ(c.m_pStages[0].pWeaks[0].nBinCount, 2);
    EXPECT_EQ(c.m_pStages[0].pWeaks[1].nBinCount, 7);
    EXPECT_FLOAT_EQ(c.m_pStages[0].pWeaks[0].pBins[9], 14.0f);
  }
}

TEST_F(Cascade, TextLinesThatDoNotMatchKeepTheirField) {
  TModel m;
  m.stages = {AStage(1, 3, {-1}), AStage(0, 2, {1})};
  std::string text = m.Text();
  // The second block, without its id line, fills stage 0.
  const size_t at = text.find("id 0\n");
  ASSERT_NE(at, std::string::npos);
  // Removes the five characters of the id line. The reader then meets the pose line where it
  // expects an id, leaves the id at 0, and must still take the pose from that same line, as the
  // expected pose of 2 shows.
  text.erase(at, 5);
  const std::string path = m_dir / "odd.txt";
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  CascadeClassifier c;
  ASSERT_EQ(c.Load(path.c_str(), 31, false), 1);
  EXPECT_EQ(c.m_pStages[0].nId, 0);
  EXPECT_EQ(c.m_pStages[0].nPoseLabel, 2);
  EXPECT_EQ(c.m_pStages[1].nPoseLabel, 3);
  EXPECT_EQ(c.m_pStages[1].nParentId, 0);
}

// ---------------------------------------------------------------------------
// Evaluation.

// Sum images of a 20 x 20 float picture: the window at (0, 0) of an 18 x 18
// sample normalises over the 16 x 16 square at (1, 1), whose inverse area is
// exact.
struct Sums {
  explicit Sums(const std::vector<float>& pixels) {
    sum.Allocate(kSide + 1, kSide + 1);
    sqsum.Allocate(kSide + 1, kSide + 1);
    tilted.Allocate(kSide + 2, kSide + 2);
    sum.nStep = sqsum.nStep = kSide + 1;
    tilted.nStep = kSide + 2;
    // The tilted sums stay zero because the models evaluated on these pictures use upright
    // rectangles. A tilted weak classifier would need real values here.
    std::fill(tilted.pData, tilted.pData + tilted.nCapacity, 0.0f);
    for (int y = 0; y <= kSide; ++y)
      for (int x = 0; x <= kSide; ++x) {
        // Entry (x, y) adds up the pixels above and to the left of it, so row 0 and column 0 are 0
        // and a rectangle needs four lookups with no edge case. The sums are kept in double and
        // rounded to float once, at the end.
        double s = 0, q = 0;
        for (int v = 0; v < y; ++v)
          for (int u = 0; u < x; ++u) {
            s += pixels[v * kSide + u];
            q += double(pixels[v * kSide + u]) * pixels[v * kSide + u];
          }
        sum.pData[y * (kSide + 1) + x] = float(s);
        sqsum.pData[y * (kSide + 1) + x] = float(q);
      }
  }
  static constexpr int kSide = 20;
  BoostSum sum{false}, sqsum{false}, tilted{true};
};

// Alternating a and b: mean (a + b) / 2, deviation |a - b| / 2 over any
// even square.
std::vector<float> Checker(float a, float b) {
  // A 4 x 4 square holds eight pixels of each value wherever it lies, so the default rectangle
  // pair has a feature of exactly 0 on this picture.
  std::vector<float> p(Sums::kSide * Sums::kSide);
  for (int y = 0; y < Sums::kSide; ++y)
    for (int x = 0; x < Sums::kSide; ++x) p[y * Sums::kSide + x] = (x + y) % 2 ? b : a;
  return p;
}

// The outputs are preset to values an evaluation does not give in these tests, so a field left
// untouched can be told from one set to 0.
struct Result {
  int32_t exits = -1;
  int32_t flags[5] = {7, 7, 7, 7, 7};
  int32_t score = 7;
  int32_t pose = 7;
};

// The order matters: the shell needs its cascade before `Update` can fit it to the sum images and
// the scale, and both before a window is evaluated. The shell is handed the address of `c`, which
// has to outlive it.
Result Evaluate(const CascadeClassifier& c, const Sums& sums, double scale = 1.0) {
  CascadeClassifierShell shell;
  shell.AttachCascade(&c);
  shell.Update(sums.sum, sums.sqsum, sums.tilted, scale);
  Result r;
  r.exits = shell.Evaluate(r.flags, r.score, r.pose, 0, 0);
  return r;
}

TEST_F(Cascade, WindowDeviationBounds) {
  const struct {
    float a, b;
    bool evaluated;
  } cases[] = {
      {100, 106, true},    // deviation 3
      {0, 172, true},      // 86
      {100, 105.98f, false},  // 2.99
      {0, 172.02f, false},    // 86.01
      {50, 50, false},        // flat
  };
  TModel m;
  m.stages = {AStage(0, 3, {-1})};
  CascadeClassifier c;
  ASSERT_EQ(Load(c, m), 1);
  for (const auto& k : cases) {
    const Result r = Evaluate(c, Sums(Checker(k.a, k.b)));
    EXPECT_EQ(r.exits, k.evaluated ? 1 : 0) << k.a << " " << k.b;
    EXPECT_EQ(r.flags[3], k.evaluated ? 1 : 0);
    // A window refused for its deviation reports pose 2 with a score of 0, while one that was
    // evaluated but met no counted stage reports pose 0. The pose alone therefore doesn't say that
    // a face was found; the number of exits does.
    EXPECT_EQ(r.pose, k.evaluated ? 0 : 2);
    EXPECT_EQ(r.score, 0);
  }
}

TEST_F(Cascade, NegativeVarianceNormalisesByOne) {
  // Rectangle 1 (5, 1, 4, 4) is 16 pixels of 128 brighter than rectangle 0:
  // the feature is 16 x 128 / 256 = 8, which reaches bin 1 (values of 7.75
  // and more) only unscaled.
  std::vector<float> p(Sums::kSide * Sums::kSide, 10.0f);
  for (int y = 1; y < 5; ++y)
    for (int x = 5; x < 9; ++x) p[y * Sums::kSide + x] = 138.0f;
  Sums sums(p);
  // Clearing the squares forces the odd case. The mean over the 256 pixels is (240 x 10 + 16 x
  // 138) / 256 = 18, so the variance comes out as 0 - 18 x 18 = -324. The window must then be
  // scaled by 1 and not rejected as too flat.
  std::fill(sums.sqsum.pData, sums.sqsum.pData + sums.sqsum.nCapacity, 0.0f);
  TModel m;
  m.stages = {AStage(0, 2, {-1})};
  m.stages[0].weaks[0].values = {0.0f, 1.0f};
  m.stages[0].weaks[0].minimum = 7.5f;
  m.stages[0].weaks[0].interval = 0.25f;
  CascadeClassifier c;
  ASSERT_EQ(Load(c, m), 1);
  EXPECT_EQ(Evaluate(c, sums).exits, 1);
}

TEST_F(Cascade, BranchesAndPoseCounts) {
  const Sums sums(Checker(100, 108));
  // Stages 0 .. 8 of pose 2 in a chain, the last splitting into two
  // branches.
  auto trunk = [](std::vector<int32_t> split) {
    // Stages 0 to 7 each lead to the next and stage 8 takes the children given. The stages a case
    // appends after these nine are the ones that count towards the score of their pose.
    TModel m;
    for (int i = 0; i < 8; ++i) m.stages.push_back(AStage(i, 2, {i + 1}));
    m.stages.push_back(AStage(8, 2, split));
    return m;
  };
  struct Case {
    const char* what;
    TModel model;
    int32_t exits;
    std::vector<int32_t> flags;
    int32_t score, pose;
  };
  std::vector<Case> cases;
  {
    TModel m = trunk({9, 10});
    m.stages.push_back(AStage(9, 3, {-1}));
    m.stages.push_back(AStage(10, 1, {-1}));
    cases.push_back({"equal counts: the lower pose", m, 2, {0, 1, 0, 1, 0}, 1, 1});
  }
  {
    TModel m = trunk({9, 10});
    m.stages.push_back(AStage(9, 4, {11}));
    m.stages.push_back(AStage(10, 1, {-1}));
    m.stages.push_back(AStage(11, 4, {-1}));
    // Pose 4 passes stages 9 and 11 and scores 2 against the single stage of pose 1. Both branches
    // still exit and both flags are set; only score and pose name the winner.
    cases.push_back({"deeper pose wins", m, 2, {0, 1, 0, 0, 1}, 2, 4});
  }
  {
    TModel m;
    // Two exits under one pose raise its flag to 1, not 2, so the flags mark poses while the
    // return value counts exits. Repeating -1 isn't a shared child.
    m.stages = {AStage(0, 4, {-1, -1})};
    cases.push_back({"two exits of one pose", m, 2, {0, 0, 0, 0, 1}, 0, 0});
  }
  {
    TModel m;
    m.stages = {AStage(0, 1, {1}), AStage(1, 3, {-1})};
    cases.push_back({"no counted stage", m, 1, {0, 0, 0, 1, 0}, 0, 0});
  }
  {
    TModel m;
    // 0.5 is exact in a float, so this pins the comparison to at least, not greater than.
    m.stages = {AStage(0, 1, {-1}, 0.5f, 0.5f)};
    cases.push_back({"value equal to threshold passes", m, 1, {0, 1, 0, 0, 0}, 0, 0});
  }
  {
    TModel m;
    m.stages = {AStage(0, 1, {-1}, 0.5f, 0.5001f)};
    cases.push_back({"value below threshold fails", m, 0, {0, 0, 0, 0, 0}, 0, 0});
  }
  {
    // The child continues the branch's sum: 1 + 1 reaches 1.5.
    TModel m;
    m.stages = {AStage(0, 2, {1}), AStage(1, 2, {-1}, 1.0f, 1.5f)};
    cases.push_back({"inherited value", m, 1, {0, 0, 1, 0, 0}, 0, 0});
  }
  for (const Case& c : cases) {
    CascadeClassifier cc;
    ASSERT_EQ(Load(cc, c.model), 1) << c.what;
    const Result r = Evaluate(cc, sums);
    EXPECT_EQ(r.exits, c.exits) << c.what;
    for (int p = 0; p < 5; ++p) EXPECT_EQ(r.flags[p], c.flags[p]) << c.what << " pose " << p;
    EXPECT_EQ(r.score, c.score) << c.what;
    EXPECT_EQ(r.pose, c.pose) << c.what;
  }
}

TEST_F(Cascade, FeaturesPastTheBinsFallIntoTheEndBins) {
  const Sums sums(Checker(100, 108));
  const struct {
    float minimum;
    float threshold;
    int32_t exits;
  } cases[] = {
      {1e6f, 0.5f, 0},    // bin 0 adds 0
      {1e6f, -0.5f, 1},
      {-1e6f, 3.5f, 1},   // bin 4 adds 4
      {-1e6f, 4.5f, 0},
  };
  for (const auto& k : cases) {
    TModel m;
    m.stages = {AStage(0, 2, {-1}, 0.0f, k.threshold)};
    // Each bin adds its own number. The two thresholds on either side of the expected value, 3.5
    // and 4.5 for bin 4, tell it from the neighbouring bins and from a read outside the table.
    m.stages[0].weaks[0] = Flat(0.0f, 1, 5);
    m.stages[0].weaks[0].values = {0, 1, 2, 3, 4};
    m.stages[0].weaks[0].minimum = k.minimum;
    CascadeClassifier c;
    ASSERT_EQ(Load(c, m), 1);
    EXPECT_EQ(Evaluate(c, sums).exits, k.exits) << k.minimum << " " << k.threshold;
  }
}

TEST_F(Cascade, UpperSubspaceValuesCarryOverFromThePreviousStage) {
  const Sums sums(Checker(100, 108));
  for (int s : {4, 5}) {
    // Stage 0 adds 1 to values 0 .. 2 and 5 to values 3 and 4; only
    // branch 0 passes, on to stage 1, which starts values 0 .. 2 at 1 and
    // keeps 5 in value 3: its branch 3 needs 4.5.
    TModel m;
    // A threshold of 100 blocks a branch, since no value here comes near it. That leaves the one
    // branch given a lower threshold as the only way on, in this stage and in the next.
    TStage root = AStage(0, 2, std::vector<int32_t>(s, -1), 0.0f, 100.0f);
    root.children[0] = 1;
    root.thresholds[0] = 0.0f;
    root.weaks[0].values.clear();
    for (int b = 0; b < 2; ++b)
      for (int j = 0; j < s; ++j) root.weaks[0].values.push_back(j < 3 ? 1.0f : 5.0f);
    TStage next = AStage(1, 1, std::vector<int32_t>(s, -1), 0.0f, 100.0f);
    // Stage 1 adds 0, so branch 3 passes only with the 5 left over from the root. Had it been
    // restarted at 1 like the lower values, 1 < 4.5 would give no exit.
    next.thresholds[3] = 4.5f;
    m.stages = {root, next};
    CascadeClassifier c;
    ASSERT_EQ(Load(c, m), 1) << s;
    const Result r = Evaluate(c, sums);
    EXPECT_EQ(r.exits, 1) << s;
    EXPECT_EQ(r.flags[1], 1) << s;
  }
}

TEST_F(Cascade, ShellWithoutCascadeLeavesItsOutputs) {
  CascadeClassifierShell shell;
  Result r;
  EXPECT_EQ(shell.Evaluate(r.flags, r.score, r.pose, 0, 0), 0);
  EXPECT_EQ(r.flags[0], 7);
  EXPECT_EQ(r.score, 7);
  // A cascade without stages behaves differently from a shell without a cascade: it clears the
  // flags and leaves the score. Flags may also be null, in which case it still returns 0.
  CascadeClassifier empty;
  int32_t flags[5] = {7, 7, 7, 7, 7}, score = 7, pose = 7;
  EXPECT_EQ(empty.Evaluate(nullptr, score, pose, 0, 0, 1.0, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0, 0),
            0);
  EXPECT_EQ(empty.Evaluate(flags, score, pose, 0, 0, 1.0, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0, 0),
            0);
  EXPECT_EQ(flags[4], 0);
  EXPECT_EQ(score, 7);
}

// The four-wide path against one weak classifier at a time, on random
// pictures and weak classifiers of different bin counts, wherever no weak
// classifier's value lies near a bin edge (the scalar path gives the same
// bins with the edges moved either way): two subspaces and 2 to 9 bins, and
// one subspace with one or two bins (the groups that pick in registers).
TEST_F(Cascade, FourWideMatchesOneAtATimeAwayFromBinEdges) {
  for (const int subspaces : {2, 1}) {
  std::mt19937 rng(7);
  // Positions up to 8 and sizes up to 4 end at 12 at most, so the random rectangles always lie
  // inside the 18 x 18 sample and the model loads.
  std::uniform_int_distribution<int> pixel(0, 255), pos(0, 8), size(1, 4);
  std::uniform_int_distribution<int> bins(subspaces == 2 ? 2 : 1, subspaces == 2 ? 9 : 2);
  const double kEdge = 1e-3;
  int compared = 0;
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<float> p(Sums::kSide * Sums::kSide);
    for (float& v : p) v = float(pixel(rng));
    const Sums sums(p);
    TStage st = AStage(0, 2, std::vector<int32_t>(size_t(subspaces), -1), 0.0f);
    st.weaks.clear();
    for (int k = 0; k < 8; ++k) {
      TWeak w;
      w.rects[0] = {pos(rng), pos(rng), size(rng), size(rng), -1.0f};
      w.rects[1] = {pos(rng), pos(rng), size(rng), size(rng), 1.5f};
      // The eight weak classifiers make two groups of four. Third rectangles go into the first
      // group alone, so one group takes the path with three rectangles and the other the path with
      // two.
      if (k == 0 || k == 2) w.rects[2] = {pos(rng), pos(rng), size(rng), size(rng), 0.5f};
      w.bins = bins(rng);
      w.minimum = -0.3f;
      w.interval = 0.07f;
      // Each weak classifier's bins in a digit of its own.
      for (int b = 0; b < w.bins; ++b)
        for (int j = 0; j < subspaces; ++j)
          w.values.push_back(float((b + 1) * std::pow(10, k % 4)) * (j + 1));
      st.weaks.push_back(w);
    }
    // Loads a fresh copy with its bin edges moved by `shift` and runs the one stage directly. That
    // skips the window's own normalisation, so a fixed inverse deviation is passed in. The global
    // SSE2 flag selects the path and is put back straight after the call, because later tests read
    // it too.
    auto scores = [&](float shift, bool fourWide) {
      TModel m;
      m.stages = {st};
      for (TWeak& w : m.stages[0].weaks) w.minimum += shift;
      CascadeClassifier c;
      EXPECT_EQ(Load(c, m), 1);
      CascadeClassifierShell shell;
      shell.AttachCascade(&c);
      shell.Update(sums.sum, sums.sqsum, sums.tilted, 1.0);
      const bool saved = engutil::g_is_support_SSE2;
      engutil::g_is_support_SSE2 = fourWide;
      uint8_t passed[5];
      float out[5] = {};
      const double invStd = 1.0 / 40.0;
      c.m_pStages[0].Evaluate(passed, out, 0.0f, shell.m_pEvaluators.get(), 0, 0, invStd);
      engutil::g_is_support_SSE2 = saved;
      return std::vector<float>(out, out + subspaces);
    };
    // If moving the edges by 0.001 either way changes the scalar result, some feature lies so near
    // an edge that rounding may decide its bin, and the trial says nothing about the four-wide
    // path.
    if (scores(float(kEdge), false) != scores(float(-kEdge), false)) continue;
    ++compared;
    EXPECT_EQ(scores(0.0f, true), scores(0.0f, false)) << subspaces << " subspaces, trial " << trial;
  }
  // Guards against a test that passes by skipping: more than 20 of the 60 trials must really have
  // been compared.
  EXPECT_GT(compared, 20) << subspaces << " subspaces";
  }
}

// ---------------------------------------------------------------------------
// Pose pruning.

TEST_F(Cascade, PruningKeepsTheMarkedSlotsAndEmptiesNoStage) {
  struct Case {
    uint16_t mask;
    std::vector<int32_t> children;  // of the root after pruning
    std::vector<float> bins;        // of its weak classifier
  };
  // With mask 6 the bits of poses 1 and 2 are set, and the bins are packed anew as 0, 1, 10, 11.
  // Mask 0 would leave the root without a child, so it stays whole. In 0x20 | 8 the upper bit
  // belongs to no pose, and 8 keeps pose 3, the third subspace, with the values 2 and 12.
  const Case cases[] = {
      {31, {1, 2, 3}, {0, 1, 2, 10, 11, 12}},
      {0, {1, 2, 3}, {0, 1, 2, 10, 11, 12}},
      {6, {1, 2}, {0, 1, 10, 11}},
      {0x20 | 8, {3}, {2, 12}},
  };
  for (const Case& c : cases) {
    CascadeClassifier cc;
    ASSERT_EQ(Load(cc, Fan({1, 2, 3}), false, c.mask), 1);
    const StageClassifier& root = cc.m_pStages[0];
    ASSERT_EQ(root.nSubspaceCount, int32_t(c.children.size())) << c.mask;
    for (size_t j = 0; j < c.children.size(); ++j) EXPECT_EQ(root.pChildIds[j], c.children[j]);
    for (size_t i = 0; i < c.bins.size(); ++i)
      EXPECT_FLOAT_EQ(root.pWeaks[0].pBins[i], c.bins[i]) << c.mask << " bin entry " << i;
    // The stages off the kept paths stay as loaded, out of the walk's reach:
    // every branch passes, so each kept child gives one exit.
    for (int s = 1; s < 4; ++s) {
      EXPECT_EQ(cc.m_pStages[s].nWeakCount, 1) << c.mask;
      EXPECT_EQ(cc.m_pStages[s].nSubspaceCount, 1) << c.mask;
    }
    const Result r = Evaluate(cc, Sums(Checker(100, 108)));
    EXPECT_EQ(r.exits, int32_t(c.children.size())) << c.mask;
    // Child i of this fan has pose i, so the exit flags can be compared directly with the list of
    // kept children.
    for (int32_t child = 1; child < 4; ++child)
      EXPECT_EQ(r.flags[child], std::count(c.children.begin(), c.children.end(), child))
          << c.mask << " pose " << child;
  }
}

TEST_F(Cascade, BinaryLoadWithTheDetectorsMask) {
  // Poses 1, 2 and 3 of a root that also leads to pose 0.
  CascadeClassifier c;
  // Mask 14 = 2 + 4 + 8 keeps poses 1, 2 and 3. Pose 0 sits in the second subspace here, so the
  // gap closes in the middle of the table: children 1, 3, 4 and bins 0, 2, 3, 10, 12, 13. Trimming
  // changes nothing, as no child equals the stage count of 5.
  ASSERT_EQ(Load(c, Fan({1, 0, 2, 3}), true, 14, true), 1);
  const StageClassifier& root = c.m_pStages[0];
  ASSERT_EQ(root.nSubspaceCount, 3);
  const int32_t children[3] = {1, 3, 4};
  const float bins[6] = {0, 2, 3, 10, 12, 13};
  for (int j = 0; j < 3; ++j) EXPECT_EQ(root.pChildIds[j], children[j]);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(root.pWeaks[0].pBins[i], bins[i]);
  EXPECT_EQ(c.m_pStages[2].nWeakCount, 1);
}

}  // namespace
