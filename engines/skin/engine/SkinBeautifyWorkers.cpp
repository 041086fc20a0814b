// The worker pool: one thread and one task slot a worker, started by the
// constructor and fed one task a start signal; the dispatch of task kinds;
// the banded conversions and the row-queue rotation.
//
// A pooled operation owns the pool for its length (one at a time, from the
// client's thread): it writes task and param of slots 0 ... n - 1, starts
// the workers, waits for each and clears the params. Workers write disjoint
// bands; tasks sharing a queue take one item at a time under m_queue_lock.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "skin/engine/SkinBeautify.h"
#include "platform/VxBandSplit.h"

namespace skin {
inline namespace VX_SKIN_NS {

int SkinBeautify::InitWorkThreads() {
  UnInitWorkThreads();
  if (m_thread_count <= 0) return 0;
  m_workers = new (std::nothrow) PThreadControl[size_t(m_thread_count)];
  m_worker_tasks = new (std::nothrow) SB_WorkerTask[size_t(m_thread_count)];
  if (m_workers == nullptr || m_worker_tasks == nullptr) {
    UnInitWorkThreads();
    m_thread_count = 0;
    return 0;
  }
  int result = 0;
  for (int32_t i = 0; i < m_thread_count; ++i) {
    m_worker_tasks[i] = SB_WorkerTask{i, this, 0, nullptr};
    // A worker that does not start has its bands run by the caller.
    result = m_workers[i].CreateThreadRun(&SkinBeautify::Thread_SkinBeatufy, &m_worker_tasks[i]);
  }
  return result;
}

void SkinBeautify::UnInitWorkThreads() {
  if (m_workers != nullptr)
    for (int32_t i = 0; i < m_thread_count; ++i) m_workers[i].CloseThread();
  delete[] m_workers;
  m_workers = nullptr;
  delete[] m_worker_tasks;
  m_worker_tasks = nullptr;
}

int SkinBeautify::GetMultiThreadCount(int amount, int minimumPerWorker) const {
  if (amount <= 0 || minimumPerWorker <= 0 || m_thread_count <= 0) return 1;
  const int n = std::max(1, amount / minimumPerWorker);
  return std::min(n, m_thread_count);
}

void* SkinBeautify::Thread_SkinBeatufy(void* param) {
  auto* slot = static_cast<SB_WorkerTask*>(param);
  PThreadControl& control = slot->owner->m_workers[slot->index];
  // A task that throws completes its cycle as failed (the control catches
  // it and the caller sees the failure); the loop is entered again.
  while (control.WaitForStart()) {
    slot->owner->RunTask(slot->task, slot->param);
    control.SignalComplete();
  }
  return nullptr;
}

void SkinBeautify::RunTask(int32_t kind, void* param) {
  // A slot without its record has nothing to read: it completes empty.
  if (param == nullptr) return;
  switch (kind) {
    case kTaskProPhotoBGRAToYCbCr:
      Proc_ProPhotoBGRAToYCbCr(static_cast<SB_TParam_ProPhotoBGRAToYCbCr*>(param));
      break;
    case kTaskYCbCrToProPhotoBGRA:
      Proc_YCbCrToProPhotoBGRA(static_cast<SB_TParam_YCbCrToProPhotoBGRA*>(param));
      break;
    case kTaskProPhotoBGRAChunkToYCbCr:
      Proc_ProPhotoBGRAChunkToYCbCr(static_cast<SB_TParam_ProPhotoBGRAChunkToYCbCr*>(param));
      break;
    case kTaskYCbCrToProPhotoBGRAChunk:
      Proc_YCbCrToProPhotoBGRAChunk(static_cast<SB_TParam_YCbCrToProPhotoBGRAChunk*>(param));
      break;
    case kTaskAutoFillSpot:
      Proc_AutoFillSpot(static_cast<SB_TParam_AutoFillSpot*>(param));
      break;
    case kTaskComputeSpotResponseImages:
      Proc_ComputeSpotResponseImages(static_cast<SB_TParam_ComputeSpotResponseImages*>(param));
      break;
    case kTaskBGRToYCbCr:
      Proc_BGRToYCbCr_8u_AC4R(static_cast<SB_TParam_BGRToYCbCr*>(param));
      break;
    case kTaskYCbCrToBGR:
      Proc_YCbCrToBGR_8u_AC4R(static_cast<SB_TParam_YCbCrToBGR*>(param));
      break;
    case kTaskBGRToGray:
      Proc_BGRToGray_8u_AC4C1R(static_cast<SB_TParam_BGRToGray*>(param));
      break;
    case kTaskBinaryMorph:
      Proc_BinaryMorph(static_cast<SB_TParam_BinaryMorph*>(param));
      break;
    case kTaskYCbCrToSimilarity:
      Proc_YCbCrToSimilarity(static_cast<SB_TParam_YCbCrToSimilarity*>(param));
      break;
    case kTaskWhiteningBlending:
      Proc_WhiteningBlending(static_cast<SB_TParam_WhiteningBlending*>(param));
      break;
    case kTaskWeightedBlending:
      Proc_WeightedBlending(static_cast<SB_TParam_WeightedBlending*>(param));
      break;
    case kTaskBilateralSmooth:
      Proc_BilateralSmoothOnYChannel(static_cast<SB_TParam_BilateralSmooth*>(param));
      break;
    case kTaskImageRotate:
      Proc_ImageRotate_8u_C1R(static_cast<SB_TParam_ImageRotate*>(param));
      break;
    case kTaskRowRange: {
      const auto* band = static_cast<SB_TParam_RowRange*>(param);
      if (band->body != nullptr) (*band->body)(band->top, band->rows);
      break;
    }
    default:
      // Kinds whose operations this engine does not carry run nothing.
      break;
  }
}

bool SkinBeautify::DoMultiThreadProcess(int n) {
  // A pool that could not be made has no slots to start; slots past the
  // pool's count do not exist.
  if (m_workers == nullptr || m_worker_tasks == nullptr || n <= 0) return false;
  if (n > m_thread_count) n = m_thread_count;
  bool ok = true;
  for (int i = 0; i < n; ++i)
    if (m_workers[i].m_bThreadCreated) m_workers[i].SignalStart();
  // A worker without a thread would leave its band undone under a
  // success: its task runs here instead.
  for (int i = 0; i < n; ++i) {
    if (m_workers[i].m_bThreadCreated) continue;
    try {
      RunTask(m_worker_tasks[i].task, m_worker_tasks[i].param);
    } catch (...) {
      ok = false;
    }
  }
  for (int i = 0; i < n; ++i)
    if (m_workers[i].m_bThreadCreated && m_workers[i].WaitCycleComplete() != 0) ok = false;
  for (int i = 0; i < n; ++i) m_worker_tasks[i].param = nullptr;
  return ok;
}

bool SkinBeautify::ForRowBands(int32_t rows, int32_t minimum, const std::function<void(int32_t, int32_t)>& body,
                               bool repeatable) {
  if (rows <= 0) return true;
  const SB_TParam_RowRange whole{&body, 0, rows};
  return RunRowBands(
      GetMultiThreadCount(rows, minimum), kTaskRowRange, rows, whole,
      [](SB_TParam_RowRange& band, int32_t top, int32_t n) {
        band.top = top;
        band.rows = n;
      },
      [](SB_TParam_RowRange* band) { (*band->body)(band->top, band->rows); }, repeatable);
}

int32_t SkinBeautify::BandBoundary(int32_t i, int32_t rows, int32_t n) {
  return n > 0 ? int32_t(vxplatform::FloorEdge(i, rows, n)) : 0;
}

namespace {

// The rows a band's record covers, in either layout.
int32_t& RowsOf(SB_TParam_BGRToYCbCr& r) { return r.height; }
int32_t& RowsOf(SB_TParam_BGRToGray& r) { return r.roiSize.height; }

// body over the whole image on the calling thread, or over bands of at
// least 100 rows on the workers: its answer, or -1 when refused or a
// worker failed.
template <class Record, class Body>
int RunBanded(SkinBeautify& self, int32_t kind, const unsigned char* src, int srcStep, unsigned char* dst,
              int dstStep, QvSize size, Body body) {
  if (src == nullptr || dst == nullptr || size.width <= 0 || size.height <= 0) return -1;
  const Record whole{src, srcStep, dst, dstStep, size.width, size.height};
  int result = 0;
  const bool ran = self.RunRowBands(
      self.GetMultiThreadCount(size.height, 100), kind, size.height, whole,
      [](Record& band, int32_t top, int32_t rows) {
        band.src += int64_t(band.srcStep) * top;
        band.dst += int64_t(band.dstStep) * top;
        RowsOf(band) = rows;
      },
      [&](Record* r) { result = body(r->src, r->srcStep, r->dst, r->dstStep, QvSize{size.width, RowsOf(*r)}); },
      false);
  return ran ? result : -1;
}

}  // namespace

int SkinBeautify::MultiThreadBGRToYCbCr_8u_AC4R(const unsigned char* src, int srcStep, unsigned char* dst,
                                                int dstStep, QvSize size) {
  return RunBanded<SB_TParam_BGRToYCbCr>(*this, kTaskBGRToYCbCr, src, srcStep, dst, dstStep, size,
                                         &SkinBeautify::BGRToYCbCr_8u_AC4R);
}

int SkinBeautify::MultiThreadYCbCrToBGR_8u_AC4R(const unsigned char* src, int srcStep, unsigned char* dst,
                                                int dstStep, QvSize size) {
  return RunBanded<SB_TParam_YCbCrToBGR>(*this, kTaskYCbCrToBGR, src, srcStep, dst, dstStep, size,
                                         &SkinBeautify::YCbCrToBGR_8u_AC4R);
}

int SkinBeautify::MultiThreadBGRToGray_8u_AC4C1R(const unsigned char* src, int srcStep, unsigned char* dst,
                                                 int dstStep, const IppiSize& size) {
  return RunBanded<SB_TParam_BGRToGray>(
      *this, kTaskBGRToGray, src, srcStep, dst, dstStep, QvSize{size.width, size.height},
      [this](const unsigned char* s, int ss, unsigned char* d, int ds, QvSize band) {
        SB_TParam_BGRToGray whole{s, ss, d, ds, band};
        Proc_BGRToGray_8u_AC4C1R(&whole);
        return 0;
      });
}

void SkinBeautify::MultiThreadImageRotate_8u_C1R(const unsigned char* src, QvSize srcSize, int srcStep,
                                                 QvRect srcRoi, unsigned char* dst, int dstStep, QvRect dstRoi,
                                                 double angle, double xShift, double yShift) {
  // No planes to read or write, or no destination rows to queue.
  if (src == nullptr || dst == nullptr || dstRoi.width <= 0 || dstRoi.height <= 0) return;
  const int32_t x0 = std::max(srcRoi.x, 0), y0 = std::max(srcRoi.y, 0);
  const int32_t x1 = int32_t(std::min<int64_t>(int64_t(srcRoi.x) + srcRoi.width, srcSize.width));
  const int32_t y1 = int32_t(std::min<int64_t>(int64_t(srcRoi.y) + srcRoi.height, srcSize.height));
  if (x0 >= x1 || y0 >= y1) return;
  const double radians = angle * M_PI / 180.0;
  SB_RowQueue queue;
  queue.rows.reserve(size_t(dstRoi.height));
  for (int32_t y = dstRoi.y; y < dstRoi.y + dstRoi.height; ++y) queue.rows.push_back(y);
  SB_TParam_ImageRotate task{&queue,  src,          srcStep,          QvRect{x0, y0, x1 - x0, y1 - y0},
                             dst,     dstStep,      dstRoi,           float(xShift),
                             float(yShift), float(std::cos(radians)), float(std::sin(radians))};
  const int n = GetMultiThreadCount(dstRoi.height, 100);
  if (n == 1) {
    Proc_ImageRotate_8u_C1R(&task);
    return;
  }
  for (int i = 0; i < n; ++i) {
    m_worker_tasks[i].task = kTaskImageRotate;
    m_worker_tasks[i].param = &task;
  }
  // Rows a failed worker left in the queue are done here.
  if (!DoMultiThreadProcess(n)) Proc_ImageRotate_8u_C1R(&task);
}

void SkinBeautify::Proc_BGRToYCbCr_8u_AC4R(SB_TParam_BGRToYCbCr* p) {
  if (p->height > 0) BGRToYCbCr_8u_AC4R(p->src, p->srcStep, p->dst, p->dstStep, QvSize{p->width, p->height});
}

void SkinBeautify::Proc_YCbCrToBGR_8u_AC4R(SB_TParam_YCbCrToBGR* p) {
  if (p->height > 0) YCbCrToBGR_8u_AC4R(p->src, p->srcStep, p->dst, p->dstStep, QvSize{p->width, p->height});
}

void SkinBeautify::Proc_BGRToGray_8u_AC4C1R(SB_TParam_BGRToGray* p) {
  if (p->roiSize.width <= 0 || p->roiSize.height <= 0) return;
  // Headers over the band's pixels: nothing is allocated per band.
  const QvRect whole{0, 0, p->roiSize.width, p->roiSize.height};
  QvImage source{p->roiSize.width, p->roiSize.height, 8, 4, p->srcStep, whole,
                 const_cast<unsigned char*>(p->src), true};
  QvImage grey{p->roiSize.width, p->roiSize.height, 8, 1, p->dstStep, whole, p->dst, true};
  engutil::ippiBGRAToGray(&source, &grey);
}

void SkinBeautify::Proc_ImageRotate_8u_C1R(SB_TParam_ImageRotate* p) {
  // Copied out of the record: the byte stores below could otherwise alias
  // it and force every field to be read again for each pixel.
  const unsigned char* const src = p->src;
  const int64_t srcStep = p->srcStep;
  const float cosA = p->cosAngle, sinA = p->sinAngle, xShift = p->xShift, yShift = p->yShift;
  const float uLow = float(p->srcRoi.x), uHigh = float(p->srcRoi.x + p->srcRoi.width - 1);
  const float vLow = float(p->srcRoi.y), vHigh = float(p->srcRoi.y + p->srcRoi.height - 1);
  const int32_t xBegin = p->dstRoi.x, xEnd = p->dstRoi.x + p->dstRoi.width;
  for (;;) {
    int32_t y;
    {
      engutil::PAutoLock lock(m_queue_lock);
      if (p->rowQueue->next >= p->rowQueue->rows.size()) return;
      y = p->rowQueue->rows[p->rowQueue->next++];
    }
    unsigned char* row = p->dst + int64_t(p->dstStep) * y;
    const float dy = float(y) - yShift;
    // The row's products, formed once: the same values the per-pixel
    // expressions form.
    const float sinDy = sinA * dy, cosDy = cosA * dy;
    int32_t x = xBegin;
    // Four pixels at a time: the same single-precision operations in the
    // same order as the one-pixel form below (no fused multiply-add on this
    // target), so the bytes are the same; only the four neighbours are read
    // one by one.
    const __m128 vCos = _mm_set1_ps(cosA), vSin = _mm_set1_ps(sinA), vSinDy = _mm_set1_ps(sinDy),
                 vCosDy = _mm_set1_ps(cosDy), vShift = _mm_set1_ps(xShift), one = _mm_set1_ps(1.0f),
                 half = _mm_set1_ps(0.5f);
    const __m128 uLo = _mm_set1_ps(uLow), uHi = _mm_set1_ps(uHigh), vLo = _mm_set1_ps(vLow), vHi = _mm_set1_ps(vHigh);
    for (; x + 4 <= xEnd; x += 4) {
      const __m128 dx = _mm_sub_ps(_mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3)), vShift);
      const __m128 u = _mm_sub_ps(_mm_mul_ps(vCos, dx), vSinDy);
      const __m128 v = _mm_add_ps(_mm_mul_ps(vSin, dx), vCosDy);
      const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(u, uLo), _mm_cmplt_ps(u, uHi)),
                                       _mm_and_ps(_mm_cmpge_ps(v, vLo), _mm_cmplt_ps(v, vHi)));
      const int lanes = _mm_movemask_ps(inside);
      if (lanes == 0) continue;
      // Lanes outside are given (0, 0): nothing is read for them and their
      // result is not stored.
      const __m128 us = _mm_and_ps(u, inside), vs = _mm_and_ps(v, inside);
      __m128i ix = _mm_cvttps_epi32(us), iy = _mm_cvttps_epi32(vs);
      ix = _mm_add_epi32(ix, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(ix), us)));
      iy = _mm_add_epi32(iy, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(iy), vs)));
      const __m128i oneI = _mm_set1_epi32(1);
      const __m128 wy = _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(iy, oneI)), vs);
      const __m128 wx = _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(ix, oneI)), us);
      alignas(16) int32_t cols[4], rows[4];
      alignas(16) float n00[4] = {}, n10[4] = {}, n01[4] = {}, n11[4] = {};
      _mm_store_si128(reinterpret_cast<__m128i*>(cols), ix);
      _mm_store_si128(reinterpret_cast<__m128i*>(rows), iy);
      for (int k = 0; k < 4; ++k) {
        if (!(lanes & (1 << k))) continue;
        const unsigned char* r0 = src + srcStep * rows[k] + cols[k];
        const unsigned char* r1 = r0 + srcStep;
        n00[k] = r0[0], n10[k] = r0[1], n01[k] = r1[0], n11[k] = r1[1];
      }
      const __m128 wy1 = _mm_sub_ps(one, wy), wx1 = _mm_sub_ps(one, wx);
      const __m128 left = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(n00), wy), _mm_mul_ps(_mm_load_ps(n01), wy1)), wx);
      const __m128 right = _mm_add_ps(
          _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(n10), wy), _mm_mul_ps(_mm_load_ps(n11), wy1)), wx1), half);
      alignas(16) int32_t values[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(values), _mm_cvttps_epi32(_mm_add_ps(left, right)));
      for (int k = 0; k < 4; ++k)
        if (lanes & (1 << k)) row[x + k] = uint8_t(values[k]);
    }
    for (; x < xEnd; ++x) {
      const float dx = float(x) - xShift;
      const float u = cosA * dx - sinDy;
      const float v = sinA * dx + cosDy;
      // ix < x0 or ix + 1 >= x1 (and the same for iy), tested before the
      // conversion (a NaN or far point fails it too).
      if (!(u >= uLow && u < uHigh && v >= vLow && v < vHigh)) continue;
      // Floors without the library call: truncation, one down for a
      // negative fraction.
      int32_t ix = int32_t(u), iy = int32_t(v);
      ix -= float(ix) > u;
      iy -= float(iy) > v;
      const float wy = float(iy + 1) - v;
      const float wx = float(ix + 1) - u;
      const unsigned char* r0 = src + srcStep * iy + ix;
      const unsigned char* r1 = r0 + srcStep;
      const float s00 = r0[0], s10 = r0[1], s01 = r1[0], s11 = r1[1];
      row[x] = uint8_t((s00 * wy + s01 * (1.0f - wy)) * wx + ((s10 * wy + s11 * (1.0f - wy)) * (1.0f - wx) + 0.5f));
    }
  }
}

}  // namespace VX_SKIN_NS
}  // namespace skin
