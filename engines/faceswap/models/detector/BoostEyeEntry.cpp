// The eye detector's entry points: grey and colour images, the two upper
// quarters of an aligned face (the right one through a mirrored copy), and
// the rotated search on copies turned by minus and plus the rotate degree
// (engutil/face/BoostFaceDetectorSteps.h, as the face detector's).
#include <ctime>
#include <new>

#include "platform/ImagePrimitives.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/face/BoostFaceDetectorSteps.h"
#include "faceswap/models/detector/BoostEyeDetector.h"

namespace yoska {

namespace {

// A detector whose set-up failed (m_bUsable) has no cascade to scan with;
// an image of another depth, or without pixels, would be read as what it is
// not: both are invalid input (2).
bool IsGrey(const QvImage* image) {
  return image && image->channels == 1 && image->depth == 8 && image->imageData;
}

// A new grey image holding the top-left w x h block of `source`; null when
// it cannot be had.
QvImage* CopyTopLeft(const QvImage* source, int32_t w, int32_t h) {
  engutil::QvImagePtr quarter(engutil::qvCreateImage(QvSize{w, h}, 8, 1));
  if (!quarter || !quarter->imageData) return nullptr;
  if (w > 0 && h > 0 &&
      ippiCopy_8u_C1R(source->imageData, source->rowStride, quarter->imageData,
                      quarter->rowStride, IppiSize{w, h}) != ippStsNoErr)
    return nullptr;
  return quarter.release();
}

// 2 over 1 over 0.
int32_t Worse(int32_t a, int32_t b) { return a == 2 || b == 2 ? 2 : (a == 1 || b == 1 ? 1 : 0); }

}  // namespace

int32_t BoostEyeDetector::DetectGreyImage(std::vector<BoostEye>& eyes, const QvImage* image,
                                          const BoostDetectConstraint* constraint) {
  if (!m_bUsable || !IsGrey(image)) return 2;
  return m_fnDetect(eyes, image, constraint);
}

int32_t BoostEyeDetector::DetectColorImage(std::vector<BoostEye>& eyes, const QvImage* image,
                                           const BoostDetectConstraint* constraint) {
  if (!m_bUsable || !image || image->depth != 8 || (image->channels != 3 && image->channels != 4))
    return 2;
  engutil::QvImagePtr grey(engutil::qvCreateImage(QvSize{image->width, image->height}, 8, 1));
  if (!grey) {
    eyes.clear();
    return 2;
  }
  const int converted = image->channels == 3 ? engutil::ippiBGRToGray(image, grey.get())
                                             : engutil::ippiBGRAToGray(image, grey.get());
  if (converted != 0) {  // no grey image to scan: a failed step
    eyes.clear();
    return 2;
  }
  return m_fnDetect(eyes, grey.get(), constraint);
}

int32_t BoostEyeDetector::m_fnDetect(std::vector<BoostEye>& eyes, const QvImage* grey,
                                     const BoostDetectConstraint* constraint) {
  m_startClock = m_pfnClock();
  m_constraint = constraint ? *constraint : BoostDetectConstraint{};
  m_bWorkerFailed = false;
  bool failed = false, filtered = false;
  // Results are codes: memory running out on this thread fails the
  // detection.
  try {
    if (IsWithinBudget() && ComputeSumImages(grey) == 0) failed = true;
    // A scan that could not run (its buffers or workers) is a failed step,
    // not an empty result.
    if (!failed && IsWithinBudget() && DetectFace(eyes, grey, engutil::kOrientationUpright) == 0)
      failed = true;
    if (!failed && IsWithinBudget() && m_bRotatedSearch) {
      std::vector<BoostEye> rotated;
      if (DetectRotatedGreyImage(rotated, grey) == 1 && IsWithinBudget())
        CombineRotatedFacesIntoFaces(eyes, rotated);
    }
    // A rotated scan whose worker failed ends the rotated search early; its
    // partial hits must not be reported either.
    if (m_bWorkerFailed) failed = true;
    if (!failed && IsWithinBudget()) {
      FilterOutNonFaces(eyes);
      filtered = true;
    }
  } catch (const std::bad_alloc&) {
    ClearIntermediateResults();
    failed = true;
  }
  if (failed) {
    eyes.clear();
    return 2;
  }
  if (filtered) return 0;
  eyes.clear();
  return 1;
}

int32_t BoostEyeDetector::DetectGreyFaceImage(std::vector<BoostEye>& eyes, const QvImage* face) {
  if (!m_bUsable || !IsGrey(face)) return 2;
  const int32_t w = face->width / 2, h = face->height / 2;
  engutil::QvImagePtr left(CopyTopLeft(face, w, h));
  if (!left) {
    eyes.clear();
    return 2;
  }
  std::vector<BoostEye> leftEyes;
  const int32_t r1 = DetectGreyImage(leftEyes, left.get(), nullptr);

  engutil::QvImagePtr mirrored(CopyTopLeft(face, face->width, face->height));
  if (!mirrored || engutil::ippiMirrorI(mirrored.get(), ippAxsVertical) != 0) {
    eyes.clear();
    return 2;
  }
  engutil::QvImagePtr right(CopyTopLeft(mirrored.get(), w, h));
  if (!right) {
    eyes.clear();
    return 2;
  }
  std::vector<BoostEye> rightEyes;
  const int32_t r2 = DetectGreyImage(rightEyes, right.get(), nullptr);

  // The codes promise an empty list on 1 and 2, as after the other entry
  // points, so a failed or timed-out half takes the other half's eyes
  // with it.
  const int32_t code = Worse(r1, r2);
  if (code != 0) {
    eyes.clear();
    return code;
  }
  eyes.insert(eyes.end(), leftEyes.begin(), leftEyes.end());
  for (BoostEye e : rightEyes) {
    e.rect.x = 2 * w - e.rect.x - e.rect.width;
    eyes.push_back(e);
  }
  return 0;
}

int32_t BoostEyeDetector::DetectRotatedGreyImage(std::vector<BoostEye>& eyes,
                                                 const QvImage* image) {
  return engutil::facedetect::DetectTurnedCopies(*this, eyes, image);
}

}  // namespace yoska
