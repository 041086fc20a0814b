/*
 * Checks the master image, which owns one picture, the image objects registered for it by ID, and
 * an info image made on first request. A registered object gets its scale from the master's scale
 * and its own ratio, and a render by ID runs the info image's tasks first when there are any. The
 * mesh tests go through the picture's warping container, which exists once Initialize has run and
 * also answers calls that name no registered object. Tests that render register the test
 * processors first and remove them at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "kit/PipelineKit.h"
#include "retouch/effect/geometry/WarpingContainer.h"
#include "retouch/tasks/RenderSteps.h"

using namespace pipelinekit;

namespace {

// The property holds plain pointers to the handler and the analyzer. Members are destroyed in
// reverse order, so declaring those two and the pixels before the master keeps them alive until it
// is gone. The constructor uses EXPECT because the ASSERT macros return from the function, which a
// constructor does not allow.
struct Master : ::testing::Test {
  Master() : source(MakeImage16(640, 480, 0, 11)), ratio(MakeImage16(320, 240, 0, 12)) {
    property.bufferData = source.AsBuffer();
    property.pEffectHandler = &handler;
    property.pImageAnalyzer = &analyzer;
    property.fScale = 2.0f;
    EXPECT_EQ(master.Initialize(property), S_OK);
  }
  CEffectHandler handler;
  CImageAnalyzer analyzer;
  Image16 source, ratio;
  ImageProperty property;
  CMasterImage master;
};

// The width alone decides: 1000 x 3000 stays as it is. From 4100 on, the rows are quartered, so
// 6000 x 4000 gives 1500 x 1000. At 4099 the width is held at 1024 and the height follows it: 100
// * 1024 / 4099 = 24.98, cut to 24.
TEST(MasterImageReduced, CopiesAreAtMost1024WideUpTo4099Pixels) {
  struct Case {
    int w, h, rw, rh;
  } cases[] = {{4099, 100, 1024, 24}, {4100, 100, 1025, 25}, {800, 600, 800, 600},
               {1000, 3000, 1000, 3000}, {6000, 4000, 1500, 1000}};
  for (const Case& c : cases) {
    int w = 0, h = 0;
    CMasterImage::ReducedSize(c.w, c.h, w, h);
    EXPECT_EQ(w, c.rw) << c.w;
    EXPECT_EQ(h, c.rh) << c.w;
  }
}

// Follows an ID through its life: registered, refused a second time, unregistered, and then
// unknown to renders and cancels.
TEST_F(Master, RegistrationsAreCheckedAndReleased) {
  EXPECT_NE(master.GetEffectDataPool(), nullptr);
  EXPECT_EQ(master.RegisterRatio(1, 0.5f, ratio.AsBuffer()), S_OK);
  std::shared_ptr<CImage> first = master.GetImage(1);
  ASSERT_TRUE(first);
  EXPECT_FLOAT_EQ(first->GetRatio(), 0.5f);
  // The scale is the master's 2 divided by the ratio 0.5. This division is also why a ratio of
  // zero or less has to be refused.
  EXPECT_FLOAT_EQ(first->GetScale(), 4.0f);
  EXPECT_EQ(master.RegisterRatio(1, 0.5f, ratio.AsBuffer()), E_FAIL);
  // The refused second registration must leave the first object in place, since callers may
  // already hold it.
  EXPECT_EQ(master.GetImage(1), first);
  EXPECT_EQ(master.RegisterRatio(2, 0.0f, ratio.AsBuffer()), E_INVALIDARG);
  EXPECT_EQ(master.RegisterRatio(2, -1.0f, ratio.AsBuffer()), E_INVALIDARG);
  EXPECT_EQ(master.RegisterRatioChunk(2, 0.5f, tagBufferDataChunk()), E_INVALIDARG) << "a plain master";
  // An object whose initialisation fails is not left registered.
  tagBufferData bad = ratio.AsBuffer();
  bad.ePixelFormat = PIXEL_RGB48;
  bad.eColorSpace = sRGB_SPACE;
  EXPECT_LT(master.RegisterRatio(3, 0.5f, bad), 0);
  EXPECT_FALSE(master.GetImage(3));
  EXPECT_EQ(master.UnregisterRatio(1), S_OK);
  EXPECT_EQ(master.UnregisterRatio(1), E_FAIL);
  EXPECT_EQ(first->GetRatio(), 0.5f) << "a caller's reference keeps the object alive";
  EXPECT_EQ(master.RunAllTask(1, tagROI{}), E_INVALIDARG);
  EXPECT_EQ(master.CancelRunAllTask(1), E_INVALIDARG);
  EXPECT_EQ(master.ConfigSetting(ImageRetouchSetting()), S_OK);
  EXPECT_EQ(master.ReleaseAllImage(), S_OK);
  EXPECT_EQ(master.GetImageCount(), 0u);
}

// Eight threads ask for the info image at once and must all get the same object. Each thread
// writes its own slot of the vector, and the slots are read only after every join, so the test
// needs no lock of its own. The index is captured by value because the loop goes on changing it.
TEST_F(Master, TheInfoImageIsMadeOnceUnderConcurrentCalls) {
  std::vector<std::shared_ptr<CImage>> got(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { got[i] = master.GetInfoImage(); });
  for (auto& t : threads) t.join();
  // Checked before the comparison, because eight null pointers would also be equal to each other.
  ASSERT_TRUE(got[0]);
  for (const auto& image : got) EXPECT_EQ(image, got[0]);
  EXPECT_FLOAT_EQ(got[0]->GetRatio(), 1.0f);  // 640 wide: not reduced
  EXPECT_FALSE(got[0]->GetProperty().retouchSetting.bEnableOCL);
}

// A master in another colour space: the registered object of the same
// pixels makes the working copy, and the info image reads that one (no
// second 8 bytes a pixel) and keeps it after the object goes.
TEST(MasterInfoImage, ReadsTheWorkingCopyTheRegisteredObjectMadeOfTheMaster) {
  CEffectHandler handler;
  CImageAnalyzer analyzer;
  Image16 photo = MakeImage16(64, 48, 0, 21);
  ImageProperty property;
  property.bufferData = photo.AsBuffer(sRGB64_SPACE);
  property.pEffectHandler = &handler;
  property.pImageAnalyzer = &analyzer;
  CMasterImage master;
  ASSERT_EQ(master.Initialize(property), S_OK);
  ASSERT_EQ(master.RegisterRatio(1, 1.0f, photo.AsBuffer(sRGB64_SPACE)), S_OK);
  std::shared_ptr<CImage> registered = master.GetImage(1);
  ASSERT_TRUE(registered);
  const tagBufferData working = registered->GetMasterBufferData();
  ASSERT_EQ(working.eColorSpace, ROMMRGB_SPACE);
  ASSERT_NE(static_cast<const void*>(working.pBuffer), static_cast<const void*>(photo.px.data()));
  // Keeps the bytes of the working copy while the registered object still holds it, to compare
  // with what the info image reads later. The size is the stride times the 48 rows.
  const std::vector<BYTE> pixels(working.pBuffer, working.pBuffer + static_cast<size_t>(working.nStride) * 48);
  std::shared_ptr<CImage> info = master.GetInfoImage();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetMasterBufferData().pBuffer, working.pBuffer);
  EXPECT_EQ(info->GetMasterBufferData().eColorSpace, ROMMRGB_SPACE);
  // Both references to the registered object have to go, the test's own and then the master's.
  // Only after that does the comparison show that the info image itself keeps the copy alive.
  registered.reset();
  ASSERT_EQ(master.UnregisterRatio(1), S_OK);
  const tagBufferData kept = info->GetMasterBufferData();
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), kept.pBuffer)) << "the copy outlives its maker";

  // Without a registered object the info image makes its own copy.
  CMasterImage alone;
  // The second master has the same property but no registered object, so there is no copy to
  // share. The bytes must still match those of the first, whichever object did the conversion.
  ASSERT_EQ(alone.Initialize(property), S_OK);
  std::shared_ptr<CImage> own = alone.GetInfoImage();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->GetMasterBufferData().eColorSpace, ROMMRGB_SPACE);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), own->GetMasterBufferData().pBuffer));
}

// Renders a lookup task and an output task through the master, then cancels. The expected pixel is
// 3 times the input plus 1, cast to 16 bits so that a large value wraps in the same way.
TEST_F(Master, ARenderWithoutInformationTasksRendersAndCancelsTheImage) {
  RegisterTestProcessors();
  ASSERT_EQ(master.RegisterRatio(7, 0.5f, ratio.AsBuffer()), S_OK);
  std::shared_ptr<CImage> image = master.GetImage(7);
  Image16 out = MakeImage16(320, 240, 0, 1);
  image->PushTask(std::make_shared<CTestLutSetting>(3, 1));
  image->PushTask(MakeOutputTask(out));
  image->StartRunAllTask();
  EXPECT_EQ(master.RunAllTask(7, tagROI{}), S_OK);
  EXPECT_EQ(out.at(5, 5)[0], static_cast<uint16_t>(3 * ratio.at(5, 5)[0] + 1));
  EXPECT_EQ(master.CancelRunAllTask(7), S_OK);
  EXPECT_TRUE(image->IsCancelled());
  // A task is queued again, but without a new StartRunAllTask the cancel still stands, and the
  // render ends in E_FAIL.
  image->PushTask(MakeOutputTask(out));
  EXPECT_EQ(master.RunAllTask(7, tagROI{}), E_FAIL);
  EXPECT_EQ(master.ReleaseEffects(), S_OK);
  EXPECT_EQ(image->GetProcessorCount(), 0u);
  UnregisterTestProcessors();
}

// The info image renders before every render of a registered object; its
// band buffers go with its pass, the object keeps its own for its next
// render.
TEST_F(Master, TheInfoPassKeepsNoBandBuffers) {
  RegisterTestProcessors();
  ASSERT_EQ(master.RegisterRatio(7, 0.5f, ratio.AsBuffer()), S_OK);
  std::shared_ptr<CImage> image = master.GetImage(7);
  // The info image of a 640 wide picture is not reduced, so its output has the full 640 x 480,
  // while the registered object's output has its own 320 x 240.
  Image16 out = MakeImage16(320, 240, 0, 1), infoOut = MakeImage16(640, 480, 0, 2);
  ASSERT_EQ(image->PushInfoTasks({std::make_shared<CTestBlurSetting>(2), MakeOutputTask(infoOut)}), S_OK);
  image->PushTask(std::make_shared<CTestLutSetting>(3, 1));
  image->PushTask(MakeOutputTask(out));
  image->StartRunAllTask();
  EXPECT_EQ(master.RunAllTask(7, tagROI{}), S_OK);
  EXPECT_EQ(out.at(5, 5)[0], static_cast<uint16_t>(3 * ratio.at(5, 5)[0] + 1));
  std::shared_ptr<CImage> info = master.GetInfoImage();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetWorkBuffers().Count(), 0u);
  // The counterpart of the zero above: it shows that a render here does take work buffers, and
  // that only the info image gives them back.
  EXPECT_GT(image->GetWorkBuffers().Count(), 0u);
  UnregisterTestProcessors();
}

// A quarter of the width, cut to a whole number, is added on both sides: 1001 / 4 = 250, and 1001
// + 2 * 250 = 1501. The registered object is widened by its own width in the same way, from 1000
// to 1500. The caller's pixel is compared with a new image made from the same arguments, so
// widening in place would be noticed.
TEST(Master360, TheSourceIsWidenedByAQuarterOfItsWidth) {
  Image16 source = MakeImage16(1001, 8, 0, 3);
  Image16 ratio = MakeImage16(1000, 8, 0, 4);
  CEffectHandler handler;
  CImageAnalyzer analyzer;
  ImageProperty property;
  property.bufferData = source.AsBuffer();
  property.pEffectHandler = &handler;
  property.pImageAnalyzer = &analyzer;
  property.b360Mode = true;
  CMasterImage master;
  ASSERT_EQ(master.Initialize(property), S_OK);
  EXPECT_EQ(master.GetExpandRadius(), 250);
  EXPECT_EQ(master.GetProperty().bufferData.nWidth, 1501);
  EXPECT_EQ(source.at(0, 0)[0], MakeImage16(1001, 8, 0, 3).at(0, 0)[0]) << "the caller's pixels stay";
  ASSERT_EQ(master.RegisterRatio(1, 1.0f, ratio.AsBuffer()), S_OK);
  EXPECT_EQ(master.GetImage(1)->GetSourceInfo().nSourceWidth, 1500);
  std::shared_ptr<CImage> info = master.GetInfoImage();
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->GetProperty().b360Mode);
}

}  // namespace

namespace {

// A 100 x 80 picture: its warping container answers the mesh questions.
struct MeshMaster : ::testing::Test {
  MeshMaster() : source(MakeImage16(100, 80, 0, 13)) {
    property.bufferData = source.AsBuffer();
    property.pEffectHandler = &handler;
    property.pImageAnalyzer = &analyzer;
    EXPECT_EQ(master.Initialize(property), S_OK);
  }
  // Mesh 3 of 3 x 3 with one moved point.
  static MeshDataInfo MovedMesh(tagMeshPoint& moved) {
    // The record keeps the address of the caller's point, which is why it is taken by reference
    // and must outlive the call that uses the record. The count of 1 covers the moved point only,
    // not all 9 of the grid.
    MeshDataInfo info;
    info.meshData.nWarpMaskID = 3;
    info.meshData.nRows = 3;
    info.meshData.nColumns = 3;
    info.meshData.nCount = 1;
    info.meshData.pMeshPoints = &moved;
    info.meshData.nRadius = 5;
    return info;
  }
  // The rows and columns of the table work both ways: they go in as the room the caller has and
  // come back as the size of the stored mesh. The table points into the vector, so it is valid
  // only until the next query assigns the vector again.
  HRESULT Query(int nRows, int nColumns, std::vector<tagMeshPoint>& points, MeshTable& table) {
    points.assign(static_cast<size_t>(nRows * nColumns), tagMeshPoint{});
    table.nWarpMaskID = 3;
    table.nRows = nRows;
    table.nColumns = nColumns;
    table.pMeshPoints = points.data();
    return master.QueryMeshCtrlTable(table);
  }
  CEffectHandler handler;
  CImageAnalyzer analyzer;
  Image16 source;
  ImageProperty property;
  CMasterImage master;
};

}  // namespace

TEST_F(MeshMaster, TheMeshIsAnsweredByThePicturesContainer) {
  std::vector<tagMeshPoint> points;
  MeshTable table;
  ASSERT_EQ(Query(3, 3, points, table), S_OK) << "no stored mesh: a regular grid";
  // The grid divides the width into two halves, 0, 50 and 100, and the last line is held on the
  // last pixel, 99. The height of 80 gives 0, 40 and 79 likewise.
  const int xs[] = {0, 50, 99}, ys[] = {0, 40, 79};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const tagMeshPoint& p = points[static_cast<size_t>(r * 3 + c)];
      EXPECT_EQ(p.nSrcX, xs[c]);
      EXPECT_EQ(p.nSrcY, ys[r]);
      EXPECT_EQ(p.nDstX, p.nSrcX);
      EXPECT_EQ(p.nDstY, p.nSrcY);
    }

  tagMeshPoint moved{50, 40, 56, 35};
  MeshDataInfo info = MovedMesh(moved);
  // No object is registered under ID 0. Mesh records belong to the picture, so the container takes
  // them all the same.
  ASSERT_EQ(master.AddEffectInfo(0, &info), S_OK);
  ASSERT_EQ(Query(4, 5, points, table), S_OK);
  EXPECT_EQ(table.nRows, 3);
  EXPECT_EQ(table.nColumns, 3);
  // The points are packed by the stored 3 columns, not by the 5 the caller made room for: the
  // centre, row 1 and column 1, is at 1 * 3 + 1 = 4.
  EXPECT_EQ(points[4].nDstX, 56);
  EXPECT_EQ(points[4].nDstY, 35);
  EXPECT_EQ(Query(2, 3, points, table), E_INVALIDARG) << "a table smaller than the stored mesh";

  // The four values are source column and row, then target column and row. A corner may not move
  // at all, so the wanted target 10, 12 is set back to 0, 0 and the call still succeeds. A point
  // of the top edge loses only its vertical move, and a source that is no mesh point is refused.
  tagMeshPoint corner{0, 0, 10, 12};
  EXPECT_EQ(master.QueryValidMeshPoint(3, 5, corner), S_OK);
  EXPECT_EQ(corner.nDstX, 0);
  EXPECT_EQ(corner.nDstY, 0);
  tagMeshPoint edge{50, 0, 57, 9};
  EXPECT_EQ(master.QueryValidMeshPoint(3, 5, edge), S_OK);
  EXPECT_EQ(edge.nDstY, 0) << "a top edge point stays on the edge";
  tagMeshPoint nowhere{33, 33, 33, 33};
  EXPECT_EQ(master.QueryValidMeshPoint(3, 5, nowhere), E_INVALIDARG);
  bool bEnable = false;
  // This point is the middle of the first cell, 25 from the lines at 0 and 50 and 20 from those at
  // 0 and 40.
  EXPECT_EQ(master.QueryEnableAddMeshPoint(3, 5, tagMeshPoint{25, 20, 25, 20}, bEnable), S_OK);
  EXPECT_TRUE(bEnable) << "far from every mesh line";
}

// The history holds one entry for the mesh and one for the stroke. Clearing the dab's mask removes
// only the stroke, and clearing everything through a registered image empties the rest, although
// the container belongs to the picture.
TEST_F(MeshMaster, ClearingAllEffectInformationEmptiesTheWarpHistory) {
  ASSERT_EQ(master.RegisterRatio(1, 1.0f, source.AsBuffer()), S_OK);
  tagMeshPoint moved{50, 40, 56, 35};
  MeshDataInfo mesh = MovedMesh(moved);
  ASSERT_EQ(master.AddEffectInfo(1, &mesh), S_OK);
  tagLiquifyPointSetting dab;
  dab.nMaskID = 4;
  dab.nPosX = 20;
  dab.nPosY = 20;
  dab.nRadius = 8;
  dab.nFlow = 100;
  dab.bNewStroke = true;
  LiquifyMaskInfo liquify;
  liquify.liquifyData.pLiquifyPointArray = &dab;
  liquify.liquifyData.nPointCount = 1;
  ASSERT_EQ(master.AddEffectInfo(1, &liquify), S_OK);
  // Has to be checked before the next statement, which dereferences the pointer.
  ASSERT_NE(master.GetProperty().pMasterStates, nullptr);
  const std::shared_ptr<CWarpingContainer> container =
      AllMasterRecords().pfnWarpingContainer(*master.GetProperty().pMasterStates);
  ASSERT_TRUE(container);
  EXPECT_EQ(container->History().size(), 2u);
  EXPECT_EQ(master.ClearEffectInfo(1, FUNCTION_EFFECTINFO_WARPMASK, &dab), S_OK);
  EXPECT_EQ(container->History().size(), 1u) << "the stroke of the dab is gone";
  EXPECT_EQ(master.ClearAllEffectInfo(1), S_OK);
  EXPECT_TRUE(container->History().empty());
  EXPECT_EQ(master.ClearAllEffectInfo(2), E_INVALIDARG);
}

// Without Initialize there is no container, and the queries and single clears check for it first,
// hence E_POINTER.
TEST(MeshMasterUninitialised, EveryMeshAndMaskCallNeedsTheContainer) {
  CMasterImage master;
  LogCapture log;
  MeshTable table;
  EXPECT_EQ(master.QueryMeshCtrlTable(table), E_POINTER);
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_ptrWarpingContainer is nullptr!"));
  tagMeshPoint point;
  bool bEnable = false;
  EXPECT_EQ(master.QueryValidMeshPoint(0, 1, point), E_POINTER);
  EXPECT_EQ(master.QueryEnableAddMeshPoint(0, 1, point, bEnable), E_POINTER);
  MaskClearInfo clear;
  clear.effectID = FUNCTION_EFFECTINFO_GMASK;
  EXPECT_EQ(master.ClearEffectInfo(0, &clear), E_POINTER);
  int nMaskID = 1;
  EXPECT_EQ(master.ClearEffectInfo(0, FUNCTION_EFFECTINFO_BMASK, &nMaskID), E_POINTER);
  // Clearing everything looks up the registered image first, so it reports the unknown ID instead
  // of the absent container.
  EXPECT_EQ(master.ClearAllEffectInfo(0), E_INVALIDARG);
}
