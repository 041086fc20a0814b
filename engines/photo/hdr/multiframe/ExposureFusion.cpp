#include "photo/hdr/multiframe/ExposureFusion.h"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr int32_t kJobLuminance = 1;
constexpr int32_t kJobWeightSum = 2;
constexpr int32_t kJobWeightSumDeghost = 3;
constexpr int32_t kJobNormalizedWeight = 4;
constexpr int32_t kJobNormalizedWeightDeghost = 5;
constexpr int kLumaMargin = 8;

template <typename T>
T* Allocate(size_t count, bool zero) {
  T* block = static_cast<T*>(engutil::g_memory_manager.AlignedMalloc(uint64_t(count) * sizeof(T), 32));
  if (zero) std::memset(block, 0, count * sizeof(T));
  return block;
}

template <typename T>
void Free(T*& block) {
  engutil::g_memory_manager.AlignedFree(block);
  block = nullptr;
}


int16_t Sat16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// The group of four ghost bytes at x; bytes at or beyond `width` read as 0.
uint32_t GhostWord(const uint8_t* ghost, int x, int width, uint8_t lanes[4]) {
  for (int i = 0; i < 4; ++i) lanes[i] = x + i < width ? ghost[x + i] : 0;
  uint32_t word;
  std::memcpy(&word, lanes, 4);
  return word;
}

}  // namespace

ExposureFusion::ExposureFusion() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &ExposureFusion::ExposureFusionMultiCore,
              [this](JobBlock& block, int32_t k) {
                block.index = k;
                block.owner = this;
              },
              m_blocks, m_shells);
  m_thread_number = count;
}

ExposureFusion::~ExposureFusion() {
  m_shells.reset();
  m_blocks.reset();
  ReleaseRun();
  FreePreviewPlanes();
}

void ExposureFusion::SetMultiFrameHDRSetting(MultiFrameHDRSetting setting) {
  m_setting = setting;
  m_blend_pyramid.SetMultiFrameHDRSetting(setting);
}

void ExposureFusion::SetInternalParameter(MultiFrameHDRInternalParameter parameter) {
  m_internal_parameter = parameter;
  m_blend_pyramid.SetInternalParameter(parameter);
}

void ExposureFusion::SetThreadPool(PThreadPool* pool) {
  mp_thread_pool = pool;
  m_blend_pyramid.SetThreadPool(pool);
  m_weight_pyramid.SetThreadPool(pool);
  m_frame_pyramid.SetThreadPool(pool);
  for (int32_t k = 0; k < m_thread_number; ++k) m_shells[k].SetThreadPool(pool);
}

void ExposureFusion::ReleaseFrameBuffers() {
  m_weight_pyramid.Uninitialize();
  m_frame_pyramid.Uninitialize();
  m_frame_pyramids_ready = false;
  Free(mp_frame_luminance);
  Free(mp_frame_weights);
}

void ExposureFusion::ReleaseRun() {
  ReleaseFrameBuffers();
  m_blend_pyramid.Uninitialize();
  Free(mp_well_exposedness_center);
  Free(mp_weight_sum);
  m_initialized = false;
}

void ExposureFusion::FreePreviewPlanes() {
  for (float*& plane : mp_preview_planes) Free(plane);
}

// Also releases what a run whose Initialize ran out of memory had made.
void ExposureFusion::Uninitialize() { ReleaseRun(); }

void ExposureFusion::ReleaseAll() {
  ReleaseRun();
  FreePreviewPlanes();
}

