// The worker pool: one thread and one task slot a worker, started by the
// constructor and fed one task a start signal; the dispatch of task kinds;
// the banded conversions and the row-queue rotation.
//
// A pooled operation owns the pool for its length (one at a time, from the
// client's thread): it writes task and param of slots 0 ... n - 1, starts
// the workers, waits for each and clears the params. Workers write disjoint
// bands; tasks sharing a queue take one item at a time under m_queue_lock.
#include <cmath>
#include <memory>

#include "engutil/BasicClass/ImagePrimitiveCalls.h"
#include "skin/SkinBeautify.h"

namespace skin {
inline namespace VX_SKIN_NS {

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
  if (param == nullptr) return;
  switch (kind) {
    case kTaskBGRToYCbCr:
      Proc_BGRToYCbCr_8u_AC4R(static_cast<SB_TParam_BGRToYCbCr*>(param));
      break;
    case kTaskYCbCrToBGR:
      Proc_YCbCrToBGR_8u_AC4R(static_cast<SB_TParam_YCbCrToBGR*>(param));
      break;
    case kTaskBGRToGray:
      Proc_BGRToGray_8u_AC4C1R(static_cast<SB_TParam_BGRToGray*>(param));
      break;
    case kTaskImageRotate:
      Proc_ImageRotate_8u_C1R(static_cast<SB_TParam_ImageRotate*>(param));
      break;
    default:
      // Kinds whose operations this engine does not carry run nothing.
      break;
  }
}

bool SkinBeautify::DoMultiThreadProcess(int n) {
  if (m_construction_failed || n <= 0) return false;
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

namespace {

// Bands b[i] = floor(i * rows / n), in 64-bit so that rows * n cannot wrap.
inline int32_t BandStart(int64_t i, int64_t rows, int64_t n) { return int32_t(i * rows / n); }

}  // namespace

namespace {

template <class Record, class Body>
int RunBanded(SkinBeautify& self, int32_t kind, const unsigned char* src, int srcStep, unsigned char* dst,
              int dstStep, QvSize size, Body body) {
  if (src == nullptr || dst == nullptr || size.width <= 0 || size.height <= 0) return -1;
  const int n = self.m_construction_failed ? 1 : self.GetMultiThreadCount(size.height, 100);
  if (n == 1) return body(src, srcStep, dst, dstStep, size);
  std::unique_ptr<Record[]> records(new (std::nothrow) Record[size_t(n)]);
  if (!records) return body(src, srcStep, dst, dstStep, size);
  for (int i = 0; i < n; ++i) {
    const int32_t top = BandStart(i, size.height, n);
    const int32_t bottom = BandStart(i + 1, size.height, n);
    records[i] = Record{src + int64_t(srcStep) * top, srcStep, dst + int64_t(dstStep) * top, dstStep, size.width,
                        bottom - top};
    self.m_worker_tasks[i].task = kind;
    self.m_worker_tasks[i].param = &records[i];
  }
  return self.DoMultiThreadProcess(n) ? 0 : -1;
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
  const QvRect& s = p->srcRoi;
  const QvRect& d = p->dstRoi;
  for (;;) {
    int32_t y;
    {
      engutil::PAutoLock lock(m_queue_lock);
      if (p->rowQueue->next >= p->rowQueue->rows.size()) return;
      y = p->rowQueue->rows[p->rowQueue->next++];
    }
    unsigned char* row = p->dst + int64_t(p->dstStep) * y;
    const float dy = float(y) - p->yShift;
    for (int32_t x = d.x; x < d.x + d.width; ++x) {
      const float dx = float(x) - p->xShift;
      const float u = p->cosAngle * dx - p->sinAngle * dy;
      const float v = p->sinAngle * dx + p->cosAngle * dy;
      // ix < s.x or ix + 1 >= s.x + s.width, tested before the conversion
      // (a NaN or far point fails it too).
      if (!(u >= float(s.x) && u < float(s.x + s.width - 1) && v >= float(s.y) && v < float(s.y + s.height - 1)))
        continue;
      const int32_t ix = int32_t(std::floor(u));
      const int32_t iy = int32_t(std::floor(v));
      const float wy = float(iy + 1) - v;
      const float wx = float(ix + 1) - u;
      const unsigned char* r0 = p->src + int64_t(p->srcStep) * iy + ix;
      const unsigned char* r1 = r0 + p->srcStep;
      const float s00 = r0[0], s10 = r0[1], s01 = r1[0], s11 = r1[1];
      row[x] = uint8_t((s00 * wy + s01 * (1.0f - wy)) * wx + ((s10 * wy + s11 * (1.0f - wy)) * (1.0f - wx) + 0.5f));
    }
  }
}

}  // namespace VX_SKIN_NS
}  // namespace skin
