// The eye-line refiner. Windows are copies taken one row above their
// rectangle (a found window row k maps back to row rect.y + k); every
// window must lie inside its source, and the sclera trace and the block
// means stop at their image's border, so no step reads outside an image.
#include "skin/refine/EyelineRefinement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/morphology/MorphologyTool.h"
#include "skin/geometry/SkinBeautifyGeometry.h"

namespace skin {
inline namespace VX_SKIN_NS {

using engutil::QvImagePtr;
using engutil::QvSize;

namespace {

// Every primitive answers no image, false or 0 for an image that is missing
// or has no pixels, and for one of a form it does not read (channels,
// depth): its rows would be read through null or past their ends.
bool HasPixels(const QvImage* image) {
  return image != nullptr && image->imageData != nullptr && image->width > 0 && image->height > 0;
}

// The offset is computed in 64 bits, so stride times row cannot overflow an int on a large image.
// Nothing here checks y; callers keep it within the height.
uint8_t* Row(QvImage* image, int y) { return image->imageData + int64_t(image->rowStride) * y; }

inline int Trunc(double v) { return TruncSaturated(v); }

// The Sobel magnitude of a one-channel 8-bit plane; border rows and
// columns 0.
QvImage* SobelOf(QvImage* image) {
  if (!HasPixels(image) || image->channels != 1) return nullptr;
  QvImage* out = engutil::qvCreateImage({image->width, image->height}, image->depth, 1);
  if (out == nullptr) return nullptr;
  const int W = image->width, H = image->height;
  // The loops below write only the inner pixels, so the border zeros come from this clearing. An
  // image less than three pixels wide or high comes out wholly 0.
  for (int y = 0; y < H; ++y) std::memset(Row(out, y), 0, size_t(W));
  for (int y = 1; y + 1 < H; ++y) {
    const uint8_t* a = Row(image, y - 1);
    const uint8_t* m = Row(image, y);
    const uint8_t* b = Row(image, y + 1);
    uint8_t* o = Row(out, y);
    for (int x = 1; x + 1 < W; ++x) {
      const int gx = (a[x + 1] + 2 * m[x + 1] + b[x + 1]) - (a[x - 1] + 2 * m[x - 1] + b[x - 1]);
      const int gy = (b[x - 1] + 2 * b[x] + b[x + 1]) - (a[x - 1] + 2 * a[x] + a[x + 1]);
      const float v = std::nearbyint(std::sqrt(float(gx * gx + gy * gy)));
      // The magnitude can far exceed a byte, so it is clamped before the cast: a vertical step
      // from 0 to 100 gives gx = 400 and is stored as 255, while gx = 30 with gy = 40 gives 50.
      o[x] = uint8_t(std::min(255.0f, v));
    }
  }
  return out;
}

// Blurred into a new one-channel image; null when it cannot be had.
QvImage* BlurredOf(QvImage* grey) {
  QvImagePtr blurred(engutil::qvCreateImage({grey->width, grey->height}, 8, 1));
  if (!blurred) return nullptr;
  if (!EyelineRefinement::Gaussian3x3(grey->imageData, blurred->imageData, grey->width, grey->height,
                                      grey->rowStride, blurred->rowStride))
    return nullptr;
  return blurred.release();
}

// 4:2:2 pairs (Y0 Cb Y1 Cr) of a three- or four-channel crop. The
// primitive takes pairs only; an odd last column is converted as a pair
// of itself, so that its half pair holds its own Y and Cb.
bool ToYCbCr422(QvImage* crop, QvImage* ycc) {
  // Clearing the low bit gives the width the primitive can take in whole pairs: 7 columns give 6,
  // and a single column gives 0, in which case the bulk conversion is skipped.
  const int W = crop->width, H = crop->height, ch = crop->channels, even = W & ~1;
  auto convert = ch == 3 ? ippiBGRToYCbCr422_8u_C3C2R : ippiBGRToYCbCr422_8u_AC4C2R;
  if (even > 0 && convert(crop->imageData, crop->rowStride, ycc->imageData, ycc->rowStride, IppiSize{even, H}) != 0)
    return false;
  if (even == W) return true;
  for (int y = 0; y < H; ++y) {
    Ipp8u twice[8], pair[4];
    const uint8_t* last = Row(crop, y) + int64_t(W - 1) * ch;
    std::memcpy(twice, last, size_t(ch));
    std::memcpy(twice + ch, last, size_t(ch));
    if (convert(twice, 2 * ch, pair, 4, IppiSize{2, 1}) != 0) return false;
    // Only Y and Cb fit, as the output holds two bytes per pixel and the last column has no
    // partner to carry Cr. CreateCbCr422ImageL2 handles that half pair separately.
    std::memcpy(Row(ycc, y) + int64_t(W - 1) * 2, pair, 2);
  }
  return true;
}

}  // namespace

// Frees the edge plane and both eye crops. Initialization calls this first, so a repeated run lets
// go of the previous face's images before storing new ones.
void EyelineRefinement::Uninitialization() {
  engutil::qvReleaseImage(&leftEyeImage);
  engutil::qvReleaseImage(&rightEyeImage);
  engutil::qvReleaseImage(&edgeImage);
}

// Copies five fitted points per eye into the same order for both: 0 is the left-hand corner in the
// image, 1 the upper lid, 2 the right-hand corner, 3 the lower lid and 4 the centre. The tail is
// therefore index 0 for the left eye but index 2 for the right, and the head is the other corner.
void EyelineRefinement::GrabEyesPosition(RegFaceShape32f shape) {
  for (int i = 0; i < 5; ++i) {
    leftEye[i] = shape.pt[4 + i];
    rightEye[i] = shape.pt[13 + i];
  }
}

// Prepares what GetRefinementShape reads: a Sobel plane of the blurred grey image in full-image
// coordinates, and one colour crop per eye with the eye points shifted into it. It must return
// true before refinement starts. Neither input image is kept; the members hold new images that
// Uninitialization frees.
bool EyelineRefinement::Initialization(QvImage* colour, QvImage* grey, RegFaceShape32f& shape) {
  Uninitialization();
  if (!HasPixels(colour) || !HasPixels(grey) || grey->channels != 1 || grey->depth != 8) return false;
  {
    // The blurred plane is needed only to build the edges, so the block ends its life here.
    // Blurring first keeps single-pixel noise from showing up as edges.
    QvImagePtr blurred(BlurredOf(grey));
    if (!blurred) return false;
    edgeImage = CreateSobelEdgeImage(blurred.get());
  }
  if (!HasPixels(edgeImage)) return false;
  // The margin and image size must be set before the two crops are made, because
  // CreateCroppedEyeImage reads them to place and limit its rectangle.
  cropMargin = 5;
  imageWidth = grey->width;
  imageHeight = grey->height;
  GrabEyesPosition(shape);
  leftEyeImage = CreateCroppedEyeImage(colour, leftEye, leftCropOrigin);
  rightEyeImage = CreateCroppedEyeImage(colour, rightEye, rightCropOrigin);
  if (!HasPixels(leftEyeImage) || !HasPixels(rightEyeImage)) return false;
  for (int i = 0; i < 5; ++i) {
    // Crop coordinates are full-image coordinates minus the crop origin: with origin (95, 40) the
    // point (100.5, 52) becomes (5.5, 12). The steps that work on a crop add the origin back to
    // their result.
    leftEyeLocal[i] = leftEye[i] - leftCropOrigin;
    rightEyeLocal[i] = rightEye[i] - rightCropOrigin;
  }
  // The sizes count both end pixels, so corners at x = 100 and x = 160 give a width of 61. The
  // search windows are later scaled from these widths.
  leftEyeWidth = RoundSaturated(leftEye[2].x - leftEye[0].x) + 1;
  leftEyeHeight = RoundSaturated(leftEye[3].y - leftEye[1].y) + 1;
  rightEyeWidth = RoundSaturated(rightEye[2].x - rightEye[0].x) + 1;
  rightEyeHeight = RoundSaturated(rightEye[3].y - rightEye[1].y) + 1;
  return true;
}

// Refines the lids, then the tails, then the heads, writing into the shape. The measurements start
// from the points stored by Initialization; the shape passed in supplies the values kept where a
// lid or head step finds nothing to replace them.
void EyelineRefinement::GetRefinementShape(RegFaceShape32f& shape) {
  QvPoint2D32f bottomL = shape.pt[7], bottomR = shape.pt[16];
  GetRefinedEyesPointBottom(bottomL, bottomR);
  QvPoint2D32f topL = shape.pt[5], topR = shape.pt[14];
  GetRefinedEyesPointTop(topL, topR);
  // Lid points move vertically only; their fitted x stays.
  shape.pt[7].y = bottomL.y;
  shape.pt[16].y = bottomR.y;
  shape.pt[5].y = topL.y;
  shape.pt[14].y = topR.y;
  // The radii come from the refined lid distance, so they must be set after both lid steps and
  // before the tail search, which uses them through IsInsidePupilProtectArea. Lids at y = 52 and y
  // = 70 give a radius of 18.
  leftProtectRadius = RoundSaturated(double(shape.pt[7].y) - shape.pt[5].y);
  rightProtectRadius = RoundSaturated(double(shape.pt[16].y) - shape.pt[14].y);
  GetRefinedEyesPointEyetail(shape.pt[4], shape.pt[15]);
  GetRefinedEyesPointEyehead(shape.pt[6], shape.pt[13]);
}

// Cuts the box around the corner and lid points, widened by cropMargin, and reports its top-left
// pixel in origin so that points can be converted both ways. The caller owns the crop.
QvImage* EyelineRefinement::CreateCroppedEyeImage(QvImage* colour, const QvPoint2D32f* e, QvPoint2D32f& origin) {
  if (!HasPixels(colour)) return nullptr;
  int px[4], py[4];
  for (int i = 0; i < 4; ++i) px[i] = Trunc(e[i].x), py[i] = Trunc(e[i].y);
  // Each side is taken from the three points that can bound it, the opposite corner or lid being
  // left out. A smallest x of 100 with a margin of 5 gives 95, and a negative result is pulled to
  // 0.
  int x0 = std::min({px[0], px[1], px[3]}) - cropMargin;
  if (x0 < 1) x0 = 0;
  const int x1 = std::min(std::min(imageWidth, colour->width) - 1, std::max({px[1], px[2], px[3]}) + cropMargin);
  int y0 = std::min({py[0], py[1], py[2]}) - cropMargin;
  if (y0 < 1) y0 = 0;
  const int y1 = std::min(std::min(imageHeight, colour->height) - 1, std::max({py[0], py[2], py[3]}) + cropMargin);
  origin = {float(x0), float(y0)};
  // Eye points outside the image give an empty or negative crop, and the
  // crop is also kept inside the colour image itself, so that the copy
  // reads only its pixels.
  if (x1 < x0 || y1 < y0) return nullptr;
  // Both limits are inclusive, hence the + 1: columns 95 to 165 make a crop 71 wide.
  QvImage* crop = engutil::qvCreateImage({x1 - x0 + 1, y1 - y0 + 1}, colour->depth, colour->channels);
  if (crop == nullptr) return nullptr;
  const uint8_t* src = Row(colour, y0) + int64_t(x0) * colour->channels;
  const IppiSize size{crop->width, crop->height};
  if (colour->channels == 1 && colour->depth == 8)
    ippiCopy_8u_C1R(src, colour->rowStride, crop->imageData, crop->rowStride, size);
  else if (colour->channels == 4 && colour->depth == 8)
    ippiCopy_8u_C4R(src, colour->rowStride, crop->imageData, crop->rowStride, size);
  return crop;
}

// Smooths with the 1-2-1 kernel in two passes: horizontal sums into a 16-bit buffer, then vertical
// sums of those rows. The source is fully read before the first output byte is written. Borders
// repeat the edge pixel. False means bad arguments or no buffer, with dst untouched.
bool EyelineRefinement::Gaussian3x3(const uint8_t* src, uint8_t* dst, int width, int height, int srcStride,
                                    int dstStride) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return false;
  // Rows of the sum buffer are rounded up to a multiple of 8 entries, so a width of 13 uses 16.
  const int64_t padded = (int64_t(width) + 7) / 8 * 8;
  auto* sums = static_cast<uint16_t*>(
      engutil::AllocAlignedOrReport(size_t(padded) * size_t(height + 4) * sizeof(uint16_t), 16));
  if (sums == nullptr) return false;
  uint16_t* h = sums + 2 * padded;  // two spare rows above and below
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + int64_t(srcStride) * y;
    uint16_t* o = h + padded * y;
    // A one-pixel row has no second column to read: its replicated
    // borders give 4 times the pixel.
    if (width == 1) {
      o[0] = uint16_t(4 * s[0]);
      continue;
    }
    // With the first pixel repeated to its left, 1-2-1 becomes 3 times the first plus the second.
    // The last column mirrors this.
    o[0] = uint16_t(3 * s[0] + s[1]);
    for (int x = 1; x + 1 < width; ++x) o[x] = uint16_t(s[x - 1] + 2 * s[x] + s[x + 1]);
    o[width - 1] = uint16_t(s[width - 2] + 3 * s[width - 1]);
  }
  for (int y = 0; y < height; ++y) {
    // Clamping the row index repeats the first and last rows, which makes a one-row image work as
    // well.
    const uint16_t* a = h + padded * std::max(y - 1, 0);
    const uint16_t* m = h + padded * y;
    const uint16_t* b = h + padded * std::min(y + 1, height - 1);
    uint8_t* o = dst + int64_t(dstStride) * y;
    // The weights add up to 16, so adding 8 before the shift rounds to nearest. A lone pixel of
    // 160 gives a row sum of 320 and then (640 + 8) >> 4 = 40. The largest case, (16 * 255 + 8) >>
    // 4, is 255 and still fits a byte.
    for (int x = 0; x < width; ++x) o[x] = uint8_t((a[x] + 2 * m[x] + b[x] + 8) >> 4);
  }
  std::free(sums);
  return true;
}