int ExposureFusion::Initialize(int width, int height, int frameCount, bool preview) {
  m_preview = preview;
  ReleaseRun();
  // An empty picture or series has no pyramid to accumulate into, and a
  // count of 0 would make the equal share 1 / N infinite.
  if (width < 1 || height < 1 || frameCount < 1) return -1;
  // One level cannot be accumulated into: ask for two at least.
  const int request = m_internal_parameter.pyramidLevel == 1 ? 2 : m_internal_parameter.pyramidLevel;
  const int frameLevels = GaussianPyramidPlanar::LevelCount(width, height, request);
  if (frameLevels == 0) return -1;

  m_width = width;
  m_height = height;
  m_stride = (width + 15) & ~15;
  m_frame_count = frameCount;
  m_frame_levels = request;
  m_internal_parameter.enableGhostCue = m_setting.enableGhostMode && m_internal_parameter.ghostFusionMethod == 0;

  mp_well_exposedness_center = Allocate<uint8_t>(size_t(m_stride) * size_t(height), true);
  mp_weight_sum = Allocate<float>(size_t(m_stride) * size_t(height), true);

  bool sized = false;
  if (!m_internal_parameter.matchPreviewLevels) {
    m_production_levels = 0;
    m_preview_levels = 0;
    sized = m_blend_pyramid.Initialize(width, height, request, false, false);
  } else if (preview) {
    m_production_levels = 0;
    sized = m_blend_pyramid.Initialize(width, height, request, false, false);
    // A picture kept from an earlier preview no longer matches the size
    // recorded here.
    FreePreviewPlanes();
    m_preview_width = width;
    m_preview_height = height;
    m_preview_stride = m_stride;
    m_preview_levels = m_blend_pyramid.GetPyramidLevel();
  } else {
    int g = frameLevels;
    // Without a preview run there is no preview width to divide by.
    if (m_preview_width > 0) {
      const float ratio = float(width) / float(m_preview_width);
      g = int(std::ceil(std::log(ratio) / 0.6931472f));
      if (g < 2) g = g + 1;
    }
    // At least the one level of a resized preview, at most what the frame
    // pyramids have: the accumulation would read frame levels that do not
    // exist.
    g = std::clamp(g, 1, frameLevels);
    m_production_levels = g;
    sized = m_blend_pyramid.Initialize(width, height, g, g == 1, false);
    // With no saved preview to resize into them, the result reads these
    // planes as they are: zeros, not the pool's stale bytes.
    if (sized && g == 1)
      for (int c = PlanarColorRed; c <= PlanarColorBlue; ++c)
        std::memset(m_blend_pyramid.GetGaussianPyramid(0, PlanarColor(c)), 0,
                    size_t(m_blend_pyramid.GetGaussianStride(0)) * size_t(height) * sizeof(float));
  }
  if (!sized) {
    ReleaseRun();
    return -1;
  }
  m_blend_pyramid.ResetAccumulatedLaplacianBuffer();
  m_initialized = true;
  return 0;
}

void ExposureFusion::SetWellExposednessCenter(const float* plane, int stride) {
  // Before Initialize there is no centre map to write; a null plane has
  // nothing to read. A value outside 0 ... 1 would overflow the byte.
  if (!m_initialized || !plane) return;
  for (int y = 0; y < m_height; ++y) {
    const float* source = plane + int64_t(y) * stride;
    uint8_t* center = mp_well_exposedness_center + int64_t(y) * m_stride;
    for (int x = 0; x < m_width; ++x)
      center[x] = uint8_t(std::lrintf(std::fmin(std::fmax(source[x], 0.0f), 1.0f) * 255.0f));
  }
}

// ---- the cue kernels ----

void ExposureFusion::GetLuminanceRow(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int count,
                                     int16_t* luma) {
  int x = 0;
  const __m128i kr = _mm_set1_epi16(int16_t(1225));
  const __m128i kg = _mm_set1_epi16(int16_t(2404));
  const __m128i kb = _mm_set1_epi16(int16_t(467));
  for (; x + 8 <= count; x += 8) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
    __m128i y = _mm_adds_epi16(_mm_mulhi_epu16(r, kr), _mm_mulhi_epu16(g, kg));
    y = _mm_adds_epi16(y, _mm_mulhi_epu16(b, kb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), y);
  }
  for (; x < count; ++x) {
    const int32_t r = int32_t((uint32_t(red[x]) * 1225u) >> 16);
    const int32_t g = int32_t((uint32_t(green[x]) * 2404u) >> 16);
    const int32_t b = int32_t((uint32_t(blue[x]) * 467u) >> 16);
    luma[x] = Sat16(Sat16(r + g) + b);
  }
}

int32_t ExposureFusion::ContrastAt(const CueRow& row, int x) {
  const int16_t* y = row.luma;
  const int32_t centre = y[x];
  const int32_t four = Sat16(Sat16(centre + centre) + Sat16(centre + centre));
  const int32_t around = Sat16(Sat16(Sat16(y[x - 1] + y[x + 1]) + y[x - row.lumaStride]) + y[x + row.lumaStride]);
  return std::abs(int32_t(Sat16(four - around)));
}

