// The converter's workers: one record and one shell each, the posting of a
// job and the body every worker runs.
#include <algorithm>
#include <cmath>

#include "photo/colour/ColorConvert.h"
#include "photo/colour/ColorHSLRows.h"
#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

void ColorConvert::MakeThreads() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(
      count, &ColorConvert::ColorConvertMultiCore,
      [this](ColorConvertThreadParam& record, int32_t i) {
        record.nIndex = i;
        record.pOwner = this;
      },
      mp_thread_params, mp_thread_shells);
  m_thread_number = count;
  if (mp_thread_pool)
    for (int32_t i = 0; i < m_thread_number; ++i) mp_thread_shells[i].SetThreadPool(mp_thread_pool);
}

void ColorConvert::SetThreadPool(PThreadPool* pool) {
  mp_thread_pool = pool;
  for (int32_t i = 0; i < m_thread_number; ++i) mp_thread_shells[i].SetThreadPool(pool);
}

void ColorConvert::InitialThread() {
  if (m_thread_number == 0) MakeThreads();
}

void ColorConvert::PostJob(ColorConvertJobType kind) {
  m_job_type = kind;
  // A turn the pool refused or handed back runs here, so that the output is
  // whole; one that ran out of memory throws here once all are done.
  ForkJoinShares(mp_thread_shells.get(), m_thread_number,
                 [this](int32_t i) { ColorConvertMultiCore(&mp_thread_params[i]); });
}

void* ColorConvert::ColorConvertMultiCore(void* param) {
  auto* record = static_cast<ColorConvertThreadParam*>(param);
  if (!record) return nullptr;
  ColorConvert& owner = *record->pOwner;
  const int k = record->nIndex, n = owner.m_thread_number;
  ColorConvertThreadParam& r = *record;
  switch (owner.m_job_type) {
    case COLOR_CONVERT_JOB_BGR_TO_YV12:
      owner.ConvertBGRToYV12(r.pYV12, r.nWidth, r.nHeight, r.nYV12Width, r.nYV12Height, r.pSrc, r.nSrcStep, r.format,
                             k, n);
      break;
    case COLOR_CONVERT_JOB_BGR_CHUNK_TO_YV12:
      owner.ConvertBGRChunkToYV12(r.pYV12, r.nWidth, r.nHeight, r.nYV12Width, r.nYV12Height, r.ppSrcRows, r.format,
                                  k, n);
      break;
    case COLOR_CONVERT_JOB_YV12_TO_RGB:
      owner.ConvertYV12ToRGB(r.pSrcYV12, r.nReverseYV12Width, r.nReverseYV12Height, r.rect, r.pDst, r.nDstStep,
                             r.format, k, n);
      break;
    case COLOR_CONVERT_JOB_PROPHOTO_TO_HSL:
      owner.ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(r.pProPhoto, r.nProPhotoStep, r.pPlanes[0], r.pPlanes[1],
                                                     r.pPlanes[2], r.nPlaneStep, r.nWidth, r.nHeight, r.bFlag, k, n);
      break;
    case COLOR_CONVERT_JOB_HSL_TO_PROPHOTO:
      owner.ConvertPlanarHSLFloatToProPhotoRGBBGRA64(r.pPlanes[0], r.pPlanes[1], r.pPlanes[2], r.nPlaneStep,
                                                     r.pProPhoto, r.nProPhotoStep, r.nWidth, r.nHeight, r.bFlag, k,
                                                     n);
      break;
    case COLOR_CONVERT_JOB_PROPHOTO_TO_HSL_LIGHTNESS:
      owner.ConvertProPhotoRGBBGRA64ToHSLsLFloatRows(r.pProPhoto, r.nProPhotoStep, r.pPlanes[2], r.nPlaneStep,
                                                     r.nWidth, r.nHeight, r.bFlag, k, n);
      break;
    default:
      break;
  }
  return nullptr;
}

namespace {

// The fields of the two forward jobs but their source.
void SetForward(ColorConvertThreadParam& r, uint8_t* yv12, int width, int height, int W, int H,
                DenoisePixelFormat format) {
  r.pYV12 = yv12;
  r.nWidth = width;
  r.nHeight = height;
  r.nYV12Width = W;
  r.nYV12Height = H;
  r.format = format;
}

// The fields of the three HSL jobs.
void SetHSL(ColorConvertThreadParam& r, uint16_t* pixels, int step, float* H, float* S, float* L, int planeStep,
            int width, int height, bool gamma) {
  r.pProPhoto = pixels;
  r.nProPhotoStep = step;
  r.pPlanes[0] = H;
  r.pPlanes[1] = S;
  r.pPlanes[2] = L;
  r.nPlaneStep = planeStep;
  r.nWidth = width;
  r.nHeight = height;
  r.bFlag = gamma;
}

}  // namespace

