// The output side of the result pyramid: the collapse with the bad-exposure
// adjustment, the 16-bit BGRA writers and the preview hand-over.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engutil/core/Common.h"
#include "photo/colour/ColorConvert.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/hdr/multiframe/LaplacianPyramidPlanar.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/base/AmbrelConfig.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Must differ from 1, the accumulation job: LaplacianPyramidMultiCore tests for that number alone
// and sends the rest to m_restore_rows.
constexpr int32_t kJobCue = 2;
constexpr int32_t kJobWeight = 3;
constexpr int32_t kJobBlend = 4;

// A float plane from the pooled allocator, optionally zero-filled.
struct FloatPlane {
  FloatPlane(int rows, int stride, bool zero) {
    const size_t bytes = size_t(rows) * size_t(stride) * sizeof(float);
    data = static_cast<float*>(engutil::g_memory_manager.AlignedMalloc(bytes, 32));
    if (zero) std::memset(data, 0, bytes);
  }
  ~FloatPlane() { engutil::g_memory_manager.AlignedFree(data); }
  FloatPlane(const FloatPlane&) = delete;
  FloatPlane& operator=(const FloatPlane&) = delete;
  float* data;
};

// NaN maps to the lower bound.
float Clamp(float v, float low, float high) { return std::fmin(std::fmax(v, low), high); }

uint16_t ToSample(float v) { return uint16_t(std::lrintf(Clamp(v, 0.0f, 65535.0f))); }

void CopyRows(const float* source, int sourceStride, float* destination, int destinationStride, int width,
              int height) {
  for (int y = 0; y < height; ++y)
    std::memcpy(destination + int64_t(y) * destinationStride, source + int64_t(y) * sourceStride,
                size_t(width) * sizeof(float));
}

}  // namespace

// Cuts the rows into one share per worker and hands `rows` to them through the members that
// LaplacianPyramidMultiCore reads. `rows` may run on several threads at once, so it must write
// nothing outside its range.
void LaplacianPyramidPlanar::RunRestoreRows(int32_t job, int count, bool onWorkers,
                                            std::function<void(int, int)> rows) {
  if (!onWorkers || m_thread_number <= 1) {
    rows(0, count);
    return;
  }
  m_restore_rows = std::move(rows);
  m_restore_count = count;
  m_laplacian_job = job;
  ForkJoinShares(m_laplacian_shells.get(), m_thread_number, [this](int32_t k) {
    int first = 0, end = 0;
    PyramidSlice(m_restore_count, m_thread_number, k, first, end);
    m_restore_rows(first, end);
  });
  m_laplacian_job = 0;
  // The closures capture the caller's locals by reference, so the stored one is dropped before
  // those go out of scope.
  m_restore_rows = nullptr;
}

// ---- output ----

template <typename Row>
bool LaplacianPyramidPlanar::WritePixels(int width, int height, Row&& row) {
  // A picture larger than level 0, or a level without planes, would be read
  // past or through null.
  if (width <= 0 || height <= 0 || m_level < 1 || width > m_width || height > m_height) return false;
  const bool collapse = m_level > 1;
  const float* planes[3];
  int stride = 0;
  for (int c = 0; c < 3; ++c) {
    // With several levels the picture ends up in the level-0 band planes. The pointers can be
    // taken before the collapse because it writes into the same blocks.
    planes[c] = collapse ? GetLaplacian(0, PlanarColor(c)) : m_float_planes[c].empty() ? nullptr
                                                                                         : m_float_planes[c][0];
    if (!planes[c]) return false;
  }
  stride = collapse ? m_stride_of[0] : GetGaussianStride(0);
  // The collapse overwrites the planes it reads: a second take of the same
  // run reads the picture it left instead of collapsing it twice.
  if (collapse && !m_restored) {
    RestorePyramid();
    m_restored = true;
  }
  for (int y = 0; y < height; ++y) {
    uint16_t* out = row(y);
    const float* red = planes[0] + int64_t(y) * stride;
    const float* green = planes[1] + int64_t(y) * stride;
    const float* blue = planes[2] + int64_t(y) * stride;
    for (int x = 0; x < width; ++x) {
      out[4 * x + 0] = ToSample(blue[x]);
      out[4 * x + 1] = ToSample(green[x]);
      out[4 * x + 2] = ToSample(red[x]);
      out[4 * x + 3] = 65535;
    }
  }
  return true;
}