float ExposureFusion::ExposednessFactor(float sigma) { return 1.0f / (-8589672448.0f * sigma * sigma); }

float ExposureFusion::ExpPlain(float x) { return std::exp(x); }

// e^x = 2^n e^r, r = x - n ln 2 in two parts, e^r by a degree-5 polynomial
// (single-precision accuracy); x clamped to the normal range.
void ExposureFusion::ExpVector(const float* in, float* out) {
  __m128 x = _mm_loadu_ps(in);
  x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-87.33654f)), _mm_set1_ps(88.37626f));
  __m128 fx = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.44269504088896341f)), _mm_set1_ps(0.5f));
  __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(fx));
  fx = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, fx), _mm_set1_ps(1.0f)));  // floor
  x = _mm_sub_ps(x, _mm_mul_ps(fx, _mm_set1_ps(0.693359375f)));
  x = _mm_sub_ps(x, _mm_mul_ps(fx, _mm_set1_ps(-2.12194440e-4f)));
  __m128 y = _mm_set1_ps(1.9875691500e-4f);
  y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.3981999507e-3f));
  y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(8.3334519073e-3f));
  y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(4.1665795894e-2f));
  y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(1.6666665459e-1f));
  y = _mm_add_ps(_mm_mul_ps(y, x), _mm_set1_ps(5.0000001201e-1f));
  y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, _mm_mul_ps(x, x)), x), _mm_set1_ps(1.0f));
  const __m128i n = _mm_slli_epi32(_mm_add_epi32(_mm_cvttps_epi32(fx), _mm_set1_epi32(127)), 23);
  _mm_storeu_ps(out, _mm_mul_ps(y, _mm_castsi128_ps(n)));
}

namespace {

// Four 16-bit samples as floats.
inline __m128 LoadFour16(const uint16_t* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
}

// The contrast of four neighbouring pixels, as ContrastAt gives it one at a
// time: |4 c - (left + right + up + down)| with each sum saturated to 16
// bits in the same order, as floats.
inline __m128 ContrastFour(const int16_t* y, int32_t stride) {
  const auto load = [](const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
  const __m128i c = load(y);
  const __m128i twice = _mm_adds_epi16(c, c);
  const __m128i four = _mm_adds_epi16(twice, twice);
  const __m128i around =
      _mm_adds_epi16(_mm_adds_epi16(_mm_adds_epi16(load(y - 1), load(y + 1)), load(y - stride)), load(y + stride));
  const __m128i d = _mm_subs_epi16(four, around);
  const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16);
  const __m128i sign = _mm_srai_epi32(wide, 31);
  return _mm_cvtepi32_ps(_mm_sub_epi32(_mm_xor_si128(wide, sign), sign));
}

}  // namespace

// Four pixels a step, each lane in the order of the one-pixel rule.
void ExposureFusion::CueWeightsVector(const CueRow& row, int count, float k, float* weights) {
  const __m128 third = _mm_set1_ps(0.33333334f), k4 = _mm_set1_ps(k), scale = _mm_set1_ps(256.0f);
  const auto square = [](__m128 v) { return _mm_mul_ps(v, v); };
  for (int x = 0; x < count; x += 4) {
    uint8_t lanes[4] = {0, 0, 0, 0};
    uint32_t word = 0;
    if (row.ghost) {
      word = GhostWord(row.ghost, x, row.ghostWidth, lanes);
      if (word == 0xFFFFFFFFu) {
        for (int i = 0; i < 4; ++i) weights[x + i] = row.reference ? kGhostOwner : 0.0f;
        continue;
      }
    }
    const __m128 R = LoadFour16(row.red + x), G = LoadFour16(row.green + x), B = LoadFour16(row.blue + x);
    const __m128 mu = _mm_mul_ps(_mm_add_ps(_mm_add_ps(R, G), B), third);
    const __m128 saturation = _mm_sqrt_ps(_mm_add_ps(
        _mm_add_ps(square(_mm_sub_ps(R, mu)), square(_mm_sub_ps(G, mu))), square(_mm_sub_ps(B, mu))));
    uint32_t centre4;
    std::memcpy(&centre4, row.center + x, 4);
    const __m128i centreBytes = _mm_cvtsi32_si128(int32_t(centre4));
    const __m128 m = _mm_mul_ps(
        _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(centreBytes, _mm_setzero_si128()), _mm_setzero_si128())),
        scale);
    const __m128 argument = _mm_mul_ps(
        k4, _mm_add_ps(_mm_add_ps(square(_mm_sub_ps(R, m)), square(_mm_sub_ps(G, m))), square(_mm_sub_ps(B, m))));
    const __m128 w = _mm_mul_ps(ContrastFour(row.luma + x, row.lumaStride), saturation);
    float a[4], e[4];
    _mm_storeu_ps(a, argument);
    ExpVector(a, e);
    const __m128 v = _mm_mul_ps(w, _mm_loadu_ps(e));
    if (!row.ghost) {
      _mm_storeu_ps(weights + x, v);
      continue;
    }
    float out[4];
    _mm_storeu_ps(out, v);
    for (int i = 0; i < 4; ++i) {
      float value = std::max(out[i], row.reference ? kReferenceFloor : 0.0f);
      if (lanes[i] != 0) value = row.reference ? float(lanes[i]) * kGhostStep : 0.0f;
      weights[x + i] = value;
    }
  }
}

