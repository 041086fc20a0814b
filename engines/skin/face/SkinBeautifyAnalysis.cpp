// The face analysis: detection on a reduced grey copy, the merge-count
// filter, 43 landmarks per face (regressor, eye lines, lips), the face
// lists and the default landmark template, and the face mask read-out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "skin/engine/SkinBeautify.h"
#include "skin/refine/EyelineRefinement.h"
#include "skin/refine/MouthPointRefinement.h"

namespace skin {
// Turns a photo into a list of face rectangles with landmarks and answers later questions from
// that list. AnalyzeImage must run first: it builds the colour and grey images, detects, stores
// the chosen rectangles in m_face_rects and has CalculateFaceAlignmentData fill m_face_align_data
// in the same order, so that index i means the same face in both. Rectangles are kept in photo
// pixels, never in those of the reduced copy. Callers name a face by its exact rectangle, and one
// that is not found gets the scaled template instead of an error. The mask read-out stands apart:
// it copies m_face_mask, which is only read here.
inline namespace VX_SKIN_NS {

namespace {

// The template in its reference frame (face box (372, 311), 1539 x 1538,
// centre (1141.5, 1080)).
constexpr int kTemplate[kFaceLandmarkCount][2] = {
    {573, 687},   {772, 541},   {997, 658},   {789, 652},   {766, 819},   {822, 774},   {964, 833},
    {810, 846},   {843, 806},   {1295, 644},  {1494, 535},  {1700, 652},  {1506, 615},  {1311, 850},
    {1498, 753},  {1600, 806},  {1501, 835},  {1517, 799},  {964, 1260},  {1148, 1219}, {1344, 1235},
    {1154, 1327}, {807, 1486},  {1160, 1473}, {1157, 1512}, {1485, 1458}, {1159, 1721}, {1164, 1798},
    {1159, 2065}, {457, 959},   {511, 1284},  {613, 1652},  {808, 1897},  {1824, 865},  {1816, 1202},
    {1701, 1569}, {1499, 1865}, {1207, 1455}, {1107, 1459}, {1197, 1795}, {1130, 1796}, {957, 1473},
    {1346, 1456}};

// Single-precision throughout; each truncation back to float for the next
// step.
SB_FaceAlignData FittedTemplate(const FY_Rect& r) {
  // Each point is taken relative to the template centre, scaled, then moved to the centre of the
  // box. For the box (0, 0, 1539, 1538) the scale is 1, and point 0 has x = 573 - 1141.5 = -568.5,
  // cut to -568; adding 769.5 gives 201.5, cut to 201. Merging the steps into one expression would
  // shift some points by a pixel.
  const float L = float(r.left), T = float(r.top), R = float(r.right), B = float(r.bottom);
  const float sx = (R - L) / 1539.0f, sy = (B - T) / 1538.0f;
  SB_FaceAlignData out{};
  for (int i = 0; i < kFaceLandmarkCount; ++i) {
    const float px = float(kTemplate[i][0]), py = float(kTemplate[i][1]);
    const float x = float(TruncSaturated(float(TruncSaturated(float(TruncSaturated(px - 1141.5f)) * sx)) + (L + R) * 0.5f));
    const float y = float(TruncSaturated(float(TruncSaturated(float(TruncSaturated(py - 1080.0f)) * sy)) + (T + B) * 0.5f));
    out.points[i] = {x, y};
  }
  return out;
}

// Exact match of position and size. The stored form is x, y, width, height and the caller's form
// is left, top, right, bottom, so {10, 20, 30, 40} equals (10, 20, 40, 60). The differences are
// taken in 64 bits because a caller's extreme edges could overflow an int.
bool SameFace(const QvRect& q, const FY_Rect& r) {
  return q.x == r.left && q.y == r.top && int64_t(q.width) == int64_t(r.right) - r.left &&
         int64_t(q.height) == int64_t(r.bottom) - r.top;
}

}  // namespace

// Scales the detector's rectangles up to the photo and trims them to it. W and H must be at least
// 1, or the clamp bounds would cross.
void SkinBeautify::MapFacesToImage(std::vector<engutil::BoostFace>& faces, float scaleX, float scaleY, int W,
                                   int H) {
  for (engutil::BoostFace& f : faces) {
    QvRect& r = f.rect;
    r.x = RoundSaturated(double(float(r.x) * scaleX));
    r.y = RoundSaturated(double(float(r.y) * scaleY));
    r.width = RoundSaturated(double(float(r.width) * scaleX));
    r.height = RoundSaturated(double(float(r.height) * scaleY));
    // The corner is clamped before the size is trimmed, since the trimming relies on a corner
    // inside the image. With W = 1600 and scale 2, x = 101 and width 700 become 202 and 1400; the
    // sum 1602 passes the edge, so the width ends as 1398. A negative x moves to 0 without
    // shortening the width.
    r.x = std::clamp(r.x, 0, W - 1);
    r.y = std::clamp(r.y, 0, H - 1);
    if (int64_t(r.x) + r.width > W) r.width = W - r.x;
    if (int64_t(r.y) + r.height > H) r.height = H - r.y;
  }
}

// Keeps the faces with at least 4 merged neighbours, but falls back to the whole list when none
// has that many, so a non-empty detection never yields zero faces. Counts of 6, 3 and 4 keep two
// faces; counts of 3 and 1 keep both. The detector's order is preserved.
int SkinBeautify::SelectFaces(const std::vector<engutil::BoostFace>& faces, std::vector<QvRect>& rects) {
  rects.clear();
  for (const engutil::BoostFace& f : faces)
    if (f.nNeighbors >= 4) rects.push_back(f.rect);
  if (rects.empty())
    for (const engutil::BoostFace& f : faces) rects.push_back(f.rect);
  return faces.empty() ? 0 : int(rects.size());
}

void SkinBeautify::SetActiveFace(const QvRect& face, const SB_FaceAlignData& landmarks) {
  m_active_face_rect = face;
  m_active_face_align = landmarks;
}

// Runs the three landmark stages for each stored face: the regressor on the grey image, the eye
// lines on both images, the lips on the colour image. Each stage starts from the result of the one
// before, so their order matters. Both images must still exist. With no faces it succeeds and
// leaves an empty list.
bool SkinBeautify::CalculateFaceAlignmentData() {
  if (m_grey_image == nullptr || m_src_image == nullptr) return false;
  m_face_align_data.clear();
  for (const QvRect& face : m_face_rects) {
    engutil::RegFaceShape32f shape{};
    m_shape_aligner.AlignFace(m_grey_image, face, shape);
    EyelineRefinement refiner;
    if (!refiner.Initialization(m_src_image, m_grey_image, shape)) {
      // One face that cannot be refined discards the landmarks of all. The rectangles stay, and
      // GetFaceAlignmentData then answers with the template for them.
      m_face_align_data.clear();
      return false;
    }
    refiner.GetRefinementShape(shape);
    SB_FaceAlignData record{};
    for (int i = 0; i < engutil::kRegFaceLandmarkCount; ++i) record.points[i] = {shape.pt[i].x, shape.pt[i].y};
    refine_lip_alignment(record, m_src_image);
    m_face_align_data.push_back(record);
  }
  return true;
}

HRESULT SkinBeautify::AnalyzeImage(FY_Image image, int& faceCount, bool smallWorkSize, bool) {
  try {
    if (m_model_state.load() != kModelLoaded || m_construction_failed) return E_FAIL;
    const int W = image.width, H = image.height;
    // A photo without sides or pixels has nothing to fit to the work size
    // (the fitting divides by its sides) and nothing to read.
    if (W <= 0 || H <= 0 || image.p_data == nullptr) return E_FAIL;
    const int workSize = smallWorkSize ? 320 : 800;
    int w = W, h = H;
    // w and h go in as the photo's sides and are used below as the detection size, so the minimum
    // of 4 pixels applies to the fitted sides and not only to the photo's own.
    const bool scaled = engutil::tq_NeedScale(w, h, workSize, workSize);
    if (w < 4 || h < 4) return E_FAIL;

    // The colour image lives only for this call: later exits release it, on success as well as on
    // failure. The grey image is kept in its member and is replaced by the next analysis.
    engutil::qvReleaseImage(&m_src_image);
    m_src_image = engutil::qvCreateImage({W, H}, 8, 4);
    if (m_src_image == nullptr || !InputFYImageToQvImage(image, m_src_image)) {
      engutil::qvReleaseImage(&m_src_image);
      return E_FAIL;
    }
    engutil::qvReleaseImage(&m_grey_image);
    m_grey_image = engutil::qvCreateImage({W, H}, 8, 1);
    // No grey image to detect on: the analysis fails, as for a working
    // copy that cannot be made.
    if (m_grey_image == nullptr) {
      engutil::qvReleaseImage(&m_src_image);
      return E_FAIL;
    }
    engutil::ippiBGRAToGray(m_src_image, m_grey_image);

    engutil::QvImagePtr reduced;
    QvImage* detection = m_grey_image;
    float scaleX = 1, scaleY = 1;
    if (scaled) {
      // The ratios come from the final integer sides, separately for each axis, because rounding
      // in the fitting can make them differ slightly.
      scaleX = float(W) / float(w);
      scaleY = float(H) / float(h);
      reduced.reset(engutil::qvCreateImage({w, h}, 8, 1));
      if (!reduced) {  // likewise without the reduced detection image
        engutil::qvReleaseImage(&m_src_image);
        return E_FAIL;
      }
      engutil::ippiResize(m_grey_image, reduced.get(), 2);
      detection = reduced.get();
    }

    // The frame size and strength describe the very image passed to Apply, so they are set anew
    // for each analysis; the size changes with the photo and the work size.
    m_backlight.SetFrameSize(detection->width, detection->height, detection->rowStride);
    m_backlight.SetStrength(1.5f);
    m_backlight.Apply(detection->imageData);

    std::vector<engutil::BoostFace> faces;
    m_face_detector.DetectGreyImage(faces, detection, nullptr, false);
    m_face_detector.FreeResources();
    // Mapping comes before selection so that m_face_rects receives photo coordinates, which the
    // full-size landmark step and the callers' lookups expect.
    if (scaled) MapFacesToImage(faces, scaleX, scaleY, W, H);
    faceCount = SelectFaces(faces, m_face_rects);
    reduced.reset();

    // Rectangles and faceCount are already set here. If the landmark step fails, the call returns
    // E_FAIL although the faces remain stored and can still be read.
    const bool landmarks = CalculateFaceAlignmentData();
    engutil::qvReleaseImage(&m_src_image);
    return landmarks ? S_OK : E_FAIL;
  } catch (...) {
    engutil::qvReleaseImage(&m_src_image);
    return E_FAIL;
  }
}

HRESULT SkinBeautify::GetFaceInfos(FY_Rect* rects, int count) {
  // The count must match the list exactly, neither smaller nor larger. A face added through
  // SetFaceAlignmentData counts too. Zero is accepted for an empty list, even with a null pointer.
  if (count < 0 || size_t(count) != m_face_rects.size()) return E_FAIL;
  if (count > 0 && rects == nullptr) return E_FAIL;  // nowhere to write them
  for (int i = 0; i < count; ++i) {
    const QvRect& r = m_face_rects[size_t(i)];
    // Right and bottom lie one past the last pixel. SameFace undoes this sum, so a rectangle
    // handed out here finds its own face again.
    rects[i] = FY_Rect{r.x, r.y, r.x + r.width, r.y + r.height};
  }
  return S_OK;
}

HRESULT SkinBeautify::GetFaceAlignmentData(const FY_Rect& face, SB_FaceAlignData& out) {
  for (size_t i = 0; i < m_face_rects.size(); ++i) {
    if (!SameFace(m_face_rects[i], face)) continue;
    // A stored face without landmarks (the landmark step failed) gets the
    // template, as an unknown one would.
    if (i < m_face_align_data.size()) {
      out = m_face_align_data[i];
      return S_OK;
    }
    break;
  }
  out = FittedTemplate(face);
  return S_OK;
}

HRESULT SkinBeautify::SetFaceAlignmentData(const FY_Rect& face, const SB_FaceAlignData& data) {
  try {
    // A rectangle already in the list keeps the landmarks it has: the new data is not stored, and
    // the answer is still S_OK.
    for (const QvRect& r : m_face_rects)
      if (SameFace(r, face)) return S_OK;
    m_face_rects.push_back(QvRect{face.left, face.top, face.right - face.left, face.bottom - face.top});
    m_face_align_data.push_back(data);
  } catch (...) {
    // Both lists stay as long as each other.
    m_face_align_data.resize(std::min(m_face_align_data.size(), m_face_rects.size()));
    m_face_rects.resize(std::min(m_face_align_data.size(), m_face_rects.size()));
  }
  return S_OK;
}

HRESULT SkinBeautify::GetFaceMaskSize(int& width, int& height, int& stride) {
  if (m_face_mask == nullptr) return E_FAIL;
  width = m_face_mask->width;
  height = m_face_mask->height;
  stride = m_face_mask->rowStride;
  return S_OK;
}

HRESULT SkinBeautify::GetFaceMask(FY_MaskImage& mask, FY_Rect& where) {
  const QvImage* m = m_face_mask;
  // A face mask without pixels has nothing to copy.
  if (m == nullptr || m->imageData == nullptr || mask.p_data == nullptr || mask.width != m->width ||
      mask.height != m->height || mask.stride != m->rowStride)
    return E_FAIL;
  const QvRect& r = m_skin_map_rect;
  where = FY_Rect{r.x, r.y, r.x + r.width, r.y + r.height};
  // One copy covers all rows including their padding, which is why the stride must equal the
  // mask's own. The caller's buffer must hold height x stride bytes, with the numbers from
  // GetFaceMaskSize.
  std::memcpy(mask.p_data, m->imageData, size_t(m->height) * size_t(m->rowStride));
  return S_OK;
}

}  // namespace VX_SKIN_NS
}  // namespace skin
