// The swap session on the engine object: ids, paths, progress, the face
// queries over records a test fills, the lookups, the geometry helpers, the
// analysis thread's one final state, and the undo history over the swap
// list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "faceswap/engine/FaceSwap.h"
#include "StateLog.h"
#include "SwapObject.h"

namespace {

using namespace yoska;

using swap_object::Object;

FaceInfo Face(int id, int imageId, int groupId, QvRect rect) {
  FaceInfo f;
  f.nFaceId = id;
  f.nImageId = imageId;
  f.nGroupFaceId = groupId;
  f.rcFace = rect;
  return f;
}

// Image `imageId` analysed with `count` faces; original rectangles
// (10 i, 0, 20, 20), analysis ones half that.
void AddAnalysedFaces(FaceSwap& s, int imageIndex, int count) {
  ImageInfo& image = s.Images()[size_t(imageIndex)];
  image.bAnalyzed = true;
  for (int i = 0; i < count; ++i) {
    const int id = s.GenerateFaceId();
    image.vecFaceIndex.push_back(int(s.Faces().size()));
    s.Faces().push_back(Face(id, image.nImageId, id, QvRect{10 * i, 0, 20, 20}));
    s.PreviewFaces().push_back(Face(id, image.nImageId, id, QvRect{5 * i, 0, 10, 10}));
  }
}

TEST(SwapSession, IdsCountFromZeroInEverySession) {
  Object s;
  ASSERT_EQ(s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
  int id = -1;
  for (int expected : {0, 1, 2}) {
    ASSERT_EQ(s->AddImage("same.jpg", id), S_OK);  // one path, new ids
    EXPECT_EQ(id, expected);
  }
  ASSERT_EQ(s->NewSwapSession(FS_SWAP_MODE_WEBCAM, 512), S_OK);
  EXPECT_TRUE(s->Images().empty());
  ASSERT_EQ(s->AddImage("a.jpg", id), S_OK);
  EXPECT_EQ(id, 0);
  id = 7;
  EXPECT_EQ(s->AddImage(nullptr, id), E_FAIL);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(s->Images().size(), 1u);
}

TEST(SwapSession, ProgressAndPaths) {
  Object s;
  s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512);
  int percent = -1;
  EXPECT_EQ(s->GetAnalysisProgress(percent), S_OK);
  EXPECT_EQ(percent, 0);

  int id = -1;
  for (const char* path : {"abc", "b", "c"}) s->AddImage(path, id);
  s->AnalyzedImageCount() = 2;
  EXPECT_EQ(s->GetAnalysisProgress(percent), S_OK);
  EXPECT_EQ(percent, 66);

  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  struct Case {
    int imageId;
    int size;
    HRESULT result;
  };
  for (const Case& c : {Case{0, 3, E_FAIL}, Case{0, -1, E_FAIL}, Case{9, 8, E_FAIL}, Case{0, 4, S_OK}}) {
    EXPECT_EQ(s->GetImagePath(c.imageId, buffer, c.size), c.result) << c.size;
    if (c.result == E_FAIL) {
      EXPECT_EQ(buffer[0], 'x');  // untouched
    }
  }
  EXPECT_EQ(std::memcmp(buffer, "abc\0x", 5), 0);
  EXPECT_EQ(s->GetImagePath(0, nullptr, 8), E_FAIL);
}

TEST(SwapSession, AnalysisCountsAndProgress) {
  Object s;
  s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512);
  int id = -1;
  for (int i = 0; i < 3; ++i) s->AddImage("p", id);
  int count = -1, width = -1, height = -1;
  EXPECT_EQ(s->GetFaceInfoCount(0, count), E_FAIL);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(s->GetPreviewImageSize(0, width, height), E_FAIL);
  EXPECT_EQ(width, -1);

  AddAnalysedFaces(*s.p, 1, 5);
  AddAnalysedFaces(*s.p, 2, 0);
  EXPECT_EQ(s->GetFaceInfoCount(1, count), S_OK);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(s->GetFaceInfoCount(2, count), S_OK);
  EXPECT_EQ(count, 0);

