// The aligner's debug images: the inlier picture, the source image and the
// target warped into the source's frame, numbered by one process-wide
// counter.
#include <atomic>
#include <cmath>
#include <cstring>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "engutil/numerics/tqMatrix.h"
#include "faceswap/models/imagealignment/AffineTransform.h"
#include "faceswap/models/imagealignment/ImageAligner.h"
#include "platform/VxResult.h"

namespace yoska {

namespace {

// Several aligners may dump from different threads: each call takes its own
// number.
std::atomic<int> g_dumpNumber{0};

// Width of the black strip between the two pictures, and also the extra height below the taller
// one. With a source 640 wide the second picture starts at x = 700, so every mark meant for it has
// to move right by the same 700.
constexpr int kGap = 60;
constexpr int32_t kLabelColor = 0xff00ff;
constexpr int32_t kFaceColor = 0xffff;

// lround takes halves away from zero: 10.5 becomes 11 and -0.5 becomes -1.
QvPoint Rounded(float x, float y) { return QvPoint{int32_t(std::lround(x)), int32_t(std::lround(y))}; }

// A new 8-bit 3-channel image of `size`, all 0.
QvImage* BlankImage(int width, int height) {
  QvImage* image = engutil::qvCreateImage(engutil::QvSize{width, height}, 8, 3);
  // Clears by rowStride, not by width * 3, so that row padding is zeroed too. A failed allocation
  // is passed on as null for the caller to test.
  if (image && image->imageData) std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(height));
  return image;
}

// Copies a 3-channel source into the target at (x, y).
void Paste(const QvImage* source, QvImage* target, int x, int y) {
  // A source with another channel count is skipped: its area stays black, though marks are still
  // drawn over it.
  if (!source || source->channels != 3) return;
  // The region confines the copy to the source's rectangle. It has to be reset afterwards, or
  // later drawing on the target would stay confined to it.
  engutil::qvSetImageROI(target, QvRect{x, y, source->width, source->height});
  engutil::ippiCopy(source, target);
  engutil::qvResetImageROI(target);
}

}  // namespace

// The number the next dump would take, counting from 0; another thread may take it right after
// this read.
int ImageAligner::DumpNumber() { return g_dumpNumber.load(); }

