// Clarity on the device. The caller blurs band after band on the host; a
// worker of the asynchronous pool runs each blurred band's clarity on the
// device while the caller blurs the next. The two alternate strictly through
// a pair of events, and every band's handshake takes place whatever failed,
// so neither side ever waits for ever.
#include "retouch/effect/detail/ClarityAdjuster.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/AsyncThreadPool.h"
#include "imaging/exec/CoreEvent.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"
#include "retouch/exec/RetouchHolders.h"
#include "platform/VxBandSplit.h"

namespace {

constexpr int kTableEntries = 624;  // the weights, padded to a multiple of 16

// What the caller and the worker share. It is owned jointly: the worker may
// still be giving its last resources back when the caller returns.
struct thread_param_t {
  thread_param_t() = default;
  thread_param_t(const thread_param_t&) = delete;
  thread_param_t& operator=(const thread_param_t&) = delete;
  ~thread_param_t() {
    for (PIXEL* p : pBandHost) std::free(p);
  }

  const PIXEL* pSrcHost = nullptr;
  cl_mem pSrcMem = nullptr;
  PIXEL* pDstHost = nullptr;
  cl_mem pDstMem = nullptr;
  float fBlurAmount = 0.0f;
  float fStrength = 0.0f;
  int32_t nBorder = 0;
  PIXEL* pBandHost[2] = {nullptr, nullptr};
  size_t nBandBytes = 0;
  size_t nBandCount = CClarityAdjuster::kBandCount;
  size_t nWidth = 0, nHeight = 0;
  const float* pfMidToneTable = nullptr;
  // Set by the caller before it lets the worker run band i: the band's
  // blurred copy could not be made, so the band is not run.
  bool bBandFailed[CClarityAdjuster::kBandCount] = {};
  std::atomic<int32_t> nResult{0};
  vxretouch::KEvent evtGo{0};
  vxretouch::KEvent evtReady{0};
};

// Hands the record to the worker and takes it back when the task ends.
struct WorkerTicket {
  std::shared_ptr<thread_param_t> pParam;
};

void Handshake(thread_param_t& p) {
  p.evtReady.Wait();
  p.evtReady.ResetEvent();
  p.evtGo.SetEvent();
}

void WaitForGo(thread_param_t& p) {
  p.evtReady.SetEvent();
  p.evtGo.Wait();
  p.evtGo.ResetEvent();
}

}  // namespace

CClarityAdjuster::ClarityBand CClarityAdjuster::GetBand(int i, int nHeight, int nBorder) {
  const vxplatform::Band<int> rows = vxplatform::RestToLastBand(nHeight, int(kBandCount), i);
  ClarityBand band{};
  band.nStart = rows.first;
  band.nEnd = rows.end;
  band.nTop = band.nStart > nBorder ? nBorder : 0;
  band.nBottom = nHeight - nBorder > band.nEnd ? nBorder : 0;
  return band;
}

void CClarityAdjuster::ProcessClarity(void* pContext, int32_t*) {
  std::unique_ptr<WorkerTicket> ticket(static_cast<WorkerTicket*>(pContext));
  thread_param_t& p = *ticket->pParam;
  std::vector<float> table(kTableEntries, 0.0f);
  std::copy(p.pfMidToneTable, p.pfMidToneTable + kProPhotoTableSize, table.begin());
  cl_mem memTable = ocl::oclBuf::R(table.data(), kTableEntries);
  const int nWidth = static_cast<int>(p.nWidth);
  WaitForGo(p);
  for (int i = 0; i < static_cast<int>(p.nBandCount); ++i) {
    const ClarityBand band = GetBand(i, static_cast<int>(p.nHeight), p.nBorder);
    cl_mem memBand = nullptr;
    const int nCount = (band.nEnd - band.nStart) * nWidth;
    if (nCount > 0) try {
      if (p.bBandFailed[i]) throw std::runtime_error("the band's blurred copy is missing");
      // A copy per band: a device buffer over host memory may keep what it
      // first read.
      const size_t nElements = static_cast<size_t>(band.Rows()) * nWidth * 4;
      memBand = ocl::oclBuf::R(p.pBandHost[i % 2], static_cast<cl_uint>(nElements));
      if (!memBand || !memTable || !p.pSrcMem || !p.pDstMem) throw std::runtime_error("a device buffer is missing");
      ocl::oclKernel* kernel = ocl::oclGetKernel("Clarity.cl", "DoClarity_pipeline");
      if (!kernel) throw std::runtime_error("no kernel");
      std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
      const int nSrcStart = band.nStart * nWidth;
      const int nBandStart = band.nTop * nWidth;
      kernel->SetArg(0, &p.pSrcMem);
      kernel->SetArg(1, &memBand);
      kernel->SetArg(2, &p.pDstMem);
      kernel->SetArg(3, &memTable);
      kernel->SetArg(4, &nSrcStart);
      kernel->SetArg(5, &nBandStart);
      kernel->SetArg(6, &nCount);
      kernel->SetArg(7, &p.fBlurAmount);
      kernel->SetArg(8, &p.fStrength);
      const size_t global = (static_cast<size_t>(nCount) + 15) / 16 * 16;
      const size_t local = 16;
      kernel->SetDimensionAndSize(1, &global, &local);
      kernel->Run(true, true);
    } catch (const std::runtime_error& e) {
      DebugMsg("[CClarityAdjuster::ProcessClarity] runtime_error (%s)", e.what());
      p.nResult = ocl::kDeviceFailure;
    } catch (...) {
      DebugMsg("[CClarityAdjuster::ProcessClarity] Exception!!!");
      p.nResult = ocl::kDeviceFailure;
    }
    if (memBand) clReleaseMemObject(memBand);
    WaitForGo(p);
  }
  if (memTable) clReleaseMemObject(memTable);
}

