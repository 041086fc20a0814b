// The face cascade: its stored forms and what the loaders refuse, the pose
// selection, the sum images and the evaluation of windows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CascadeFixture.h"
#include "platform/ImagePrimitives.h"
#include "TestHarness.h"
#include "engutil/host/SimdFlags.h"
#include "engutil/face/BoostFaceClassifier.h"
#include "engutil/face/BoostFaceDetector.h"

namespace {

using namespace engutil;
using cascadetest::Model;
using cascadetest::Stage;
using cascadetest::Weak;

// Reads in binary mode, so saved models can be compared byte for byte. A path that cannot be
// opened gives an empty string, so the callers' comparisons rest on the file having been written
// first.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a stage with one threshold of 0 for each child and `weaks` equal weak classifiers. Each
// has 0.5 in two bins for every subspace, so a stage of one weak classifier scores 0.5 above its
// starting score whichever bin a window falls in, and passes the thresholds of 0.
Stage AStage(int32_t id, int32_t label, std::vector<int32_t> children, int weaks = 1) {
  Stage s;
  s.id = id;
  s.label = label;
  s.children = children;
  s.thresholds.assign(children.size(), 0.0f);
  for (int k = 0; k < weaks; ++k) {
    Weak w;
    w.values.assign(2 * children.size(), 0.5f);
    s.weaks.push_back(w);
  }
  return s;
}

// A chain 0 -> 1 -> ... -> n-1 whose last stage exits.
Model Chain(int n, int32_t label = 2) {
  Model m;
  // Each stage leads to the next slot and the last one gets -1, the exit: Chain(3) has the
  // children 1, 2 and -1.
  for (int i = 0; i < n; ++i) m.stages.push_back(AStage(i, label, {i + 1 < n ? i + 1 : -1}));
  return m;
}

// Root of label 2 with three subspaces leading to stages 1, 2, 3 of labels
// 1, 2, 3, each of which exits.
Model ThreeChildRoot() {
  Model m;
  Stage root = AStage(0, 2, {1, 2, 3});
  root.thresholds = {0.1f, 0.2f, 0.3f};
  // The bins are stored row by row, one column for each subspace: bin 0 holds 10, 11, 12 and bin 1
  // holds 20, 21, 22. The narrowing test tells from these numbers which columns were kept.
  root.weaks[0].values = {10, 11, 12, 20, 21, 22};
  m.stages = {root, AStage(1, 1, {-1}), AStage(2, 2, {-1}), AStage(3, 3, {-1})};
  return m;
}

class CascadeFiles : public testing::Test {
 protected:
  std::string Path(const char* name) const { return m_dir / name; }
  vxtest::TempDir m_dir;
};

TEST_F(CascadeFiles, RecordsFillTheSlotOfTheirIdAndAreSavedInSlotOrder) {
  Model m = Chain(3);
  std::swap(m.stages[0], m.stages[2]);  // stored as ids 2, 1, 0
  std::swap(m.stages[1], m.stages[2]);  // ... and then 2, 0, 1
  ASSERT_EQ(m.stages[0].id, 2);
  ASSERT_EQ(m.stages[1].id, 0);
  m.WriteBinary(Path("m.cade"));
  CascadeClassifier c;
  ASSERT_EQ(c.LoadBinary(Path("m.cade").c_str(), 31, false), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.m_pStages[i].nId, i);
    // In a chain the parent is the slot before, and the root has -1. This shows that the links
    // were made by id and not by the order of the records, which is 2, 0, 1 here.
    EXPECT_EQ(c.m_pStages[i].nParentId, i - 1);
  }
  c.Save(Path("m.txt").c_str());
  const std::string text = ReadAll(Path("m.txt"));
  const size_t s0 = text.find("stage0\nid 0\n"), s1 = text.find("stage1\nid 1\n"),
               s2 = text.find("stage2\nid 2\n");
  ASSERT_NE(s2, std::string::npos);
  // The positions in the text must rise with the slots, although the file that was loaded held
  // stage 2 first.
  EXPECT_LT(s0, s1);
  EXPECT_LT(s1, s2);
}

TEST_F(CascadeFiles, TrimmingTurnsChildrenPastTheStageCountIntoExits) {
  Model m = Chain(10);
  m.stages[9] = AStage(9, 2, {3, 12});  // 3 is stage 2's child: only trimming makes a tree
  m.stages[9].thresholds = {0, 0};
  const std::vector<int32_t> words = m.Words();
  CascadeClassifier c;
  // The last argument turns trimming on. Both links of stage 9 read back as -1: 12, which lies
  // past the ten stages, and also 3, which lies within them but already belongs to stage 2.
  ASSERT_EQ(c.LoadArray(words.data(), int64_t(words.size()), 31, true), 1);
  EXPECT_EQ(c.m_pStages[9].pChildIds[0], -1);
  EXPECT_EQ(c.m_pStages[9].pChildIds[1], -1);
  // Untrimmed, child 12 points past the stages (and 3 has two parents).
  CascadeClassifier d;
  EXPECT_EQ(d.LoadArray(words.data(), int64_t(words.size()), 31, false), 0);
}

TEST_F(CascadeFiles, WriterMakesFilesFromJsonDescriptions) {
  std::ofstream(Path("m.json")) << R"({"sample": [24, 22], "stages": [
    {"id": 1, "pose label": 3, "children": [-1], "thresholds": [0.25],
     "weaks": [{"tilted": 1, "rects": [[4, 0, 3, 2, -1], [4, 2, 3, 2, 1.5]],
                "minimum bin value": -2, "bin interval": 0.5, "#bin": 3,
                "values": [1, 2, 3]}]},
    {"id": 0, "pose label": 2, "children": [1], "thresholds": [-0.5], "weaks": []}]})";
  // The same model built by hand. The JSON lists stage 1 before stage 0, and the stages are pushed
  // in that order below, because the files are compared byte for byte and the records keep the
  // order they are given in.
  Model m;
  m.width = 24;
  m.height = 22;
  Stage one;
  one.id = 1;
  one.label = 3;
  one.thresholds = {0.25f};
  Weak w;
  w.tilted = 1;
  w.rects[0] = {4, 0, 3, 2, -1.0f};
  w.rects[1] = {4, 2, 3, 2, 1.5f};
  // The JSON gives two rectangles, so the third is cleared here: the tool has to store a missing
  // rectangle as zeros for the files to match.
  w.rects[2] = {};
  w.minimum = -2.0f;
  w.interval = 0.5f;
  w.bins = 3;
  w.values = {1, 2, 3};
  one.weaks = {w};
  Stage root;
  // Label and weak classifiers stay at the fixture's defaults, which have to agree with the label
  // 2 and the empty list written in the JSON.
  root.children = {1};
  root.thresholds = {-0.5f};
  m.stages = {one, root};
  m.WriteBinary(Path("fixture.cade"));
  m.WriteText(Path("fixture.txt"));
  const std::string tool = VX_CADE_WRITE;
  ASSERT_EQ(system((tool + " " + Path("m.json") + " " + Path("m.cade")).c_str()), 0);
  ASSERT_EQ(system((tool + " --text " + Path("m.json") + " " + Path("m.txt")).c_str()), 0);
  EXPECT_EQ(ReadAll(Path("m.cade")), ReadAll(Path("fixture.cade")));
  EXPECT_EQ(ReadAll(Path("m.txt")), ReadAll(Path("fixture.txt")));
  CascadeClassifier c;
  ASSERT_EQ(c.LoadBinary(Path("m.cade").c_str(), 31, false), 1);
  // The JSON names children only. Parent 0 follows from stage 0 listing stage 1 as its child.
  EXPECT_EQ(c.m_pStages[1].nParentId, 0);
  EXPECT_EQ(c.m_pStages[1].pWeaks[0].bTilted, 1);

  // In turn: text that breaks off, a top level that is not an object, a sample size that is not
  // whole, and a rectangle of two numbers instead of five. The tool must answer each with an exit
  // status other than 0; its error output is dropped to keep the test log short.
  for (const char* bad : {"{\"stages\": [", "[1, 2]", "{\"sample\": [1.5, 2]}",
                          "{\"stages\": [{\"weaks\": [{\"rects\": [[1, 2]]}]}]}"}) {
    std::ofstream(Path("bad.json")) << bad;
    EXPECT_NE(system((tool + " " + Path("bad.json") + " " + Path("bad.cade") + " 2>/dev/null").c_str()), 0)
        << bad;
  }
}

