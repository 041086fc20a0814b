// The photographic (white-point) tone operator on the HLS lightness of each
// image before it is warped, with a saturation correction; the HDR pass by
// type, the promotion of an HDR type and the de-gamma table.
//
// Units: "compensated lightness" is the 8-bit HLS lightness times the
// image's gamma gain over 255, so 1 is the white of an image at gain 1. The
// key scale maps the panorama's mean compensated lightness to the key (the
// geometric mean of the images' mean lightness); the white point, where the
// operator reaches 1, is sqrt(1.2) x the mean gamma gain.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

constexpr float kInverse255 = 1.0f / 255.0f;
// Grey levels above this pull a dark image's bright pixels to the mean gain.
constexpr int kBrightPullStart = 191;
// The grey form's weights in stored order B, G, R.
constexpr float kGrayWeights[3] = {0.114f, 0.587f, 0.299f};

void ToneMappingTask(PanoramaProcess& engine, void* param, int32_t worker) {
  if (param) engine.MappingByRadiance_Thread(static_cast<ToneMappingThreadParameter*>(param), worker);
}

inline unsigned char RoundUnit(float v) { return static_cast<unsigned char>(static_cast<int>(v * 255.0f + 0.5f)); }

// Pixels x0 ... x0 + count - 1 of a row, one at a time: lightness and
// saturation of the HLS row h from the source row s and the grey row g.
void MapPixels(const ToneMappingThreadParameter& p, float gain, const unsigned char* s, const unsigned char* g,
               unsigned char* h, int x0, int count) {
  const bool pull = p.fMeanGammaGain > p.fImageGammaGain;
  s += static_cast<size_t>(x0) * 3;
  h += static_cast<size_t>(x0) * 3;
  for (int x = x0; x < x0 + count; ++x, s += 3, h += 3) {
    const int l8 = (std::max({s[0], s[1], s[2]}) + std::min({s[0], s[1], s[2]})) / 2;
    float lw = static_cast<float>(l8) * gain * kInverse255;
    if (pull && g[x] > kBrightPullStart) {
      const float d = static_cast<float>(g[x] - kBrightPullStart) * p.fBrightSlope;
      const float t = d * d;
      lw = lw * (1.0f - t) + p.fMeanGammaGain * t;
    }
    const float lm = lw * p.fKeyScale;
    const float ld = std::min(lm * (1.0f + p.fWhiteInverse * lm) / (1.0f + lm), 1.0f);
    const float lh = static_cast<float>(h[1]) * kInverse255;
    const float sat = static_cast<float>(h[2]) * kInverse255;
    const float a = 1.0f - std::fabs(2.0f * lh - 1.0f);
    const float b = 1.0f - std::fabs(2.0f * ld - 1.0f);
    float ratio = a / std::max(b, 0.0001f);
    if (b > a) ratio *= 1.0f + (b - a) * 0.5f;
    float w = 1.0f;
    if (sat < 0.196f) {
      const float v = 1.0f - (0.196f - sat) * 0.51f;
      w = v * v;
    }
    h[1] = RoundUnit(ld);
    h[2] = RoundUnit(std::min(sat * ratio * w, 1.0f));
  }
}