HRESULT CClarityAdjuster::Clarity_OCL(const tagPixelBuffer& src, tagPixelBuffer& dst, int nOriWidth, int nOriHeight,
                                      double dClarity, tagPixelBuffer& blur) {
  static const char kSignature[] =
      "HRESULT CClarityAdjuster::Clarity_OCL(const PixelBuffer&, PixelBuffer&, INT, INT, double, PixelBuffer&)";
  DebugMsg("INTERFACE: %s%s", kSignature, "() entry");
  struct EndLine {
    ~EndLine() { DebugMsg("INTERFACE: %s%s", kSignature, "() end"); }
  } endLine;
  _ChkPtrRtn_(m_fProPhotoRGBMidToneTable);
  cl_mem memSrc = src.pSrcOclMem ? src.pSrcOclMem : src.pOclMem;
  _ChkPtrRtn_(memSrc);
  _ChkPtrRtn_(dst.pOclMem);
  const int W = src.nWidth, H = src.nHeight;
  if (W <= 0 || H <= 0) return S_OK;
  // The kernel addresses pixels of unpadded rows.
  if (src.nStride != 4 * W || dst.nWidth != W || dst.nHeight != H) return E_INVALIDARG;

  auto pParam = std::make_shared<thread_param_t>();
  thread_param_t& p = *pParam;
  // The bands are read from a copy taken while the source is mapped: the
  // device writes the target, which may be the source itself, while later
  // bands and their margins are still to be blurred.
  const size_t nElements = static_cast<size_t>(H) * src.nStride;
  std::unique_ptr<PIXEL[]> pSrcCopy(new (std::nothrow) PIXEL[nElements]);
  if (!pSrcCopy) return E_OUTOFMEMORY;
  try {
    void* pMapped = nullptr;
    ocl::oclBuf::map(memSrc, pMapped, CL_MAP_READ, 0, nElements * sizeof(PIXEL));
    if (!pMapped) return ocl::kDeviceFailure;
    std::memcpy(pSrcCopy.get(), pMapped, nElements * sizeof(PIXEL));
    ocl::oclMem::unmap(memSrc, pMapped);
  } catch (const std::runtime_error& e) {
    DebugMsg("[CClarityAdjuster::Clarity_OCL] runtime_error (%s)", e.what());
    return ocl::kDeviceFailure;
  }

  p.pSrcHost = pSrcCopy.get();
  p.pSrcMem = memSrc;
  p.pDstHost = dst.pBuffer;
  p.pDstMem = dst.pOclMem;
  p.fBlurAmount = static_cast<float>(m_dBlurAmount);
  p.fStrength = static_cast<float>(dClarity / 100 * m_dBlurAmount);
  p.nBorder = std::min(nOriWidth, nOriHeight) / 64;
  p.nWidth = static_cast<size_t>(W);
  p.nHeight = static_cast<size_t>(H);
  p.pfMidToneTable = m_fProPhotoRGBMidToneTable;
  int nMaxRows = 0;
  for (int i = 0; i < kBandCount; ++i) nMaxRows = std::max(nMaxRows, GetBand(i, H, p.nBorder).Rows());
  p.nBandBytes = (static_cast<size_t>(W) * nMaxRows * 8 + 64) / 64 * 64;
  for (PIXEL*& band : p.pBandHost) {
    band = static_cast<PIXEL*>(std::malloc(p.nBandBytes));
    if (!band) return E_OUTOFMEMORY;
  }

  std::shared_ptr<vxretouch::CAsyncThreadPool> pPool = vxretouch::g_AsyncThreadPoolPtr.Get();
  if (!pPool) return E_FAIL;
  auto* pTicket = new (std::nothrow) WorkerTicket{pParam};
  if (!pTicket) return E_OUTOFMEMORY;
  const HRESULT hrAssign = pPool->AssignTask(&CClarityAdjuster::ProcessClarity, pTicket, nullptr);
  if (hrAssign < 0) {
    delete pTicket;
    return hrAssign;
  }

  for (int i = 0; i < kBandCount; ++i) {
    const ClarityBand band = GetBand(i, H, p.nBorder);
    blur.nWidth = W;
    blur.nHeight = band.Rows();
    blur.nStride = 4 * W;
    blur.nChannelNumber = 4;
    blur.nColorDepth = src.nColorDepth;
    blur.nChannelBoundary = src.nChannelBoundary;
    blur.eColorSpace = src.eColorSpace;
    blur.pBuffer = p.pBandHost[i % 2];
    tagPixelBuffer input = blur;
    input.pBuffer = pSrcCopy.get() + static_cast<size_t>(band.nStart - band.nTop) * src.nStride;
    input.pOclMem = input.pSrcOclMem = nullptr;
    input.pOclBuffer = input.pSrcBuffer = nullptr;
    HRESULT hrBlur = E_POINTER;
    if (band.nEnd == band.nStart)
      hrBlur = S_OK;  // no rows of its own: nothing to blur or to run
    else if (m_pfnGetBlur)
      hrBlur = m_pfnGetBlur(input, nOriWidth, nOriHeight, blur, this);
    else
      DebugMsg("[Assert][_ChkPtrRtn_] m_pfnGetBlur is nullptr!");
    // A band without its blurred copy is left as it was rather than mixed
    // with whatever the band buffer holds.
    if (hrBlur < 0) p.bBandFailed[i] = true;
    Handshake(p);
  }
  // The worker's last wait; after it the worker touches only what it owns
  // and its share of the record.
  Handshake(p);
  blur.pBuffer = nullptr;
  return p.nResult.load() < 0 ? ocl::kDeviceFailure : S_OK;
}