QvImage* EyelineRefinement::CreateSobelEdgeImage(QvImage* image) { return SobelOf(image); }

QvImage* EyelineRefinement::CreateGrayImage(QvImage* image) {
  if (!HasPixels(image)) return nullptr;
  // A one-channel image is returned as is, not copied. Callers must compare the result with their
  // input and release it only when it differs, or they would free an image they still use.
  if (image->channels == 1) return image;
  if (image->channels != 3 && image->channels != 4) return nullptr;
  QvImage* grey = engutil::qvCreateImage({image->width, image->height}, 8, 1);
  if (grey == nullptr) return nullptr;
  if (image->channels == 3)
    engutil::ippiBGRToGray(image, grey);
  else
    engutil::ippiBGRAToGray(image, grey);
  return grey;
}

// Copies a one-channel window that starts one row above rect.y; the caller owns it. A rectangle at
// y = 20 with height 5 reads rows 19 to 23. Because of that shift a rectangle at y = 0 is refused,
// as are empty ones and those crossing a border.
QvImage* EyelineRefinement::CreateROIImage(QvImage* image, QvRect rect) {
  if (!HasPixels(image) || rect.width <= 0 || rect.height <= 0) return nullptr;
  // The sums are widened to 64 bits so that extreme coordinates cannot wrap round and pass the
  // test.
  if (rect.x < 0 || rect.y - 1 < 0 || int64_t(rect.x) + rect.width > image->width ||
      int64_t(rect.y) - 1 + rect.height > image->height)
    return nullptr;
  QvImage* window = engutil::qvCreateImage({rect.width, rect.height}, image->depth, 1);
  if (window == nullptr) return nullptr;
  const uint8_t* src = Row(image, rect.y - 1) + rect.x;
  if (ippiCopy_8u_C1R(src, image->rowStride, window->imageData, window->rowStride,
                      IppiSize{rect.width, rect.height}) < 0) {
    engutil::qvReleaseImage(&window);
    return nullptr;
  }
  return window;
}