TEST(CascadeModel, ThreeRectTableCoversWholeGroupsOfFour) {
  // Three weak classifiers make no whole group of four, so there is no table. Six make one group,
  // weak classifiers 0 to 3, while 4 and 5 lie outside it and have no entry.
  for (int weaks : {3, 6}) {
    Model m;
    m.stages = {AStage(0, 2, {-1}, weaks)};
    m.stages[0].weaks[2].rects[2] = {1, 7, 4, 3, 0.5f};
    const std::vector<int32_t> words = m.Words();
    CascadeClassifier c;
    ASSERT_EQ(c.LoadArray(words.data(), int64_t(words.size()), 31, false), 1);
    StageClassifier& st = c.m_pStages[0];
    if (weaks == 3) {
      EXPECT_EQ(st.pThreeRectTable, nullptr);
      continue;
    }
    ASSERT_NE(st.pThreeRectTable, nullptr);
    EXPECT_EQ(st.pThreeRectTable[0], 1);  // weights 0, 0, 0.5, 0
    st.pWeaks[2].rects[2].weight = 0.0f;
    // The table is worked out from the weights when this is called, so a change to a third
    // rectangle's weight reaches it only after another call. With the one non-zero weight of the
    // group gone, its entry drops to 0.
    EXPECT_TRUE(st.GenerateThreeRectTable());
    EXPECT_EQ(st.pThreeRectTable[0], 0);
  }
}

TEST_F(CascadeFiles, TiltedWordAboveZeroLoadsTiltedAndIsSavedAsOne) {
  Model m = Chain(1);
  m.stages[0].weaks[0].tilted = 5;
  // A tilted rectangle reaches left from x by its height, so x must be at least the height: here 4
  // against 2. The upright rule alone would not be enough for a tilted weak classifier.
  m.stages[0].weaks[0].rects[0] = {4, 0, 3, 2, -1.0f};
  m.stages[0].weaks[0].rects[1] = {4, 2, 3, 2, 1.0f};
  m.WriteBinary(Path("t.cade"));
  CascadeClassifier c;
  ASSERT_EQ(c.LoadBinary(Path("t.cade").c_str(), 31, false), 1);
  EXPECT_EQ(c.m_pStages[0].pWeaks[0].bTilted, 1);
  c.SaveBinary(Path("u.cade").c_str());
  const std::string bytes = ReadAll(Path("u.cade"));
  int32_t word;
  memcpy(&word, bytes.data() + 4 * 9, 4);  // 3 header words, 5 stage words, 1 weak count
  EXPECT_EQ(word, 1);
}

// Every field the savers store, compared stage by stage.
void ExpectSameModel(const CascadeClassifier& a, const CascadeClassifier& b) {
  // The counts are asserted and not just expected, because the loops below index both models with
  // the counts of `a`. A failed assertion leaves this helper only; the calling test goes on.
  ASSERT_EQ(a.m_nStageCount, b.m_nStageCount);
  EXPECT_EQ(a.m_nSampleWidth, b.m_nSampleWidth);
  for (int i = 0; i < a.m_nStageCount; ++i) {
    const StageClassifier &x = a.m_pStages[i], &y = b.m_pStages[i];
    ASSERT_EQ(x.nSubspaceCount, y.nSubspaceCount);
    ASSERT_EQ(x.nWeakCount, y.nWeakCount);
    EXPECT_EQ(x.nPoseLabel, y.nPoseLabel);
    EXPECT_EQ(x.nParentId, y.nParentId);
    for (int j = 0; j < x.nSubspaceCount; ++j) {
      EXPECT_EQ(x.pChildIds[j], y.pChildIds[j]);
      EXPECT_EQ(x.pThresholds[j], y.pThresholds[j]);
    }
    for (int k = 0; k < x.nWeakCount; ++k) {
      const WeakClassifier &u = x.pWeaks[k], &v = y.pWeaks[k];
      EXPECT_EQ(u.bTilted, v.bTilted);
      EXPECT_EQ(u.fMinBinValue, v.fMinBinValue);
      EXPECT_EQ(u.fBinInterval, v.fBinInterval);
      ASSERT_EQ(u.nBinCount, v.nBinCount);
      for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(u.rects[r].x, v.rects[r].x);
        EXPECT_EQ(u.rects[r].y, v.rects[r].y);
        EXPECT_EQ(u.rects[r].width, v.rects[r].width);
        EXPECT_EQ(u.rects[r].height, v.rects[r].height);
        EXPECT_EQ(u.rects[r].weight, v.rects[r].weight);
      }
      // The bins form one block of bin count times subspace count, so a stage with no subspaces
      // has nothing to compare here.
      for (int n = 0; n < u.nBinCount * x.nSubspaceCount; ++n)
        EXPECT_EQ(u.pBins[n], v.pBins[n]);
    }
  }
}

TEST_F(CascadeFiles, TextAndBinaryRoundTripsKeepEveryValue) {
  // Values such as 1/3, random fractions and bins around 1e-7 lose digits when written with a few
  // fixed decimals. The text form must therefore write enough significant digits for each float to
  // read back as the same float.
  Model m = ThreeChildRoot();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-3.0f, 3.0f);
  for (Stage& s : m.stages) {
    s.thresholds[0] = any(rng) / 7.0f;
    for (Weak& w : s.weaks) {
      w.minimum = any(rng);
      w.interval = 1.0f / 3.0f;
      for (float& v : w.values) v = any(rng) * 1e-7f;
    }
  }
  m.WriteBinary(Path("m.cade"));
  CascadeClassifier a, b, c;
  ASSERT_EQ(a.LoadBinary(Path("m.cade").c_str(), 31, false), 1);
  a.Save(Path("m.txt").c_str());
  ASSERT_EQ(b.Load(Path("m.txt").c_str(), 31, false), 1);
  ExpectSameModel(a, b);
  b.SaveBinary(Path("n.cade").c_str());
  // The model went from binary to text and back to binary, and the bytes must still match. That
  // works because ThreeChildRoot lists its stages in slot order, the order in which the savers
  // write.
  EXPECT_EQ(ReadAll(Path("m.cade")), ReadAll(Path("n.cade")));
  const std::vector<int32_t> words = m.Words();
  // This form takes no length, so the loader has only the counts inside the array to tell it where
  // the model ends.
  ASSERT_EQ(c.LoadArray(words.data(), 31, false), 1);
  ExpectSameModel(a, c);
}

TEST_F(CascadeFiles, BinaryLengthFollowsTheCounts) {
  Model m;
  m.stages = {AStage(0, 2, {-1, -1})};
  m.stages[0].weaks[0].bins = 4;
  CascadeClassifier c;
  const std::vector<int32_t> words = m.Words();
  ASSERT_EQ(c.LoadArray(words.data(), int64_t(words.size()), 31, false), 1);
  EXPECT_TRUE(c.SaveBinary(Path("one.cade").c_str()));
  // 38 words of 4 bytes: 3 for the header, 3 for the stage's fixed part, 2 children, 2 thresholds,
  // 1 weak count, then 19 for the weak classifier (tilt, three rectangles of 5, minimum, interval,
  // bin count) and 4 bins times 2 subspaces.
  EXPECT_EQ(ReadAll(Path("one.cade")).size(), 152u);
  // 152 bytes fit in the stream's buffer: only the close sees the full disk.
  EXPECT_FALSE(c.SaveBinary("/dev/full"));
  EXPECT_FALSE(c.SaveBinary(Path("no/such/folder/one.cade").c_str()));
}