HRESULT CClarityAdjuster::SetClarity_OCL(const tagPixelBuffer& src, tagPixelBuffer& dst, const tagPixelBuffer& blur,
                                         double dClarity) const {
  _ChkPtrRtn_(blur.pBuffer);
  _ChkPtrRtn_(m_fProPhotoRGBMidToneTable);
  const int nCount = src.nWidth * src.nHeight;
  std::vector<float> table(kTableEntries, 0.0f);
  std::copy(m_fProPhotoRGBMidToneTable, m_fProPhotoRGBMidToneTable + kProPhotoTableSize, table.begin());
  cl_mem memBlur = nullptr, memTable = nullptr;
  HRESULT hr = S_OK;
  try {
    memBlur = ocl::oclBuf::R(blur.pBuffer, static_cast<cl_uint>(static_cast<size_t>(blur.nHeight) * blur.nStride));
    memTable = ocl::oclBuf::R(table.data(), kTableEntries);
    if (!memBlur || !memTable || !src.pOclMem || !dst.pOclMem) {
      hr = ocl::kDeviceFailure;
    } else if (nCount > 0) {
      ocl::oclKernel* kernel = ocl::oclGetKernel("Clarity.cl", "DoClarity");
      if (!kernel) throw std::runtime_error("no kernel");
      std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
      const float fBlurAmount = static_cast<float>(m_dBlurAmount);
      const float fStrength = static_cast<float>(dClarity / 100 * m_dBlurAmount);
      cl_mem memSrc = src.pOclMem, memDst = dst.pOclMem;
      kernel->SetArg(0, &memSrc);
      kernel->SetArg(1, &memBlur);
      kernel->SetArg(2, &memDst);
      kernel->SetArg(3, &memTable);
      kernel->SetArg(4, &nCount);
      kernel->SetArg(5, &fBlurAmount);
      kernel->SetArg(6, &fStrength);
      const size_t global = (static_cast<size_t>(nCount) + 15) / 16 * 16;
      const size_t local = 16;
      kernel->SetDimensionAndSize(1, &global, &local);
      kernel->Run(true, true);
    }
  } catch (const std::runtime_error& e) {
    DebugMsg("[CClarityAdjuster::SetClarity_OCL] runtime_error (%s)", e.what());
    hr = ocl::kDeviceFailure;
  }
  if (memBlur) clReleaseMemObject(memBlur);
  if (memTable) clReleaseMemObject(memTable);
  return hr;
}
