// The face lists, the landmark template, the face mask read-out and the
// analysis's refusals and its empty photo.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FakeHost.h"
#include "engutil/core/Common.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using engutil::QvRect;
using skin::SkinBeautify;

// The fake host lives until this function returns, so it covers the engine's constructor and
// nothing that the tests call later.
std::unique_ptr<SkinBeautify> MakeEngine() {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  return std::make_unique<SkinBeautify>();
}

TEST(SkinAnalysis, TemplateFittedIntoARectangle) {
  auto engine = MakeEngine();
  SB_FaceAlignData out{};
  ASSERT_EQ(engine->GetFaceAlignmentData(FY_Rect{372, 311, 1911, 1849}, out), S_OK);
  EXPECT_FLOAT_EQ(out.points[0].x, 573);
  EXPECT_FLOAT_EQ(out.points[0].y, 687);
  EXPECT_FLOAT_EQ(out.points[28].x, 1158);
  EXPECT_FLOAT_EQ(out.points[28].y, 2065);
  EXPECT_FLOAT_EQ(out.points[42].x, 1345);
  // The template is scaled about the rectangle's centre with truncation. For point 0, trunc(573 -
  // 1141.5) = -568, x 100 / 1539 truncates to -36, and 150 - 36 = 114. The chin, point 28, lands
  // at y = 214, below the rectangle's bottom of 200.
  ASSERT_EQ(engine->GetFaceAlignmentData(FY_Rect{100, 100, 200, 200}, out), S_OK);
  EXPECT_FLOAT_EQ(out.points[0].x, 114);
  EXPECT_FLOAT_EQ(out.points[0].y, 125);
  EXPECT_FLOAT_EQ(out.points[28].x, 151);
  EXPECT_FLOAT_EQ(out.points[28].y, 214);
  // Asking for landmarks of an unknown rectangle answers from the template without storing that
  // face.
  EXPECT_TRUE(engine->m_face_rects.empty());
}

TEST(SkinAnalysis, StoredFacesAndTheirLists) {
  auto engine = MakeEngine();
  SB_FaceAlignData first{}, second{};
  first.points[5] = {1, 2};
  second.points[5] = {3, 4};
  const FY_Rect face{10, 20, 110, 140};
  ASSERT_EQ(engine->SetFaceAlignmentData(face, first), S_OK);
  // A repeated rectangle still returns S_OK, so success does not mean that the new landmarks were
  // taken.
  ASSERT_EQ(engine->SetFaceAlignmentData(face, second), S_OK);  // kept the first
  SB_FaceAlignData out{};
  ASSERT_EQ(engine->GetFaceAlignmentData(face, out), S_OK);
  EXPECT_FLOAT_EQ(out.points[5].x, 1);
  EXPECT_FLOAT_EQ(out.points[5].y, 2);
  ASSERT_EQ(engine->SetFaceAlignmentData(FY_Rect{0, 0, 5, 5}, second), S_OK);

  FY_Rect rects[3] = {};
  // The count must equal the two stored faces exactly; both a smaller and a larger array are
  // refused, and the zeroed rects show that nothing was written.
  EXPECT_EQ(engine->GetFaceInfos(rects, 1), E_FAIL);
  EXPECT_EQ(engine->GetFaceInfos(rects, 3), E_FAIL);
  EXPECT_EQ(engine->GetFaceInfos(nullptr, 2), E_FAIL);
  EXPECT_EQ(rects[0].right, 0);
  ASSERT_EQ(engine->GetFaceInfos(rects, 2), S_OK);
  EXPECT_EQ(rects[0].left, 10);
  EXPECT_EQ(rects[0].bottom, 140);
  EXPECT_EQ(rects[1].right, 5);

  // A stored face whose landmarks are missing answers the template and
  // reads nothing past the list.
  engine->m_face_align_data.clear();
  // Face (10, 20, 110, 140) is 100 wide with its centre at x = 60, hence the figures below.
  ASSERT_EQ(engine->GetFaceAlignmentData(face, out), S_OK);
  // trunc(trunc(573 - 1141.5) x 100 / 1539) + 60 = -36 + 60.
  EXPECT_FLOAT_EQ(out.points[0].x, 24);
}

TEST(SkinAnalysis, FaceMaskReadOut) {
  auto engine = MakeEngine();
  // The -1 values let the test see that a refused call leaves its outputs alone.
  int w = -1, h = -1, stride = -1;
  EXPECT_EQ(engine->GetFaceMaskSize(w, h, stride), E_FAIL);
  EXPECT_EQ(w, -1);
  std::vector<unsigned char> buffer(64 * 10, 0);
  FY_MaskImage mask{6, 4, 16, 0, buffer.data()};
  FY_Rect where{};
  EXPECT_EQ(engine->GetFaceMask(mask, where), E_FAIL);

  // The mask and its rectangle are set by hand, which spares the test a full InitBeautify.
  engine->m_face_mask = engutil::qvCreateImage({6, 4}, 8, 1);
  ASSERT_NE(engine->m_face_mask, nullptr);
  std::memset(engine->m_face_mask->imageData, 9, size_t(engine->m_face_mask->rowStride) * 4);
  engine->m_skin_map_rect = QvRect{3, 4, 6, 4};
  ASSERT_EQ(engine->GetFaceMaskSize(w, h, stride), S_OK);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  mask.stride = stride + 16;  // a larger stride is refused
  EXPECT_EQ(engine->GetFaceMask(mask, where), E_FAIL);
  EXPECT_EQ(buffer[0], 0);
  mask.stride = stride;
  ASSERT_EQ(engine->GetFaceMask(mask, where), S_OK);
  // The rectangle comes back as edges, right and bottom exclusive: 3 + 6 = 9 and 4 + 4 = 8.
  EXPECT_EQ(where.left, 3);
  EXPECT_EQ(where.right, 9);
  EXPECT_EQ(where.bottom, 8);
  // The last pixel of the last row, so all four rows were copied at the right stride.
  EXPECT_EQ(buffer[size_t(stride) * 3 + 5], 9);
  engine->UnInitBeautify();
}

