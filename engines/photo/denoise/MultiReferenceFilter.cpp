/*
 * Denoises one plane by replacing each sample with a weighted mean of the window around it, where
 * a weight falls as the colours of three reference planes move away from those at the centre.
 * GetDenoisedImageByColorDistance makes bordered copies, may replace the plane's own reference
 * with a smoothed version of the input, filters straight into the image and blends the result with
 * the untouched copy. The filtering and the separate Laplacian adjustment share the worker records
 * and m_nJobKind: the records are filled first, then Dispatch runs RunShare for each share. The
 * parameters choose the kernel and the smoothing, and have to stay unchanged during a dispatch.
 */
#include "photo/denoise/MultiReferenceFilter.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "photo/denoise/FilterUtility.h"
#include "photo/denoise/ShareCount.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/RoundUp16.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

inline float Clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// The chroma ramp of kernel 1: near 0 only where the difference, the
// chroma's distance from neutral and the luma are all small.
inline float ChromaRamp(float difference, float chromaCentre, float lumaCentre) {
  // A difference of 1.5 at chroma 128 and luma 18 gives max(0.5, 0, 0.25) = 0.5, so half of that
  // difference counts. From luma 21 upwards the ramp is 1 whatever the chroma.
  return std::max(std::max(Clamp01(difference - 1.0f), Clamp01(std::fabs(chromaCentre - 128.0f) - 1.2f)),
                  Clamp01((lumaCentre - 17.0f) / 4.0f));
}

// Strides count samples, not bytes; the 4 is the size of a float. The 64-bit y keeps the row
// offsets from overflowing int on large planes.
void CopyRows(const float* from, int fromStride, float* to, int toStride, int width, int height) {
  for (int64_t y = 0; y < height; ++y) std::memcpy(to + y * toStride, from + y * fromStride, size_t(width) * 4);
}

// The row form of a kernel: the weighted sums and the weight sums of every
// sample of the row start at 0, `add`(I, Y, U, V) adds one window offset's
// contribution (its planes at that offset), and the sums are divided.
template <typename AddOffset>
void SweepRow(const float* input, const float* const* references, int windowSize, int stride, float* output,
              int width, float* weightSums, AddOffset&& add) {
  // The window offsets form the outer loops and the samples of the row the inner one, which lets
  // `add` work on neighbouring samples in vector lanes. The input and reference pointers must
  // stand at the top left corner of the first sample's window, not at its centre.
  std::fill(output, output + width, 0.0f);
  std::fill(weightSums, weightSums + width, 0.0f);
  for (int dy = 0; dy < windowSize; ++dy)
    for (int dx = 0; dx < windowSize; ++dx) {
      const int64_t at = int64_t(dy) * stride + dx;
      add(input + at, references[0] + at, references[1] + at, references[2] + at);
    }
  // The quotient needs a weight sum above 0. The offset at the window's centre supplies it: there
  // each reference equals its own centre sample, the distance is 0 and the weight is at its
  // largest.
  for (int x = 0; x < width; ++x) output[x] /= weightSums[x];
}

// -0.0f has only the sign bit set, so the and-not clears the sign of each lane.
inline __m128 Abs4(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
inline __m128 Clamp4(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }

}  // namespace

MultiReferenceFilter::MultiReferenceFilter() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &MultiReferenceFilter::MultiReferenceFilterMultiCore,
              [this](MultiReferenceWorkRecord& record, int32_t i) {
                record.nIndex = i;
                record.pOwner = this;
              },
              m_pWorkRecords, m_pShells);
  m_nThreadNumber = count;
  // Comes after m_nThreadNumber is set, because the used number is clamped to it. The call also
  // reaches m_haar, which as a member is already built.
  SetUsedThreadNumber(count);
}

MultiReferenceFilter::~MultiReferenceFilter() = default;

void MultiReferenceFilter::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  const int32_t count = std::min(m_nThreadNumber, engutil::g_cpu_count.GetSuggestedThreadNumber());
  for (int32_t i = 0; i < count; ++i) m_pShells[i].SetThreadPool(pool);
  // The Haar smoother runs on workers of its own, so it needs the pool as well.
  m_haar.SetThreadPool(pool);
}