// A null destination or row would be written through.
bool LaplacianPyramidPlanar::Restore(uint16_t* destination, int width, int height, int byteStride) {
  if (!destination) return false;
  // Samples per row, from bytes: 8001 is taken as 8000 and gives 4000. A row needs 8 bytes per
  // pixel, and a negative stride walks backward through memory.
  const int64_t step = (byteStride & ~1) / 2;
  return WritePixels(width, height, [&](int y) { return destination + int64_t(y) * step; });
}

bool LaplacianPyramidPlanar::RestoreChunk(uint16_t* const* rows, int width, int height) {
  if (!rows) return false;
  for (int y = 0; y < height; ++y)
    if (!rows[y]) return false;
  return WritePixels(width, height, [&](int y) { return rows[y]; });
}

// ---- the collapse ----

void LaplacianPyramidPlanar::RestorePyramid() {
  // The work takes two passes from coarse to fine. The first collapses in scratch planes and
  // derives the cues, leaving the stored pyramid as it is; the second overwrites bands and
  // averages, so it must come after. With 2 levels both loops are empty and level 0 alone is
  // rebuilt.
  const int L = m_level;
  if (L < 2) return;
  for (int c = 0; c < 3; ++c) {
    // Not a result pyramid: the planes it would collapse are not there.
    if (m_laplacian[c].size() < size_t(L) || m_float_planes[c].size() < size_t(L)) return;
    for (int i = 0; i < L; ++i)
      if (!m_laplacian[c][size_t(i)] || (i >= 1 && !m_float_planes[c][size_t(i)])) return;
  }
  // One plane per colour, sized for level 1, holds the coarser levels in turn, so its stride stays
  // that of level 1 throughout.
  const int predictionStride = m_stride_of[1];
  FloatPlane temporary(m_height_of[0] + 2, m_stride_of[0], false);
  std::vector<std::unique_ptr<FloatPlane>> cuePlanes(static_cast<size_t>(L));
  std::vector<float*> cues(size_t(L), nullptr);
  // Cues exist for levels 1 to L - 2. The other entries stay null, which RestoreAdjust takes as a
  // plain copy.
  for (int i = 1; i + 1 < L; ++i) {
    cuePlanes[size_t(i)] = std::make_unique<FloatPlane>(m_height_of[size_t(i)], m_stride_of[size_t(i)], true);
    cues[size_t(i)] = cuePlanes[size_t(i)]->data;
  }

  // Prediction: the plain collapse, judged level by level.
  {
    std::unique_ptr<FloatPlane> prediction[3];
    for (int c = 0; c < 3; ++c) {
      prediction[c] = std::make_unique<FloatPlane>(m_height_of[1], predictionStride, false);
      CopyRows(m_float_planes[c][size_t(L - 1)], GetGaussianStride(L - 1), prediction[c]->data, predictionStride,
               GetWidth(L - 1), GetHeight(L - 1));
    }
    for (int i = L - 1; i >= 2; --i) {
      const int idx = i - 1;
      // Expansion minus band gives back the level, 520 - 20 = 500. Source and destination are the
      // same plane here, so this relies on ComputePyramidUpAndSub being through with the source
      // values before it overwrites them.
      for (int c = 0; c < 3; ++c)
        ComputePyramidUpAndSub(prediction[c]->data, GetWidth(i), GetHeight(i), predictionStride,
                               prediction[c]->data, GetWidth(idx), GetHeight(idx), predictionStride,
                               m_laplacian[c][size_t(idx)], m_stride_of[size_t(idx)], temporary.data,
                               m_stride_of[0]);
      CalculateBadExposureAdjustCue(GetWidth(idx), GetHeight(idx), prediction[0]->data, prediction[1]->data,
                                    prediction[2]->data, predictionStride, cues[size_t(idx)],
                                    m_stride_of[size_t(idx)], idx);
    }
  }

  // Adjustment: rebuild each coarse level and pull it toward the average.
  for (int i = L - 1; i >= 2; --i) {
    const int idx = i - 1;
    float* reconstruction[3];
    float* output[3];
    for (int c = 0; c < 3; ++c) {
      // The band plane is both what is subtracted and where the rebuilt level goes. The Gaussian
      // plane still holds the accumulated average and receives the blend, which the next round
      // expands, so the loop has to run downward.
      reconstruction[c] = m_laplacian[c][size_t(idx)];
      output[c] = m_float_planes[c][size_t(idx)];
      ComputePyramidUpAndSub(m_float_planes[c][size_t(i)], GetWidth(i), GetHeight(i), GetGaussianStride(i),
                             reconstruction[c], GetWidth(idx), GetHeight(idx), m_stride_of[size_t(idx)],
                             temporary.data, m_stride_of[0]);
    }
    RestoreAdjust(idx, reconstruction, m_stride_of[size_t(idx)], output, GetGaussianStride(idx), cues.data());
  }

  // Level 0: rebuilt, neither adjusted nor clamped.
  for (int c = 0; c < 3; ++c)
    ComputePyramidUpAndSub(m_float_planes[c][1], GetWidth(1), GetHeight(1), GetGaussianStride(1),
                           m_laplacian[c][0], GetWidth(0), GetHeight(0), m_stride_of[0], temporary.data,
                           m_stride_of[0]);
}