QvImage* EyelineRefinement::CreateImageWithExtractedChannels(QvImage* image, int channel) {
  if (!HasPixels(image) || channel < 0 || channel >= image->channels) return nullptr;
  QvImage* out = engutil::qvCreateImage({image->width, image->height}, image->depth, 1);
  if (out == nullptr) return nullptr;
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* s = Row(image, y);
    uint8_t* o = Row(out, y);
    for (int x = 0; x < image->width; ++x) o[x] = s[int64_t(x) * image->channels + channel];
  }
  return out;
}

// Reduces the interleaved 4:2:2 chroma to one value per pixel pair: the distance of (Cb, Cr) from
// neutral 128. The output is half as wide, rounded up, so 7 columns give 4.
QvImage* EyelineRefinement::CreateCbCr422ImageL2(QvImage* image) {
  if (!HasPixels(image) || image->channels != 2) return nullptr;
  const int W = image->width, out = (W + 1) / 2;
  QvImage* l2 = engutil::qvCreateImage({out, image->height}, image->depth, 1);
  if (l2 == nullptr) return nullptr;
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* s = Row(image, y);
    uint8_t* o = Row(l2, y);
    for (int k = 0; k < out; ++k) {
      const int cb = s[4 * k + 1] - 128;
      if (2 * k + 1 < W) {
        const int cr = s[4 * k + 3] - 128;
        // Cb = 158 and Cr = 88 are 30 and -40 away from neutral, giving 50. Grey or white pixels
        // give values near 0.
        o[k] = uint8_t(std::min(255.0f, std::nearbyint(std::sqrt(float(cb * cb + cr * cr)))));
      } else {
        o[k] = uint8_t(std::min(255, std::abs(cb)));
      }
    }
  }
  return l2;
}