void MultiReferenceFilter::SetUsedThreadNumber(int32_t n) {
  // A dispatch posts the first used-number shells and records and its rows
  // step by it: past the shells made it would reach past both arrays, below
  // 1 a row loop would not end.
  m_nUsedThreadNumber = std::clamp(n, 1, std::max(m_nThreadNumber, 1));
  // Passes the caller's n rather than the clamped one, as m_haar clamps it to the number of its
  // own workers.
  m_haar.SetUsedThreadNumber(n);
}

// `buffer` is the corner of the bordered plane, while width and height are those of the picture
// inside the border.
void MultiReferenceFilter::PadImage(float* buffer, int width, int height, int stride, int pad) {
  FilterUtility::DualPadImageFloat(buffer, width, height, stride, pad);
}

// Lowers the Haar strength at the small levels, the more so the higher nChromaDetail is, up to
// 180. With strength 10, detail 90 and level 0, h is 0.5 and scale is 0.1 to the power 0.75, about
// 0.178, which gives about 5.9. From level 4 on scale is 1 and the strength is kept. The level
// must not be negative: level -1 would hand pow a negative base and yield NaN.
float MultiReferenceFilter::ChromaHaarStrength(float strength, int level) const {
  const float h = std::min(float(m_parameter.nChromaDetail) / 180.0f, 1.0f);
  const float scale = std::pow(0.225f * float(std::min(level, 4)) + 0.1f, 0.75f);
  return strength * ((1.0f - h) + h * scale);
}

// An algorithm value other than these two leaves the output unwritten. The median needs a readable
// sample on each side of the input plane, while Haar stays inside it.
void MultiReferenceFilter::SmoothFrame(const float* input, float* output, int width, int height, int stride,
                                       int level, bool keepStrength, float strength,
                                       MultirefSmoothAlgorithm algorithm) {
  if (algorithm == MULTIREF_SMOOTH_HAAR)
    SmoothFrameByHaar(input, output, width, height, stride, level, keepStrength, strength);
  else if (algorithm == MULTIREF_SMOOTH_MEDIAN)
    SmoothFrameByMedian(input, output, width, height, stride);
}

void MultiReferenceFilter::SmoothFrameByHaar(const float* input, float* output, int width, int height, int stride,
                                             int level, bool keepStrength, float strength) {
  float* temporary = nullptr;
  // Room for the first Haar pass, which may be neither the input nor the output. A negative height
  // or stride counts as 0, since converting it to unsigned would ask for an enormous block.
  engutil::AutoAlignedMallocByManager<float> hold(temporary, uint64_t(std::max(height, 0)) * uint64_t(std::max(stride, 0)));
  m_haar.ProcessImage(input, output, width, height, stride, keepStrength ? strength : ChromaHaarStrength(strength, level),
                      temporary);
}

void MultiReferenceFilter::SmoothFrameByMedian(const float* input, float* output, int width, int height, int stride) {
  // An empty plane has no edge sample for the padded copy to repeat.
  if (width <= 0 || height <= 0) return;
  // IPP takes its steps in bytes. The 3 x 3 mask anchored at its middle reads one sample beyond
  // each edge, so the input must lie inside a filled border.
  const int step = stride * int(sizeof(float));
  ippiFilterMedian_32f_C1R(input, step, output, step, {width, height}, {3, 3}, {1, 1});
}

// A blend of 1 keeps the filtered plane and 0 brings back the unfiltered one; with 110 filtered,
// 100 unfiltered and 0.25 the result is 102.5.
void MultiReferenceFilter::BlendFrame(float* plane, const float* unfiltered, int width, int height, int planeStride,
                                      int unfilteredStride, float blend) {
  for (int64_t y = 0; y < height; ++y) {
    float* p = plane + y * planeStride;
    const float* u = unfiltered + y * unfilteredStride;
    for (int x = 0; x < width; ++x) p[x] = u[x] + blend * (p[x] - u[x]);
  }
}