TEST_F(CascadeFiles, CopiesAreDeepAndEmptyModelsCopyAsEmpty) {
  Model m = ThreeChildRoot();
  const std::vector<int32_t> words = m.Words();
  CascadeClassifier a, b;
  // Mask 6 selects labels 1 and 2, so stage 3 of label 3 is switched off. The copy has to carry
  // this state over too, which the comparison of stored fields does not look at.
  ASSERT_EQ(a.LoadArray(words.data(), 6, false), 1);
  ASSERT_TRUE(b.Set(a));
  ExpectSameModel(a, b);
  EXPECT_EQ(b.m_pStages[3].bEnabled, 0);
  // Equal values are not enough: with shared bins, narrowing one model would change the other.
  EXPECT_NE(b.m_pStages[0].pWeaks[0].pBins.get(), a.m_pStages[0].pWeaks[0].pBins.get());

  CascadeClassifier empty, copy;
  ASSERT_TRUE(copy.Set(empty));
  EXPECT_EQ(copy.m_pStages, nullptr);
  // A failed binary load keeps the stage count it read but no stages.
  Model broken = Chain(3);
  broken.stages[1].label = 7;
  broken.WriteBinary(Path("broken.cade"));
  CascadeClassifier failed;
  ASSERT_EQ(failed.LoadBinary(Path("broken.cade").c_str(), 31, false), 0);
  EXPECT_EQ(failed.m_nStageCount, 3);
  // `b` still holds the model copied above. Copying one that has a stage count of 3 but no stages
  // must empty `b` and must not walk three stages that are not there.
  ASSERT_TRUE(b.Set(failed));
  EXPECT_EQ(b.m_pStages, nullptr);
}

// Models that break what the evaluation relies on, each refused by all three
// loaders: the array and text loaders keep the model held, the binary one
// empties it.
TEST_F(CascadeFiles, LoadersRefuseModelsThatBreakTheTree) {
  // Each case spoils a sound Chain(3) in one way. The lambdas capture nothing, so they convert to
  // plain function pointers, and what they change is confined to the model passed in.
  struct Case {
    const char* what;
    void (*spoil)(Model&);
  };
  const Case cases[] = {
      {"id past the stages", [](Model& m) { m.stages[2].id = 3; }},
      {"negative id", [](Model& m) { m.stages[2].id = -1; }},
      {"id twice", [](Model& m) { m.stages[2].id = 1; }},
      {"child past the stages", [](Model& m) { m.stages[1].children = {5}; }},
      {"child below -1", [](Model& m) { m.stages[1].children = {-2}; }},
      {"a loop", [](Model& m) { m.stages[2].children = {1}; }},
      {"a stage its own child", [](Model& m) { m.stages[2].children = {2}; }},
      {"two parents",
       [](Model& m) {
         // Stage 2 is then a child of both 0 and 1. A stage stores a single parent, and the
         // selection follows that link upwards, so the tree must give each stage one parent at
         // most.
         m.stages[0] = AStage(0, 2, {1, 2});
         m.stages[1].children = {2};
       }},
      {"pose label 5", [](Model& m) { m.stages[1].label = 5; }},
      {"negative pose label", [](Model& m) { m.stages[1].label = -1; }},
      {"four subspaces", [](Model& m) { m.stages[2] = AStage(2, 2, {-1, -1, -1, -1}); }},
      {"negative weak count", [](Model& m) { m.count = 3, m.stages[2].weaks.clear(); }},
      {"no bins", [](Model& m) { m.stages[1].weaks[0].bins = 0; }},
      {"two bin counts",
       [](Model& m) {
         // The second weak classifier is a copy of the first with 3 bins instead of its count: all
         // weak classifiers of a stage must agree on the number of bins.
         m.stages[1].weaks.push_back(m.stages[1].weaks[0]);
         m.stages[1].weaks[1].bins = 3;
       }},
      {"rectangle 0 weight 0", [](Model& m) { m.stages[1].weaks[0].rects[0].weight = 0.0f; }},
      {"rectangle 1 weight 0", [](Model& m) { m.stages[1].weaks[0].rects[1].weight = 0.0f; }},
      {"rectangle past the right", [](Model& m) { m.stages[1].weaks[0].rects[0].x = 17; }},
      {"rectangle past the bottom",
       [](Model& m) { m.stages[1].weaks[0].rects[1] = {0, 18, 3, 3, 1.0f}; }},
      {"third rectangle outside",
       [](Model& m) { m.stages[1].weaks[0].rects[2] = {-1, 0, 3, 3, 0.5f}; }},
      {"negative width", [](Model& m) { m.stages[1].weaks[0].rects[0].width = -2; }},
      {"tilted past the left",
       [](Model& m) {
         m.stages[1].weaks[0].tilted = 1;
         // The left corner lies at x - height = 2 - 3 = -1, outside the sample, although the same
         // numbers would fit as an upright rectangle.
         m.stages[1].weaks[0].rects[0] = {2, 0, 3, 3, -1.0f};
       }},
      {"tilted past the bottom",
       [](Model& m) {
         m.stages[1].weaks[0].tilted = 1;
         // A tilted rectangle reaches down to y + width + height = 8 + 6 + 7 = 21, one past the 20
         // rows of the sample.
         m.stages[1].weaks[0].rects[1] = {10, 8, 6, 7, 1.0f};
       }},
      {"sample too small", [](Model& m) { m.width = 1; }},
      {"negative stage count", [](Model& m) { m.count = -3; }},
      {"more stages announced", [](Model& m) { m.count = 4; }},
      {"a billion stages announced", [](Model& m) { m.count = 1000000000; }},
  };
  const std::vector<int32_t> good = Chain(3).Words();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m = Chain(3);
    c.spoil(m);
    if (std::string(c.what) == "negative weak count") {
      // Written by hand: the fixture writes the number of weaks it holds.
      std::vector<int32_t> words = m.Words();
      // With the last stage's weak classifiers gone, its weak count is the last word of the array
      // and can be overwritten directly. This case is tried on the array loader alone, then the
      // loop goes on to the next.
      words.back() = -1;
      CascadeClassifier a;
      EXPECT_EQ(a.LoadArray(words.data(), int64_t(words.size()), 31, false), 0);
      continue;
    }
    const std::vector<int32_t> words = m.Words();
    CascadeClassifier a;
    // A good model is loaded first, so that the checks below can tell a model that was kept from
    // one that was emptied by the failed load.
    ASSERT_EQ(a.LoadArray(good.data(), 31, false), 1);
    EXPECT_EQ(a.LoadArray(words.data(), int64_t(words.size()), 31, false), 0);
    EXPECT_EQ(a.m_nStageCount, 3);
    EXPECT_NE(a.m_pStages, nullptr);

    m.WriteText(Path("bad.txt"));
    CascadeClassifier t;
    ASSERT_EQ(t.LoadArray(good.data(), 31, false), 1);
    EXPECT_EQ(t.Load(Path("bad.txt").c_str(), 31, false), 0);
    EXPECT_NE(t.m_pStages, nullptr);

    m.WriteBinary(Path("bad.cade"));
    CascadeClassifier b;
    ASSERT_EQ(b.LoadArray(good.data(), 31, false), 1);
    EXPECT_EQ(b.LoadBinary(Path("bad.cade").c_str(), 31, false), 0);
    // The binary loader differs from the other two: after a failure the model held before is gone.
    EXPECT_EQ(b.m_pStages, nullptr);
  }
}

TEST_F(CascadeFiles, FilesThatEndEarlyAreRefused) {
  const std::vector<int32_t> words = Chain(3).Words();
  // The cuts fall inside the three header words, inside the first stage's record, halfway through,
  // and one word before the end, so both the counts and the values they announce are cut short.
  for (size_t keep : {size_t(2), size_t(5), words.size() / 2, words.size() - 1}) {
    SCOPED_TRACE(keep);
    CascadeClassifier a;
    EXPECT_EQ(a.LoadArray(words.data(), int64_t(keep), 31, false), 0);
    FILE* f = fopen(Path("short.cade").c_str(), "wb");
    fwrite(words.data(), 4, keep, f);
    fclose(f);
    EXPECT_EQ(a.LoadBinary(Path("short.cade").c_str(), 31, false), 0);
    EXPECT_EQ(a.m_pStages, nullptr);
  }
  Chain(3).WriteText(Path("whole.txt"));
  const std::string text = ReadAll(Path("whole.txt"));
  std::ofstream(Path("short.txt")) << text.substr(0, text.size() - 40);
  CascadeClassifier t;
  EXPECT_EQ(t.Load(Path("short.txt").c_str(), 31, false), 0);
  EXPECT_EQ(t.Load(Path("none.txt").c_str(), 31, false), 0);
  EXPECT_EQ(t.LoadBinary(Path("none.cade").c_str(), 31, false), 0);
}