TEST(SkinAnalysis, RefusalsAndAPhotoWithoutFaces) {
  auto engine = MakeEngine();
  // One buffer serves all the photos below; it is sized for rows of 1000 pixels, the widest of
  // them.
  std::vector<uint16_t> px(size_t(1000) * 48 * 4, 30000);
  int count = 7;
  FY_Image photo{64, 48, 64 * 8, 0, reinterpret_cast<unsigned char*>(px.data())};
  EXPECT_EQ(engine->AnalyzeImage(photo, count, false, false), E_FAIL);  // models not loaded
  EXPECT_EQ(count, 7);
  // Setting the state by hand gets past the model check, so that the later refusals come from the
  // photo's own size and format.
  engine->m_model_state.store(skin::kModelLoaded);
  // This stored face is a marker: it must survive the refused calls and be gone once a detection
  // has run, even one that finds nothing.
  ASSERT_EQ(engine->SetFaceAlignmentData(FY_Rect{0, 0, 5, 5}, SB_FaceAlignData{}), S_OK);
  // 1000 x 2 fits to 800 x 2; 3 x 3 needs no scaling: both too small.
  FY_Image thin{1000, 2, 1000 * 8, 0, reinterpret_cast<unsigned char*>(px.data())};
  EXPECT_EQ(engine->AnalyzeImage(thin, count, false, false), E_FAIL);
  FY_Image tiny{3, 3, 3 * 8, 0, reinterpret_cast<unsigned char*>(px.data())};
  EXPECT_EQ(engine->AnalyzeImage(tiny, count, false, false), E_FAIL);
  FY_Image wrongFormat{64, 48, 64 * 8, 1, reinterpret_cast<unsigned char*>(px.data())};
  EXPECT_EQ(engine->AnalyzeImage(wrongFormat, count, false, false), E_FAIL);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(engine->m_face_rects.size(), 1u);  // refused before the detection
  // The detector has no cascade here: no face, both lists empty.
  ASSERT_EQ(engine->AnalyzeImage(photo, count, false, false), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(engine->m_face_rects.empty());
  EXPECT_TRUE(engine->m_face_align_data.empty());
  EXPECT_EQ(engine->m_src_image, nullptr);
  ASSERT_NE(engine->m_grey_image, nullptr);
  // 64 x 48 is under the detection size, so the grey image keeps the photo's width.
  EXPECT_EQ(engine->m_grey_image->width, 64);
  EXPECT_FALSE(engine->CalculateFaceAlignmentData());  // the working image is gone
}

TEST(SkinAnalysis, DetectionSizeMappingAndTheMergeFilter) {
  // 4000 x 3000 is detected at 800 x 600, or 320 x 240 for the small size.
  int w = 4000, h = 3000;
  ASSERT_TRUE(engutil::tq_NeedScale(w, h, 800, 800));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  // tq_NeedScale overwrites w and h, so the full size has to be set again.
  w = 4000, h = 3000;
  ASSERT_TRUE(engutil::tq_NeedScale(w, h, 320, 320));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);

  std::vector<engutil::BoostFace> faces(3);
  faces[0].rect = QvRect{100, 50, 80, 80};
  faces[1].rect = QvRect{790, 590, 30, 30};  // past the corner: cut at the edges
  faces[2].rect = QvRect{-3, 10, 20, 20};
  // The factor 5 is 4000 / 800. Face 1 maps to x = 3950 with width 150, cut to 4000 - 3950 = 50;
  // its height is cut likewise from y = 2950. Face 2 maps to x = -15 and is moved to 0.
  SkinBeautify::MapFacesToImage(faces, 5.0f, 5.0f, 4000, 3000);
  EXPECT_EQ(faces[0].rect.x, 500);
  EXPECT_EQ(faces[0].rect.y, 250);
  EXPECT_EQ(faces[0].rect.width, 400);
  EXPECT_EQ(faces[0].rect.height, 400);
  EXPECT_EQ(faces[1].rect.x, 3950);
  EXPECT_EQ(faces[1].rect.width, 50);
  EXPECT_EQ(faces[1].rect.height, 50);
  EXPECT_EQ(faces[2].rect.x, 0);

  // The entry put in beforehand shows that the list is cleared even when there are no faces.
  std::vector<QvRect> rects{QvRect{1, 1, 1, 1}};
  EXPECT_EQ(SkinBeautify::SelectFaces({}, rects), 0);
  EXPECT_TRUE(rects.empty());
  faces[0].nNeighbors = 3, faces[1].nNeighbors = 2, faces[2].nNeighbors = 1;
  EXPECT_EQ(SkinBeautify::SelectFaces(faces, rects), 3);  // none has 4: all kept
  faces[1].nNeighbors = 4;
  // One face with 4 neighbours is enough to drop those below 4. Its x of 3950 in first place also
  // shows that the list is replaced: appended to, it would still begin with 500.
  EXPECT_EQ(SkinBeautify::SelectFaces(faces, rects), 1);
  EXPECT_EQ(rects[0].x, 3950);
}

}  // namespace