void MultiReferenceFilter::GetDenoisedImageByColorDistance(float* image, const float* const* references, int width,
                                                           int height, int stride, int level, float blend,
                                                           MultiRefIdentifier channel, float strength, int radius,
                                                           bool smoothOwnReference) {
  // Besides the strength rule: an empty plane has no edge sample for the
  // padded copies to repeat.
  if (!(strength > 0.0f) || width <= 0 || height <= 0) return;
  // The border must be at least `radius` wide, because the windows of the edge samples reach that
  // far outside the picture.
  const int pad = RoundUp16OrZero(radius);
  const int paddedStride = RoundUp16OrZero(width + 2 * pad);
  const uint64_t samples = uint64_t(height + 2 * int64_t(pad)) * uint64_t(paddedStride);
  float* copies[4] = {nullptr, nullptr, nullptr, nullptr};  // references 0, 1, 2 and the input
  engutil::AutoAlignedMallocByManager<float> hold0(copies[0], samples);
  engutil::AutoAlignedMallocByManager<float> hold1(copies[1], samples);
  engutil::AutoAlignedMallocByManager<float> hold2(copies[2], samples);
  engutil::AutoAlignedMallocByManager<float> hold3(copies[3], samples);
  // Index of the picture's first sample inside a bordered copy: with a pad of 16 and a padded
  // stride of 96 it is 1552. PadImage takes the start of the copy, whereas the smoothing and the
  // kernels take the interior pointer.
  const int64_t origin = int64_t(pad) * paddedStride + pad;
  float* interior[4];
  for (int k = 0; k < 4; ++k) interior[k] = copies[k] + origin;

  const int own = int(channel);
  // The channel's value doubles as the index of its reference; one outside 0 to 2 has no reference
  // to smooth.
  const bool ownSmoothed = smoothOwnReference && own >= 0 && own < 3;
  // The image is also the output, and its rows are overwritten while other workers still read
  // their neighbours. This copy supplies the window samples and later the unfiltered side of the
  // blend. A reference may be the image itself, as it too is copied before anything is written.
  CopyRows(image, stride, interior[3], paddedStride, width, height);
  for (int k = 0; k < 3; ++k)
    if (!ownSmoothed || k != own) CopyRows(references[k], stride, interior[k], paddedStride, width, height);
  // Before the smoothing, because the median already reads the input's border.
  PadImage(copies[3], width, height, paddedStride, pad);

  if (ownSmoothed) {
    const int algorithm = m_parameter.internalParameter.nMultirefSmoothAlgorithm;
    if (algorithm == MULTIREF_SMOOTH_HAAR) {
      // Luma is smoothed at the full strength; the chroma channels go through ChromaHaarStrength.
      SmoothFrameByHaar(interior[3], interior[own], width, height, paddedStride, level, channel == MULTIREF_Y,
                        strength);
    } else if (algorithm == MULTIREF_SMOOTH_MEDIAN && pad > 0) {
      SmoothFrameByMedian(interior[3], interior[own], width, height, paddedStride);
    } else {
      // Any other smoothing (and the median without a border to read, where
      // the window is the centre alone and no reference counts): the input.
      CopyRows(interior[3], paddedStride, interior[own], paddedStride, width, height);
    }
  }
  // Only now, so that the own reference's border is made from its smoothed samples. The input in
  // copy 3 has its border already.
  for (int k = 0; k < 3; ++k) PadImage(copies[k], width, height, paddedStride, pad);

  const DenoiseInternalParameter& p = m_parameter.internalParameter;
  // Reference 0 is luma, 1 is U and 2 is V, so the own and other chroma weights swap places
  // between the two chroma channels. For any other channel the weights stay 0: each distance is
  // then 0, the samples of a window weigh the same and the result is their plain mean.
  float weights[3] = {0.0f, 0.0f, 0.0f};
  if (channel == MULTIREF_U) {
    weights[0] = p.fLumaWeight;
    weights[1] = p.fOwnChromaWeight;
    weights[2] = p.fOtherChromaWeight;
  } else if (channel == MULTIREF_V) {
    weights[0] = p.fLumaWeight;
    weights[1] = p.fOtherChromaWeight;
    weights[2] = p.fOwnChromaWeight;
  }
  const float* refs[3] = {interior[0], interior[1], interior[2]};
  ProcessFrameByColorDistance(interior[3], refs, image, width, height, paddedStride, stride, weights, radius, strength);
  // With a kernel number outside 0 to 3 the image was not written and still equals the copy, so
  // the blend leaves it as it was.
  BlendFrame(image, interior[3], width, height, stride, paddedStride, blend);
}