// A stage without subspaces reads no bins, however many its weak
// classifiers announce: the stored forms load at once.
TEST_F(CascadeFiles, BinCountsOfStagesWithoutSubspacesReadNothing) {
  Model m;
  Stage s = AStage(0, 2, {});
  // The largest count times no subspaces is 0 values. A loader that looped over the announced bins
  // would take two thousand million steps for this one weak classifier.
  s.weaks[0].bins = INT32_MAX;
  m.stages = {s};
  const std::vector<int32_t> words = m.Words();
  FILE* f = fopen(Path("empty.cade").c_str(), "wb");
  fwrite(words.data(), 4, words.size(), f);
  fclose(f);
  const auto start = std::chrono::steady_clock::now();
  CascadeClassifier a, b;
  // The answers of the two loads are not checked. What counts here is that both return within the
  // time limit below.
  a.LoadBinary(Path("empty.cade").c_str(), 31, false);
  b.LoadArray(words.data(), int64_t(words.size()), 31, false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// ---------------------------------------------------------------------------
// Pose selection.

void Load(CascadeClassifier& c, const Model& m, uint16_t mask) {
  // Bit n of the mask selects pose label n, so 31 takes the labels 0 to 4. The length is passed
  // along, which keeps the loader inside the array.
  const std::vector<int32_t> words = m.Words();
  EXPECT_EQ(c.LoadArray(words.data(), int64_t(words.size()), mask, false), 1);
}

std::vector<int32_t> Children(const StageClassifier& s) {
  // An emptied stage has a subspace count of 0, which makes both ends of the range equal and the
  // result empty.
  return std::vector<int32_t>(s.pChildIds.get(), s.pChildIds.get() + s.nSubspaceCount);
}

TEST(CascadePoses, MasksKeepTheBranchesOfTheirLabels) {
  struct Case {
    uint16_t mask;
    std::vector<int32_t> rootChildren;
    std::vector<int32_t> weakCounts;  // per stage after the selection
  };
  // 65535 sets bits beyond the five labels, which change nothing, and 32 sets only such a bit, so
  // it selects as little as 0 does. 6 is 2 + 4, labels 1 and 2, which empties stage 3. 14 adds 8
  // for label 3 and keeps all three branches.
  const Case cases[] = {
      {31, {1, 2, 3}, {1, 1, 1, 1}}, {65535, {1, 2, 3}, {1, 1, 1, 1}},
      {0, {}, {0, 0, 0, 0}},         {32, {}, {0, 0, 0, 0}},
      {6, {1, 2}, {1, 1, 1, 0}},     {4, {2}, {1, 0, 1, 0}},
      {14, {1, 2, 3}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    CascadeClassifier cc;
    Load(cc, ThreeChildRoot(), c.mask);
    EXPECT_EQ(Children(cc.m_pStages[0]), c.rootChildren);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(cc.m_pStages[i].nWeakCount, c.weakCounts[i]) << "stage " << i;
      // A stage that lost its weak classifiers must be marked as disabled too; the two always
      // change together in these cases.
      EXPECT_EQ(cc.m_pStages[i].bEnabled, c.weakCounts[i] ? 1 : 0) << "stage " << i;
    }
  }
}

TEST(CascadePoses, NarrowingKeepsTheColumnsAndThresholdsOfKeptSubspaces) {
  CascadeClassifier c;
    Load(c, ThreeChildRoot(), 6);
  const StageClassifier& root = c.m_pStages[0];
  ASSERT_EQ(root.nSubspaceCount, 2);
  const float* bins = root.pWeaks[0].pBins.get();
  // Labels 1 and 2 keep columns 0 and 1. The rows 10, 11, 12 and 20, 21, 22 close up to 10, 11 and
  // 20, 21, so the row length shrinks with the subspace count.
  EXPECT_EQ(std::vector<float>(bins, bins + 4), (std::vector<float>{10, 11, 20, 21}));
  EXPECT_EQ(root.pThresholds[0], 0.1f);
  EXPECT_EQ(root.pThresholds[1], 0.2f);
  // Selecting again with the same mask changes nothing.
  ASSERT_TRUE(c.CorrectCasacde(6));
  EXPECT_EQ(Children(c.m_pStages[0]), (std::vector<int32_t>{1, 2}));
  // The selected model is saved as it stands (stage 3 emptied) and loads back.
  vxtest::TempDir dir;
  c.SaveBinary((dir / "selected.cade").c_str());
  CascadeClassifier back;
  ASSERT_EQ(back.LoadBinary((dir / "selected.cade").c_str(), 31, false), 1);
  // The emptied stage is saved as a record with zero counts. Leaving it out would break the rule
  // that the ids fill the slots 0 to count - 1.
  EXPECT_EQ(back.m_pStages[3].nSubspaceCount, 0);
  EXPECT_EQ(back.m_pStages[3].nWeakCount, 0);
  back.SaveBinary((dir / "again.cade").c_str());
  EXPECT_EQ(ReadAll(dir / "selected.cade"), ReadAll(dir / "again.cade"));
}

TEST(CascadePoses, KeptPathsLoseTheirExitsAndTheHighestSlotEndsALabel) {
  // 0 -> 1 (exit, child 2), 2 label 1 is the end stage; 3 label 2 is the
  // last label-2 stage (a child of 0's second subspace), 4 another exit.
  Model m;
  m.stages = {AStage(0, 2, {1, 3}), AStage(1, 2, {-1, 2}), AStage(2, 1, {-1}),
              AStage(3, 2, {-1}), AStage(4, 0, {-1})};
  m.stages[0].children = {1, 3};
  m.stages[0].thresholds = {0, 0};
  {
    CascadeClassifier c;
    Load(c, m, 2);  // label 1 alone
    // Label 1 ends at stage 2, and the path is followed from there through the parents 1 and 0.
    // Those two stay although their own label is 2, each with only the subspace that leads towards
    // stage 2; stage 1 thus loses its exit.
    EXPECT_EQ(Children(c.m_pStages[0]), (std::vector<int32_t>{1}));
    EXPECT_EQ(Children(c.m_pStages[1]), (std::vector<int32_t>{2}));
    EXPECT_EQ(c.m_pStages[3].nWeakCount, 0);
  }
  {
    CascadeClassifier c;
    Load(c, m, 4);  // label 2: its end stage is slot 3, not 0 or 1
    // Stages 0 and 1 carry label 2 as well, but the path is followed up from slot 3 alone. Its
    // parent is the root, so stage 1 is off the path and is emptied.
    EXPECT_EQ(Children(c.m_pStages[0]), (std::vector<int32_t>{3}));
    EXPECT_EQ(c.m_pStages[1].nWeakCount, 0);
    // The end stage itself keeps its exit, without which no window could finish there.
    EXPECT_EQ(c.m_pStages[3].nSubspaceCount, 1);
  }
  {
    // Label 3 has no stage: it is passed over and label 1 is kept as alone.
    CascadeClassifier c;
    Load(c, m, 2 | 8);
    EXPECT_EQ(Children(c.m_pStages[1]), (std::vector<int32_t>{2}));
    // Stage 4 has label 0, whose bit is not set in 2 | 8 = 10.
    EXPECT_EQ(c.m_pStages[4].nWeakCount, 0);
  }
}

// ---------------------------------------------------------------------------
// Sum images.

TEST(SumImages, CornerOffsetsAndBuffers) {
  int32_t p[4];
  SumOffests(1, 2, 3, 4, 11, p);
  // With a step of 11 the corners are 2 * 11 + 1 = 23, 23 + 3 = 26, (2 + 4) * 11 + 1 = 67 and 67 +
  // 3 = 70: top left, top right, bottom left, bottom right. The code that reads the tables relies
  // on this order, adding corners 0 and 3 and taking away 1 and 2.
  EXPECT_EQ(std::vector<int32_t>(p, p + 4), (std::vector<int32_t>{23, 26, 67, 70}));
  BoostSum s(false);
  s.ZeroBuffer(4, 4);  // nothing held: nothing happens
  EXPECT_FALSE(s.Allocate(-1, 4));
  EXPECT_EQ(s.pData, nullptr);
  EXPECT_EQ(s.nCapacity, 0);
  EXPECT_FALSE(s.IsValidSize(1, 1));
  // 2^20 times 2^12 is 2^32, which does not fit in the 32-bit capacity. The product has to be
  // checked before it is narrowed, as it would wrap to 0.
  EXPECT_FALSE(s.Allocate(1 << 20, 1 << 12));  // more floats than the count can hold
  ASSERT_TRUE(s.Allocate(5, 3));
  EXPECT_EQ(s.nCapacity, 15);
  // The buffer starts on a 16-byte boundary, the alignment of a register of four floats.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.pData) % 16, 0u);
  // The size test compares the number of floats and not the shape: 3 x 5 needs the 15 held, while
  // 4 x 4 needs 16.
  EXPECT_TRUE(s.IsValidSize(3, 5));
  EXPECT_FALSE(s.IsValidSize(4, 4));
  s.ZeroBuffer(5, 3);
  EXPECT_EQ(s.pData[14], 0.0f);
  BoostSumSet set;
  EXPECT_TRUE(set.tilted.bTilted);
  // Each sum image carries the function that finds its corners, so the tilted table must not be
  // given the upright one.
  EXPECT_EQ(set.tilted.pfnOffsets, &TiltedOffests);
  EXPECT_EQ(set.sqsum.pfnOffsets, &SumOffests);
}

using cascadetest::Sums;

TEST(SumImages, FourCornersSumTheRectangle) {
  std::mt19937 rng(11);
  for (int image = 0; image < 5; ++image) {
    const int w = 20 + int(rng() % 30), h = 20 + int(rng() % 30);
    std::vector<uint8_t> pixels(size_t(w) * h);
    for (uint8_t& p : pixels) p = uint8_t(rng());
    Sums s(pixels, w, h);
    ASSERT_TRUE(s.ok);
    for (int i = 0; i < 100; ++i) {
      // Upright.
      int rw = 1 + int(rng() % (w / 2)), rh = 1 + int(rng() % (h / 2));
      int x = int(rng() % (w - rw + 1)), y = int(rng() % (h - rh + 1));
      int32_t o[4];
      SumOffests(x, y, rw, rh, s.sum.nStep, o);
      double brute = 0;
      for (int py = y; py < y + rh; ++py)
        for (int px = x; px < x + rw; ++px) brute += pixels[size_t(py) * w + px];
      const float* d = s.sum.pData;
      // The comparison can be exact: a picture has at most 49 x 49 pixels of up to 255, a sum of
      // 612255, and floats hold whole numbers exactly up to 2^24.
      EXPECT_EQ(d[o[0]] + d[o[3]] - d[o[1]] - d[o[2]], brute);
      // Tilted: the pixels between the rectangle's two pairs of diagonals.
      rw = 1 + int(rng() % (w / 3)), rh = 1 + int(rng() % (w / 3));
      // The sides are drawn from the width alone. In a wide, low picture they can add up to more
      // than the height; such a pair is skipped, because y would have no valid range.
      if (rw + rh > h) continue;
      // x starts at the height, since the left corner lies at x - rh, and ends where the right
      // corner x + rw reaches w + 1.
      x = rh + int(rng() % (w + 1 - rw - rh + 1));
      y = int(rng() % (h - rw - rh + 1));
      TiltedOffests(x, y, rw, rh, s.tilted.nStep, o);
      brute = 0;
      for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
          // `u` is constant along one family of diagonals and `v` along the other. The range below
          // holds 2 * rw values of u and 2 * rh of v, and since both have the same parity for any
          // pixel, 2 * rw * rh pixels fall inside. A 1 x 1 rectangle at (x, y) covers two: (x - 1,
          // y) and (x - 1, y + 1).
          const int u = px + py, v = py - px;
          if (u >= x + y - 1 && u <= x + y + 2 * rw - 2 && v >= y - x + 1 && v <= y - x + 2 * rh)
            brute += pixels[size_t(py) * w + px];
        }
      const float* t = s.tilted.pData;
      EXPECT_EQ(t[o[0]] + t[o[3]] - t[o[1]] - t[o[2]], brute)
          << x << "," << y << " " << rw << "x" << rh;
    }
  }
}

// ---------------------------------------------------------------------------
// Evaluation.

// A picture of `w` x `h` filled by `fill`, its sums and a shell set up on it.
struct Scene {
  Scene(const CascadeClassifier& c, int w, int h, uint8_t (*fill)(int, int), double scale = 1.0)
      : pixels(size_t(w) * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = fill(x, y);
    // The sums are built after the pixels are filled, then the shell is attached and updated.
    // Update makes the shell's corner pointers point into these tables, so the sums must live as
    // long as the shell is used, and the classifier `c` must outlive the scene.
    sums = std::make_unique<Sums>(pixels, w, h);
    EXPECT_TRUE(sums->ok);
    EXPECT_TRUE(shell.AttachCascade(&c));
    shell.Update(sums->sum, sums->sqsum, sums->tilted, scale);
  }
  int32_t Evaluate(int x = 0, int y = 0) {
    return shell.Evaluate(flags, maxCount, bestPose, x, y);
  }
  std::vector<uint8_t> pixels;
  std::unique_ptr<Sums> sums;
  CascadeClassifierShell shell;
  int32_t flags[5] = {};
  int32_t maxCount = -1, bestPose = -1;
};

// One stage that every evaluated window passes.
Model Always(int sample = 20) {
  Model m = Chain(1);
  m.width = m.height = sample;
  // The fixture stage scores 0.5 in either bin, well above -1, so the stage itself turns no window
  // away. What remains to be tested is whether a window gets evaluated at all.
  m.stages[0].thresholds = {-1.0f};
  return m;
}

TEST(CascadeEvaluation, WindowsOutsideTheDeviationLimitsAreRejected) {
  CascadeClassifier c;
    Load(c, Always(), 31);
  Scene flat(c, 24, 24, [](int, int) -> uint8_t { return 90; });
  // A flat picture has a deviation of 0 and is turned away before the stages. The outputs are
  // still set: no count, and 2 as the pose.
  EXPECT_EQ(flat.Evaluate(), 0);
  EXPECT_EQ(flat.bestPose, 2);
  EXPECT_EQ(flat.maxCount, 0);

  // An 18 x 18 sample: a 16 x 16 normalisation window, so the area's inverse
  // is exact; half its columns one value and half another.
  CascadeClassifier d;
    Load(d, Always(18), 31);
  // Half the pixels at 100 and half at 106 deviate by exactly 3, the lower limit, which still
  // passes. The other pictures give 86 for 0 and 172, which passes as the upper limit, 2.5 for 100
  // and 105, and 87 for 0 and 174. The 16 x 16 window has an area of 256, so its inverse brings in
  // no rounding.
  Scene three(d, 18, 18, [](int x, int) -> uint8_t { return x % 2 ? 100 : 106; });
  EXPECT_EQ(three.Evaluate(), 1);
  EXPECT_EQ(three.flags[2], 1);
  Scene wide(d, 18, 18, [](int x, int) -> uint8_t { return x % 2 ? 0 : 172; });
  EXPECT_EQ(wide.Evaluate(), 1);
  Scene under(d, 18, 18, [](int x, int) -> uint8_t { return x % 2 ? 100 : 105; });
  EXPECT_EQ(under.Evaluate(), 0);
  EXPECT_EQ(under.bestPose, 2);
  Scene over(d, 18, 18, [](int x, int) -> uint8_t { return x % 2 ? 0 : 174; });
  EXPECT_EQ(over.Evaluate(), 0);
  // Windows whose origin lies past the sums are not evaluated.
  EXPECT_EQ(three.Evaluate(0, 19), 0);
  EXPECT_EQ(three.Evaluate(-1, 0), 0);
}

// Gives values from 20 to 219 that depend on the position alone, so every run sees the same
// textured picture.
uint8_t Noise(int x, int y) { return uint8_t((x * 73 + y * 151 + x * y * 37) % 200 + 20); }

// A narrowed stage of four weak classifiers scores with its kept column on
// both paths (the four-wide one once read the bins the narrowing released).
TEST(CascadePoses, NarrowedStagesScoreWithTheirKeptColumn) {
  Model m = ThreeChildRoot();
  m.stages[0].weaks.assign(4, Weak{});
  for (Weak& w : m.stages[0].weaks) {
    w.minimum = 1e6f;  // every feature falls in bin 0
    // Row 0 holds -1, 1, -1 and row 1 holds 5 throughout. Only the middle column of bin 0 gives +1
    // for each of the four weak classifiers, a score of 4. The first column would give -4, and a
    // read from the second row would show as a 5.
    w.values = {-1.0f, 1.0f, -1.0f, 5.0f, 5.0f, 5.0f};
  }
  CascadeClassifier c;
  Load(c, m, 4);  // pose 2: the root keeps its second subspace, threshold 0.2
  ASSERT_EQ(c.m_pStages[0].nSubspaceCount, 1);
  const bool saved = g_is_support_SSE2;
  for (bool fourWide : {true, false}) {
    SCOPED_TRACE(fourWide);
    // The evaluation reads this global to choose its path. The value found at the start is put
    // back after the loop, because the other tests share it.
    g_is_support_SSE2 = fourWide;
    Scene s(c, 40, 40, Noise);
    EXPECT_EQ(s.Evaluate(), 1);
    EXPECT_EQ(s.flags[2], 1);
    uint8_t passed[5];
    float scores[5];
    c.m_pStages[0].Evaluate(passed, scores, 0.0f, s.shell.m_pEvaluators.get(), 0, 0, 1.0);
    EXPECT_EQ(scores[0], 4.0f);
  }
  g_is_support_SSE2 = saved;
}

TEST(CascadeEvaluation, ScaleSetsTheNormalisationWindowAndRoundsRectangles) {
  Model m = Always();
  m.stages[0].weaks[0].rects[0] = {3, 5, 5, 2, -1.0f};
  CascadeClassifier c;
    Load(c, m, 31);
  Scene one(c, 40, 40, Noise);
  const float* base = one.sums->sum.pData;
  const int step = one.sums->sum.nStep;
  // The normalisation window is the 20 x 20 sample without a border of one pixel, 18 x 18 = 324.
  // Its corners in the table are therefore (1, 1) and (19, 19).
  EXPECT_EQ(one.shell.m_dInvArea, 1.0 / 324);
  EXPECT_EQ(one.shell.m_pSumCorners[0] - base, step + 1);
  EXPECT_EQ(one.shell.m_pSumCorners[3] - base, 19 * step + 19);
  Scene big(c, 40, 40, Noise, 1.5);
  const HaarEvalRect& r = big.shell.m_pEvaluators[0].rects[0];
  // Scaled by 1.5, the rectangle {3, 5, 5, 2} becomes 4.5, 7.5, 7.5 and 3. Halves go to the even
  // neighbour, which gives x 4, y 8, width 8 and height 3. Rounding halves up would give x 5.
  EXPECT_EQ(r.p0 - big.sums->sum.pData, 8 * step + 4);
  EXPECT_EQ(r.p1 - r.p0, 8);
  EXPECT_EQ(r.p2 - r.p0, 3 * step);
}

TEST(CascadeEvaluation, BalancedFeaturesStayBalancedAtEveryScale) {
  Model m = Always();
  m.stages[0].weaks[0].rects[0] = {2, 2, 4, 3, -1.0f};  // area 12
  m.stages[0].weaks[0].rects[1] = {8, 2, 1, 6, 2.0f};   // area 6
  CascadeClassifier c;
    Load(c, m, 31);
  Scene one(c, 40, 40, Noise);
  const HaarEvaluator& e = one.shell.m_pEvaluators[0];
  // 12 * -1 + 6 * 2 = 0, so the feature is balanced as it stands, and at scale 1 the weights are
  // only divided by the normalisation area.
  EXPECT_FLOAT_EQ(e.rects[0].fWeight, float(-1.0 / 324));
  EXPECT_FLOAT_EQ(e.rects[1].fWeight, float(2.0 / 324));
  EXPECT_EQ(e.rects[2].fWeight, 0.0f);
  // At 1.5 the areas become 24 and 18: no longer 2 to 1. The weights still
  // give 0 on a flat picture.
  for (double scale : {1.5, 1.25, 2.0}) {
    // At 1.5 the sides round to 6 x 4 and 2 x 9. With the weights left at -1 and 2 the sum would
    // be -24 + 36 = 12 and a flat picture would no longer give 0, so a weight has to be set again
    // from the rounded areas.
    Scene flat(c, 60, 60, [](int, int) -> uint8_t { return 50; }, scale);
    const HaarEvaluator& f = flat.shell.m_pEvaluators[0];
    const float v = f.rects[0].fWeight * (f.rects[0].p0[0] + f.rects[0].p3[0] - f.rects[0].p1[0] -
                                          f.rects[0].p2[0]) +
                    f.rects[1].fWeight * (f.rects[1].p0[0] + f.rects[1].p3[0] - f.rects[1].p1[0] -
                                          f.rects[1].p2[0]);
    EXPECT_NEAR(v, 0.0f, 1e-5f) << scale;
  }
}

// A stage evaluated on hand-made evaluators: every weak classifier's feature
// is the value `v` (rectangle 0 reads it, rectangle 1 reads zeros), bins
// 0 ... 31 hold their own index.
struct BinProbe {
  explicit BinProbe(int weaks) {
    stage.nSubspaceCount = 1;
    stage.nWeakCount = weaks;
    stage.pThresholds.reset(new float[1]{0.0f});
    stage.pChildIds.reset(new int32_t[1]{-1});
    stage.pWeaks.reset(new WeakClassifier[weaks]);
    evaluators.resize(weaks);
    for (int k = 0; k < weaks; ++k) {
      WeakClassifier& w = stage.pWeaks[k];
      w.nBinCount = 32;
      w.fMinBinValue = 0.0f;
      // No loader runs on this stage, so the interval and its inverse have to be set together by
      // hand.
      w.fBinInterval = w.fInvBinInterval = 1.0f;
      w.rects[0].weight = w.rects[1].weight = 1.0f;
      w.pBins.reset(new float[32]);
      for (int b = 0; b < 32; ++b) w.pBins[b] = float(b);
      // The evaluators point at this object's own `value` and `zero`, so a probe has to stay where
      // it was built: a copy would go on reading the first one's values. Corner 0 is added and the
      // other three are 0, which makes the feature equal to `value`.
      evaluators[k].rects[0] = {&value, &zero, &zero, &zero, 1.0f};
      evaluators[k].rects[1] = {&zero, &zero, &zero, &zero, 1.0f};
      evaluators[k].rects[2] = {&zero, &zero, &zero, &zero, 0.0f};
    }
    // The table is worked out from the weak classifiers' weights, so it has to come after they are
    // filled in.
    stage.GenerateThreeRectTable();
  }
  float Score(float v, bool fourWide) {
    value = v;
    const bool saved = g_is_support_SSE2;
    g_is_support_SSE2 = fourWide;
    uint8_t passed[5];
    float scores[5];
    // With an inverse deviation of 1, a minimum of 0 and an interval of 1, the bin is the
    // truncated feature itself, and the score adds up one bin index for each weak classifier.
    stage.Evaluate(passed, scores, 0.0f, evaluators.data(), 0, 0, 1.0);
    g_is_support_SSE2 = saved;
    return scores[0];
  }
  StageClassifier stage;
  std::vector<HaarEvaluator> evaluators;
  float value = 0.0f, zero = 0.0f;
};

TEST(CascadeEvaluation, BinValuesTruncateAndClampOnBothPaths) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float value;
    int bin;
  } cases[] = {{-0.7f, 0}, {3.99f, 3}, {40.2f, 31}, {-5.0f, 0}, {nan, 0},
               {1e10f, 31}, {40000.0f, 31}, {-1e10f, 0}, {31.0f, 31}};
  BinProbe one(1), five(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(one.Score(c.value, false), c.bin);
    EXPECT_EQ(five.Score(c.value, true), 5 * c.bin);  // one group of four and one alone
    EXPECT_EQ(five.Score(c.value, false), 5 * c.bin);
  }
}