  // At analysis working size still the original rectangles.
  ASSERT_EQ(s->WorkingSize(), 0);
  FS_FaceInfo infos[3] = {};
  infos[2].nFaceId = 99;
  EXPECT_EQ(s->GetFaceInfos(1, infos, 2), S_OK);
  EXPECT_EQ(infos[0].nFaceId, 0);
  EXPECT_EQ(infos[1].nFaceId, 1);
  EXPECT_EQ(infos[1].nGroupFaceId, 1);
  EXPECT_EQ(infos[1].rect.left, 10);
  EXPECT_EQ(infos[1].rect.right, 30);
  EXPECT_EQ(infos[1].rect.bottom, 20);
  EXPECT_EQ(infos[2].nFaceId, 99);
  EXPECT_EQ(s->GetFaceInfos(1, infos, 0), S_OK);
  EXPECT_EQ(s->GetFaceInfos(1, nullptr, 2), E_FAIL);
  EXPECT_EQ(s->GetFaceInfos(0, infos, 2), E_FAIL);  // not analysed

  s->Images()[1].pPreviewImage = engutil::qvCreateImage(engutil::QvSize{64, 48}, 8, 3);
  EXPECT_EQ(s->GetPreviewImageSize(1, width, height), S_OK);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
}

// A record's copy shares its images; the object releases them once (the
// sanitizers see a double release or a leak).
TEST(SwapSession, RecordCopiesShareImages) {
  Object s;
  s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512);
  int id = -1;
  s->AddImage("p", id);
  ImageInfo& image = s->Images()[0];
  image.pScaledImage = engutil::qvCreateImage(engutil::QvSize{8, 8}, 8, 3);
  image.pGreyImage = engutil::qvCreateImage(engutil::QvSize{8, 8}, 8, 1);
  {
    const ImageInfo copy = image;
    std::vector<ImageInfo> copies(3, copy);
    EXPECT_EQ(copies[2].pScaledImage, image.pScaledImage);
  }
  std::memset(image.pScaledImage->imageData, 7, 8);  // still the object's
  EXPECT_EQ(s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512), S_OK);
  s->AddImage("q", id);
  s->Images()[0].pPreviewImage = engutil::qvCreateImage(engutil::QvSize{8, 8}, 8, 3);  // the destructor's
}

TEST(SwapSession, LookupsByIdOverTheActiveFaceList) {
  Object s;
  s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512);
  int id = -1;
  s->AddImage("a", id);
  s->AddImage("b", id);
  AddAnalysedFaces(*s.p, 1, 2);  // faces 0, 1 of image 1
  // Face 2 names a group face that does not exist, face 3 an image that
  // does not.
  s->Faces().push_back(Face(2, 1, 42, {}));
  s->PreviewFaces().push_back(Face(2, 1, 42, {}));
  s->Faces().push_back(Face(3, 9, 0, {}));
  s->PreviewFaces().push_back(Face(3, 9, 0, {}));

  int index = 5;
  EXPECT_FALSE(s->ImageIdToImageIndex(7, index));
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(s->ImageIdToImageIndex(1, index));
  EXPECT_EQ(index, 1);
  index = 5;
  EXPECT_FALSE(s->FaceIdToFaceIndex(8, index));
  EXPECT_EQ(index, 5);

  int imageIndex = 5, faceIndex = 5, groupIndex = 5;
  EXPECT_TRUE(s->IsBelongsToImage(1, imageIndex, faceIndex, groupIndex));
  EXPECT_EQ(imageIndex, 1);
  EXPECT_EQ(faceIndex, 1);
  EXPECT_EQ(groupIndex, 1);
  imageIndex = faceIndex = groupIndex = 5;
  EXPECT_FALSE(s->IsBelongsToImage(8, imageIndex, faceIndex, groupIndex));
  EXPECT_EQ(imageIndex + faceIndex + groupIndex, 15);
  EXPECT_FALSE(s->IsBelongsToImage(2, imageIndex, faceIndex, groupIndex));
  EXPECT_EQ(faceIndex, 2);
  EXPECT_EQ(imageIndex + groupIndex, 10);
  EXPECT_FALSE(s->IsBelongsToImage(3, imageIndex, faceIndex));
  EXPECT_EQ(imageIndex, -1);

  EXPECT_EQ(s->GetImageIdFromFaceId(0, id), S_OK);
  EXPECT_EQ(id, 1);
  id = 5;
  for (int face : {2, 3, 8}) EXPECT_EQ(s->GetImageIdFromFaceId(face, id), E_FAIL);
  EXPECT_EQ(id, 5);

  // At working size 1 the lookups read the original list.
  s->PreviewFaces().clear();
  EXPECT_FALSE(s->FaceIdToFaceIndex(1, index));
  s->SetWorkingSize(1);
  EXPECT_TRUE(s->FaceIdToFaceIndex(1, index));
  EXPECT_EQ(index, 1);
}

