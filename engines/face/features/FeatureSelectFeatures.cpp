// One face's features: the eye-aligned 96 x 96 face, its lighting
// normalisation, the keypoint descriptors of its equalised copy at two
// scales and the pattern histogram.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "face/features/AbnormalExit.h"
#include "face/features/FeatureSelect.h"

namespace face {
inline namespace VX_FACE_NS {

namespace featureselect_detail {

constexpr const char* kUnit = "FaceRecog/FeatureSelect";
constexpr int kFace = 96;
constexpr int kHalfFace = kFace / 2;
// Where the eyes land in the face: the midpoint at (48, 41), the eyes 32
// pixels apart.
constexpr float kEyeMidX = 48.0f;
constexpr float kEyeRow = 41.0f;
constexpr float kEyeDistance = 32.0f;
constexpr int kPlaneFloats = kFace * kFace;
// Keypoints: 11 pixels inside the image, |difference| at least 2.8.
constexpr int kKeypointMargin = 11;
constexpr float kKeypointContrast = 2.8f;
constexpr int kPatch = engutil::SIFTLocalBlockStructure::kPatch;
constexpr int kBins = 6;
constexpr float kBinsPerRadian = 0.95492965f;  // 6 / (2 pi)
constexpr float kTwoPi = 6.28318530717958647692f;
// The contrast equalisation's exponent and clip.
constexpr float kAlpha = 0.1f;
constexpr float kTau = 10.0f;

// An 8-bit one-channel header over `buffer`, grown to width x height with
// rows padded to 4 bytes. False when the memory is not had.
bool WorkImage(TqSmartPtr<unsigned char>& buffer, int width, int height, TqImage& image) {
  const int64_t stride = (int64_t(width) + 3) & ~int64_t{3};
  if (width <= 0 || height <= 0 || !buffer.Reserve(uint64_t(stride) * uint64_t(height))) return false;
  image = TqImage{};
  image.width = width;
  image.height = height;
  image.depth = 8;
  image.channels = 1;
  image.rowStride = int32_t(stride);
  image.roi = TqRect{0, 0, width, height};
  image.imageData = buffer.get();
  image.externalData = true;
  return true;
}

// i^0.2 for the 256 byte values.
const float* GammaTable() {
  static const auto table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[size_t(i)] = float(std::pow(double(i), 0.2));
    return t;
  }();
  return table.data();
}

// The lighting normalisation's two kernels: sigma 1 (inner) and 3 (outer),
// each normalised to sum 1.
const engutil::GaussianTableGenerator& LightingKernels() {
  static const engutil::GaussianTableGenerator kernels(2, 1.0f, 3.0f);
  return kernels;
}

// m^10 as m^2 (m^2)^2 (m^2)^2 in double precision.
double TenthPower(float m) {
  const double m2 = double(m) * double(m);
  return m2 * (m2 * m2) * (m2 * m2);
}

// The interior of the plane divided by its mean m^10, for the mean m of
// power(v) over the interior; a mean of 0 (an interior all 0: a flat crop,
// one wholly outside the photo) leaves it, since 0 / 0 would make every
// value NaN and the byte conversion of the crop undefined.
template <class Power>
void DivideByMeanPower(float* values, int width, int height, Power power) {
  const int64_t n = int64_t(width - 6) * (height - 6);
  if (width <= 6 || height <= 6) return;  // no interior: the mean counts as 1
  double sum = 0;
  for (int y = 3; y < height - 3; ++y)
    for (int x = 3; x < width - 3; ++x) sum += power(values[int64_t(y) * width + x]);
  const float mean = float(sum / double(n));
  // A flat interior would be divided by 0.
  if (mean == 0.0f) return;
  const double divisor = TenthPower(mean);
  for (int y = 3; y < height - 3; ++y)
    for (int x = 3; x < width - 3; ++x) {
      float& v = values[int64_t(y) * width + x];
      v = float(double(v) / divisor);
    }
}

// Plane row y of a packed float plane `width` floats wide.
inline float* Row(float* plane, int width, int y) { return plane + int64_t(y) * width; }

}  // namespace featureselect_detail

using namespace featureselect_detail;

TqRect CFeatureSelect::AlignmentCropRect(const TqRect& face, int width, int height) {
  auto axis = [](int64_t at, int64_t size, int64_t bound, int32_t& start, int32_t& extent) {
    int64_t s = std::max<int64_t>(0, at - size);
    int64_t e = 3 * size;
    if (s + e >= bound) s = bound - e - 1;
    if (s < 0) {
      s = 0;
      e = bound;
    }
    start = int32_t(s);
    extent = int32_t(e);
  };
  TqRect crop{};
  axis(face.x, face.width, width, crop.x, crop.width);
  axis(face.y, face.height, height, crop.y, crop.height);
  return crop;
}

int CFeatureSelect::ExtractFaceFeatures(CLBP* lbp, FaceSIFT* sift, TqRect faceRect, FR_FacePose pose,
                                        TqImage* photo) {
  if (!lbp) AbnormalExit(kUnit, __LINE__);
  // A photo without pixels or of another form would be read through null or
  // with the wrong sample layout.
  if (!photo || !photo->imageData || photo->depth != 8 || photo->channels != 1) return 0;
  const int W = photo->width, H = photo->height;
  // The callers fit the rectangle to the photo; one that is empty or leaves
  // it is refused before anything is read.
  if (faceRect.width <= 0 || faceRect.height <= 0 || faceRect.x < 0 || faceRect.y < 0 ||
      int64_t(faceRect.x) + faceRect.width > W || int64_t(faceRect.y) + faceRect.height > H)
    return 0;

  TqImage face;
  if (!WorkImage(m_FaceBuffer, kFace, kFace, face)) return 0;
  // The photo's regions are set on a header of its own, so the caller's
  // region of interest stays as it was on every path.
  TqImage source = *photo;
  bool aligned = false;
  if (pose > 3) {
    TqSetImageROI(&source, faceRect);
    aligned = ippiResize(&source, &face, engutil::kResizeLinear) == 0;
  } else {
    const TqRect cropRect = AlignmentCropRect(faceRect, W, H);
    TqImage crop;
    if (WorkImage(m_ExtractBuffer[kAlignCropBuffer], cropRect.width, cropRect.height, crop)) {
      TqSetImageROI(&source, cropRect);
      TqCopy(&source, &crop);
      const TqRect inCrop{faceRect.x - cropRect.x, faceRect.y - cropRect.y, faceRect.width, faceRect.height};
      if (m_Aligner.AlignImage(&crop, inCrop, m_Shape, false)) {
        const engutil::QvPoint2D32f& left = m_Shape[engutil::kLeftEyeCentre];
        const engutil::QvPoint2D32f& right = m_Shape[engutil::kRightEyeCentre];
        // A shape that left every sensible coordinate gives no eyes.
        auto usable = [](float v) { return std::isfinite(v) && std::fabs(v) < 1e9f; };
        if (usable(left.x) && usable(left.y) && usable(right.x) && usable(right.y)) {
          const TqPoint e1{int32_t(std::lround(left.x)) + cropRect.x, int32_t(std::lround(left.y)) + cropRect.y};
          const TqPoint e2{int32_t(std::lround(right.x)) + cropRect.x, int32_t(std::lround(right.y)) + cropRect.y};
          AffineTransform(photo, &face, e1, e2);
          aligned = true;
        }
      }
    }
  }
  if (!aligned) return 0;

  if (sift) {
    TqImage equalised, half;
    if (!WorkImage(m_ExtractBuffer[kEqualisedBuffer], kFace, kFace, equalised)) return 0;
    if (ippiResize(&face, &equalised, engutil::kResizeLinear) != 0) return 0;
    ippiImageEqualization(&equalised);
    if (!ExtractSIFTFeatures(&equalised, 1, sift)) return 0;
    if (!WorkImage(m_ExtractBuffer[kHalfFaceBuffer], kHalfFace, kHalfFace, half)) return 0;
    if (ippiResize(&equalised, &half, engutil::kResizeLinear) != 0) return 0;
    if (!ExtractSIFTFeatures(&half, 2, sift)) return 0;
    MirrorSiftFeaturesIfNeeded(sift);
  }

  if (!PreProcess(&face)) return 0;
  // Made aside so that a histogram not had leaves lbp's as it was.
  CLBP made;
  made.SetSize(kFace, kFace);
  try {
    made.AllocBuffer();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  made.Calc_LBP_Histogram(face.imageData);
  lbp->FreeBuffer();
  *lbp = made;
  return 1;
}

void CFeatureSelect::AffineTransform(const TqImage* src, TqImage* dst, TqPoint p1, TqPoint p2) {
  if (!src || !dst) AbnormalExit(kUnit, __LINE__);
  const int64_t ix = int64_t(p2.x) - p1.x, iy = int64_t(p2.y) - p1.y;
  if (ix == 0 && iy == 0) {
    // No eye distance, no scale: the face is black.
    for (int i = 0; i < kFace; ++i) std::memset(dst->imageData + int64_t(i) * dst->rowStride, 0, kFace);
    return;
  }
  const float dx = float(ix), dy = float(iy);
  const float theta = std::atan2(dy, dx);
  const float e = kEyeDistance / std::sqrt(dx * dx + dy * dy);
  const float mx = float((int64_t(p1.x) + p2.x) / 2), my = float((int64_t(p1.y) + p2.y) / 2);
  const float c = std::cos(theta), s = std::sin(theta);
  const float maxX = float(src->width - 1), maxY = float(src->height - 1);
  for (int i = 0; i < kFace; ++i) {
    unsigned char* out = dst->imageData + int64_t(i) * dst->rowStride;
    const float v = float(i) - kEyeRow;
    for (int j = 0; j < kFace; ++j) {
      const float u = float(j) - kEyeMidX;
      const float X = (c * u - s * v) / e + mx;
      const float Y = (s * u + c * v) / e + my;
      // floor(X) within 0 ... width - 2, tested before any conversion.
      if (!(X >= 0.0f && X < maxX && Y >= 0.0f && Y < maxY)) {
        out[j] = 0;
        continue;
      }
      const int x0 = int(std::floor(X)), y0 = int(std::floor(Y));
      const unsigned char* r0 = src->imageData + int64_t(y0) * src->rowStride + x0;
      const unsigned char* r1 = r0 + src->rowStride;
      const float a = r0[0], b = r0[1], cc = r1[0], d = r1[1];
      const float fy0 = float(y0 + 1) - Y, fy1 = Y - float(y0);
      const float value = ((a * fy0 + cc * fy1) * (float(x0 + 1) - X)) + ((b * fy0 + d * fy1) * (X - float(x0)));
      out[j] = static_cast<unsigned char>(int(std::fabs(value) + 0.5f));
    }
  }
}

bool CFeatureSelect::PreProcess(TqImage* image) {
  if (!image) AbnormalExit(kUnit, __LINE__);
  const int w = image->width, h = image->height;
  if (w <= 0 || h <= 0 || !image->imageData) return true;
  std::unique_ptr<float[]> plane(new (std::nothrow) float[size_t(w) * size_t(h)]);
  if (!plane) return false;
  for (int y = 0; y < h; ++y) {
    const unsigned char* in = image->imageData + int64_t(y) * image->rowStride;
    float* row = Row(plane.get(), w, y);
    for (int x = 0; x < w; ++x) row[x] = float(in[x]);
  }
  GammaTransform(plane.get(), w, h);
  if (!DifferenceOfGaussian(plane.get(), w, h)) return false;
  ContrastEqualization(plane.get(), w, h);
  for (int y = 0; y < h; ++y) {
    unsigned char* out = image->imageData + int64_t(y) * image->rowStride;
    const float* row = Row(plane.get(), w, y);
    for (int x = 0; x < w; ++x) out[x] = static_cast<unsigned char>(int((row[x] + 10.0f) * 12.0f + 0.5f));
  }
  return true;
}

void CFeatureSelect::GammaTransform(float* values, int width, int height) {
  if (!values) AbnormalExit(kUnit, __LINE__);
  const float* table = GammaTable();
  const int64_t n = int64_t(std::max(width, 0)) * std::max(height, 0);
  for (int64_t i = 0; i < n; ++i) {
    // Byte values only; anything else is brought into the table.
    const float v = values[i];
    values[i] = table[v >= 255.0f ? 255 : v > 0.0f ? int(v) : 0];
  }
}

bool CFeatureSelect::DifferenceOfGaussian(float* values, int width, int height) {
  if (!values) AbnormalExit(kUnit, __LINE__);
  if (width <= 0 || height <= 0) return true;
  const int iw = width - 6, ih = height - 6;
  std::unique_ptr<float[]> inner, outer;
  const engutil::GaussianTableGenerator* kernels = nullptr;
  if (iw > 0 && ih > 0) {
    try {
      kernels = &LightingKernels();
    } catch (const std::bad_alloc&) {
      return false;
    }
    inner.reset(new (std::nothrow) float[size_t(iw) * size_t(ih)]);
    outer.reset(new (std::nothrow) float[size_t(iw) * size_t(ih)]);
    if (!inner || !outer) return false;
    const IppiSize planeSize{width, height}, kernelSize{7, 7};
    const int step = int(width * sizeof(float)), kernelStep = int(7 * sizeof(float));
    const int outStep = int(iw * sizeof(float));
    // A convolution without its working memory writes nothing.
    if (ippiConvValid_32f_C1R(values, step, planeSize, kernels->GetTable(0), kernelStep, kernelSize, inner.get(),
                              outStep) != ippStsNoErr ||
        ippiConvValid_32f_C1R(values, step, planeSize, kernels->GetTable(1), kernelStep, kernelSize, outer.get(),
                              outStep) != ippStsNoErr)
      return false;
  }
  std::fill(values, values + int64_t(width) * height, 0.0f);
  for (int r = 0; r < ih; ++r)
    for (int c = 0; c < iw; ++c)
      Row(values, width, r + 3)[c + 3] = inner[size_t(r) * iw + c] - outer[size_t(r) * iw + c];
  return true;
}

void CFeatureSelect::ContrastEqualization(float* values, int width, int height) {
  if (!values) AbnormalExit(kUnit, __LINE__);
  const double alpha = double(kAlpha);
  DivideByMeanPower(values, width, height, [alpha](float v) { return std::pow(double(std::fabs(v)), alpha); });
  DivideByMeanPower(values, width, height,
                    [alpha](float v) { return std::pow(double(std::min(kTau, std::fabs(v))), alpha); });
  for (int y = 3; y < height - 3; ++y)
    for (int x = 3; x < width - 3; ++x) {
      float& v = Row(values, width, y)[x];
      v = kTau * std::tanh(v / kTau);
    }
}

int CFeatureSelect::AllocateSIFTExtractionBuffers() {
  FreeSIFTExtractionBuffers();
  const bool kernels = m_Gaussian && m_Gaussian->GetTableCount() == kSiftLevels;
  bool ok = kernels && m_SiftInput.Reserve(kPlaneFloats);
  for (auto& level : m_SiftLevel) ok = ok && level.Reserve(kPlaneFloats);
  for (auto& diff : m_SiftDiff) ok = ok && diff.Reserve(kPlaneFloats);
  if (ok) return 1;
  FreeSIFTExtractionBuffers();
  return 0;
}

void CFeatureSelect::FreeSIFTExtractionBuffers() {
  m_SiftInput.Free();
  for (auto& level : m_SiftLevel) level.Free();
  for (auto& diff : m_SiftDiff) diff.Free();
}

bool CFeatureSelect::ExtractSIFTFeatures(const TqImage* image, int scale, FaceSIFT* sift) {
  if (!image || !sift || !m_SiftInput.get() || !m_Gaussian) AbnormalExit(kUnit, __LINE__);
  const int w = image->width, h = image->height;
  if (w > kFace || h > kFace) AbnormalExit(kUnit, __LINE__);
  if (w <= 0 || h <= 0 || !image->imageData) return true;
  const int step = int(w * sizeof(float));
  const IppiSize size{w, h}, kernelSize{7, 7};

  // Scale space: each level the input's valid 7 x 7 convolution placed at
  // (3, 3) in a plane of zeros; the differences of neighbouring levels.
  float* input = m_SiftInput.get();
  ippiConvert_8u32f_C1R(image->imageData, image->rowStride, input, step, size);
  for (int k = 0; k < kSiftLevels; ++k) {
    float* level = m_SiftLevel[k].get();
    ippiSet_32f_C1R(0.0f, level, step, size);
    // A convolution without its working memory writes nothing: no level,
    // no keypoints.
    if (w >= 7 && h >= 7 &&
        ippiConvValid_32f_C1R(input, step, size, m_Gaussian->GetTable(k), int(7 * sizeof(float)), kernelSize,
                              Row(level, w, 3) + 3, step) != ippStsNoErr)
      return false;
  }
  for (int k = 0; k + 1 < kSiftLevels; ++k)
    ippiSub_32f_C1R(m_SiftLevel[k + 1].get(), step, m_SiftLevel[k].get(), step, m_SiftDiff[k].get(), step, size);

  const size_t first = sift->records.size();
  try {
    // Keypoints: strict extrema of their 26 neighbours, strong enough,
    // inside the inscribed circle.
    const float cx = float(w - 1) * 0.5f, cy = float(h - 1) * 0.5f, radius = float(std::max(w, h)) * 0.5f;
    bool levelUsed[kSiftLevels] = {};
    for (int k = 1; k <= 3; ++k) {
      const float* planes[3] = {m_SiftDiff[k - 1].get(), m_SiftDiff[k].get(), m_SiftDiff[k + 1].get()};
      for (int y = kKeypointMargin; y <= h - 1 - kKeypointMargin; ++y)
        for (int x = kKeypointMargin; x <= w - 1 - kKeypointMargin; ++x) {
          const float v = planes[1][int64_t(y) * w + x];
          if (!(std::fabs(v) >= kKeypointContrast)) continue;
          bool above = true, below = true;
          for (int p = 0; p < 3 && (above || below); ++p)
            for (int yy = y - 1; yy <= y + 1; ++yy)
              for (int xx = x - 1; xx <= x + 1; ++xx) {
                if (p == 1 && yy == y && xx == x) continue;
                const float n = planes[p][int64_t(yy) * w + xx];
                above = above && v > n;
                below = below && v < n;
              }
          if (!above && !below) continue;
          const float ox = float(x) - cx, oy = float(y) - cy;
          if (!(std::sqrt(ox * ox + oy * oy) <= radius)) continue;
          SIFTRecord record{};
          record.x = float(x * scale);
          record.y = float(y * scale);
          record.level = k;
          record.scale = scale;
          sift->records.push_back(record);
          levelUsed[k] = true;
        }
    }
    // The map of this image's size (grown, zeroed, when it holds fewer
    // cells).
    m_GradientMap.SetSize(w - 1, h - 1);
    if (sift->records.size() == first) return true;
    float magnitude[kPatch][kPatch];
    float orientation[kPatch][kPatch];
    const float(&window)[kPatch][kPatch] = m_BlockStructure.m_fWindow;
    for (int k = 1; k <= 3; ++k) {
      if (!levelUsed[k]) continue;
      const float* L = m_SiftLevel[k].get();
      for (int y = 0; y < h - 1; ++y) {
        const float* r0 = L + int64_t(y) * w;
        const float* r1 = r0 + w;
        for (int x = 0; x < w - 1; ++x) {
          float* g = m_GradientMap.Entry(x, y);
          g[0] = ((r0[x + 1] + r1[x + 1]) - (r0[x] + r1[x])) / 2.0f;
          g[1] = ((r1[x] + r1[x + 1]) - (r0[x] + r0[x + 1])) / 2.0f;
        }
      }
      for (size_t i = first; i < sift->records.size(); ++i) {
        SIFTRecord& record = sift->records[i];
        if (record.level != k) continue;
        const int c0 = int(std::lround(record.x / float(scale))), r0 = int(std::lround(record.y / float(scale)));
        for (int r = 0; r < kPatch; ++r)
          for (int c = 0; c < kPatch; ++c) {
            const float* g = m_GradientMap.Entry(c0 - 8 + c, r0 - 8 + r);
            const float gx = g[0], gy = g[1];
            const float m2 = gx * gx + gy * gy;
            float angle = 0.0f;
            if (gx != 0.0f || gy != 0.0f) {
              angle = std::atan2(gy, gx);
              if (angle < 0.0f) angle += kTwoPi;
            }
            orientation[r][c] = angle;
            magnitude[r][c] = m2 < FLT_MIN ? 0.0f : std::sqrt(m2) * window[r][c];
          }
        ConstructSIFTDescriptor(magnitude, orientation, record.descriptor);
      }
    }
  } catch (const std::bad_alloc&) {
    // The records of this call go again: none is left without its
    // descriptor.
    sift->records.resize(first);
    return false;
  }
  return true;
}

void CFeatureSelect::ConstructSIFTDescriptor(const float magnitude[16][16], const float orientation[16][16],
                                             float* out) const {
  if (!magnitude || !orientation || !out) AbnormalExit(kUnit, __LINE__);
  std::fill(out, out + kSIFTDescriptorLength, 0.0f);
  for (int i = 0; i < engutil::SIFTLocalBlockStructure::kCells; ++i) {
    const engutil::SIFTLocalBlock& block = m_BlockStructure.m_Blocks[i];
    float* cell = out + kBins * i;
    for (int r = block.nFirstBegin; r < block.nFirstEnd; ++r)
      for (int c = block.nSecondBegin; c < block.nSecondEnd; ++c) {
        const float pos = std::min(std::max(orientation[r][c] * kBinsPerRadian, 0.0f), float(kBins));
        const int bin = std::min(int(pos), kBins - 1);
        const float f = pos - float(bin);
        const float v = block.Weight(r, c) * magnitude[r][c];
        cell[bin] += v - f * v;
        cell[(bin + 1) % kBins] += f * v;
      }
  }
  FaceSIFT::NormalizeFeatureDescriptor(out);
}

int CFeatureSelect::MirrorSiftFeaturesIfNeeded(FaceSIFT* sift) {
  if (!sift || sift->records.empty()) return 0;
  double sum = 0;
  for (const SIFTRecord& record : sift->records) sum += record.x;
  if (sum / double(sift->records.size()) >= 47.5) return 0;
  for (SIFTRecord& record : sift->records) {
    record.x = float(kFace - 1) - record.x;
    float old[kSIFTDescriptorLength];
    std::memcpy(old, record.descriptor, sizeof(old));
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        for (int b = 0; b < kBins; ++b)
          record.descriptor[kBins * (4 * r + c) + b] = old[kBins * (4 * r + 3 - c) + (3 - b + kBins) % kBins];
  }
  return 1;
}

}  // namespace VX_FACE_NS
}  // namespace face