TEST(CascadeEvaluation, ScoresEqualToTheThresholdPassAndChildrenStartFromThem) {
  // Root: subspace 0 exits, subspace 1 leads to stage 7 with score 0.5; stage
  // 7 has no weak classifiers, so it passes when its threshold is at most 0.5.
  for (float threshold : {0.5f, 0.50001f}) {
    Model m = Chain(8);
    m.stages[0] = AStage(0, 2, {-1, 7});
    m.stages[0].thresholds = {0.5f, 0.5f};
    // The bin is (v + 1e9) / 1e12, about 0.001 for any feature of this picture, which truncates to
    // 0.
    m.stages[0].weaks[0].minimum = -1e9f;  // every window in bin 0
    m.stages[0].weaks[0].interval = 1e12f;
    m.stages[0].weaks[0].values = {0.5f, 0.5f, 0.5f, 0.5f};
    // Stage 6 would otherwise still lead to stage 7, which now belongs to the root, and the loader
    // refuses a stage with two parents.
    m.stages[6].children = {-1};
    m.stages[7] = AStage(7, 3, {-1}, 0);
    m.stages[7].thresholds = {threshold};
    CascadeClassifier c;
    Load(c, m, 31);
    Scene s(c, 24, 24, Noise);
    // Stage 7 starts from the root's score of 0.5 and adds nothing. Against 0.5 it passes and
    // gives the second exit; against 0.50001 it fails and only the root's own exit is left.
    EXPECT_EQ(s.Evaluate(), threshold == 0.5f ? 2 : 1);
    EXPECT_EQ(s.flags[2], 1);
    EXPECT_EQ(s.flags[3], threshold == 0.5f ? 1 : 0);
    EXPECT_EQ(s.maxCount, 0);  // stage 7 is in the uncounted trunk
  }
}