// Turns the level's cue into a weight in the same plane, then blends with it. The weights must be
// finished before the blend starts, which is why the two are separate runs.
void LaplacianPyramidPlanar::RestoreAdjust(int level, float* const reconstruction[3], int reconstructionStride,
                                           float* const output[3], int outStride, float* const* cues) {
  const int width = GetWidth(level), height = GetHeight(level);
  if (level < m_first_adjusted_level || !cues || !cues[level]) {
    for (int c = 0; c < 3; ++c) CopyRows(reconstruction[c], reconstructionStride, output[c], outStride, width, height);
    return;
  }
  float* weight = cues[level];
  const int weightStride = m_stride_of[size_t(level)];
  const float s = LevelFactor(m_level + m_preview_level, level, m_internal_parameter.adjustLevelSigma);
  const int T = m_thread_number;
  RunRestoreRows(kJobWeight, height, height >= std::max(T, 128),
                 [&](int first, int end) { NormalizeWeight(weight, width, weightStride, s, first, end); });
  // The average planes are passed as the output too, which works because a pixel is read before it
  // is written and no neighbour is used.
  RunRestoreRows(kJobBlend, height, height >= T, [&](int first, int end) {
    AdjustBlending(output[0], output[1], output[2], output[0], output[1], output[2], reconstruction[0],
                   reconstruction[1], reconstruction[2], weight, width, outStride, weightStride,
                   reconstructionStride, first, end);
  });
}

// Near 1 for coarse levels and smaller for fine ones. With 6 levels, no preview and a sigma of
// 0.5, level 4 gives exp(-0.222) = 0.80 and level 1 gives exp(-1.389) = 0.25. A preview of 6
// levels raises X to 12 and lowers level 4 to 0.41.
float LaplacianPyramidPlanar::LevelFactor(int X, int level, float levelSigma) {
  const float Y = float(X - level) / float(X);
  return std::exp(Y * Y / (-2.0f * levelSigma * levelSigma));
}

// A cue of 1 leaves almost no weight, a cue of 0 gives the full s. With s = 0.5, a cue of 0.8 has
// e = 0.1 and the weight 0.1 / (0.4 + 0.1) = 0.2. The cue is replaced in place, so a second run
// over the same rows would take weights for cues.
void LaplacianPyramidPlanar::NormalizeWeight(float* cue, int width, int stride, float levelFactor, int first,
                                             int end) {
  const float s = levelFactor;
  const float floor = 1.0f / 8388608.0f;  // 2^-23
  for (int y = first; y < end; ++y) {
    float* row = cue + int64_t(y) * stride;
    for (int x = 0; x < width; ++x) {
      const float c = row[x];
      // The floor prevents 0 / 0, which would occur for c = 0 with s = 1 and for c = 1 with s = 0.
      const float e = std::max(floor, (1.0f - c) * (1.0f - s));
      row[x] = std::min(e / (c * s + e), s);
    }
  }
}

// Moves the rebuilt value toward the average by the weight: average 3000, rebuilt 1000 and weight
// 0.25 give 1500. averageStride steps the weight plane as well, so weights and averages need the
// same row layout.
void LaplacianPyramidPlanar::AdjustBlending(float* outRed, float* outGreen, float* outBlue, const float* averageRed,
                                            const float* averageGreen, const float* averageBlue,
                                            const float* reconstructionRed, const float* reconstructionGreen,
                                            const float* reconstructionBlue, const float* weight, int width,
                                            int outStride, int averageStride, int reconstructionStride, int first,
                                            int end) {
  float* outs[3] = {outRed, outGreen, outBlue};
  const float* averages[3] = {averageRed, averageGreen, averageBlue};
  const float* reconstructions[3] = {reconstructionRed, reconstructionGreen, reconstructionBlue};
  for (int y = first; y < end; ++y) {
    const float* w = weight + int64_t(y) * averageStride;
    for (int c = 0; c < 3; ++c) {
      float* out = outs[c] + int64_t(y) * outStride;
      const float* average = averages[c] + int64_t(y) * averageStride;
      const float* r = reconstructions[c] + int64_t(y) * reconstructionStride;
      for (int x = 0; x < width; ++x) out[x] = std::min(std::max((average[x] - r[x]) * w[x] + r[x], 0.0f), 65535.0f);
    }
  }
}

