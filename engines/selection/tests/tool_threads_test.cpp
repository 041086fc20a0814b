// Two callers on one selection object: the magic wand, magic selection and
// soft masking each serve one call at a time. A call that finds the object
// busy is refused with E_FAIL and changes nothing; two threads driving a
// pair of slots end with every answer a success or a refusal, never a
// crash, a sanitizer report or a wait for ever. Nothing here depends on
// how the threads interleave.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "selection/magicselect/MagicSelection.h"
#include "selection/softmask/SoftMasking.h"
#include "selection/tests/BusyHolder.h"
#include "selection/tests/SoftMaskingFixture.h"
#include "selection/tests/WandFixture.h"

namespace {

using selectiontest::BusyHolder;
using wandtest::Image;
using wandtest::Mask;

// The edge detection of magic selection's set-up runs on OpenCV, whose
// worker pool lies outside the thread checker's view: OpenCV runs on the
// calling thread here.
const int g_openCvOnTheCaller = (cv::setNumThreads(0), 0);

constexpr int kW = 48, kH = 40;
constexpr int kRounds = 40;

// A picture with a square of another colour: every tool has an edge.
Image Picture() {
  Image image(kW, kH, {30, 40, 50, 255});
  for (int y = 10; y < 30; ++y)
    for (int x = 12; x < 36; ++x) image.Set(x, y, {200, 180, 20, 255});
  return image;
}

// Both callables `kRounds` times, one on a second thread; each checks its
// own answers.
void OnTwoThreads(const std::function<void()>& a, const std::function<void()>& b) {
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) a();
  });
  for (int i = 0; i < kRounds; ++i) b();
  other.join();
}

bool DoneOrBusy(HRESULT hr) { return hr == S_OK || hr == E_FAIL; }

// ---- the wand ----

TEST(ToolThreads, WandRefusesEveryCallWhileBusy) {
  Image image = Picture();
  Mask mask(kW, kH, 7);
  auto wand = wandtest::MakeWand(4, true);
  ASSERT_EQ(wand->Initialize(image.View()), S_OK);
  KT_AlphaImage view = mask.View();
  {
    BusyHolder busy(wand->BusyLock());
    EXPECT_EQ(wand->Apply(view, {20, 20}, 0.2f, 1, 1, KT_SELECT_NEW), E_FAIL);
    EXPECT_EQ(wand->Uninitialize(), E_FAIL);
    EXPECT_EQ(wand->Initialize(image.View()), E_FAIL);
  }
  EXPECT_EQ(mask.bytes, std::vector<unsigned char>(mask.bytes.size(), 7));
  // Still bound: the refused Uninitialize let go of nothing.
  EXPECT_EQ(wand->Apply(view, {20, 20}, 0.2f, 1, 1, KT_SELECT_NEW), S_OK);
  EXPECT_EQ(mask.At(20, 20), 255);
}

// Apply against Uninitialize and Initialize, and two Applies (in bands, on
// the wand's workers): each Apply that succeeded wrote the whole region.
TEST(ToolThreads, WandApplyAgainstRebindingAndApply) {
  Image image = Picture();
  for (int workers : {1, 4}) {
    auto wand = wandtest::MakeWand(workers, true);
    ASSERT_EQ(wand->Initialize(image.View()), S_OK);
    auto apply = [&] {
      Mask mask(kW, kH, 0);
      KT_AlphaImage view = mask.View();
      const HRESULT hr = wand->Apply(view, {20, 20}, 0.1f, 1, 0, KT_SELECT_NEW);
      ASSERT_TRUE(DoneOrBusy(hr)) << hr;
      if (hr == S_OK) {
        EXPECT_TRUE(mask.At(12, 10) == 255 && mask.At(35, 29) == 255 && mask.At(0, 0) == 0);
      }
    };
    auto rebind = [&] {
      EXPECT_TRUE(DoneOrBusy(wand->Uninitialize()));
      EXPECT_TRUE(DoneOrBusy(wand->Initialize(image.View())));
    };
    OnTwoThreads(apply, rebind);
    OnTwoThreads(apply, apply);
  }
}

// ---- magic selection ----

SelectionStroke Stroke(int x, int y, bool end) {
  SelectionStroke s;
  s.nX = x;
  s.nY = y;
  s.nRadius = 6;
  s.bForeground = true;
  s.bContinue = false;
  s.bStrokeEnd = end;
  s.nTimeStamp = 0;
  return s;
}

TEST(ToolThreads, MagicSelectionRefusesEveryCallWhileBusy) {
  Image image = Picture();
  Mask mask(kW, kH, 0);
  kelto::MagicSelection selection;
  ASSERT_EQ(selection.Initialize(image.View(), false), S_OK);
  KT_AlphaImage view = mask.View();
  const SelectionStroke stroke = Stroke(20, 20, true);
  {
    BusyHolder busy(selection.m_csBusy);
    bool changed = true;
    EXPECT_EQ(selection.MagicSelect(stroke, view, changed), E_FAIL);
    EXPECT_EQ(selection.Uninitialize(), E_FAIL);
    EXPECT_EQ(selection.Initialize(image.View(), false), E_FAIL);
    EXPECT_EQ(selection.ClearStrokeHistory(), E_FAIL);
    EXPECT_EQ(selection.Undo(1), E_FAIL);
    EXPECT_EQ(selection.Redo(1), E_FAIL);
    EXPECT_EQ(selection.UpdateAlphaImage(view, &stroke, 0, 1), E_FAIL);
    EXPECT_EQ(selection.SetAggressiveSelectionMode(true), E_FAIL);
    EXPECT_EQ(selection.SetEnableNewAlgorithm(true), E_FAIL);
    int64_t stamp = 0;
    EXPECT_EQ(selection.GetCurrentTimeStamp(stamp), S_OK);  // the clock alone
  }
  EXPECT_EQ(mask.bytes, std::vector<unsigned char>(mask.bytes.size(), 0));
  bool changed = false;
  EXPECT_EQ(selection.MagicSelect(stroke, view, changed), S_OK);
}