// The folder goes first, so that a dot in a folder name is not taken for the start of the
// extension. "a.b/face.01.png" gives "face.01", a name without a dot stays whole, and null gives
// an empty stem.
std::string ImageAligner::NameStem(const char* path) {
  std::string name(path ? path : "");
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// Aligns through AlignKeeping, then draws from the Decision it kept. Pictures are made only after
// success, and one that can't be created or saved doesn't change the 0 returned.
int32_t ImageAligner::AlignEx(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                              const AlignmentFaceList& faces1, const AlignmentFaceList& faces2, float* H,
                              const FeatureMatchList* matches, FeatureMatchList* inliers, const QvPoint2D32f* motion,
                              QvImage* image1, QvImage* image2, const char* name1, const char* name2,
                              const char* dumpFolder) {
  if (!name1 || !name2 || !dumpFolder) return E_FAIL;
  // Taken before aligning, so a failed alignment uses up a number and leaves a gap. All files of
  // one call share it as their prefix.
  const int number = g_dumpNumber.fetch_add(1);

  Decision d;
  if (AlignKeeping(features1, features2, H, matches, inliers, motion, d) != 0) return E_FAIL;

  // The inlier picture under the chosen matrix, before any snap.
  FeatureMatchList shown;
  // One flag per kept match, all false at first, and one element even when there are no matches.
  // MakeMatchingImage reads a flag for each entry of shown, so shown must not outgrow d.matches.
  engutil::TqAutoPtr<bool> shownFlags(new bool[d.matches.size() ? d.matches.size() : 1]());
  PickUpInliers(features1, features2, d.result, d.matches, d.flags, shown, shownFlags);
  QvImage* picture = MakeMatchingImage(features1, features2, faces1, faces2, image1, image2, shown,
                                       d.flags ? shownFlags.get() : nullptr, -1);
  if (picture) {
    // The strict score is captioned if it passes, the loose one only when the strict did not:
    // strict 20 with loose 14 gives the loose caption. With neither above its threshold the
    // picture has no caption.
    if (d.strictScore > 25.0f)
      engutil::qvPutText(picture, QvPoint{5, 5}, kLabelColor, 24, "Strict threshold = %.1f, score = %.1f", 25.0,
                         double(d.strictScore));
    else if (d.looseScore > 10.0f)
      engutil::qvPutText(picture, QvPoint{5, 5}, kLabelColor, 24, "Loose threshold = %.1f, score = %.1f", 10.0,
                         double(d.looseScore));
    engutil::qvSaveImage(picture, "%s/%d_inlier_dump.%s", dumpFolder, number, "png");
    engutil::qvReleaseImage(&picture);
  }

  const std::string stem1 = NameStem(name1), stem2 = NameStem(name2);
  if (image1)
    engutil::qvSaveImage(image1, "%s/%d_%s_To_%s_align_source.%s", dumpFolder, number, stem1.c_str(), stem2.c_str(),
                         "png");
  // The warp uses H as AlignKeeping returned it, while the inlier picture was drawn from d.result.
  // The output takes the source's size, so the two saved files can be compared pixel by pixel.
  if (image1 && image2) {
    const engutil::QvSize size{image1->width, image1->height};
    QvImage* warped = engutil::qvCreateImage(size, 8, 3);
    QvImage* mask = engutil::qvCreateImage(size, 8, 1);
    if (warped && mask) {
      AffineTransform warp;
      warp.Transform(image2, warped, mask, H, nullptr);
      engutil::qvSaveImage(warped, "%s/%d_%s_To_%s_align_target.%s", dumpFolder, number, stem1.c_str(),
                           stem2.c_str(), "png");
    }
    engutil::qvReleaseImage(&warped);
    engutil::qvReleaseImage(&mask);
  }
  return 0;
}

// Sets the two images side by side and draws matches and face boxes over them. The canvas is new
// and the caller must release it; a missing image or a failed allocation gives null.
QvImage* ImageAligner::MakeMatchingImage(const SIFTFeatureList& features1, const SIFTFeatureList& features2,
                                         const AlignmentFaceList& faces1, const AlignmentFaceList& faces2,
                                         const QvImage* image1, const QvImage* image2,
                                         const FeatureMatchList& matches, const bool* flags, int maxCount) {
  if (!image1 || !image2) return nullptr;
  const int w1 = image1->width;
  QvImage* canvas = BlankImage(w1 + image2->width + kGap, std::max(image1->height, image2->height) + kGap);
  if (!canvas) return nullptr;
  Paste(image1, canvas, 0, 0);
  Paste(image2, canvas, w1 + kGap, 0);
  // A negative maxCount means all matches, and a larger one is cut to what exists: 50 with 30
  // matches draws 30.
  const size_t count =
      maxCount < 0 || size_t(maxCount) > matches.size() ? matches.size() : size_t(maxCount);
  for (size_t i = 0; i < count; ++i) {
    const SIFTFeature& f1 = features1[size_t(matches[i].featureIndex1)];
    const SIFTFeature& f2 = features2[size_t(matches[i].featureIndex2)];
    QvPoint p2 = Rounded(f2.fX, f2.fY);
    p2.x += w1 + kGap;
    // The label is the match's index in the list, so a pair in the picture can be looked up in
    // matches.
    DrawMatchingPair(canvas, Rounded(f1.fX, f1.fY), p2, int(i), flags ? flags + i : nullptr);
  }
  for (const AlignmentFaceInfo& face : faces1) engutil::qvRectangle(canvas, face.rect, kFaceColor, 3);
  for (const AlignmentFaceInfo& face : faces2) {
    QvRect r = face.rect;
    r.x += w1 + kGap;
    engutil::qvRectangle(canvas, r, kFaceColor, 3);
  }
  return canvas;
}

// Each pair advances m_random, by two draws for an inlier and by three otherwise, so drawing
// shifts the sequence for whatever else uses this generator.
void ImageAligner::DrawMatchingPair(QvImage* image, QvPoint p1, QvPoint p2, int number, const bool* flag) {
  int32_t color;
  if (flag) {
    // The third byte tells the kinds apart: 255 for an inlier, 0 to 63 for an outlier. The two
    // lower bytes are random in 0 to 254, to keep neighbouring lines distinguishable.
    const uint32_t c = *flag ? 255u : (m_random.GetRandomNumber() & 0x3fu);
    const uint32_t a = m_random.GetRandomNumber(), b = m_random.GetRandomNumber();
    color = int32_t(c * 65536u + a % 255u + (b % 255u) * 256u);
  } else {
    const uint32_t a = m_random.GetRandomNumber(), b = m_random.GetRandomNumber(), c = m_random.GetRandomNumber();
    color = int32_t(a % 255u + (b % 255u) * 256u + (c % 255u) * 65536u);
  }
  engutil::qvFillCircle(image, p1, 3, color);
  engutil::qvPutText(image, QvPoint{p1.x + 5, p1.y - 5}, color, 12, "%-2d", number);
  engutil::qvFillCircle(image, p2, 3, color);
  engutil::qvPutText(image, QvPoint{p2.x + 5, p2.y - 5}, color, 12, "%-2d", number);
  engutil::qvLine(image, p1, p2, color);
}

void ImageAligner::DumpFeatureWeight(const SIFTFeatureList& features, const AlignmentFaceList& faces,
                                     const QvImage* image, const char* path) {
  if (!image || !path) return;
  // Drawn on a copy, so the caller's image keeps its pixels.
  QvImage* canvas = BlankImage(image->width, image->height);
  if (!canvas) return;
  Paste(image, canvas, 0, 0);
  for (const SIFTFeature& f : features) {
    const float w = f.fLocationWeight;
    int32_t color = 0;
    long green = 255;
    // Weight 1 is pure green, 0x00ff00. Above it the third byte is full and green fades out at
    // 3.0; below it the low byte is full and green fades out at 0.5. A weight of 1.5 takes off
    // lround(63.75) = 64 and gives 0xffbf00; 0.75 takes off 128 and gives 0x007fff.
    if (w > 1.0f) {
      color |= 0xff0000;
      green = 255 - std::lround((w - 1.0f) * 127.5f);
    } else if (w < 1.0f) {
      color |= 0xff;
      green = 255 - std::lround((1.0f - w) * 510.0f);
    }
    // The mask keeps green within its own byte, so it can't spill into the other two.
    color += int32_t(uint32_t(green) & 0xffu) * 256;
    engutil::qvFillCircle(canvas, Rounded(f.fX, f.fY), 2, color);
  }
  for (const AlignmentFaceInfo& face : faces) engutil::qvRectangle(canvas, face.rect, 0xff00ff, 3);
  engutil::qvSaveImage(path, canvas);
  engutil::qvReleaseImage(&canvas);
}

}  // namespace yoska