TEST(SwapSession, GraphcutScaleCoversTheBox) {
  struct Case {
    int width, height;
    bool scaled;
    float scale;
    int outWidth, outHeight;
  };
  for (const Case& c : {Case{4000, 2000, true, 0.5f, 2000, 1000}, Case{2000, 1500, true, 0.6667f, 1333, 1000},
                        Case{4000, 1000, false, 1.0f, 4000, 1000}, Case{900, 3000, false, 1.0f, 900, 3000},
                        Case{3000, 1001, true, 0.999f, 2997, 1000}}) {
    int w = c.width, h = c.height;
    float scale = 0;
    EXPECT_EQ(tq_NeedScaleForGraphcut(w, h, 1000, 1000, scale), c.scaled) << c.width << "x" << c.height;
    EXPECT_NEAR(scale, c.scale, 1e-3f);
    EXPECT_EQ(w, c.outWidth);
    EXPECT_EQ(h, c.outHeight);
  }
}

TEST(SwapSession, RectanglesHomographiesAndEyes) {
  const YK_Rect r = ykRect(QvRect{10, 20, 30, 40});
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(r.bottom, 60);
  const QvRect back = qvRect(r);
  EXPECT_EQ(back.x + back.y + back.width + back.height, 100);
  EXPECT_EQ(back.width, 30);

  // A scale by 2 with a shift (10, 5) and a projective row.
  const float h[9] = {2, 0, 10, 0, 2, 5, 0.5f, 0, 1};
  engutil::TqMatrix<float> m(3, 3);
  HomographyToMatrix(h, m);
  EXPECT_EQ(m(2, 0), 0.5f);
  float out[9] = {};
  MatrixToHomography(m, out);
  EXPECT_EQ(std::memcmp(out, h, sizeof h), 0);
  engutil::TqMatrix<float> point(3, 1);
  point(0, 0) = 2;
  point(1, 0) = 3;
  point(2, 0) = 1;
  const engutil::TqMatrix<float> mapped = m * point;
  ASSERT_EQ(mapped.m_nRows, 3);
  ASSERT_EQ(mapped.m_nCols, 1);
  EXPECT_EQ(mapped(0, 0), 14.0f);  // 2 * 2 + 10
  EXPECT_EQ(mapped(1, 0), 11.0f);  // 2 * 3 + 5
  EXPECT_EQ(mapped(2, 0), 2.0f);   // 0.5 * 2 + 1: the point is (7, 5.5)

  BoostEye a, b;
  a.nNeighbors = 5;
  b.nNeighbors = -3;
  EXPECT_TRUE(SortEyeInfo(a, b));
  EXPECT_FALSE(SortEyeInfo(b, a));
  EXPECT_FALSE(SortEyeInfo(a, a));
}

TEST(SwapSession, EveryAnalysisRunEndsWithOneState) {
  StateLog log;
  {
    Object s;
    s->Initialize(nullptr, nullptr, nullptr, &log, &StateLog::Callback);
    s->NewSwapSession(FS_SWAP_MODE_PHOTO, 512);
    int id = -1;
    s->AddImage("a", id);
    s->CancelAnalyze();
    EXPECT_EQ(s->Analyze(), S_OK);  // clears the cancel request
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(s->Analyze(), S_OK);
    ASSERT_TRUE(log.WaitFor(2));
  }
  EXPECT_EQ(log.states, (std::vector<FS_State>{FS_STATE_ANALYZE_DONE, FS_STATE_ANALYZE_DONE}));
}