// Fills the worker records and runs the colour distance job. `input` and `references` point at the
// picture inside its border, and the output has a stride of its own.
void MultiReferenceFilter::ProcessFrameByColorDistance(const float* input, const float* const* references,
                                                       float* output, int width, int height, int paddedStride,
                                                       int outputStride, const float* weights, int radius,
                                                       float strength) {
  const int n = m_nUsedThreadNumber;
  const int kernel = m_parameter.internalParameter.nColorDistanceKernel;
  float* rows = nullptr;
  const int rowStride = RoundUp16OrZero(width);
  const bool rowKernel = kernel == 0 || kernel == 1;
  // Only the row kernels 0 and 1 gather weight sums for a whole row. Each worker gets a row of its
  // own, since sharing one would mix the sums of different rows.
  engutil::AutoAlignedMallocByManager<float> hold(rows, rowKernel ? uint64_t(n) * uint64_t(rowStride) : 0);
  for (int i = 0; i < n; ++i) {
    MultiReferenceWorkRecord& r = m_pWorkRecords[i];
    r.pInput = input;
    for (int k = 0; k < 3; ++k) {
      r.pReferences[k] = references[k];
      r.fWeights[k] = weights[k];
    }
    r.pOutput = output;
    r.nWidth = width;
    r.nHeight = height;
    r.nPaddedStride = paddedStride;
    r.nOutputStride = outputStride;
    r.nRadius = radius;
    r.fStrength = strength;
    r.pRowBuffer = rowKernel ? rows + int64_t(i) * rowStride : nullptr;
  }
  Dispatch(kJobColorDistance);
  // The rows end with `hold` at the end of this method, so no record may keep pointing at them.
  for (int i = 0; i < n; ++i) m_pWorkRecords[i].pRowBuffer = nullptr;
}

// Scales the Laplacian in place. One stride serves both it and reference 0, the only reference
// this job reads; the input, weights and radius in the records keep their earlier values, which
// the job does not use.
void MultiReferenceFilter::AdjustLaplacian(float* laplacian, const float* const* references, int width, int height,
                                           int stride, float strength) {
  for (int i = 0; i < m_nUsedThreadNumber; ++i) {
    MultiReferenceWorkRecord& r = m_pWorkRecords[i];
    for (int k = 0; k < 3; ++k) r.pReferences[k] = references[k];
    r.pOutput = laplacian;
    r.nWidth = width;
    r.nHeight = height;
    r.nOutputStride = stride;
    r.fStrength = strength;
    r.pRowBuffer = nullptr;
  }
  Dispatch(kJobAdjustLaplacian);
}

void MultiReferenceFilter::Dispatch(JobKind job) {
  // Set before the shares start, as RunShare chooses its job by it. The records must be filled by
  // then too; they all carry the same plane size, so record 0 can stand for them below.
  m_nJobKind = job;
  const MultiReferenceWorkRecord& r = m_pWorkRecords[0];
  const ShareCountScope shares(m_nUsedThreadNumber, SharesFor(int64_t(r.nWidth) * r.nHeight, m_nUsedThreadNumber));
  RunShares(m_pShells.get(), m_nUsedThreadNumber, [this](int32_t i) { RunShare(m_pWorkRecords[i]); });
}

void* MultiReferenceFilter::MultiReferenceFilterMultiCore(void* record) {
  if (!record) return nullptr;
  const auto& r = *static_cast<const MultiReferenceWorkRecord*>(record);
  r.pOwner->RunShare(r);
  return nullptr;
}