TEST(CascadeEvaluation, OnlyStagesFromSlotNineCountAndTiesGoToTheLowerLabel) {
  // 0 -> 1 -> ... -> 8 -> {9, 12}; 9 (label 3) and 12 (label 1) exit.
  Model m = Chain(13);
  m.stages[8] = AStage(8, 2, {9, 12});
  m.stages[9] = AStage(9, 3, {-1});
  m.stages[12] = AStage(12, 1, {-1});
  // Slots 10 and 11 are cut off from the chain, so that stage 12 has stage 8 as its only parent.
  // They stay in the model to keep the slots filled.
  m.stages[10] = AStage(10, 0, {11});
  m.stages[11] = AStage(11, 0, {-1});
  for (Stage& s : m.stages) s.thresholds.assign(s.children.size(), -1.0f);
  CascadeClassifier c;
    Load(c, m, 31);
  Scene s(c, 24, 24, Noise);
  EXPECT_EQ(s.Evaluate(), 2);
  EXPECT_EQ(s.maxCount, 1);
  // Labels 1 and 3 have one counted stage each, 12 and 9. Equal counts go to label 1, although
  // stage 9 comes first in slot order.
  EXPECT_EQ(s.bestPose, 1);
  EXPECT_EQ(s.flags[1] + s.flags[3], 2);
  // An emptied stage on the way ends the walk there.
  CascadeClassifier three;
    // Mask 8 keeps label 3 alone, so stage 12 is emptied and the only exit left is stage 9.
    Load(three, m, 8);
  Scene t(three, 24, 24, Noise);
  EXPECT_EQ(t.Evaluate(), 1);
  EXPECT_EQ(t.flags[1], 0);
}