// ---- the bad-exposure cue ----

void LaplacianPyramidPlanar::BadExposureBands(int X, int level, float& darkBand, float& brightBand) const {
  // The coarsest adjusted level, L - 2, has exponent 0 without a preview. With 6 levels, level 1
  // has exponent 3, and a preview of 6 levels makes that 9.
  const float f = std::pow(m_internal_parameter.adjustLevelBase, float(X - 2 - level));
  const float dark = float(200 - m_setting.detail[3]) / 200.0f;
  const float l = float(200 - m_setting.detail[2]) / 200.0f;
  // Before f is applied, a setting of 0 gives a band of 0.5, the whole dark half, and 100 gives
  // 0.5 x 0.5^7.7 = 0.0024. Above 200 the base is negative, pow returns NaN and Clamp makes it 0.
  darkBand = Clamp(Clamp(0.5f * std::pow(dark, 7.7f), 0.0f, 0.5f) * f, 0.0f, 0.5f);
  brightBand = Clamp(Clamp(0.5f * (l * l) * (l * l) * l, 0.0f, 0.5f) * f, 0.0f, 0.5f);
}

// Measures the distance from mid-grey beyond the band. With a dark band of 0.1 and a sigma of 0.2,
// J = 0.2 lies 0.3 away, 0.2 past the band, and gives exp(-0.5) = 0.61. A band of 0.5 makes the
// cue 1 for its whole half.
float LaplacianPyramidPlanar::BadExposureCue(float J, float darkBand, float brightBand, float sigma) {
  const float K = std::fabs(J - 0.5f);
  const float band = J < 0.5f ? darkBand : brightBand;
  if (K <= band) return 1.0f;
  const float d = K - band;
  return std::exp(d * d / (sigma * (-2.0f * sigma)));
}

void LaplacianPyramidPlanar::CalculateBadExposureAdjustCue(int width, int height, const float* red,
                                                           const float* green, const float* blue, int stride,
                                                           float* cue, int cueStride, int level) {
  // Made here, on the calling thread, because the workers could otherwise find it null together
  // and race to create it in CalculateBadExposureAdjust.
  if (!m_color_convert) m_color_convert = std::make_unique<ColorConvert>();
  float darkBand = 0, brightBand = 0;
  BadExposureBands(m_level + m_preview_level, level, darkBand, brightBand);
  const float sigma = m_internal_parameter.adjustCueSigma;
  RunRestoreRows(kJobCue, height, height >= m_thread_number, [&](int first, int end) {
    CalculateBadExposureAdjust(blue, green, red, width, stride, cue, cueStride, darkBand, brightBand, first, end,
                               sigma);
  });
}

void LaplacianPyramidPlanar::CalculateBadExposureAdjust(const float* blue, const float* green, const float* red,
                                                        int width, int stride, float* cue, int cueStride,
                                                        float darkBand, float brightBand, int first, int end,
                                                        float sigma) {
  if (!m_color_convert) m_color_convert = std::make_unique<ColorConvert>();
  const ColorConvert& convert = *m_color_convert;
  for (int y = first; y < end; ++y) {
    const float* r = red + int64_t(y) * stride;
    const float* g = green + int64_t(y) * stride;
    const float* b = blue + int64_t(y) * stride;
    float* out = cue + int64_t(y) * cueStride;
    for (int x = 0; x < width; ++x) {
      const int32_t R = convert.DecodeProPhotoRGBGamma(ToSample(r[x]));
      const int32_t G = convert.DecodeProPhotoRGBGamma(ToSample(g[x]));
      const int32_t B = convert.DecodeProPhotoRGBGamma(ToSample(b[x]));
      // The factors of a row add up to 8192, so the shift by 13 restores the scale, 4096 rounds,
      // and a grey stays the same grey. Saturated colours can leave the range: a red of 8192 alone
      // gives red 16845, green -1736 and blue -125, so EncodeSRGBGamma has to take negative input.
      const int32_t blueLinear = (9468 * B - 1151 * G - 125 * R + 4096) >> 13;
      const int32_t greenLinear = (10232 * G - 304 * B - 1736 * R + 4096) >> 13;
      const int32_t redLinear = (16845 * R - 2157 * B - 6496 * G + 4096) >> 13;
      const int32_t be = convert.EncodeSRGBGamma(blueLinear);
      const int32_t ge = convert.EncodeSRGBGamma(greenLinear);
      const int32_t re = convert.EncodeSRGBGamma(redLinear);
      const int32_t luma = std::clamp((934 * be + 4809 * ge + 2449 * re + 4096) >> 13, 0, 255);
      out[x] = BadExposureCue(float(luma) / 255.0f, darkBand, brightBand, sigma);
    }
  }
}