// Shares out the rows in turn rather than in bands: with 4 workers and height 10, worker 1 takes
// rows 1, 5 and 9. The step must equal the number of shares that run, or rows would be left out or
// done twice. No two workers write the same row.
void MultiReferenceFilter::RunShare(const MultiReferenceWorkRecord& r) const {
  const int n = m_nUsedThreadNumber;
  if (m_nJobKind == kJobAdjustLaplacian) {
    for (int y = r.nIndex; y < r.nHeight; y += n) {
      const int64_t at = int64_t(y) * r.nOutputStride;
      const float* row[3] = {r.pReferences[0] + at, nullptr, nullptr};
      AdjustLaplacianRow(r.pOutput + at, row, r.nWidth, r.nHeight, r.nOutputStride, r.fStrength);
    }
    return;
  }
  if (m_nJobKind != kJobColorDistance) return;
  const int kernel = m_parameter.internalParameter.nColorDistanceKernel;
  // The Gaussian kernels use this scaled width; kernel 0 takes the strength itself, as the
  // distance at which a weight reaches 0.
  const float sigma = r.fStrength * m_parameter.internalParameter.fGaussianWidthFactor;
  const int window = 2 * r.nRadius + 1;
  const int ps = r.nPaddedStride;
  for (int y = r.nIndex; y < r.nHeight; y += n) {
    const int64_t centreRow = int64_t(y) * ps;
    // Corner of the window of the row's first sample. For row 0, radius 2 and a padded stride of
    // 96 it is -194, which lies in the border in front of the picture.
    const int64_t windowRow = int64_t(y - r.nRadius) * ps - r.nRadius;
    const float* input = r.pInput + windowRow;
    const float* refs[3] = {r.pReferences[0] + windowRow, r.pReferences[1] + windowRow, r.pReferences[2] + windowRow};
    const float* centre[3] = {r.pReferences[0] + centreRow, r.pReferences[1] + centreRow,
                              r.pReferences[2] + centreRow};
    float* out = r.pOutput + int64_t(y) * r.nOutputStride;
    switch (kernel) {
      case 0:
        ProcessPixelByColorDistanceLinearRow(input, refs, centre, r.fWeights, r.fStrength, window, ps, out, r.nWidth,
                                             r.pRowBuffer);
        break;
      case 1:
        ProcessPixelByColorDistanceGaussianRow(input, refs, centre, r.fWeights, sigma, window, ps, out, r.nWidth,
                                               r.pRowBuffer);
        break;
      case 2:
      case 3:
        // These two kernels finish one sample at a time, so the window pointers move along with x
        // and no row of weight sums is needed.
        for (int x = 0; x < r.nWidth; ++x) {
          const float* at[3] = {refs[0] + x, refs[1] + x, refs[2] + x};
          const float c[3] = {centre[0][x], centre[1][x], centre[2][x]};
          out[x] = kernel == 2 ? ProcessPixelByColorDistanceGaussianOffset(input + x, at, c, r.fWeights, sigma, window, ps)
                               : ProcessPixelByColorDistanceGaussianMultiply(input + x, at, c, r.fWeights, sigma,
                                                                             window, ps);
        }
        break;
      default:
        return;
    }
  }
}

void MultiReferenceFilter::ProcessPixelByColorDistanceLinearRow(const float* input, const float* const* references,
                                                                const float* const* centre, const float* weights,
                                                                float strength, int windowSize, int stride,
                                                                float* output, int width, float* weightSums) {
  const float w0 = weights[0], w1 = weights[1], w2 = weights[2];
  const float *Yc = centre[0], *Uc = centre[1], *Vc = centre[2];
  SweepRow(input, references, windowSize, stride, output, width, weightSums,
           [&](const float* I, const float* Y, const float* U, const float* V) {
             for (int x = 0; x < width; ++x) {
               const float d =
                   (w0 * std::fabs(Y[x] - Yc[x]) + w1 * std::fabs(U[x] - Uc[x])) + w2 * std::fabs(V[x] - Vc[x]);
               // With weights 0.5, 1 and 0.5 and differences 4, 2 and 4 the distance is 6, so at
               // strength 10 the weight is 4, against 10 for the centre. Samples at distance 10 or
               // more drop out. The strength must be above 0, or the centre too would weigh
               // nothing.
               const float w = std::max(strength - d, 0.0f);
               output[x] += w * I[x];
               weightSums[x] += w;
             }
           });
}