// MagicSelect against Uninitialize and Initialize, and against undo and
// redo of the history it writes.
TEST(ToolThreads, MagicSelectAgainstRebindingAndHistory) {
  Image image = Picture();
  kelto::MagicSelection selection;
  ASSERT_EQ(selection.Initialize(image.View(), false), S_OK);
  Mask mask(kW, kH, 0);
  auto select = [&] {
    KT_AlphaImage view = mask.View();
    bool changed = false;
    EXPECT_TRUE(DoneOrBusy(selection.MagicSelect(Stroke(20, 20, true), view, changed)));
  };
  auto rebind = [&] {
    EXPECT_TRUE(DoneOrBusy(selection.Uninitialize()));
    EXPECT_TRUE(DoneOrBusy(selection.Initialize(image.View(), false)));
  };
  auto history = [&] {
    EXPECT_TRUE(DoneOrBusy(selection.Undo(1)));
    EXPECT_TRUE(DoneOrBusy(selection.Redo(1)));
  };
  OnTwoThreads(select, rebind);
  OnTwoThreads(select, history);
}

// ---- soft masking ----

// The picture with a selection of the square, bound to a new object.
struct SoftPicture {
  SoftPicture() : image(Picture()), alpha(kW, kH, 0), object(softtest::MakeSoftMasking(4)) {
    for (int y = 10; y < 30; ++y)
      for (int x = 12; x < 36; ++x) alpha.At(x, y) = 255;
    hr = object->Initialize(image.View(), alpha.View(), 1.0f);
  }
  HRESULT Stroke() {
    HRESULT hr = object->StartStroke(0);
    for (int x = 12; x < 36 && hr == S_OK; x += 3) hr = object->UpdateStroke(x, 10, 3);
    return hr;
  }
  Image image;
  Mask alpha;
  std::unique_ptr<kelto::SoftMasking> object;
  HRESULT hr;
};

TEST(ToolThreads, SoftMaskingRefusesEveryCallWhileBusy) {
  SoftPicture p;
  ASSERT_EQ(p.hr, S_OK);
  kelto::SoftMasking& m = *p.object;
  std::vector<unsigned char> out(size_t(kW) * kH * 4, 9);
  KT_AlphaROIImage roi{0, 0, kW, kH, kW, out.data()};
  KT_StrokeMaskROIImage strokeView{kW, kH, 0, 0, kW, kH, kW, out.data()};
  {
    BusyHolder busy(m.m_csBusy);
    bool answer = true;
    EXPECT_EQ(m.Initialize(p.image.View(), p.alpha.View(), 1.0f), E_FAIL);
    EXPECT_EQ(m.UnInitialize(), E_FAIL);
    EXPECT_EQ(m.StartStroke(0), E_FAIL);
    EXPECT_EQ(m.UpdateStroke(1, 1, 3), E_FAIL);
    EXPECT_EQ(m.Run(1.0f, 0, 0, kW, kH), E_FAIL);
    EXPECT_EQ(m.Undo(1), E_FAIL);
    EXPECT_EQ(m.Redo(1), E_FAIL);
    EXPECT_EQ(m.CanUndo(1, answer), E_FAIL);
    EXPECT_EQ(m.GetAlphaMattingMask(roi), E_FAIL);
    EXPECT_EQ(m.GetViewROIImage(roi), E_FAIL);
    EXPECT_EQ(m.GetViewCurrentOneStrokeMask(strokeView), E_FAIL);
    EXPECT_EQ(m.EnablePostProcessing(false), E_FAIL);
  }
  EXPECT_EQ(out, std::vector<unsigned char>(out.size(), 9));
  // Still bound, with no stroke: the refused calls changed nothing.
  bool answer = true;
  EXPECT_EQ(m.CanUndo(1, answer), S_OK);
  EXPECT_FALSE(answer);
  ASSERT_EQ(p.Stroke(), S_OK);
  EXPECT_EQ(m.Run(1.0f, 0, 0, kW, kH), S_OK);
}

// Strokes and Run against UnInitialize and Initialize, and Run against the
// view's read-back.
TEST(ToolThreads, SoftMaskingStrokesAndRunAgainstRebinding) {
  SoftPicture p;
  ASSERT_EQ(p.hr, S_OK);
  kelto::SoftMasking& m = *p.object;
  auto strokeAndRun = [&] {
    const HRESULT stroke = p.Stroke();
    EXPECT_TRUE(DoneOrBusy(stroke)) << stroke;
    const HRESULT run = m.Run(1.0f, 0, 0, kW, kH);
    EXPECT_TRUE(DoneOrBusy(run)) << run;
  };
  auto rebind = [&] {
    EXPECT_TRUE(DoneOrBusy(m.UnInitialize()));
    EXPECT_TRUE(DoneOrBusy(m.Initialize(p.image.View(), p.alpha.View(), 1.0f)));
  };
  std::vector<unsigned char> out(size_t(kW) * kH);
  auto readBack = [&] {
    KT_AlphaROIImage roi{0, 0, kW, kH, kW, out.data()};
    EXPECT_TRUE(DoneOrBusy(m.GetAlphaMattingMask(roi)));
  };
  OnTwoThreads(strokeAndRun, rebind);
  ASSERT_EQ(m.Initialize(p.image.View(), p.alpha.View(), 1.0f), S_OK);
  OnTwoThreads(strokeAndRun, readBack);
}

}  // namespace