// The same four pixels at a time, in the same operations and order, so the
// two forms agree on every pixel (halves go up in both).
void MapPixels4(const ToneMappingThreadParameter& p, float gain, const unsigned char* s, const unsigned char* g,
                unsigned char* h, int x0) {
  alignas(16) float l8[4], grey[4], lh[4], sat[4];
  for (int i = 0; i < 4; ++i) {
    const unsigned char* q = s + static_cast<size_t>(x0 + i) * 3;
    l8[i] = static_cast<float>((std::max({q[0], q[1], q[2]}) + std::min({q[0], q[1], q[2]})) / 2);
    grey[i] = static_cast<float>(g[x0 + i]);
    lh[i] = static_cast<float>(h[static_cast<size_t>(x0 + i) * 3 + 1]);
    sat[i] = static_cast<float>(h[static_cast<size_t>(x0 + i) * 3 + 2]);
  }
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 inv = _mm_set1_ps(kInverse255);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 lw = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(l8), _mm_set1_ps(gain)), inv);
  if (p.fMeanGammaGain > p.fImageGammaGain) {
    const __m128 gv = _mm_load_ps(grey);
    const __m128 start = _mm_set1_ps(static_cast<float>(kBrightPullStart));
    const __m128 d = _mm_mul_ps(_mm_sub_ps(gv, start), _mm_set1_ps(p.fBrightSlope));
    const __m128 t = _mm_mul_ps(d, d);
    const __m128 pulled =
        _mm_add_ps(_mm_mul_ps(lw, _mm_sub_ps(one, t)), _mm_mul_ps(_mm_set1_ps(p.fMeanGammaGain), t));
    const __m128 bright = _mm_cmpgt_ps(gv, start);
    lw = _mm_or_ps(_mm_and_ps(bright, pulled), _mm_andnot_ps(bright, lw));
  }
  const __m128 lm = _mm_mul_ps(lw, _mm_set1_ps(p.fKeyScale));
  const __m128 ld = _mm_min_ps(
      _mm_div_ps(_mm_mul_ps(lm, _mm_add_ps(one, _mm_mul_ps(_mm_set1_ps(p.fWhiteInverse), lm))), _mm_add_ps(one, lm)),
      one);
  const __m128 lhv = _mm_mul_ps(_mm_load_ps(lh), inv);
  const __m128 sv = _mm_mul_ps(_mm_load_ps(sat), inv);
  const __m128 a = _mm_sub_ps(one, _mm_and_ps(_mm_sub_ps(_mm_mul_ps(two, lhv), one), absMask));
  const __m128 b = _mm_sub_ps(one, _mm_and_ps(_mm_sub_ps(_mm_mul_ps(two, ld), one), absMask));
  __m128 ratio = _mm_div_ps(a, _mm_max_ps(b, _mm_set1_ps(0.0001f)));
  const __m128 boosted = _mm_mul_ps(ratio, _mm_add_ps(one, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(0.5f))));
  const __m128 above = _mm_cmpgt_ps(b, a);
  ratio = _mm_or_ps(_mm_and_ps(above, boosted), _mm_andnot_ps(above, ratio));
  const __m128 v = _mm_sub_ps(one, _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(0.196f), sv), _mm_set1_ps(0.51f)));
  const __m128 low = _mm_cmplt_ps(sv, _mm_set1_ps(0.196f));
  const __m128 w = _mm_or_ps(_mm_and_ps(low, _mm_mul_ps(v, v)), _mm_andnot_ps(low, one));
  const __m128 newSat = _mm_min_ps(_mm_mul_ps(_mm_mul_ps(sv, ratio), w), one);
  const __m128 scale = _mm_set1_ps(255.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  alignas(16) int32_t outL[4], outS[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(outL), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(ld, scale), half)));
  _mm_store_si128(reinterpret_cast<__m128i*>(outS), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(newSat, scale), half)));
  for (int i = 0; i < 4; ++i) {
    h[static_cast<size_t>(x0 + i) * 3 + 1] = static_cast<unsigned char>(outL[i]);
    h[static_cast<size_t>(x0 + i) * 3 + 2] = static_cast<unsigned char>(outS[i]);
  }
}

bool IsColourImage(const engutil::QvImage* image) {
  return image && image->imageData && image->depth == 8 && image->channels == 3 && image->width > 0 &&
         image->height > 0;
}

// The grey (1 channel) and HLS (3 channels) forms are the source's size.
bool FormsFit(const engutil::QvImage* source, const engutil::QvImage* gray, const engutil::QvImage* hls) {
  return IsColourImage(source) && IsColourImage(hls) && gray && gray->imageData && gray->depth == 8 &&
         gray->channels == 1 && hls->width == source->width && hls->height == source->height &&
         gray->width == source->width && gray->height == source->height;
}

// A worker's own forms of one row (see ToneMappingThreadParameter): pSource's
// width, at least one row.
bool RowFormFits(const engutil::QvImage* form, const engutil::QvImage* source, int channels) {
  return form && form->imageData && form->depth == 8 && form->channels == channels &&
         form->width == source->width && form->height >= 1;
}

// A one-row form over a worker's part of the caller's buffer.
engutil::QvImage RowForm(unsigned char* data, int width, int channels) {
  engutil::QvImage form{};
  form.width = width;
  form.height = 1;
  form.depth = 8;
  form.channels = channels;
  form.rowStride = width * channels;
  form.imageData = data;
  form.externalData = true;
  return form;
}

