#include "panorama/engine/PanoramaProcess.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engutil/core/Common.h"

namespace panorama {

namespace {

// The seed of every run's random samples.
constexpr uint32_t kRandomSeed = 17;

// The object whose jobs the calling thread runs; null on every other thread.
thread_local const PanoramaProcess* t_pJobOwner = nullptr;

}  // namespace

PanoramaProcess::PanoramaProcess() {
  if (!m_matScratchIn.m_pData || !m_matScratchOut.m_pData) throw std::bad_alloc();
  // Gaussian weights of sigma 6.4 (2 sigma^2 = 81.92), normalised to sum 1.
  float sum = 0.0f;
  for (int dy = -kGaussianRadius; dy <= kGaussianRadius; ++dy) {
    for (int dx = -kGaussianRadius; dx <= kGaussianRadius; ++dx) {
      const float w = std::exp(-static_cast<float>(dx * dx + dy * dy) / 81.92f);
      m_fGaussianWeight[dy + kGaussianRadius][dx + kGaussianRadius] = w;
      sum += w;
    }
  }
  for (auto& row : m_fGaussianWeight) {
    for (float& w : row) w = sum > 0.0f ? w / sum : 0.0f;
  }
  ComputeDegammaTable(m_fGammaTable);

  // One matching worker per hardware thread, at least one asked for.
  const int32_t wanted = std::max(1, engutil::GetHardwareThreadCount());
  m_pWorkerParams.reset(new PanoramaProcessThreadParameter[wanted]);
  m_pWorkerThreads.reset(new engutil::PThreadControl[wanted]);
  for (int32_t i = 0; i < wanted; ++i) {
    // Workers are numbered by the threads that did start, so the shares of
    // a job (index, index + count, ...) cover every item.
    PanoramaProcessThreadParameter& worker = m_pWorkerParams[m_nThreadCount];
    worker.nThreadIndex = m_nThreadCount;
    worker.pProcess = this;
    if (m_pWorkerThreads[m_nThreadCount].CreateThreadRun(&PanoramaProcess::MultiThreadStart, &worker) != 0) {
      worker = PanoramaProcessThreadParameter{};
      continue;
    }
    ++m_nThreadCount;
  }
}

PanoramaProcess::~PanoramaProcess() {
  WaitForJob();
  StopWorkers();
  FreeResources();
}

void PanoramaProcess::StopWorkers() {
  if (!m_pWorkerThreads) return;
  for (int32_t i = 0; i < m_nThreadCount; ++i) m_pWorkerThreads[i].CloseThread();
  m_nThreadCount = 0;
}

// ---- PanoramaBase ----

HRESULT PanoramaProcess::QueryInterface(const VxInterfaceId* pIID, void** ppInterface) {
  if (!ppInterface) return E_FAIL;
  *ppInterface = nullptr;
  // A null identifier would be read through null.
  if (!pIID) return E_FAIL;
  const VxInterfaceId& iid = *pIID;
  if (IsEqualInterfaceId(iid, IID_PANORAMA)) {
    *ppInterface = static_cast<IPanorama*>(this);
  } else if (IsEqualInterfaceId(iid, IID_PANORAMA_EX)) {
    *ppInterface = static_cast<IPanoramaEx*>(this);
  } else if (IsEqualInterfaceId(iid, IID_BURST_SHOT) || IsEqualInterfaceId(iid, IID_BURST_SHOT2)) {
    *ppInterface = static_cast<IBurstShot2*>(this);
  } else if (IsEqualInterfaceId(iid, IID_CINEMA_GRAPH)) {
    *ppInterface = static_cast<ICinemaGraph*>(this);
  } else {
    return E_FAIL;
  }
  return S_OK;
}

// ---- IPanorama ----

HRESULT PanoramaProcess::Initialize(void* pUserData, PA_RequestImageBufferFn pfnRequestImageBuffer,
                                    PA_RequestImageSizeFn pfnRequestImageSize, void* pHostData) {
  if (!pUserData || !pfnRequestImageBuffer || !pfnRequestImageSize || !pHostData) return E_FAIL;
  // A running job fetches through the callbacks it started with.
  if (!WaitForJob()) return E_FAIL;
  m_pImageContext = pUserData;
  m_pfnRequestImageBuffer = pfnRequestImageBuffer;
  m_pfnRequestImageSize = pfnRequestImageSize;
  m_pInitializeContext = pHostData;
  return S_OK;
}

HRESULT PanoramaProcess::UnInitialize() {
  // A running job still fetches through the callbacks: it ends first.
  if (!WaitForJob()) return E_FAIL;
  m_pfnRequestImageBuffer = nullptr;
  m_pfnRequestImageSize = nullptr;
  return S_OK;
}

HRESULT PanoramaProcess::SetCallbackNotify(void* pContext, PA_NotifyFn pfnNotify) {
  // A running job notifies through the callback it started with.
  if (!WaitForJob()) return E_FAIL;
  m_pNotifyContext = pContext;
  m_pfnNotify = pfnNotify;
  return S_OK;
}

HRESULT PanoramaProcess::SetMaxMemoryUsage(int32_t megabytes) {
  m_nMaxMemoryUsage = megabytes;
  return S_OK;
}

HRESULT PanoramaProcess::GetCurrentProgress(int32_t* pPercent) {
  if (!pPercent) return E_FAIL;
  // Single precision throughout: 0.7f - 0.1f is 0.59999996, so 10 of 20
  // matched images report 39.
  const float n = static_cast<float>(m_nImageCount.load(std::memory_order_relaxed));
  const float p = static_cast<float>(m_nProgressCount.load(std::memory_order_relaxed));
  float v = 0.0f;
  float clamp = 0.0f;
  switch (m_eState.load(std::memory_order_relaxed)) {
    case FEATURE_EXTRACTION:
      v = n > 0.0f ? p * 0.1f / n : 0.0f;
      clamp = 0.1f;
      break;
    case IMAGE_MATCHING:
      v = 0.1f + (n > 0.0f ? p * (0.7f - 0.1f) / n : 0.0f);
      clamp = 0.7f;
      break;
    case BUNDLE_ADJUSTMENT: {
      const float m = static_cast<float>(m_nAdjustSequenceCount.load(std::memory_order_relaxed));
      v = 0.7f + (m > 0.0f ? p * (0.73f - 0.7f) / m : 0.0f);
      clamp = 0.73f;
      break;
    }
    case STRAIGHTENING:
      v = 0.73f + (p > 0.0f ? p * (0.75f - 0.73f) : 0.0f);
      clamp = 0.75f;
      break;
    case POST_PROCESSING: {
      const float r = static_cast<float>(m_nRenderingInfoCount.load(std::memory_order_relaxed));
      const float d = r * (r - 1.0f) / 2.0f + r + 3.0f;
      v = 0.75f + (d > 0.0f ? p * (0.85f - 0.75f) / d : 0.0f);
      clamp = 0.85f;
      break;
    }
    case BLENDING: {
      const int32_t r = m_nRenderingInfoCount.load(std::memory_order_relaxed);
      const float t = static_cast<float>(m_nBlendImageTotal.load(std::memory_order_relaxed));
      // A total of 0 with records present would divide by zero: no progress
      // beyond the state's start then.
      v = 0.85f + (r > 0 && t > 0.0f ? p * (1.0f - 0.85f) / t : 0.0f);
      clamp = 1.0f;
      break;
    }
    default:
      break;
  }
  *pPercent = static_cast<int32_t>(std::min(v, clamp) * 100.0f);
  return S_OK;
}

HRESULT PanoramaProcess::GetCurrentStatus(Panorama_State* pState) {
  if (!pState) return E_FAIL;
  *pState = static_cast<Panorama_State>(m_eState.load(std::memory_order_relaxed));
  return S_OK;
}

HRESULT PanoramaProcess::StartProductionStitch() {
  // A running job works on the run's records, which a new run frees.
  if (!WaitForJob()) return E_FAIL;
  StartStitch();
  GoToProductionMode();
  return S_OK;
}

void PanoramaProcess::StartStitch() {
  FreeResources();
  m_nImageCount.store(0, std::memory_order_relaxed);
  m_nAddedImageCount = 0;
  m_bProductionStarted = true;
  m_random.Seed(kRandomSeed);
  m_fScale = 0.0f;
  m_fOutputScale = 0.0f;
  SetState(INITIALIZE);
  SetCancel(false);
  m_bOutputScaled = false;
  m_fOutputRatio = 1.0f;
  m_fMinWorkingPercent = 0.0f;
  m_roiPanorama = SphericalROI{0.0f, 0.0f, 0.0f, 0.0f};
  m_bMemoryFits = true;
}

HRESULT PanoramaProcess::EndProductionStitch() {
  if (OnJobThread()) return E_FAIL;
  EndStitch();
  GoToIncrementalMode();
  return S_OK;
}

void PanoramaProcess::EndStitch() {
  // The job thread is closed first: a job started finishes before the
  // resources it works on are freed.
  WaitForJob();
  FreeResources();
  m_bProductionStarted = false;
  m_nAddedImageCount = 0;
  SetState(UNINITIALIZE);
}

HRESULT PanoramaProcess::GetNumberOfPanorama(int32_t* pCount) {
  if (!pCount) return E_FAIL;
  *pCount = m_nPanoramaCount;
  return S_OK;
}

HRESULT PanoramaProcess::CancelProductionAnalysis() {
  if (m_nMode == kIncrementalMode) return E_FAIL;
  SetCancel(true);
  // The job reads the mode and its tuning: the cancelled job ends before
  // they change. On the job's own thread (a host callback) nothing runs
  // alongside, and the cancelled job skips what is left.
  WaitForJob();
  GoToIncrementalMode();
  return S_OK;
}

HRESULT PanoramaProcess::GetOutputRenderRatio(int32_t* pPercent) {
  if (!pPercent) return E_FAIL;
  *pPercent = static_cast<int32_t>(std::lround(m_fOutputSizeRatio));
  return S_OK;
}

// ---- IPanoramaEx ----

HRESULT PanoramaProcess::InitializeEx(PA_ShowImageFn pfnShowImage, PA_ExtensionFn2 pfn2, PA_ExtensionFn3 pfn3,
                                      PA_ExtensionFn4 pfn4, PA_ExtensionFn5 pfn5, PA_ExtensionFn6 pfn6) {
  // A running job calls the extension callbacks it started with.
  if (!WaitForJob()) return E_FAIL;
  m_pfnShowImage = pfnShowImage;
  m_pfnExtension2 = pfn2;
  m_pfnExtension3 = pfn3;
  m_pfnExtension4 = pfn4;
  m_pfnExtension5 = pfn5;
  m_pfnExtension6 = pfn6;
  return S_OK;
}

HRESULT PanoramaProcess::SetOutputImageSizeRatio(int32_t percent) {
  m_fOutputSizeRatio = std::clamp(static_cast<float>(percent), 1.0f, 100.0f);
  return S_OK;
}

HRESULT PanoramaProcess::SetPanoramaSetting(const PanoramaSetting& setting) {
  m_setting = setting;
  return S_OK;
}

HRESULT PanoramaProcess::GetPanoramaSetting(PanoramaSetting& setting) {
  setting = m_setting;
  return S_OK;
}

HRESULT PanoramaProcess::UnInitializeEx() { return InitializeEx(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }

HRESULT PanoramaProcess::GetIncrementalTimeCostInfo(float* pIncrementalSeconds, float* pImageFetchSeconds) {
  if (!pIncrementalSeconds || !pImageFetchSeconds) return E_FAIL;
  // The incremental step adds its time; on the job's own thread the step
  // has added it already.
  WaitForJob();
  *pIncrementalSeconds = m_fIncrementalTimeCost;
  *pImageFetchSeconds = m_fImageFetchTime;
  return S_OK;
}

// ---- the engine's own ----

void PanoramaProcess::LoadTuning(const PanoramaTuning& tuning) {
  m_nFeatureImageSize = tuning.nFeatureImageSize;
  m_nMatchingImageSize = tuning.nMatchingImageSize;
  m_nHypothesisCount = tuning.nHypothesisCount;
  m_nRetryHypothesisCount = tuning.nRetryHypothesisCount;
  m_nSearchChecks = tuning.nSearchChecks;
  m_nSearchChecksFast = tuning.nSearchChecksFast;
}

void PanoramaProcess::GoToProductionMode() {
  m_nMode = kProductionMode;
  LoadTuning(kBatchTuning);
}

void PanoramaProcess::GoToIncrementalMode() {
  m_nMode = kIncrementalMode;
  LoadTuning(kIncrementalTuning);
}

void PanoramaProcess::FreeResources() {
  for (ImageMatchingInfo* pair : m_vVerifiedMatchings) delete pair;
  // The incremental run's images, pairs and solver state.
  FreeIncrementalResource();
  // The run's records hold the feature points the copies share.
  for (ImageInfo* image : m_vImages) {
    for (FeaturePoint* point : image->vecFeatures) delete point;
    delete image;
  }
  // The render states with their registration copies, and the copies of
  // a panorama not saved yet.
  FreeRenderStates();
  m_vVerifiedMatchings.clear();
  m_vImages.clear();
  m_vImagePaths.clear();
  m_vRequestedPaths.clear();
  m_vFailedPairs.clear();
  m_vAdjustSequence.clear();
  m_vSequenceImages.clear();
  m_vSequenceImageLists.clear();
  m_vPickedSequences.clear();
  m_nAdjustSequenceCount.store(0, std::memory_order_relaxed);
  m_nRenderingInfoCount.store(0, std::memory_order_relaxed);
  m_nBlendImageTotal.store(0, std::memory_order_relaxed);
  m_nImageCount.store(0, std::memory_order_relaxed);
  m_nPanoramaCount = 0;
  for (BSObjectSegmentationData& record : m_vecSegmentationData) ReleaseSegmentationImages(record);
  m_vecSegmentationData.clear();
  engutil::qvReleaseImage(&m_pTempBuffer);
  engutil::qvReleaseImage(&m_pBackgroundWork);
  engutil::qvReleaseImage(&m_pBackground);
  engutil::qvReleaseImage(&m_pValidMap);
  engutil::qvReleaseImage(&m_pCGRenderImage);
}

void PanoramaProcess::SetState(Panorama_State state) {
  m_eState.store(state, std::memory_order_relaxed);
  m_nProgressCount.store(0, std::memory_order_relaxed);
}

void PanoramaProcess::SetCancel(bool cancel) {
  engutil::PAutoLock lock(m_csCancel);
  m_bCancel.store(cancel, std::memory_order_relaxed);
}

void PanoramaProcess::Notify(PA_Notify code) {
  if (m_pNotifyContext && m_pfnNotify) m_pfnNotify(m_pNotifyContext, code);
}

HRESULT PanoramaProcess::StartJob(JobBody body, PA_Notify failure) {
  // No job thread runs after this, so the body may be replaced.
  if (!WaitForJob()) return E_FAIL;
  m_pJobBody = body;
  m_eJobFailure = failure;
  return StartJobThread(&PanoramaProcess::JobThread, this);
}

HRESULT PanoramaProcess::StartJobThread(engutil::PThreadFunction function, void* param) {
  if (!WaitForJob()) return E_FAIL;
  if (m_threadJob.CreateThreadRun(function, param) != 0) return E_FAIL;
  m_threadJob.SignalStart();
  m_bJobPending = true;
  return S_OK;
}

bool PanoramaProcess::OnJobThread() const { return t_pJobOwner == this; }

void PanoramaProcess::MarkJobThread() const { t_pJobOwner = this; }

bool PanoramaProcess::WaitForJob() {
  // The job's own thread (a host callback calling back in) would wait for
  // itself for ever.
  if (OnJobThread()) return false;
  // Closing alone would merge the close into a start the thread has not
  // taken yet, and the job would never run (nor notify): its cycle is
  // waited for first.
  if (m_bJobPending) {
    m_threadJob.WaitComplete(-1);
    m_bJobPending = false;
  }
  m_threadJob.CloseThread();
  return true;
}

void* PanoramaProcess::JobThread(void* param) {
  PanoramaProcess& engine = *static_cast<PanoramaProcess*>(param);
  engine.MarkJobThread();
  while (engine.m_threadJob.WaitForStart()) {
    // A job that throws (memory, most likely) would end the process: its
    // run is freed instead and the host told that the job failed.
    const engutil::WorkOutcome outcome =
        engutil::RunHandedWork(engutil::GetWorkContext(), [&engine] { engine.m_pJobBody(engine); });
    if (outcome.bFailed) {
      const engutil::WorkOutcome freed = engutil::RunHandedWork(engutil::GetWorkContext(), [&engine] {
        engine.FreeResources();
        engine.Notify(engine.m_eJobFailure);
      });
      (void)freed;
    }
    engine.m_threadJob.SignalComplete();
  }
  return nullptr;
}

// ---- the factory ----

HRESULT CreatePanoramaObject(IPanorama** ppObject) {
  if (!ppObject) return E_FAIL;
  *ppObject = nullptr;
  try {
    *ppObject = new PanoramaProcess();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT ReleasePanoramaObject(IPanorama** ppObject) {
  if (!ppObject) return E_FAIL;
  if (*ppObject) {
    // Released from its own job's callback, the object would be freed under
    // the job and wait for it for ever.
    if (static_cast<PanoramaProcess*>(*ppObject)->OnJobThread()) return E_FAIL;
    try {
      delete *ppObject;
    } catch (...) {
    }
    *ppObject = nullptr;
  }
  return S_OK;
}

}  // namespace panorama