// Builds the sclera mask, 255 or 0 per pixel. Blue minus chroma strength is high where a pixel is
// bright and nearly colourless, as the white of the eye is, and lower on skin. The highest part of
// that map is kept and then cleaned by a morphological opening. Returns null if a step fails.
QvImage* EyelineRefinement::CreateThresholdImage(QvImage* crop) {
  if (!HasPixels(crop) || crop->depth != 8 || (crop->channels != 3 && crop->channels != 4)) return nullptr;
  const int W = crop->width, H = crop->height;
  QvImagePtr b(CreateImageWithExtractedChannels(crop, 0));
  QvImagePtr ycc(engutil::qvCreateImage({W, H}, 8, 2));
  if (!b || !ycc || !ToYCbCr422(crop, ycc.get())) return nullptr;
  QvImagePtr c(CreateCbCr422ImageL2(ycc.get()));
  if (!c) return nullptr;
  for (int y = 0; y < H; ++y) {
    uint8_t* d = Row(b.get(), y);
    const uint8_t* l2 = Row(c.get(), y);
    // One chroma value serves two columns, hence x >> 1. Blue 200 with chroma 10 gives 190. The
    // map overwrites the extracted blue plane, which is not needed afterwards.
    for (int x = 0; x < W; ++x) d[x] = uint8_t(std::min(255, std::abs(d[x] - l2[x >> 1])));
  }
  const int t = GetThreshold(b.get(), 0.3f);
  QvImagePtr mask(engutil::qvCreateImage({W, H}, 8, 1));
  if (!mask) return nullptr;
  for (int y = 0; y < H; ++y) {
    const uint8_t* d = Row(b.get(), y);
    uint8_t* m = Row(mask.get(), y);
    for (int x = 0; x < W; ++x) m[x] = d[x] >= t ? 255 : 0;
  }
  engutil::MorphologyTool morph;
  morph.Initialize(W, H);
  // An opening that could not have its buffers gives no mask, as the other
  // steps' failures do.
  if (!morph.Erode(mask->imageData, mask->rowStride, 1) || !morph.Dilate(mask->imageData, mask->rowStride, 1))
    return nullptr;
  return mask.release();
}

// Returns the lowest value at which the running histogram count reaches the share 1 - fraction of
// the pixels, so that about the brightest fraction lies at or above it.
int EyelineRefinement::GetThreshold(QvImage* image, float fraction) {
  if (!HasPixels(image) || image->channels != 1) return 0;
  int64_t histogram[256] = {};
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* r = Row(image, y);
    for (int x = 0; x < image->width; ++x) ++histogram[r[x]];
  }
  const double target = std::nearbyint((1.0 - double(fraction)) * double(image->width) * double(image->height));
  int64_t sum = 0;
  for (int v = 0; v < 255; ++v) {
    sum += histogram[v];
    // Take 100 pixels and fraction 0.3, so the target is 70. With 60 pixels at 40 and 40 pixels at
    // 200, the count is 60 at value 40 and 100 at value 200, so 200 is returned. As equal values
    // cannot be split, 40 pixels then pass rather than 30.
    if (double(sum) >= target) return v;
  }
  return 0;
}