void ExposureFusion::CueWeightsPlain(const CueRow& row, int count, CueSwitches cues, float k, float* weights) {
  for (int x = 0; x < count; ++x) {
    // Four 255s give the reference 255 steps and the others 0, as the lane
    // rule does.
    const uint8_t g = row.ghost ? row.ghost[x] : 0;
    if (g != 0) {
      weights[x] = row.reference ? std::max(float(g) * kGhostStep, kReferenceFloor) : 0.0f;
      continue;
    }
    const float R = row.red[x], G = row.green[x], B = row.blue[x];
    float w = 1.0f;
    if (cues.contrast) w *= float(ContrastAt(row, x));
    if (cues.saturation) {
      const float mu = (R + G + B) * 0.33333334f;
      w *= std::sqrt((R - mu) * (R - mu) + (G - mu) * (G - mu) + (B - mu) * (B - mu));
    }
    if (cues.wellExposedness) {
      const float m = float(row.center[x]) * 256.0f;
      w *= ExpPlain(k * ((R - m) * (R - m) + (G - m) * (G - m) + (B - m) * (B - m)));
    }
    weights[x] = w;
  }
}

// ---- the jobs ----

template <typename Share>
void ExposureFusion::RunOnWorkers(int32_t job, Share&& share) {
  m_job = job;
  m_share = std::forward<Share>(share);
  ForkJoinShares(m_shells.get(), m_thread_number, [this](int32_t k) {
    int first = 0, end = 0;
    PyramidSlice(m_height, m_thread_number, k, first, end);
    m_share(first, end);
  });
  m_share = nullptr;
  m_job = 0;
}

void* ExposureFusion::ExposureFusionMultiCore(void* param) {
  if (!param) return nullptr;
  const auto& block = *static_cast<const JobBlock*>(param);
  ExposureFusion& owner = *block.owner;
  if (owner.m_job < kJobLuminance || owner.m_job > kJobNormalizedWeightDeghost || !owner.m_share) return nullptr;
  int first = 0, end = 0;
  PyramidSlice(owner.m_height, owner.m_thread_number, block.index, first, end);
  owner.m_share(first, end);
  return nullptr;
}

ExposureFusion::CueRow ExposureFusion::RowOf(int y) const {
  CueRow row;
  const int64_t offset = int64_t(y) * m_plane_stride;
  row.red = m_planes[0] + offset;
  row.green = m_planes[1] + offset;
  row.blue = m_planes[2] + offset;
  const int lumaStride = m_stride + 2 * kLumaMargin;
  if (m_luminance) row.luma = m_luminance + int64_t(y + 1) * lumaStride + kLumaMargin;
  row.lumaStride = lumaStride;
  row.center = mp_well_exposedness_center + int64_t(y) * m_stride;
  if (m_ghost) row.ghost = m_ghost + int64_t(y) * m_ghost_stride;
  row.ghostWidth = m_width;
  row.reference = m_reference;
  return row;
}