// Random multi-subspace stages on random windows: the four-wide path gives
// the scores of the one-at-a-time path wherever no feature lies next to a
// bin edge.
TEST(CascadeEvaluation, FourWideAndOneAtATimeAgreeAwayFromBinEdges) {
  std::mt19937 rng(5);
  Model m;
  Stage st = AStage(0, 2, {-1, -1, -1}, 0);
  // Eleven weak classifiers make two groups of four and three left over, so one stage takes both
  // the grouped and the single code. Every third one is tilted, which mixes the two tables within
  // a group.
  for (int k = 0; k < 11; ++k) {
    Weak w;
    w.tilted = k % 3 == 0;
    auto rnd = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    for (int r = 0; r < 3; ++r) {
      if (w.tilted) {
        const int rw = rnd(1, 5), rh = rnd(1, 5);
        // The ranges keep the three outer corners inside the 20 x 20 sample. The | 1 makes the
        // weight odd and so never 0 (0 becomes 1, -2 becomes -1), as the loader refuses a weight
        // of 0 on the first two rectangles.
        w.rects[r] = {rnd(rh, 20 - rw), rnd(0, 20 - rw - rh), rw, rh, float(rnd(-3, 3) | 1)};
      } else {
        const int rw = rnd(1, 8), rh = rnd(1, 8);
        w.rects[r] = {rnd(0, 20 - rw), rnd(0, 20 - rh), rw, rh, float(rnd(-3, 3) | 1)};
      }
    }
    if (k % 2) w.rects[2].weight = 0.0f;
    w.bins = 16;
    w.minimum = -4.0f;
    w.interval = 0.5f;
    // 48 values are 16 bins times 3 subspaces. All are multiples of 1/64 and small, so float sums
    // of them are exact in any order and the two paths can be compared for equality.
    for (int v = 0; v < 48; ++v) w.values.push_back(float(rnd(-100, 100)) / 64.0f);
    st.weaks.push_back(w);
  }
  m.stages = {st};
  CascadeClassifier c;
    Load(c, m, 31);
  Scene s(c, 64, 64, [](int x, int y) -> uint8_t {
    return uint8_t((x * x * 7 + y * 13 + (x ^ y) * 29) % 256);
  });
  const StageClassifier& stage = c.m_pStages[0];
  int compared = 0;
  // The window needs 21 table entries each way, one more than its 20 pixels. The origins run from
  // 0 to 42, 43 x 43 = 1849 windows before those near an edge are left out.
  for (int y = 0; y + 21 < 64; ++y)
    for (int x = 0; x + 21 < 64; ++x) {
      const int n = y * s.sums->sum.nStep + x, t = y * s.sums->tilted.nStep + x;
      const float* const* sc = s.shell.m_pSumCorners;
      const float* const* qc = s.shell.m_pSqSumCorners;
      const double mean = (sc[0][n] + sc[3][n] - sc[1][n] - sc[2][n]) / 324.0;
      const double sd = std::sqrt((qc[0][n] + qc[3][n] - qc[1][n] - qc[2][n]) / 324.0 - mean * mean);
      bool nearEdge = false;
      for (int k = 0; k < 11; ++k) {
        const HaarEvaluator& e = s.shell.m_pEvaluators[k];
        // Upright and tilted sums are separate tables with their own steps, so each weak
        // classifier needs the offset that belongs to its table.
        const int i = stage.pWeaks[k].bTilted ? t : n;
        double v = 0;
        for (const HaarEvalRect& r : e.rects) v += r.fWeight * (r.p0[i] + r.p3[i] - r.p1[i] - r.p2[i]);
        // This is (v / sd - minimum) / interval with -4 and 0.5. A result close to a whole number
        // could truncate to either neighbour under different rounding, so such windows are not
        // compared.
        const double bin = (v / sd + 4.0) * 2.0;
        nearEdge = nearEdge || std::fabs(bin - std::round(bin)) < 1e-3;
      }
      if (nearEdge) continue;
      uint8_t p1[5], p2[5];
      float a[5], b[5];
      g_is_support_SSE2 = true;
      stage.Evaluate(p1, a, 0.0f, s.shell.m_pEvaluators.get(), n, t, 1.0 / sd);
      g_is_support_SSE2 = false;
      stage.Evaluate(p2, b, 0.0f, s.shell.m_pEvaluators.get(), n, t, 1.0 / sd);
      for (int j = 0; j < 3; ++j) ASSERT_EQ(a[j], b[j]) << x << "," << y;
      ++compared;
    }
  g_is_support_SSE2 = true;
  EXPECT_GT(compared, 1000);
}