// Gives 0 both for a window without a peak and for a failed allocation; ProjectHistogramIndex
// tells the two apart.
int EyelineRefinement::GetProjectHistogramIndex(QvImage* window, char byLength) {
  int row = 0;
  return ProjectHistogramIndex(window, byLength, row) ? row : 0;
}

// Averages each row of an edge window and groups adjacent rows brighter than the overall mean into
// runs. With byLength it answers the bottom row of the longest run, otherwise the row of the
// strongest excess. An empty or flat window is a success with row 0; false means the buffer could
// not be had.
bool EyelineRefinement::ProjectHistogramIndex(QvImage* window, char byLength, int& row) {
  row = 0;
  if (!HasPixels(window)) return true;
  const int W = window->width, H = window->height;
  auto* profile = static_cast<uint8_t*>(engutil::AllocAlignedOrReport(size_t(H), 16));
  if (profile == nullptr) return false;
  int64_t total = 0;
  for (int r = 0; r < H; ++r) {
    const uint8_t* row = Row(window, r);
    int64_t sum = 0;
    for (int x = 0; x < W; ++x) sum += row[x];
    profile[r] = uint8_t(sum / W);
    total += profile[r];
  }
  const int mean = int(std::nearbyint(float(total) / float(H)));
  std::vector<Region> runs;
  bool open = false;
  // Rows are visited from the bottom up, so a run's firstRow is its lowest row. Row means 10, 60,
  // 50, 10, 40, 10 have mean 30 and give the runs {4} and {2, 1}. By length the answer is 2, the
  // bottom of the longer run; by strength it is 1, where the excess is 30.
  for (int r = H - 1; r >= 0; --r) {
    const int excess = profile[r] - mean;
    if (excess > 0) {
      if (!open) {
        runs.push_back(Region{r, 0, 1, excess, r});
        open = true;
      } else {
        Region& run = runs.back();
        ++run.rowCount;
        if (excess > run.maxExcess) run.maxExcess = excess, run.maxExcessRow = r;
      }
    } else if (open) {
      runs.back().endRow = r;
      open = false;
    }
  }
  std::free(profile);
  if (runs.empty()) return true;
  const Region* best = &runs.back();
  // The search begins with the run found last, which is the topmost, and replaces it only for a
  // strictly better one. Equal runs are therefore decided in favour of the higher one.
  for (size_t i = runs.size(); i-- > 0;) {
    const Region& run = runs[i];
    if (byLength ? run.rowCount > best->rowCount : run.maxExcess > best->maxExcess) best = &run;
  }
  row = byLength ? best->firstRow : best->maxExcessRow;
  return true;
}

// Walks along the start row to the first solid sclera on one side, then climbs its boundary to the
// top. The point counts only when found is set to 1; otherwise (0, 0) is just a filler.
QvPoint2D32f EyelineRefinement::GetScleraTopPoint(QvImage* mask, QvPoint2D32f start, char leftward, char& found) {
  found = 0;
  if (!HasPixels(mask) || mask->channels != 1) return {0, 0};
  const int W = mask->width, H = mask->height;
  const int c = Trunc(start.x), r = Trunc(start.y);
  // A start on the mask's top or bottom row, or outside it, has no 3 x 3
  // block to read around it.
  if (r <= 0 || r >= H - 1) return {0, 0};
  auto at = [&](int x, int y) { return Row(mask, y)[x]; };
  int e = -1;
  // Columns whose block would leave the mask are skipped.
  const int from = leftward ? std::min(c, W - 2) : std::max(c, 1);
  for (int x = from; leftward ? x >= 1 : x <= W - 2; x += leftward ? -1 : 1) {
    int sum = 0;
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) sum += at(x + i, r + j);
    // The mask holds 0 or 255, so the quotient counts white pixels. Needing five of nine keeps a
    // thin trace of white from being taken for the sclera.
    if (sum / 255 >= 5) {
      e = x;
      break;
    }
  }
  if (e < 0) return {0, 0};
  int x = e, y = r, k = e;
  QvPoint2D32f result;
  const int toward = leftward ? 1 : -1;  // the diagonal tried first
  // Each pass moves up a row or sideways away from the start, never back, so the climb must end.
  // The test at its top also keeps the neighbour reads inside the mask. Reaching the border means
  // no top was seen, and the entry point is answered instead.
  for (;;) {
    if (y <= 0 || x <= 0 || x >= W - 1) {
      result = {float(e), float(r)};
      break;
    }
    if (at(x + toward, y - 1) == 255) {
      x += toward, --y, k = x;
    } else if (at(x, y - 1) == 255) {
      --y, k = x;
    } else if (at(x - toward, y - 1) == 255) {
      x -= toward, --y, k = x;
    } else if (at(x - toward, y) == 255) {
      // A sideways step leaves k alone, so the answer uses the column of the last upward step. A
      // climb that reaches (20, 12), slides to column 18 and stops there answers (20, 12).
      x -= toward;
    } else {
      result = {float(k), float(y)};
      break;
    }
  }
  found = 1;
  return result;
}