void MultiReferenceFilter::ProcessPixelByColorDistanceGaussianRow(const float* input, const float* const* references,
                                                                  const float* const* centre, const float* weights,
                                                                  float strength, int windowSize, int stride,
                                                                  float* output, int width, float* weightSums) {
  const float w0 = weights[0], w1 = weights[1], w2 = weights[2];
  const float s2 = strength * strength;
  const float *Yc = centre[0], *Uc = centre[1], *Vc = centre[2];
  // Width rounded down to a multiple of 4: of 10 samples, 8 go through the lanes and 2 through the
  // single form.
  const int groups = width / 4 * 4;
  // The group of four in vector lanes, in the order of the single samples'
  // arithmetic below.
  const __m128 W0 = _mm_set1_ps(w0), W1 = _mm_set1_ps(w1), W2 = _mm_set1_ps(w2), S2 = _mm_set1_ps(s2);
  const __m128 k1 = _mm_set1_ps(1.0f), k4 = _mm_set1_ps(4.0f), k17 = _mm_set1_ps(17.0f), k128 = _mm_set1_ps(128.0f),
               k12 = _mm_set1_ps(1.2f), kHalf = _mm_set1_ps(-0.5f), kHigh = _mm_set1_ps(-0.001f),
               kLow = _mm_set1_ps(-6.9f), kNearOne = _mm_set1_ps(0.99999f), kNearZero = _mm_set1_ps(0.00001f);
  SweepRow(input, references, windowSize, stride, output, width, weightSums,
           [&](const float* I, const float* Y, const float* U, const float* V) {
      // The ramps look at the centre's chroma and luma and scale only the chroma differences; luma
      // differences count in full. A distance of 2 at a squared strength of 4 gives -0.5, a weight
      // of about 0.61.
      const auto exponent = [&](int x) {
        const float dU = std::fabs(U[x] - Uc[x]), dV = std::fabs(V[x] - Vc[x]);
        const float fU = ChromaRamp(dU, Uc[x], Yc[x]), fV = ChromaRamp(dV, Vc[x], Yc[x]);
        const float d = (w0 * std::fabs(Y[x] - Yc[x]) + w1 * fU * dU) + w2 * fV * dV;
        return (-0.5f * (d * d)) / s2;
      };
      int x = 0;
      for (; x < groups; x += 4) {
        // Unaligned loads, because the window offset moves the pointers one sample at a time.
        const __m128 yc = _mm_loadu_ps(Yc + x), uc = _mm_loadu_ps(Uc + x), vc = _mm_loadu_ps(Vc + x);
        const __m128 dY = Abs4(_mm_sub_ps(_mm_loadu_ps(Y + x), yc));
        const __m128 dU = Abs4(_mm_sub_ps(_mm_loadu_ps(U + x), uc));
        const __m128 dV = Abs4(_mm_sub_ps(_mm_loadu_ps(V + x), vc));
        // This part of the ramp depends on the centre's luma alone, so one value serves both U and
        // V.
        const __m128 luma = Clamp4(_mm_div_ps(_mm_sub_ps(yc, k17), k4));
        const auto ramp = [&](__m128 difference, __m128 chroma) {
          return _mm_max_ps(
              _mm_max_ps(Clamp4(_mm_sub_ps(difference, k1)), Clamp4(_mm_sub_ps(Abs4(_mm_sub_ps(chroma, k128)), k12))),
              luma);
        };
        const __m128 fU = ramp(dU, uc), fV = ramp(dV, vc);
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(W0, dY), _mm_mul_ps(_mm_mul_ps(W1, fU), dU)),
                                    _mm_mul_ps(_mm_mul_ps(W2, fV), dV));
        const __m128 e = _mm_div_ps(_mm_mul_ps(kHalf, _mm_mul_ps(d, d)), S2);
        __m128 w;
        // Skips the exponentials only when all four lanes agree: above -0.001 the weight is taken
        // as 0.99999, below -6.9, where exp would give about 0.001, as 0.00001. A sample's weight
        // can therefore depend on the other three in its group, and the single samples at the
        // row's end take no such shortcut. The near-zero weight stays positive.
        if (_mm_movemask_ps(_mm_cmpgt_ps(e, kHigh)) == 15) {
          w = kNearOne;
        } else if (_mm_movemask_ps(_mm_cmplt_ps(e, kLow)) == 15) {
          w = kNearZero;
        } else {
          // SSE2 has no exponential, so the lanes are taken one by one through memory; the aligned
          // store and load need the 16-byte alignment.
          alignas(16) float lanes[4];
          _mm_store_ps(lanes, e);
          for (float& lane : lanes) lane = std::exp(lane);
          w = _mm_load_ps(lanes);
        }
        _mm_storeu_ps(output + x, _mm_add_ps(_mm_loadu_ps(output + x), _mm_mul_ps(w, _mm_loadu_ps(I + x))));
        _mm_storeu_ps(weightSums + x, _mm_add_ps(_mm_loadu_ps(weightSums + x), w));
      }
      for (; x < width; ++x) {
        const float w = std::exp(exponent(x));
        output[x] += w * I[x];
        weightSums[x] += w;
      }
           });
}