void ExposureFusion::BuildLuminance(int16_t* buffer, bool onWorkers, int columns) {
  const int lumaStride = m_stride + 2 * kLumaMargin;
  auto rows = [this, buffer, columns, lumaStride](int first, int end) {
    for (int y = first; y < end; ++y) {
      const CueRow row = RowOf(y);
      int16_t* out = buffer + int64_t(y + 1) * lumaStride + kLumaMargin;
      GetLuminanceRow(row.red, row.green, row.blue, columns, out);
      std::fill(out + columns, out + m_stride + kLumaMargin, int16_t(0));
    }
  };
  if (onWorkers)
    RunOnWorkers(kJobLuminance, rows);
  else
    rows(0, m_height);
  for (int y = 1; y <= m_height; ++y) {
    int16_t* row = buffer + int64_t(y) * lumaStride + kLumaMargin;
    row[-1] = row[0];
    row[m_width] = row[m_width - 1];
  }
  std::memcpy(buffer, buffer + lumaStride, size_t(lumaStride) * sizeof(int16_t));
  std::memcpy(buffer + int64_t(m_height + 1) * lumaStride, buffer + int64_t(m_height) * lumaStride,
              size_t(lumaStride) * sizeof(int16_t));
}

void ExposureFusion::RunWeights(bool vector, bool normalise, float* weights) {
  const int count = vector ? (m_width + 3) & ~3 : m_width;
  const float share = 1.0f / float(m_frame_count);
  CueSwitches cues;
  cues.contrast = m_internal_parameter.enableContrastCue;
  cues.saturation = m_internal_parameter.enableSaturationCue;
  cues.wellExposedness = m_internal_parameter.enableWellExposednessCue;
  auto rows = [=](int first, int end) {
    std::vector<float> scratch(normalise ? 0 : size_t(count));
    for (int y = first; y < end; ++y) {
      const CueRow row = RowOf(y);
      float* out = normalise ? weights + int64_t(y) * m_stride : scratch.data();
      if (vector)
        CueWeightsVector(row, count, m_exposedness_k, out);
      else
        CueWeightsPlain(row, count, cues, m_exposedness_k, out);
      float* sum = mp_weight_sum + int64_t(y) * m_stride;
      if (normalise) {
        for (int x = 0; x < count; ++x) out[x] = sum[x] > FLT_MIN ? out[x] / sum[x] : share;
      } else {
        for (int x = 0; x < count; ++x) sum[x] += out[x];
      }
    }
  };
  if (!vector) {
    rows(0, m_height);
    return;
  }
  const bool ghost = m_ghost != nullptr;
  RunOnWorkers(normalise ? (ghost ? kJobNormalizedWeightDeghost : kJobNormalizedWeight)
                         : (ghost ? kJobWeightSumDeghost : kJobWeightSum),
               rows);
}