// Looks upward from the eye centre for the first three-row band with no sclera in it, across about
// half the eye's width. y is written only on success and is in crop coordinates.
bool EyelineRefinement::GetTopPointByNewRefinement(QvImage* mask, const QvPoint2D32f* p, float& y) {
  if (!HasPixels(mask)) return false;
  const int d = Trunc(double(p[4].y) - p[1].y);
  if (d < 3) return false;
  const int n = Trunc(0.5 * (double(p[2].x) - p[0].x));
  const int x0 = Trunc(p[4].x) - n / 2;
  const int cy = Trunc(p[4].y);
  // The limit keeps the band below the fitted upper lid. With the centre on row 20 and d = 10, i
  // runs from 20 to 13, and the last band covers rows 11 to 13. A d below 3 leaves no room for a
  // band.
  for (int i = cy; i >= cy - d + 3; --i) {
    bool empty = true;
    for (int row = i - 2; row <= i && empty; ++row)
      for (int x = x0; x < x0 + n && empty; ++x) {
        // Outside the mask reads as not sclera.
        if (row < 0 || row >= mask->height || x < 0 || x >= mask->width) continue;
        empty = Row(mask, row)[x] == 0;
      }
    if (empty) {
      y = float(i);
      return true;
    }
  }
  return false;
}

// The protected area is a band around the centre that is closed above, below and on the tail side
// but open towards the nose. For a left eye with centre (40, 20) and radius 18, the point (30, 20)
// is inside and (22, 20) is outside. It works in crop coordinates.
bool EyelineRefinement::IsInsidePupilProtectArea(int x, int y, char left) const {
  const QvPoint2D32f c = left ? leftEyeLocal[4] : rightEyeLocal[4];
  const float R = float(left ? leftProtectRadius : rightProtectRadius);
  const float fx = float(x), fy = float(y);
  const bool band = fy > c.y - R && fy < c.y + R;
  return band && (left ? fx > c.x - R : fx < c.x + R);
}

// Follows the line from the eye centre p to the tail q and answers the centre of the darkest 8 x 8
// block outside the protected area. score is both input and output: a block must have a mean below
// it to win, and the winner's mean replaces it.
QvPoint2D32f EyelineRefinement::SearchBestPoint(QvImage* grey, QvPoint2D32f p, QvPoint2D32f q, int& score,
                                                char left) {
  // A degenerate fitted eye (the two points in one column) has no line:
  // the end point stays.
  if (!HasPixels(grey) || p.x == q.x) return q;
  const int s = left ? -1 : 1;
  const float k = (p.y - q.y) / (p.x - q.x);
  auto line = [&](float x) { return q.y + (x - q.x) * k; };
  // The walk starts four columns from the centre towards the tail and moves on until the first
  // point outside the protected area, so the dark iris is not mistaken for the tail.
  const float xa = p.x + float(4 * s);
  const int n = std::abs(Trunc(q.x - xa)) + 1;
  int xs = 0, ys = 0;
  bool outside = false;
  for (int i = 0; i < n; ++i) {
    const int x = Trunc(xa) + i * s, y = Trunc(line(float(x)));
    if (!IsInsidePupilProtectArea(x, y, left)) {
      xs = x, ys = y, outside = true;
      break;
    }
  }
  // If the whole stretch is protected, the end point is returned and score is left as the caller
  // set it.
  if (!outside) return q;
  QvPoint2D32f best{0, 0};
  const int m = std::abs(Trunc(q.x - float(xs))) + 1;
  for (int j = 0; j < m; ++j) {
    const int x = xs + j * s;
    const int r = j == 0 ? ys : ys - Trunc(float(ys) - line(float(x - s)));
    // Blocks reach four pixels back and three forward, and those that would cross the image border
    // are skipped.
    if (x - 4 < 0 || x + 3 >= grey->width || r - 4 < 0 || r + 3 >= grey->height) continue;
    int sum = 0;
    for (int yy = r - 4; yy <= r + 3; ++yy) {
      const uint8_t* row = Row(grey, yy);
      for (int xx = x - 4; xx <= x + 3; ++xx) sum += row[xx];
    }
    const int mean = sum / 64;
    // The comparison is strict, so among equally dark blocks the one nearest the eye centre stays.
    if (mean < score) score = mean, best = {float(x), float(r)};
  }
  return best;
}