template <typename Write>
void ColorConvert::Post(ColorConvertJobType kind, Write&& fill) {
  for (int32_t i = 0; i < m_thread_number; ++i) fill(mp_thread_params[i]);
  PostJob(kind);
}

void ColorConvert::ConvertBGRToYV12MultiThread(uint8_t* yv12, int width, int height, int W, int H,
                                               const uint8_t* src, int srcStep, DenoisePixelFormat format) {
  Post(COLOR_CONVERT_JOB_BGR_TO_YV12, [&](ColorConvertThreadParam& r) {
    SetForward(r, yv12, width, height, W, H, format);
    r.pSrc = src;
    r.nSrcStep = srcStep;
  });
}

void ColorConvert::ConvertBGRChunkToYV12MultiThread(uint8_t* yv12, int width, int height, int W, int H,
                                                    const uint8_t* const* srcRows, DenoisePixelFormat format) {
  Post(COLOR_CONVERT_JOB_BGR_CHUNK_TO_YV12, [&](ColorConvertThreadParam& r) {
    SetForward(r, yv12, width, height, W, H, format);
    r.ppSrcRows = srcRows;
  });
}

void ColorConvert::ConvertYV12ToRGBMultiThread(const uint8_t* yv12, int W, int H, IppiRect rect, uint8_t* dst,
                                               int dstStep, DenoisePixelFormat format) {
  Post(COLOR_CONVERT_JOB_YV12_TO_RGB, [&](ColorConvertThreadParam& r) {
    r.pSrcYV12 = yv12;
    r.nReverseYV12Width = W;
    r.nReverseYV12Height = H;
    r.rect = rect;
    r.pDst = dst;
    r.nDstStep = dstStep;
    r.format = format;
  });
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToPlanarHSLFloatMultiThread(const uint16_t* src, int srcStep, float* H,
                                                                       float* S, float* L, int planeStep, int width,
                                                                       int height, bool gamma) {
  Post(COLOR_CONVERT_JOB_PROPHOTO_TO_HSL, [&](ColorConvertThreadParam& r) {
    SetHSL(r, const_cast<uint16_t*>(src), srcStep, H, S, L, planeStep, width, height, gamma);
  });
}

void ColorConvert::ConvertPlanarHSLFloatToProPhotoRGBBGRA64MultiThread(const float* H, const float* S, const float* L,
                                                                       int planeStep, uint16_t* dst, int dstStep,
                                                                       int width, int height, bool gamma) {
  Post(COLOR_CONVERT_JOB_HSL_TO_PROPHOTO, [&](ColorConvertThreadParam& r) {
    SetHSL(r, dst, dstStep, const_cast<float*>(H), const_cast<float*>(S), const_cast<float*>(L), planeStep, width,
           height, gamma);
  });
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToHSLsLFloatMultiThread(const uint16_t* src, int srcStep, float* L,
                                                                   int planeStep, int width, int height, bool gamma) {
  Post(COLOR_CONVERT_JOB_PROPHOTO_TO_HSL_LIGHTNESS, [&](ColorConvertThreadParam& r) {
    SetHSL(r, const_cast<uint16_t*>(src), srcStep, nullptr, nullptr, L, planeStep, width, height, gamma);
  });
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToPlanarHSLFloat(const uint16_t* src, int srcStep, float* H, float* S,
                                                            float* L, int planeStep, int width, int height,
                                                            bool gamma, int index, int count) const {
  color_hsl::ProPhotoToPlanarHSL<ColorConvert>(src, srcStep, H, S, L, planeStep, width, height, gamma, index, count);
}

void ColorConvert::ConvertPlanarHSLFloatToProPhotoRGBBGRA64(const float* H, const float* S, const float* L,
                                                            int planeStep, uint16_t* dst, int dstStep, int width,
                                                            int height, bool gamma, int index, int count) const {
  color_hsl::PlanarHSLToProPhoto<ColorConvert>(H, S, L, planeStep, dst, dstStep, width, height, gamma, index, count);
}

void ColorConvert::ConvertProPhotoRGBBGRA64ToHSLsLFloatRows(const uint16_t* src, int srcStep, float* L, int planeStep,
                                                            int width, int height, bool gamma, int index,
                                                            int count) const {
  color_hsl::ProPhotoToLightness<ColorConvert>(src, srcStep, L, planeStep, width, height, gamma, index, count);
}

int ColorConvert::DecodeProPhotoRGBGamma(int value) const {
  return ProPhotoRGBGammaDecodeTable[static_cast<int>(std::rint(value * m_decode_index_scale / 65535.0f))];
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