// A swap list of `n` unreplaced entries stands for state Sn.
std::vector<CompositeAction> List(int n) { return std::vector<CompositeAction>(size_t(n)); }

void Record(FaceSwap& s, int n) {
  s.SwapList() = List(n);
  AM_UserAction a;
  a.vecSwapList = s.SwapList();
  s.PushElementIntoActionQueue(a);
}

bool CanUndo(FaceSwap& s) {
  bool can = false;
  EXPECT_EQ(s.CanUndo(can), S_OK);
  return can;
}
bool CanRedo(FaceSwap& s) {
  bool can = false;
  EXPECT_EQ(s.CanRedo(can), S_OK);
  return can;
}

TEST(SwapSession, UndoRestoresRecordedSwapLists) {
  Object fresh;
  EXPECT_FALSE(CanUndo(*fresh.p) || CanRedo(*fresh.p));
  EXPECT_EQ(fresh->Undo(), E_FAIL);
  EXPECT_EQ(fresh->Redo(), E_FAIL);

  Object s;
  FaceSwap& f = *s.p;
  f.NewSwapSession(FS_SWAP_MODE_PHOTO, 512);
  EXPECT_FALSE(CanUndo(f) || CanRedo(f));
  EXPECT_EQ(f.Undo(), E_FAIL);
  // A base switch clears the history and records S0.
  f.ClearActionQueue();
  for (int n = 0; n <= 3; ++n) Record(f, n);
  EXPECT_TRUE(CanUndo(f));
  EXPECT_FALSE(CanRedo(f));
  EXPECT_EQ(f.Undo(), S_OK);
  EXPECT_EQ(f.SwapList().size(), 2u);
  EXPECT_EQ(f.Undo(), S_OK);
  EXPECT_EQ(f.SwapList().size(), 1u);
  EXPECT_EQ(f.Redo(), S_OK);
  EXPECT_EQ(f.SwapList().size(), 2u);
  Record(f, 4);
  EXPECT_FALSE(CanRedo(f));
  EXPECT_EQ(f.Redo(), E_FAIL);
  EXPECT_EQ(f.ActionQueue().size(), 4u);  // S3 gone
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Undo(), S_OK);
  EXPECT_EQ(f.SwapList().size(), 0u);
  EXPECT_FALSE(CanUndo(f));
  EXPECT_EQ(f.Undo(), E_FAIL);

  // Types: 1 restores, 2 is done unchanged, any other is refused.
  AM_UserAction other;
  other.nType = 2;
  other.vecSwapList = List(9);
  f.SwapList() = List(5);
  EXPECT_EQ(f.DoAction(other), 1);
  EXPECT_EQ(f.UnDoAction(other), 1);
  EXPECT_EQ(f.SwapList().size(), 5u);
  other.nType = 3;
  EXPECT_EQ(f.DoAction(other), 0);
  EXPECT_EQ(f.UnDoAction(other), 0);
  EXPECT_EQ(f.SwapList().size(), 5u);

  // A record of another type: redo onto it fails and the cursor comes back;
  // undo onto it fails with the cursor already moved back.
  f.ClearActionQueue();
  AM_UserAction bad;
  bad.nType = 3;
  f.PushElementIntoActionQueue(bad);
  Record(f, 1);
  EXPECT_EQ(f.Undo(), E_FAIL);
  EXPECT_EQ(f.ActionCursor(), 0);
  EXPECT_EQ(f.SwapList().size(), 1u);
  f.ClearActionQueue();
  Record(f, 0);
  f.PushElementIntoActionQueue(bad);
  EXPECT_EQ(f.Undo(), S_OK);
  EXPECT_EQ(f.Redo(), E_FAIL);
  EXPECT_EQ(f.ActionCursor(), 0);
}

}  // namespace