// One row: s the source row, g its grey row, h its HLS row, mapped in h.
void MapRow(const ToneMappingThreadParameter& p, const unsigned char* s, const unsigned char* g, unsigned char* h,
            int width, bool fourAtOnce) {
  const float gain = std::pow(p.fGain, p.fGammaExponent);
  int x = 0;
  if (fourAtOnce && width > 4)
    for (; x + 4 <= width; x += 4) MapPixels4(p, gain, s, g, h, x);
  MapPixels(p, gain, s, g, h, x, width - x);
}

}  // namespace

void PanoramaProcess::MappingByRadianceRow(const ToneMappingThreadParameter& p, int y, bool fourAtOnce) {
  const engutil::QvImage& source = *p.pSource;
  MapRow(p, source.imageData + static_cast<size_t>(y) * static_cast<size_t>(source.rowStride),
         p.pGray->imageData + static_cast<size_t>(y) * static_cast<size_t>(p.pGray->rowStride),
         p.pHLS->imageData + static_cast<size_t>(y) * static_cast<size_t>(p.pHLS->rowStride), source.width, fourAtOnce);
}

void PanoramaProcess::ComputeDegammaTable(float* table) {
  for (int i = 0; i < 256; ++i) table[i] = static_cast<float>(std::pow(i / 255.0, 2.2) * 255.0);
}

void PanoramaProcess::ComputeToneMappingParameter(std::vector<ImageRenderingInfo>& records, float* meanLight,
                                                  float* meanGammaGain) {
  if (IsCancelled()) return;
  if (records.empty() || records.front().nWidth == 0 || records.front().nHeight == 0) {
    *meanLight = 0.0f;
    *meanGammaGain = 0.0f;
    return;
  }
  float light = 0.0f;
  float gamma = 0.0f;
  for (const ImageRenderingInfo& record : records) {
    light += std::pow(record.fGain, kGammaExponent) * record.fAverageLightness;
    gamma += record.fGammaGain;
  }
  const float n = static_cast<float>(records.size());
  *meanLight = light / n * kInverse255;
  *meanGammaGain = gamma / n;
}

void PanoramaProcess::MappingByRadiance_Thread(ToneMappingThreadParameter* param, int worker) {
  // A task without its record (or the record's arrays) would be read through null.
  if (!param) return;
  const int step = ShareCount();
  const engutil::QvImage* source = param->pSource;
  const engutil::QvImage* destination = param->pDestination;
  if (!destination) {
    if (!FormsFit(source, param->pGray, param->pHLS)) return;
    for (int y = worker; y < source->height; y += step) {
      if (IsCancelled()) return;
      MappingByRadianceRow(*param, y, m_bSSE2);
    }
    return;
  }
  if (!IsColourImage(source) || !IsColourImage(destination) || destination->width != source->width ||
      destination->height != source->height || !RowFormFits(param->pHLS, source, 3) ||
      !RowFormFits(param->pGray, source, 1))
    return;
  // The grey form is read only by the bright pixels' pull.
  const bool pull = param->fMeanGammaGain > param->fImageGammaGain;
  const IppiSize row{source->width, 1};
  unsigned char* h = param->pHLS->imageData;
  unsigned char* g = param->pGray->imageData;
  for (int y = worker; y < source->height; y += step) {
    // The row's forms in, mapped unless cancelled, and back out: a cancel
    // leaves the remaining rows converted there and back, as a whole-image
    // conversion would.
    const unsigned char* s = source->imageData + static_cast<size_t>(y) * static_cast<size_t>(source->rowStride);
    if (pull) ippiColorToGray_8u_C3C1R(s, source->rowStride, g, param->pGray->rowStride, row, kGrayWeights);
    ippiRGBToHLS_8u_C3R(s, source->rowStride, h, param->pHLS->rowStride, row);
    if (!IsCancelled()) MapRow(*param, s, g, h, source->width, m_bSSE2);
    ippiHLSToRGB_8u_C3R(h, param->pHLS->rowStride,
                        destination->imageData + static_cast<size_t>(y) * static_cast<size_t>(destination->rowStride),
                        destination->rowStride, row);
  }
}

