// The cascade's allocations failing one at a time: every loader, the copy,
// the pose selection and the shell report the failure and leave the state
// they promise. This program puts its own array allocation (the form the
// cascade uses) in front of the library's.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "CascadeFixture.h"
#include "TestHarness.h"
#include "engutil/BasicClass/BasicClass/FaceDetect/BoostFaceClassifier.h"

namespace {
int g_failAt = -1;  // the allocation that fails, counted from 0; -1: none
int g_count = 0;
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (g_failAt >= 0 && g_count++ == g_failAt) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using namespace engutil;
using cascadetest::Model;
using cascadetest::Stage;

// A root with two subspaces leading to stages of labels 1 and 3, so a
// selection of label 1 narrows the root; five weak classifiers a stage.
Model TwoPoses() {
  Model m;
  for (int i = 0; i < 3; ++i) {
    Stage s;
    s.id = i;
    s.label = i == 0 ? 2 : 2 * i - 1;
    s.children = i == 0 ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{-1};
    s.thresholds.assign(s.children.size(), 0.0f);
    s.weaks.resize(5);
    m.stages.push_back(s);
  }
  return m;
}

// Runs `fn` with no allocation failing.
template <typename Fn>
void Unfailing(Fn fn) {
  const int at = g_failAt;
  g_failAt = -1;
  fn();
  g_failAt = at;
}

// Runs `step` with allocation k failing for k = 0, 1, ... until a run hits
// no failure; `check` sees each outcome.
template <typename Step, typename Check>
int EveryFailure(Step step, Check check) {
  for (int k = 0;; ++k) {
    g_count = 0;
    g_failAt = k;
    const bool ok = step();
    const bool failed = g_count > k;
    g_failAt = -1;
    check(ok, failed);
    if (!failed) return k;
  }
}

TEST(CascadeAllocation, LoadersReportEveryFailedAllocation) {
  vxtest::TempDir dir;
  const Model m = TwoPoses();
  const std::vector<int32_t> words = m.Words();
  m.WriteBinary(dir / "m.cade");
  m.WriteText(dir / "m.txt");
  Model one;
  one.stages = {m.stages[1]};
  one.stages[0].id = 0;
  const std::vector<int32_t> held = one.Words();

  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    CascadeClassifier c;
    const int failures = EveryFailure(
        [&] {
          Unfailing([&] { c.LoadArray(held.data(), int64_t(held.size()), 31, false); });
          switch (form) {
            case 0: return c.LoadArray(words.data(), int64_t(words.size()), 2, false) == 1;
            case 1: return c.Load((dir / "m.txt").c_str(), 2, false) == 1;
            default: return c.LoadBinary((dir / "m.cade").c_str(), 2, false) == 1;
          }
        },
        [&](bool ok, bool failed) {
          EXPECT_EQ(ok, !failed);
          if (!failed) {
            ASSERT_NE(c.m_pStages, nullptr);
            EXPECT_EQ(c.m_nStageCount, 3);
            EXPECT_EQ(c.m_pStages[0].nSubspaceCount, 1);
          } else if (form == 2) {
            EXPECT_EQ(c.m_pStages, nullptr);
          } else {
            ASSERT_NE(c.m_pStages, nullptr);
            EXPECT_EQ(c.m_nStageCount, 1);  // what was held before
          }
        });
    EXPECT_GT(failures, 10);
  }
}

TEST(CascadeAllocation, CopiesAndShellsReportEveryFailedAllocation) {
  const std::vector<int32_t> words = TwoPoses().Words();
  CascadeClassifier source;
  ASSERT_EQ(source.LoadArray(words.data(), int64_t(words.size()), 31, false), 1);
  CascadeClassifier copy;
  EveryFailure([&] { return copy.Set(source); },
               [&](bool ok, bool failed) {
                 EXPECT_EQ(ok, !failed);
                 EXPECT_EQ(copy.m_pStages != nullptr, ok);
               });
  CascadeClassifierShell shell;
  EveryFailure([&] { return shell.AttachCascade(&source); },
               [&](bool ok, bool failed) {
                 EXPECT_EQ(ok, !failed);
                 EXPECT_EQ(shell.m_pCascade != nullptr, ok);
                 EXPECT_EQ(shell.m_pEvaluators != nullptr, ok);
               });
  // A selection that runs out of memory leaves every stage whole: either
  // narrowed or as it was.
  const int selections = EveryFailure(
      [&] {
        Unfailing([&] { copy.Set(source); });
        return copy.CorrectCasacde(2);
      },
      [&](bool ok, bool failed) {
        EXPECT_EQ(ok, !failed);
        const StageClassifier& root = copy.m_pStages[0];
        for (int k = 0; k < root.nWeakCount; ++k) EXPECT_NE(root.pWeaks[k].pBins, nullptr);
        EXPECT_TRUE(root.nSubspaceCount == 1 || root.nSubspaceCount == 2);
        if (ok) {
          EXPECT_EQ(root.nSubspaceCount, 1);
        }
      });
  EXPECT_GT(selections, 3);
}

}  // namespace