// Searches three parallel lines, along the centre-to-tail axis and two rows above and below it, to
// allow for a fit that is slightly off vertically. The line with the darkest block supplies the
// tail, in crop coordinates.
QvPoint2D32f EyelineRefinement::EyeTail(QvImage* crop, const QvPoint2D32f* local, char left) {
  QvImage* grey = CreateGrayImage(crop);
  const QvPoint2D32f q = left ? local[0] : local[2], p = local[4];
  // A degenerate fitted eye (tail and centre in one column) has no axis to
  // search along: the tail keeps its fitted position.
  if (grey == nullptr || p.x == q.x) {
    if (grey != crop) engutil::qvReleaseImage(&grey);
    return q;
  }
  int sA = 255, sB = 255, sC = 255;
  const QvPoint2D32f up{0, 2};
  const QvPoint2D32f A = SearchBestPoint(grey, p, q, sA, left);
  const QvPoint2D32f B = SearchBestPoint(grey, p - up, q - up, sB, left);
  const QvPoint2D32f C = SearchBestPoint(grey, p + up, q + up, sC, left);
  if (grey != crop) engutil::qvReleaseImage(&grey);
  // The axis wins only if it is strictly darker than both others. Scores 80, 80, 90 pick the upper
  // line, and 70, 90, 70 pick the lower one.
  if (sA < sB && sA < sC) return A;
  if (sB < sC) return B;
  return C;
}

QvPoint2D32f EyelineRefinement::GetEyetailPoint(QvImage* crop, char left) {
  return EyeTail(crop, left ? leftEyeLocal : rightEyeLocal, left);
}

// Turns an edge window into 0 and 255 in place, with a threshold taken from the non-zero pixels so
// that flat areas do not pull it down.
void EyelineRefinement::EyeheadImageThresholding(QvImage* window) {
  if (!HasPixels(window)) return;
  int64_t sum = 0, count = 0;
  int dmax = 0, dmin = 255;
  for (int y = 0; y < window->height; ++y) {
    const uint8_t* r = Row(window, y);
    for (int x = 0; x < window->width; ++x) {
      sum += r[x];
      if (r[x] == 0) continue;
      ++count;
      if (r[x] > dmax)
        dmax = r[x];
      else
        dmin = std::min<int>(dmin, r[x]);
    }
  }
  const int64_t mean = count > 0 ? sum / count : 0;
  const float scale = dmax == dmin ? 1.0f : 1.0f / float(dmax - dmin);
  // For a dim window the threshold lies about halfway between dmin and dmax; otherwise it is the
  // mean. Values 100, 20, 60 in that order have mean 60, and 20 + 128 * 80 / 255 is about 60.2, so
  // only the 100 turns white.
  const float threshold = mean < 128 ? float(dmin) + 128.0f / (255.0f * scale) : float(mean);
  for (int y = 0; y < window->height; ++y) {
    uint8_t* r = Row(window, y);
    for (int x = 0; x < window->width; ++x) r[x] = float(r[x]) >= threshold ? 255 : 0;
  }
}

// Finds where the lid edges begin at the inner corner, scanning from the nose side: right to left
// for the left eye, left to right for the right one. The window is thresholded in place, so its
// edge strengths are lost.
QvPoint2D32f EyelineRefinement::GetEyeheadPoint(QvImage* window, char left) {
  if (!HasPixels(window)) return {0, 0};
  EyeheadImageThresholding(window);
  const int W = window->width, H = window->height, step = left ? -1 : 1;
  auto column = [&](int c, int& count, int& rows) {
    count = rows = 0;
    for (int y = 0; y < H; ++y)
      if (Row(window, y)[c] != 0) ++count, rows += y;
  };
  for (int c = left ? W - 1 : 0; c + 2 * step >= 0 && c + 2 * step < W; c += step) {
    int n0, r0, n1, r1, n2, r2;
    column(c, n0, r0);
    column(c + step, n1, r1);
    column(c + 2 * step, n2, r2);
    // Three neighbouring columns must each hold an edge pixel, which passes over isolated dots.
    // The height is the mean row over the first two: rows 4, 5 and rows 5, 6, 7 give 27 / 5 = 5.4.
    if (n0 > 0 && n1 > 0 && n2 > 0) return {float(c), float(r0 + r1) / float(n0 + n1)};
  }
  return {0, 0};
}

// Looks for the lower lid in a narrow window of the full-image edge plane, between the eye centre
// and just past the fitted lid. When it returns false, y is unchanged.
bool EyelineRefinement::LowerLid(const QvPoint2D32f* P, int eyeWidth, float& y) const {
  const int w = int(std::nearbyint(float(eyeWidth) / 6.0f));
  if (w <= 0) return false;
  const int h = RoundSaturated(double(P[3].y) - P[4].y) + 1;
  if (h <= 0) return false;
  const int left = RoundSaturated(P[3].x - 0.25f * float(w));
  if (left < 0) return false;
  // About four fifths of the window lie above the fitted lid. With the centre at y = 60 and the
  // lid at y = 70, h is 11 and top is 70 - 8.8, rounded to 61.
  const int top = RoundSaturated(double(P[3].y) - 0.8 * h);
  if (top < 0 || !HasPixels(edgeImage)) return false;
  if (left + w >= edgeImage->width || top + h >= edgeImage->height) return false;
  QvImagePtr window(CreateROIImage(edgeImage, QvRect{left, top, w, h}));
  if (!window) return false;
  int row = 0;
  // The lid is taken as the bottom row of the longest run of strong edge rows, not the single
  // strongest row.
  if (!ProjectHistogramIndex(window.get(), 1, row)) return false;
  y = float(top + row);
  return true;
}

void EyelineRefinement::GetRefinedEyesPointBottom(QvPoint2D32f& left, QvPoint2D32f& right) {
  // The result can be ignored because a failed search leaves the fitted height in place.
  LowerLid(leftEye, leftEyeWidth, left.y);
  LowerLid(rightEye, rightEyeWidth, right.y);
}