void PanoramaProcess::MappingByRadiance(engutil::QvImage* source, engutil::QvImage* gray, engutil::QvImage* hls,
                                        float gain, float gammaExponent, float keyScale, float whiteInverse,
                                        float brightSlope, float imageGammaGain, float meanGammaGain) {
  if (!FormsFit(source, gray, hls)) return;
  ToneMappingThreadParameter param;
  param.pSource = source;
  param.pHLS = hls;
  param.pGray = gray;
  param.fGain = gain;
  param.fGammaExponent = gammaExponent;
  param.fKeyScale = keyScale;
  param.fWhiteInverse = whiteInverse;
  param.fBrightSlope = brightSlope;
  param.fImageGammaGain = imageGammaGain;
  param.fMeanGammaGain = meanGammaGain;
  for (int y = 0; y < source->height; ++y) MappingByRadianceRow(param, y, m_bSSE2);
}

void PanoramaProcess::PhotographicToneMappingWithParamOnL(engutil::QvImage* source, engutil::QvImage* destination,
                                                          float gain, float key, float meanLight, float meanGammaGain,
                                                          float imageGammaGain, float brightTarget) {
  if (IsCancelled()) return;
  if (!IsColourImage(source) || !IsColourImage(destination) || destination->width != source->width ||
      destination->height != source->height)
    return;
  const float keyScale = key / (1e-7f + meanLight);
  const float whiteInverse = 1.0f / (1.2f * meanGammaGain * meanGammaGain * keyScale * keyScale);
  ToneMappingThreadParameter param;
  param.pSource = source;
  param.fGain = gain;
  param.fKeyScale = keyScale;
  param.fWhiteInverse = whiteInverse;
  param.fImageGammaGain = imageGammaGain;
  param.fMeanGammaGain = brightTarget;
  // The workers convert their own rows in and out around the mapping, each
  // through one row of each form of its own.
  param.pDestination = destination;
  m_pTaskBodies[TASK_MAPPING_BY_RADIANCE] = &ToneMappingTask;
  const size_t shares = static_cast<size_t>(ShareCount());
  const size_t width = static_cast<size_t>(source->width);
  std::vector<unsigned char> rows(shares * 4 * width);
  std::vector<engutil::QvImage> forms;
  forms.reserve(2 * shares);
  std::vector<ToneMappingThreadParameter> params(shares, param);
  for (size_t k = 0; k < shares; ++k) {
    unsigned char* own = rows.data() + k * 4 * width;
    forms.push_back(RowForm(own, source->width, 3));
    forms.push_back(RowForm(own + 3 * width, source->width, 1));
    params[k].pHLS = &forms[2 * k];
    params[k].pGray = &forms[2 * k + 1];
  }
  DispatchTask(TASK_MAPPING_BY_RADIANCE, params.data(), sizeof(ToneMappingThreadParameter));
}

void PanoramaProcess::AdjustGlobalEffect(engutil::QvImage* source, engutil::QvImage* destination, int type,
                                         tagLightInfo* lightInfo) {
  if (IsCancelled()) return;
  const HDRParameters hdr = HDRParametersOf(type);
  if (m_pfnHDRPass && source == destination) {
    m_pfnHDRPass(*this, destination, hdr.dExposure, hdr.dFillLight, lightInfo);
    return;
  }
  if (!m_pHDRCaller) m_pHDRCaller = std::make_unique<HDRCaller>();
  m_pHDRCaller->DoHDR(source, destination, hdr.dExposure, hdr.dFillLight, lightInfo);
}

void PanoramaProcess::DoModifyHDRType(int record, int proposed) {
  if (record < 0 || record >= static_cast<int>(m_vecRenderInfo.size())) return;
  ImageRenderingInfo& info = m_vecRenderInfo[static_cast<size_t>(record)];
  if (info.nHDRType != 0) return;
  const ImageInfo* image = QueryImageInfo(info.nImageIndex);
  int type = proposed;
  if (image && proposed == 1 && image->fBrightRatio > 0.1f) type = 3;
  if (image && proposed == 2 && image->fDarkRatio > 0.1f) type = 3;
  info.nHDRType = type;
}

}  // namespace panorama