// Stages that repeat weak classifiers of other stages: a window's answers
// through the shell, which reads a repeated bin from the stage above that
// computed it, are those of the walk that computes every bin. The root's
// first subspace never passes, so stage 1 is never evaluated: stage 2 repeats
// its sibling's weak classifiers (no source: they were never read) and the
// root's (a source on its path); stage 3 repeats its parent's, out of step
// with their groups of four.
TEST(CascadeEvaluation, RepeatedWeakClassifiersAnswerAsEvaluatedAfresh) {
  std::mt19937 rng(9);
  auto rnd = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
  auto weak = [&](int subspaces) {
    Weak w;
    w.tilted = rnd(0, 2) == 0;
    for (int r = 0; r < 3; ++r) {
      const int rw = rnd(1, 5), rh = rnd(1, 5);
      w.rects[r] = w.tilted ? cadetools::Rect{rnd(rh, 20 - rw), rnd(0, 20 - rw - rh), rw, rh, 0}
                            : cadetools::Rect{rnd(0, 20 - rw), rnd(0, 20 - rh), rw, rh, 0};
      w.rects[r].weight = float(rnd(-3, 3) | 1);
    }
    if (rnd(0, 1)) w.rects[2].weight = 0.0f;
    w.bins = 16;
    w.minimum = -4.0f;
    w.interval = 0.5f;
    for (int v = 0; v < 16 * subspaces; ++v) w.values.push_back(float(rnd(-64, 64)) / 64.0f);
    return w;
  };
  auto revalued = [&](Weak w) {
    // The rectangles and the binning stay the same and only the bin values change. The repeated
    // classifier therefore lands in the same bin but adds a different amount, which would show if
    // a stage took over the score instead of the bin.
    for (float& v : w.values) v = float(rnd(-64, 64)) / 64.0f;
    return w;
  };
  Stage root = AStage(0, 2, {1, 2}, 0), one = AStage(1, 1, {-1}, 0), two = AStage(2, 2, {3}, 0),
        three = AStage(3, 2, {-1}, 0);
  root.thresholds = {1e9f, -1e9f};
  for (int k = 0; k < 6; ++k) root.weaks.push_back(weak(2));
  for (int k = 0; k < 7; ++k) one.weaks.push_back(weak(1));
  for (const Weak& w : one.weaks) two.weaks.push_back(revalued(w));
  for (int k = 0; k < 4; ++k) {
    Weak w = revalued(root.weaks[size_t(k)]);
    // The root has two subspaces and so 32 values, while stage 2 has one and takes 16.
    w.values.resize(16);
    two.weaks.push_back(w);
  }
  two.weaks.push_back(weak(1));
  // One new weak classifier in front shifts the repeats by one place: number 0 of stage 2 is
  // number 1 of stage 3, and number 3 becomes number 4, which lies in the next group of four.
  three.weaks.push_back(weak(1));
  for (const Weak& w : two.weaks) three.weaks.push_back(revalued(w));
  Model m;
  m.stages = {root, one, two, three};
  CascadeClassifier c;
  Load(c, m, 31);
  Scene s(c, 64, 64, [](int x, int y) -> uint8_t {
    return uint8_t((x * x * 7 + y * 13 + (x ^ y) * 29) % 256);
  });
  // One entry for each stage is enough, because in a tree a stage is reached from one parent at
  // most.
  std::vector<StageElement> queue(4);
  int reachedThree = 0, exits = 0;
  for (bool fourWide : {true, false}) {
    g_is_support_SSE2 = fourWide;
    for (int y = 0; y + 21 < 64; ++y)
      for (int x = 0; x + 21 < 64; ++x) {
        int32_t flags[5] = {}, count = -1, pose = -1;
        // Cleared for each window, so that entry 2 checked below cannot be left over from the
        // window before.
        queue.assign(4, StageElement{});
        const int32_t fresh = c.Evaluate(flags, count, pose, s.shell.m_nSumStep,
                                         s.shell.m_nTiltedStep, s.shell.m_dInvArea,
                                         s.shell.m_pSumCorners, s.shell.m_pSqSumCorners,
                                         s.shell.m_pEvaluators.get(), s.shell.m_pWeakOffsets.get(),
                                         queue.data(), x, y, s.shell.m_pGroupWeights.get());
        ASSERT_EQ(s.Evaluate(x, y), fresh) << x << "," << y;
        ASSERT_EQ(std::vector<int32_t>(s.flags, s.flags + 5), std::vector<int32_t>(flags, flags + 5));
        // The way down is root, stage 2, stage 3, so stage 3 would be entry 2 of the queue. An
        // exit counts as well, because stage 1 is not reached and stage 3 holds the only other
        // exit.
        reachedThree += fresh > 0 || queue[2].nStage == 3;
        exits += fresh;
      }
  }
  g_is_support_SSE2 = true;
  // These two limits keep the comparison from passing on windows that all fail early, where no
  // repeated bin would have been used.
  EXPECT_GT(reachedThree, 100);
  EXPECT_GT(exits, 20);
}

// Features reaching the sample window's far corner, upright and tilted: a
// window is evaluated exactly when its reads stay inside the 40 x 40
// picture's tables, x and y at most 40 - round(20 s); the others, the bottom
// rows and the right-hand columns that the origin test lets through, are not.
TEST(CascadeEvaluation, WindowsAreKeptInsideTheSumTables) {
  Model m = Always();
  m.stages[0].weaks[0].rects[0] = {0, 0, 20, 10, -1.0f};
  m.stages[0].weaks[0].rects[1] = {0, 10, 20, 10, 1.0f};
  Weak tilted = m.stages[0].weaks[0];
  tilted.tilted = 1;
  // The corners lie at x - 10 = 0, x + 10 = 20 and y + 10 + 10 = 20, so this rectangle touches the
  // left, right and bottom edges of the sample.
  tilted.rects[0] = {10, 0, 10, 10, -1.0f};
  tilted.rects[1] = {10, 0, 5, 5, 2.0f};
  m.stages[0].weaks.push_back(tilted);
  CascadeClassifier c;
  Load(c, m, 31);
  for (const auto& [scale, last] : {std::pair<double, int>{1.0, 20}, {1.5, 10}}) {
    SCOPED_TRACE(scale);
    Scene scene(c, 40, 40, Noise, scale);
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        // The 7s are a marker: an evaluated window sets the flags to 0 or 1, so a 7 left in place
        // shows that the call returned before the evaluation.
        std::fill(std::begin(scene.flags), std::end(scene.flags), 7);
        scene.Evaluate(x, y);
        const bool evaluated = scene.flags[0] != 7;  // an evaluation clears them
        // At 1.0 the window takes 20 pixels and the last origin is 40 - 20 = 20; at 1.5 it takes
        // 30 and the last origin is 10.
        if (evaluated != (x <= last && y <= last)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(CascadeEvaluation, ShellsWithoutAModelEvaluateNothing) {
  CascadeClassifierShell shell;
  CascadeClassifier empty;
  EXPECT_FALSE(shell.AttachCascade(nullptr));
  EXPECT_FALSE(shell.AttachCascade(&empty));
  EXPECT_EQ(shell.m_pCascade, nullptr);
  int32_t flags[5] = {7, 7, 7, 7, 7}, count = 9, pose = 9;
  EXPECT_EQ(shell.Evaluate(flags, count, pose, 0, 0), 0);
  // A call that evaluates nothing for want of a model leaves the outputs as they were, unlike a
  // window turned away for its deviation, which sets the count to 0 and the pose to 2.
  EXPECT_EQ(count, 9);
  CascadeClassifier c;
    Load(c, Always(), 31);
  Scene s(c, 24, 24, Noise);
  // Even with a model attached, a null flag array is answered with 0 before any output is written.
  EXPECT_EQ(s.shell.Evaluate(nullptr, count, pose, 0, 0), 0);
  EXPECT_EQ(count, 9);
}

}  // namespace
