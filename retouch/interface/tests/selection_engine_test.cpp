// The engine-backed selection tools and the selection-tool interface over a
// fake selection engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "retouch/interface/EffectHandler.h"
#include "FakeEngineTree.h"
#include "LogCapture.h"
#include "retouch/loaders/ModuleInfo.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/interface/SelectionHandler.h"

namespace {

struct Image {
  Image(int w, int h, int bpp) : bytes(static_cast<size_t>(w) * h * bpp, 0) {
    data.pBuffer = bytes.data();
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = w * bpp;
  }
  std::vector<BYTE> bytes;
  tagBufferData data;
};

// One owner with its selection-engine loader, bound to the test's thread.
struct Owner {
  explicit Owner(bool bEngine = true) {
    if (bEngine) tree.Place(FAKE_KELTO, "Kelto.so");
    pLoader = vxretouch::g_KeltoLoaderPtr.CreateObject(kOwner);
  }
  ~Owner() {
    pLoader.reset();
    vxretouch::g_KeltoLoaderPtr.ReleaseObject(kOwner);
  }
  int Live() const { return tree.Counter("Kelto.so", "FakeKelto_Live"); }
  static constexpr long long kOwner = 0x5e1;
  FakeEngineTree tree;
  std::shared_ptr<KeltoLoader> pLoader;
};

TEST(EngineSelection, MagicSelectionDrivesTheEngineAndChecksItsBuffers) {
  Owner owner;
  Image image(16, 12, 3), mask(16, 12, 1);
  CMagicSelection magic;
  EXPECT_EQ(E_POINTER, magic.Uninitialize());  // nothing held yet
  ASSERT_EQ(S_OK, magic.Initialize(image.data));
  EXPECT_EQ(1, owner.Live());

  long long llTime = 0;
  EXPECT_EQ(S_OK, magic.GetCurrentTimeStamp(llTime));
  EXPECT_EQ(100, llTime);
  tagMagicStroke stroke;
  stroke.nX = 5;
  stroke.nY = 6;
  stroke.nRadius = 1;
  stroke.bForeground = true;
  stroke.llTimeStamp = llTime;
  tagSelectionResult result;
  EXPECT_EQ(E_POINTER, magic.MagicSelect(stroke, result));  // result mask without buffer
  result.mask = mask.data;
  EXPECT_EQ(S_OK, magic.MagicSelect(stroke, result));
  EXPECT_TRUE(result.bUpdated);
  EXPECT_EQ(255, mask.bytes[6 * 16 + 5]);
  EXPECT_EQ(0, mask.bytes[0]);

  EXPECT_EQ(E_POINTER, magic.UpdateAlphaImage(result, nullptr, 0, 1));
  tagMagicStroke strokes[2] = {stroke, stroke};
  strokes[1].nX = 12;
  EXPECT_EQ(S_OK, magic.UpdateAlphaImage(result, strokes, 1, 2));
  EXPECT_EQ(255, mask.bytes[6 * 16 + 12]);
  EXPECT_EQ(E_FAIL, magic.Undo(0));
  EXPECT_EQ(S_OK, magic.Redo(2));

  EXPECT_EQ(S_OK, magic.Uninitialize());
  EXPECT_EQ(0, owner.Live());
  EXPECT_EQ(E_POINTER, magic.ClearStrokeHistory());
}

// The built engine file staged in place of the fake: the tools make their
// objects and give them back. The magic selection binds the picture and
// undoes on an empty history, the matting tool's object initialises and
// draws, the lasso takes the picture and counts milliseconds, and the
// post-processing works.
TEST(EngineSelection, ToolsCreateAndReleaseTheRealEngineObjects) {
  Owner owner(false);
  owner.tree.Place(REAL_KELTO, "Kelto.so");
  Image image(16, 12, 3), mask(16, 12, 1);
  CMagicSelection magic;
  EXPECT_EQ(S_OK, magic.Initialize(image.data));
  EXPECT_EQ(S_OK, magic.Undo(1));
  EXPECT_EQ(1, owner.pLoader->GetLiveObjectCount());
  EXPECT_EQ(S_OK, magic.Uninitialize());
  EXPECT_EQ(0, owner.pLoader->GetLiveObjectCount());

  {
    // The matting tool's real object, initialised on the image and its
    // selection, takes strokes and is given back.
    CAlphaMatting matting;
    Image fore(16, 12, 4), stroke(16, 12, 1);
    ASSERT_EQ(S_OK, matting.Initialize(image.data, fore.data, mask.data, 1.0f));
    EXPECT_EQ(1, owner.pLoader->GetLiveObjectCount());
    EXPECT_EQ(S_OK, matting.StartStroke(0));
    EXPECT_EQ(S_OK, matting.UpdateStroke(8, 6, 2, 16, 12, stroke.data));
    EXPECT_EQ(255, stroke.bytes[6 * 16 + 8]);  // the engine drew the dab
    EXPECT_EQ(S_OK, matting.Uninitialize());
    EXPECT_EQ(0, owner.pLoader->GetLiveObjectCount());
  }

  {
    // The real lasso: it takes the picture, counts milliseconds and keeps
    // an empty outline until a selection starts.
    CMagneticLasso lasso;
    ASSERT_EQ(S_OK, lasso.Initialize(image.data));
    EXPECT_EQ(1, owner.pLoader->GetLiveObjectCount());
    long long t0 = 0, t1 = 0;
    EXPECT_EQ(S_OK, lasso.GetCurrentTimeStamp(t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(S_OK, lasso.GetCurrentTimeStamp(t1));
    EXPECT_GE(t1 - t0, 15);
    EXPECT_EQ(S_OK, lasso.Uninitialize());
    EXPECT_EQ(0, owner.pLoader->GetLiveObjectCount());
  }
  {
    // The real feather: a hard 255 band on 0 gets its radius-2 ramp.
    Image out(16, 12, 1);
    for (int y = 0; y < 12; ++y)
      for (int x = 2; x < 14; ++x) mask.bytes[static_cast<size_t>(y * 16 + x)] = 255;
    CPostProcessing post;
    EXPECT_EQ(S_OK, post.ApplyFeather(mask.data, out.data));
    EXPECT_EQ(0, out.bytes[5 * 16 + 1]);
    EXPECT_EQ(51, out.bytes[5 * 16 + 2]);
    EXPECT_EQ(102, out.bytes[5 * 16 + 3]);
    Image fore(16, 12, 3);
    std::fill(fore.bytes.begin(), fore.bytes.end(), BYTE{9});
    image.bytes[(5 * 16 + 5) * 3 + 2] = 40;
    EXPECT_EQ(S_OK, post.RefineForeground(image.data, mask.data, fore.data));
    EXPECT_EQ(40, fore.bytes[(5 * 16 + 5) * 3 + 2]);  // under 255: the image's colour
    EXPECT_EQ(9, fore.bytes[0]);                       // under 0: kept
    EXPECT_EQ(1, owner.pLoader->GetLiveObjectCount());
  }
  EXPECT_EQ(0, owner.pLoader->GetLiveObjectCount());
}

// The matting tool's user path through the real engine file: initialised on
// a photo and its hard selection, one add stroke painted down the
// selection's edge, then the view update (run, foreground view, alpha
// view). The alpha turns soft in the stroke band, falls off across the
// photo's blend, and keeps the selection away from the band; the
// foreground view carries the photo's colours under that alpha.
TEST(EngineSelection, AlphaMattingMattesAStrokeBandThroughTheRealEngine) {
  Owner owner(false);
  owner.tree.Place(REAL_KELTO, "Kelto.so");
  // Left blue, right orange, a 6-pixel blend between them (columns 29 to
  // 35); the selection is the left half cut hard at column 32.
  const int w = 64, h = 32;
  Image image(w, h, 3), selection(w, h, 1), fore(w, h, 4), stroke(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double a = std::clamp((35.0 - x) / 6.0, 0.0, 1.0);
      const BYTE bgr[3] = {static_cast<BYTE>(std::lround(a * 220 + (1 - a) * 20)),
                           static_cast<BYTE>(std::lround(a * 80 + (1 - a) * 140)),
                           static_cast<BYTE>(std::lround(a * 10 + (1 - a) * 240))};
      std::copy(bgr, bgr + 3, &image.bytes[(static_cast<size_t>(y) * w + x) * 3]);
      selection.bytes[static_cast<size_t>(y) * w + x] = x < 32 ? 255 : 0;
    }
  CAlphaMatting matting;
  ASSERT_EQ(S_OK, matting.Initialize(image.data, fore.data, selection.data, 1.0f));
  ASSERT_EQ(S_OK, matting.StartStroke(STROKE_ADD));
  stroke.data.rectROI = {0, 0, w, h};
  for (int y = 0; y < h; y += 2) ASSERT_EQ(S_OK, matting.UpdateStroke(32, y, 5, w, h, stroke.data)) << y;
  EXPECT_EQ(255, stroke.bytes[10 * w + 32]);  // the stroke so far, in view pixels
  EXPECT_EQ(0, stroke.bytes[10 * w + 20]);
  ASSERT_EQ(S_OK, matting.EndStroke(1.0f));

  Image foreView(w, h, 4), alphaView(w, h, 1);
  foreView.data.rectROI = {0, 0, w, h};
  alphaView.data.rectROI = {0, 0, w, h};
  ASSERT_EQ(S_OK, matting.UpdateViewROIImages(1.0f, foreView.data, alphaView.data));
  int softRows = 0;
  for (int y = 4; y < h - 4; ++y) {
    const BYTE* alpha = &alphaView.bytes[static_cast<size_t>(y) * w];
    EXPECT_EQ(255, alpha[5]) << y;  // far inside the selection: as selected
    EXPECT_EQ(0, alpha[58]) << y;   // far outside: as not selected
    softRows += alpha[32] > 0 && alpha[32] < 255;
    EXPECT_GE(alpha[30], alpha[34]) << y;  // falls off across the blend
    // The foreground view: the photo's colour and the solved alpha.
    const BYTE* inside = &foreView.bytes[(static_cast<size_t>(y) * w + 5) * 4];
    const BYTE* photo = &image.bytes[(static_cast<size_t>(y) * w + 5) * 3];
    EXPECT_TRUE(std::equal(photo, photo + 3, inside)) << y;
    EXPECT_EQ(255, inside[3]) << y;
    EXPECT_EQ(alpha[32], foreView.bytes[(static_cast<size_t>(y) * w + 32) * 4 + 3]) << y;
  }
  EXPECT_GT(softRows, (h - 8) / 2);
  EXPECT_EQ(1, owner.pLoader->GetLiveObjectCount());
  EXPECT_EQ(S_OK, matting.Uninitialize());
  EXPECT_EQ(0, owner.pLoader->GetLiveObjectCount());
}

// The user's path through the real engine file: a disc traced by pointer
// moves on its edge, closed and ended into the tool's mask, which then
// covers the disc (intersection over union at least 0.95).
TEST(EngineSelection, MagneticLassoTracesADiscThroughTheRealEngine) {
  Owner owner(false);
  owner.tree.Place(REAL_KELTO, "Kelto.so");
  const int w = 640, h = 480, cx = 300, cy = 230, radius = 120;
  Image image(w, h, 3), mask(w, h, 1);
  auto inDisc = [&](int x, int y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        image.bytes[(static_cast<size_t>(y) * w + x) * 3 + c] =
            static_cast<BYTE>((inDisc(x, y) ? 200 : 60) + ((x * 7 + y * 3 + c * 5) % 11));
  CMagneticLasso lasso;
  ASSERT_EQ(S_OK, lasso.Initialize(image.data));
  ASSERT_EQ(S_OK, lasso.StartSelection(cx + radius, cy));
  for (int deg = 2; deg <= 356; deg += 2) {
    const double a = deg * 3.14159265358979 / 180.0;
    long long t = 0;
    ASSERT_EQ(S_OK, lasso.GetCurrentTimeStamp(t));
    ASSERT_EQ(S_OK, lasso.ComputeBoundaryToCursor(static_cast<int>(std::lround(cx + radius * std::cos(a))),
                                                  static_cast<int>(std::lround(cy + radius * std::sin(a))), 10,
                                                  1.0f, t, 0))
        << deg;
  }
  ASSERT_EQ(S_OK, lasso.CloseBoundary());
  tagSelectionResult result;
  result.mask = mask.data;
  ASSERT_EQ(S_OK, lasso.EndSelection(result));
  long long both = 0, either = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool selected = mask.bytes[static_cast<size_t>(y) * w + x] == 255;
      both += selected && inDisc(x, y);
      either += selected || inDisc(x, y);
    }
  EXPECT_GE(static_cast<double>(both) / static_cast<double>(either), 0.95);
  EXPECT_EQ(S_OK, lasso.Uninitialize());
}

TEST(EngineSelection, MagneticLassoConvertsPointsAndBoundaries) {
  Owner owner;
  Image image(8, 8, 3), mask(8, 8, 1);
  CMagneticLasso lasso;
  EXPECT_EQ(S_OK, lasso.Uninitialize());  // never initialised: still S_OK
  tagBufferData empty;
  EXPECT_EQ(E_POINTER, lasso.Initialize(empty));
  ASSERT_EQ(S_OK, lasso.Initialize(image.data));
  EXPECT_EQ(S_OK, lasso.StartSelection(1, 2));
  EXPECT_EQ(S_OK, lasso.AddEndControlPoint(3, 4));
  EXPECT_EQ(S_OK, lasso.AddEndControlPoint(5, 6));
  int nDstX = 99, nDstY = 99;
  EXPECT_EQ(S_OK, lasso.DeleteEndControlPoint(nDstX, nDstY, 0, 0));
  EXPECT_EQ(3, nDstX);
  EXPECT_EQ(4, nDstY);
  EXPECT_EQ(S_OK, lasso.DeleteEndControlPoint(nDstX, nDstY, 0, 0));
  // The engine's output point is written back even when it fails.
  EXPECT_EQ(E_FAIL, lasso.DeleteEndControlPoint(nDstX, nDstY, 0, 0));
  EXPECT_EQ(-5, nDstX);
  EXPECT_EQ(-6, nDstY);

  EXPECT_EQ(S_OK, lasso.AddEndControlPoint(7, 0));
  int nLength = 0;
  EXPECT_EQ(S_OK, lasso.GetBoundaryLength(nLength));
  ASSERT_EQ(2, nLength);
  tagLassoPoint path[2];
  EXPECT_EQ(E_POINTER, lasso.GetBoundary(nullptr));
  EXPECT_EQ(S_OK, lasso.GetBoundary(path));
  EXPECT_EQ(1, path[0].nX);
  EXPECT_TRUE(path[0].bControlPoint);
  EXPECT_EQ(7, path[1].nX);
  EXPECT_FALSE(path[1].bControlPoint);

  bool bFound = false;
  tagLassoPoint edit;
  EXPECT_EQ(S_OK, lasso.GetEditPointFromCursor(bFound, edit, 2, 3, 1.0f));
  EXPECT_TRUE(bFound);
  EXPECT_EQ(3, edit.nX);
  EXPECT_EQ(4, edit.nY);
  EXPECT_TRUE(edit.bControlPoint);

  tagSelectionResult result;
  result.mask = mask.data;
  EXPECT_EQ(E_FAIL, lasso.EndSelection(result));  // not closed yet
  EXPECT_EQ(S_OK, lasso.CloseBoundary());
  bool bClosed = false;
  EXPECT_EQ(S_OK, lasso.IsClosed(bClosed));
  EXPECT_TRUE(bClosed);
  EXPECT_EQ(S_OK, lasso.EndSelection(result));
  EXPECT_EQ(255, mask.bytes[63]);
  EXPECT_EQ(S_OK, lasso.Uninitialize());
  EXPECT_EQ(0, owner.Live());
}

TEST(EngineSelection, AlphaMattingStrokeKindsAndPlatformRefusals) {
  Owner owner;
  Image image(8, 8, 3), fore(8, 8, 4), alpha(8, 8, 1), stroke(4, 4, 1);
  CAlphaMatting matting;
  EXPECT_EQ(S_OK, matting.InformConfirmOrRestore(ALPHAMATTING_CONFIRM));
  EXPECT_EQ(E_POINTER, matting.ChangeScale(1.0f));
  EXPECT_EQ(E_POINTER, matting.StartStroke(4));  // the object test comes first
  tagBufferData empty;
  EXPECT_EQ(E_POINTER, matting.Initialize(image.data, empty, alpha.data, 1.0f));
  ASSERT_EQ(S_OK, matting.Initialize(image.data, fore.data, alpha.data, 1.0f));
  EXPECT_EQ(S_OK, matting.ChangeScale(0.5f));
  EXPECT_EQ(E_INVALIDARG, matting.StartStroke(4));
  EXPECT_EQ(E_INVALIDARG, matting.StartStroke(-1));
  for (int kind = 0; kind <= 3; ++kind) {
    EXPECT_EQ(S_OK, matting.StartStroke(kind));
    EXPECT_EQ(S_OK, matting.UpdateStroke(1, 1, 2, 100, 100, stroke.data));
    EXPECT_EQ(kind + 1, stroke.bytes[15]) << kind;  // the engine saw this kind
  }
  bool bCan = false;
  EXPECT_EQ(S_OK, matting.CanUndo(1, bCan));
  EXPECT_TRUE(bCan);
  EXPECT_EQ(E_FAIL, matting.Confirm(fore.data, alpha.data));
  EXPECT_EQ(E_FAIL, matting.SetNotifyWnd(nullptr));
  alpha.data.rectROI = {0, 0, 8, 8};
  EXPECT_EQ(S_OK, matting.UpdateViewROIImages(1.0f, fore.data, alpha.data));
  EXPECT_EQ(S_OK, matting.Uninitialize());
  EXPECT_EQ(E_POINTER, matting.Uninitialize());
}

TEST(EngineSelection, PostProcessingCreatesOnFirstUseAndReleasesAtTheEnd) {
  Owner owner;
  Image in(6, 5, 1), out(6, 5, 1), image(6, 5, 3), fore(6, 5, 4);
  in.bytes[7] = 200;
  {
    CPostProcessing post;
    EXPECT_EQ(-1, owner.Live());  // the engine is not even loaded yet
    EXPECT_EQ(S_OK, post.ApplyFeather(in.data, out.data));
    EXPECT_EQ(2, out.bytes[0]);  // radius 2
    EXPECT_EQ(200, out.bytes[7]);
    EXPECT_EQ(S_OK, post.RefineForeground(image.data, in.data, fore.data));
    EXPECT_EQ(1, owner.Live());  // the second call reused the object
  }
  EXPECT_EQ(0, owner.Live());
}

TEST(EngineSelection, ToolsDestroyedWhileHoldingGiveTheirObjectsBack) {
  Owner owner;
  Image image(8, 8, 3), fore(8, 8, 4), alpha(8, 8, 1);
  {
    CMagicSelection magic;
    CMagneticLasso lasso;
    CAlphaMatting matting;
    ASSERT_EQ(S_OK, magic.Initialize(image.data));
    ASSERT_EQ(S_OK, lasso.Initialize(image.data));
    ASSERT_EQ(S_OK, matting.Initialize(image.data, fore.data, alpha.data, 1.0f));
    EXPECT_EQ(3, owner.Live());
  }
  EXPECT_EQ(0, owner.Live());
  EXPECT_EQ(0, owner.pLoader->GetLiveObjectCount());
}

TEST(EngineSelection, UninitializeOnAnotherThreadGoesBackToTheLendingLoader) {
  Owner owner;
  Image image(8, 8, 3);
  CMagicSelection magic;
  ASSERT_EQ(S_OK, magic.Initialize(image.data));
  HRESULT hr = E_FAIL;
  std::thread other([&] { hr = magic.Uninitialize(); });  // a thread of no owner
  other.join();
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(0, owner.Live());
}

TEST(SelectionToolInterface, SlotsReachTheirToolsWithoutTheEngine) {
  Owner owner(false);
  LogCapture log;
  CSelectionHandler handler;
  CEffectHandler effects;
  CSelectionToolSlots slots(handler, effects);
  ISelectionTool& tool = slots;
  EXPECT_EQ(0, tool.AddRef());
  EXPECT_EQ(0, tool.Release());

  Image image(8, 8, 3), mask(8, 8, 1);
  EXPECT_EQ(E_POINTER, tool.Magic_Initialize(image.data));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_hKeltoLibrary is nullptr!"));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pMagicSelection is nullptr!"));

  EXPECT_EQ(S_OK, tool.BasicLasso_Initialize(mask.data));
  EXPECT_EQ(S_OK, tool.BasicLasso_AddPoint(1, 1));
  EXPECT_EQ(S_OK, tool.BasicLasso_AddPoint(6, 1));
  EXPECT_EQ(S_OK, tool.BasicLasso_AddPoint(6, 6));
  tagSelectionResult result;
  result.mask = mask.data;
  EXPECT_EQ(S_OK, tool.BasicLasso_EndSelection(result));
  EXPECT_EQ(255, mask.bytes[2 * 8 + 5]);

  Image brush(8, 8, 1);
  EXPECT_EQ(S_OK, tool.Manual_Initialize(brush.data));
  EXPECT_EQ(S_OK, tool.Manual_UpdateStroke(4, 4, 1, true, true, brush.data));
  EXPECT_EQ(255, brush.bytes[4 * 8 + 4]);

  // Mask operations reach the selection tool; the lens-correction warp is
  // the effect handler's own.
  Image a(4, 4, 1), b(4, 4, 1), out(4, 4, 1);
  a.bytes[0] = 255;
  b.bytes[1] = 255;
  EXPECT_EQ(S_OK, tool.Selection_MaskOperation(a.data, b.data, MASK_UNION, nullptr, out.data));
  EXPECT_EQ(255, out.bytes[0]);
  EXPECT_EQ(255, out.bytes[1]);
  // It needs its record; a correction that moves nothing gives the first
  // mask back.
  EXPECT_EQ(E_POINTER, tool.Selection_MaskOperation(a.data, b.data, MASK_LENSCORRECT, nullptr, out.data));
  tagMaskCorrectSetting lensRecord;
  EXPECT_EQ(S_OK, tool.Selection_MaskOperation(a.data, b.data, MASK_LENSCORRECT, &lensRecord, out.data));
  EXPECT_EQ(255, out.bytes[0]);
  EXPECT_EQ(0, out.bytes[1]);
}

}  // namespace