// Measures distances from the window's mean colour instead of the centre's, so a noisy centre
// sample steers the weights less. `strength` here is the Gaussian width sigma that RunShare
// computes.
float MultiReferenceFilter::ProcessPixelByColorDistanceGaussianOffset(const float* input,
                                                                     const float* const* references,
                                                                     const float* centre, const float* weights,
                                                                     float strength, int windowSize, int stride) {
  float mean[3];
  const float count = float(windowSize * windowSize);
  for (int k = 0; k < 3; ++k) {
    float sum = 0.0f;
    for (int dy = 0; dy < windowSize; ++dy)
      for (int dx = 0; dx < windowSize; ++dx) sum += references[k][int64_t(dy) * stride + dx];
    // The mean may move at most half the width from the centre: with centre 100, width 10 and a
    // mean of 120 it becomes 105. The width must not be negative, since std::clamp needs its low
    // bound no higher than its high one.
    mean[k] = std::clamp(sum / count, centre[k] - strength * 0.5f, centre[k] + strength * 0.5f);
  }
  const float s2 = strength * strength;
  float total = 0.0f, weightSum = 0.0f;
  for (int dy = 0; dy < windowSize; ++dy)
    for (int dx = 0; dx < windowSize; ++dx) {
      const int64_t at = int64_t(dy) * stride + dx;
      const float d = (weights[0] * std::fabs(mean[0] - references[0][at]) +
                       weights[1] * std::fabs(mean[1] - references[1][at])) +
                      weights[2] * std::fabs(mean[2] - references[2][at]);
      const float w = std::exp((-0.5f * (d * d)) / s2);
      total += w * input[at];
      weightSum += w;
    }
  return total / weightSum;
}

// Adds weighted squares instead of squaring a weighted sum, so the weight is the product of one
// Gaussian per reference. For differences of 2 in all three and weights of 1, q is 12, where the
// squared sum would be 36.
float MultiReferenceFilter::ProcessPixelByColorDistanceGaussianMultiply(const float* input,
                                                                       const float* const* references,
                                                                       const float* centre, const float* weights,
                                                                       float strength, int windowSize, int stride) {
  const float s2 = strength * strength;
  float total = 0.0f, weightSum = 0.0f;
  for (int dy = 0; dy < windowSize; ++dy)
    for (int dx = 0; dx < windowSize; ++dx) {
      const int64_t at = int64_t(dy) * stride + dx;
      const float dY = references[0][at] - centre[0], dU = references[1][at] - centre[1],
                  dV = references[2][at] - centre[2];
      const float q = (weights[0] * (dY * dY) + weights[1] * (dU * dU)) + weights[2] * (dV * dV);
      const float w = std::exp((-0.5f * q) / s2);
      total += w * input[at];
      weightSum += w;
    }
  // At the window's centre q is 0 and the weight 1, so the sum cannot vanish while the width is
  // above 0.
  return total / weightSum;
}

// Weakens detail in dark areas: where reference 0 is 16 or less the factor is 1 - c, from 32 up it
// is 1, with a straight ramp between. Strength 0.25 gives c = 0.5, so a reference of 24 scales by
// 0.5 + 0.5 * 0.5 = 0.75. From strength 0.5 on, detail at 16 or below becomes 0.
void MultiReferenceFilter::AdjustLaplacianRow(float* laplacian, const float* const* references, int width, int,
                                              int, float strength) {
  const float c = std::min(2.0f * strength, 1.0f);
  const float* R0 = references[0];
  for (int x = 0; x < width; ++x) laplacian[x] *= (1.0f - c) + c * Clamp01((R0[x] - 16.0f) / 16.0f);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