// Finds the upper lid's height in crop coordinates from three sources: sclera tops on both sides
// of the centre, the strongest edge between the fitted lid and that top, and the empty band above
// the sclera. Each missing source falls back on the one before, down to the fitted height.
float EyelineRefinement::UpperLid(QvImage* crop, const QvPoint2D32f* p, int eyeWidth) {
  QvImagePtr mask(CreateThresholdImage(crop));
  char foundA = 0, foundB = 0;
  QvPoint2D32f A{}, B{};
  if (mask) {
    A = GetScleraTopPoint(mask.get(), p[4], 1, foundA);
    B = GetScleraTopPoint(mask.get(), p[4], 0, foundB);
  }
  float s = p[1].y;
  // Of two sclera tops the higher one, with the smaller y, is used.
  if (foundA && foundB)
    s = B.y < A.y ? B.y : A.y;
  else if (foundA)
    s = A.y;
  else if (foundB)
    s = B.y;
  float y = p[1].y;
  // Only a sclera top below the fitted lid leads to an edge search. With the fitted lid at 8 and s
  // = 12, the window has four rows, and a peak in its row 2 gives y = 10. If no window can be
  // made, s itself is the answer.
  if (s > p[1].y) {
    y = s;
    QvImage* grey = CreateGrayImage(crop);
    if (grey != nullptr) {
      QvImagePtr blurred(BlurredOf(grey));
      // The blurred plane is a separate image, so the grey one can go now. For a one-channel crop,
      // grey is the crop itself and must stay.
      if (grey != crop) engutil::qvReleaseImage(&grey);
      QvImagePtr edges(blurred ? SobelOf(blurred.get()) : nullptr);
      const int w = int(std::nearbyint(float(eyeWidth) / 6.0f));
      const int x = RoundSaturated(p[1].x - 0.5f * float(w)), t = RoundSaturated(p[1].y);
      const int n = RoundSaturated(double(s) - p[1].y);
      QvImagePtr window(edges ? CreateROIImage(edges.get(), QvRect{x, t, w, n}) : nullptr);
      int row = 0;
      if (window && ProjectHistogramIndex(window.get(), 0, row)) y = float(t + row);
    }
  }
  float g = 0;
  // The band result may raise the lid but never lower it, since the smaller y is kept.
  if (mask && GetTopPointByNewRefinement(mask.get(), p, g)) y = std::min(g, y);
  return y;
}

void EyelineRefinement::GetRefinedEyesPointTop(QvPoint2D32f& left, QvPoint2D32f& right) {
  // UpperLid answers in crop coordinates, so the crop's origin is added to return to the full
  // image.
  if (HasPixels(leftEyeImage)) left.y = UpperLid(leftEyeImage, leftEyeLocal, leftEyeWidth) + leftCropOrigin.y;
  if (HasPixels(rightEyeImage))
    right.y = UpperLid(rightEyeImage, rightEyeLocal, rightEyeWidth) + rightCropOrigin.y;
}

void EyelineRefinement::GetRefinedEyesPointEyetail(QvPoint2D32f& left, QvPoint2D32f& right) {
  // Unlike the lid steps, this replaces both x and y of the tail.
  if (HasPixels(leftEyeImage)) left = leftCropOrigin + EyeTail(leftEyeImage, leftEyeLocal, 1);
  if (HasPixels(rightEyeImage)) right = rightCropOrigin + EyeTail(rightEyeImage, rightEyeLocal, 0);
}

// Searches the inner corner in a square of the full-image edge plane, a quarter of the eye's width
// on a side. It returns false and leaves head alone when the square does not fit in the image or
// has no size.
bool EyelineRefinement::EyeHead(const QvPoint2D32f* P, int eyeWidth, char left, QvPoint2D32f& head) const {
  const int v = int(std::nearbyint(0.25f * float(eyeWidth)));
  // Three quarters of the square lie on the eye's side of the corner and one quarter towards the
  // nose, mirrored between the eyes. An eye width of 61 gives v = 15, and a left-eye corner at x =
  // 160 puts the window's left side at 148.75, rounded to 149.
  const int x = left ? RoundSaturated(P[2].x - 0.75f * float(v)) : RoundSaturated(P[0].x - 0.25f * float(v));
  const int top = RoundSaturated((left ? P[2].y : P[0].y) - 0.5f * float(v));
  QvImagePtr window(CreateROIImage(edgeImage, QvRect{x, top, v, v}));
  if (!window) return false;
  const QvPoint2D32f e = GetEyeheadPoint(window.get(), left);
  head = {float(x) + e.x, float(top) + e.y};
  return true;
}

void EyelineRefinement::GetRefinedEyesPointEyehead(QvPoint2D32f& left, QvPoint2D32f& right) {
  // No crop origin is added here, because EyeHead already works in full-image coordinates. A
  // failed search keeps the fitted corner.
  EyeHead(leftEye, leftEyeWidth, 1, left);
  EyeHead(rightEye, rightEyeWidth, 0, right);
}

}  // namespace VX_SKIN_NS
}  // namespace skin