// ---- the preview hand-over ----

int LaplacianPyramidPlanar::PyramidResizeAlgorithm(int width, int height, int targetWidth, int targetHeight,
                                                   bool& warning) {
  warning = false;
  // 800 x 600 to 400 x 300 takes super-sampling. 800 x 600 to 400 x 600 fits neither test, as one
  // side is smaller and the other equal, so it gets Lanczos with the warning.
  if (targetWidth < width && targetHeight < height) return RESIZE_SUPER_SAMPLING;
  if (targetWidth >= width && targetHeight >= height) return RESIZE_LANCZOS;
  warning = true;
  return RESIZE_LANCZOS;
}

void LaplacianPyramidPlanar::CustomScalePyramidResize(const float* source, int width, int height, int stride,
                                                      float* destination, int targetWidth, int targetHeight,
                                                      int targetStride) {
  if (width == targetWidth && height == targetHeight) {
    CopyRows(source, stride, destination, targetStride, width, height);
    return;
  }
  bool warning = false;
  const int algorithm = PyramidResizeAlgorithm(width, height, targetWidth, targetHeight, warning);
  if (warning && g_ambrel_config.nDumpInfo != 0)
    engutil::tq_dprintf("WARNING : Invalid scale pyramid resize (%d, %d) -> (%d, %d)", width, height, targetWidth,
                        targetHeight);
  ResamplerSizeConvert resize;
  if (mp_thread_pool) resize.SetThreadPool(mp_thread_pool);
  resize.Initialize(width, height, stride, targetWidth, targetHeight, targetStride);
  resize.Resize(source, destination, ResamplerAlgorithm(algorithm), 1);
}

bool LaplacianPyramidPlanar::SetGaussianPlanar(int level, int previewLevels, const float* red, const float* green,
                                               const float* blue, int width, int height, int stride) {
  // A level outside the pyramid, a null plane or a stride shorter than a row
  // would be read or written past the planes.
  if (!InLevels(level) || !red || !green || !blue || width <= 0 || height <= 0 || stride < width) return false;
  for (int c = 0; c < 3; ++c)
    if (!m_float_planes[c][size_t(level)]) return false;
  // A larger count lowers LevelFactor, so the levels are adjusted less. Initialize sets it back to
  // 0 and ResetAccumulatedLaplacianBuffer clears the Gaussian planes from level 1 up, so this call
  // belongs after both and before the restore.
  m_preview_level = previewLevels;
  const float* sources[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c)
    CustomScalePyramidResize(sources[c], width, height, stride, m_float_planes[c][size_t(level)], GetWidth(level),
                             GetHeight(level), GetGaussianStride(level));
  return true;
}

// Reads the band planes, not the Gaussian ones. After a restore, levels 1 to L - 2 give the
// rebuilt values from before the blend, and level 0 the picture unclamped, so samples may lie
// outside 0 ... 65535.
bool LaplacianPyramidPlanar::GetGaussianPlanar(int level, float* red, float* green, float* blue, int width,
                                               int height, int stride) const {
  // As above; a copy larger than the level would read past its planes.
  if (!InLevels(level) || !red || !green || !blue || width <= 0 || height <= 0) return false;
  if (width > GetWidth(level) || height > GetHeight(level) || stride < width) return false;
  float* destinations[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    const float* source = GetLaplacian(level, PlanarColor(c));
    if (!source) return false;
    CopyRows(source, m_stride_of[size_t(level)], destinations[c], stride, width, height);
  }
  return true;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