void ExposureFusion::SetImage(MHDRImagePlanar* image, int frameIndex, MultiFrameHDRExposureFusionStep step,
                              const uint8_t* ghostMap, int ghostStride) {
  // Before Initialize the sums and pyramids do not exist.
  if (!m_initialized || (step != FusionStepWeightSum && step != FusionStepBlend)) return;
  if (m_production_levels == 1) return;
  // A missing plane, another format or a frame smaller than the run would
  // be read through null or past its planes.
  if (!image || !image->planes || image->channels < 3 || image->format != MHDRFormat16U) return;
  if (!image->planes[0] || !image->planes[1] || !image->planes[2]) return;
  if (image->width < m_width || image->height < m_height || image->stride / 2 < m_width) return;

  m_planes[0] = reinterpret_cast<const uint16_t*>(image->planes[2]);
  m_planes[1] = reinterpret_cast<const uint16_t*>(image->planes[1]);
  m_planes[2] = reinterpret_cast<const uint16_t*>(image->planes[0]);
  m_plane_stride = image->stride / 2;
  const bool deghost = m_internal_parameter.enableGhostCue && ghostMap;
  m_ghost = deghost ? ghostMap : nullptr;
  m_ghost_stride = ghostStride;
  m_reference = frameIndex == m_setting.masterIndex;
  m_exposedness_k = ExposednessFactor(m_internal_parameter.wellExposednessSigma);
  const bool vector = m_internal_parameter.enableContrastCue && m_internal_parameter.enableSaturationCue &&
                      m_internal_parameter.enableWellExposednessCue;

  // The jobs read the frame through these members until the weights are
  // made.
  struct FrameScope {
    ExposureFusion& owner;
    ~FrameScope() {
      owner.m_luminance = nullptr;
      owner.m_ghost = nullptr;
    }
  };
  // The luminance, the weights and the two frame pyramids have the same
  // geometry for every frame of the run: they are made once and kept until
  // the result is taken. Made and freed per frame, the large ones outgrow
  // the memory manager's pool on big pictures and come back from the
  // system each time, paying a page fault for every 4 KiB.
  {
    FrameScope scope{*this};
    if (vector || m_internal_parameter.enableContrastCue) {
      const size_t lumaStride = size_t(m_stride) + 2 * kLumaMargin;
      if (!mp_frame_luminance) mp_frame_luminance = Allocate<int16_t>(size_t(m_height + 2) * lumaStride, false);
      m_luminance = mp_frame_luminance;
      // Whatever the frame's stride, a luminance row holds m_stride values.
      BuildLuminance(m_luminance, vector, std::min(m_stride, m_plane_stride));
    }
    if (step == FusionStepWeightSum) {
      RunWeights(vector, false, nullptr);
      return;
    }
    const size_t weightCount = size_t(m_stride) * size_t(m_height);
    if (!mp_frame_weights)
      mp_frame_weights = Allocate<float>(weightCount, true);
    else
      std::memset(mp_frame_weights, 0, weightCount * sizeof(float));
    RunWeights(vector, true, mp_frame_weights);
  }

  if (!m_frame_pyramids_ready) {
    if (!m_weight_pyramid.Initialize(m_width, m_height, m_frame_levels, false, true, true) ||
        !m_frame_pyramid.InitializeShort(m_width, m_height, m_frame_levels, true, true)) {
      // A pyramid that refused the size has no levels to build into.
      m_weight_pyramid.Uninitialize();
      m_frame_pyramid.Uninitialize();
      return;
    }
    m_frame_pyramids_ready = true;
  }
  m_weight_pyramid.ConstructGaussianPyramid(mp_frame_weights, m_stride);
  const PlanarColor targets[3] = {PlanarColorBlue, PlanarColorGreen, PlanarColorRed};
  for (int p = 0; p < 3; ++p) {
    m_frame_pyramid.ConstructLaplacianPyramid(reinterpret_cast<uint16_t*>(image->planes[p]), image->stride);
    m_blend_pyramid.WeightedAndAccumulate(&m_frame_pyramid, &m_weight_pyramid, PlanarColorSingle, targets[p]);
  }
}

// ---- the result ----

template <typename Restore>
bool ExposureFusion::TakeResult(Restore&& restore) {
  // The result pyramid exists only between Initialize and the first take.
  if (!m_initialized) return false;
  // The restore's planes may take the frames' place.
  ReleaseFrameBuffers();
  const bool match = m_internal_parameter.matchPreviewLevels;
  // A production run with no saved preview has no planes to resize.
  if (match && !m_preview && m_production_levels > 0 && mp_preview_planes[0]) {
    m_blend_pyramid.SetGaussianPlanar(m_production_levels - 1, m_preview_levels, mp_preview_planes[0],
                                      mp_preview_planes[1], mp_preview_planes[2], m_preview_width,
                                      m_preview_height, m_preview_stride);
    FreePreviewPlanes();
  }
  const bool restored = restore();
  if (restored && match && m_preview) {
    FreePreviewPlanes();
    for (float*& plane : mp_preview_planes) plane = Allocate<float>(size_t(m_stride) * size_t(m_height), false);
    m_blend_pyramid.GetGaussianPlanar(0, mp_preview_planes[0], mp_preview_planes[1], mp_preview_planes[2], m_width,
                                      m_height, m_stride);
  }
  m_blend_pyramid.Uninitialize();
  return restored;
}

// A null destination would be written through.
bool ExposureFusion::GetImage(uint16_t* destination, int byteStride) {
  if (!destination) return false;
  return TakeResult([&] { return m_blend_pyramid.Restore(destination, m_width, m_height, byteStride); });
}

bool ExposureFusion::GetImageChunk(uint16_t* const* rows) {
  if (!rows) return false;
  return TakeResult([&] { return m_blend_pyramid.RestoreChunk(rows, m_width, m_height); });
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
