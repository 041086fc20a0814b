// The engine object's construction and destruction, its worker pool, the
// interface queries, the settings and debug switches, and the host's images
// turned into image headers.
#include <climits>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"
#include "faceswap/engine/FaceSwap.h"

namespace yoska {

namespace {

// The face detector's pose mask as the engine builds it.
constexpr uint16_t kFaceDetectorPoses = 4;

// The host image fits `header`: the same size, the zero word 0, pixels, and
// at least one of the header's rows a stride. An image without pixels is
// refused too: the header would point its readers and writers at null.
template <class Image>
bool FitsHeader(const Image& image, const QvImage* header) {
  if (!header || !image.pixels || image.zero != 0 || image.width != header->width ||
      image.height != header->height)
    return false;
  const int64_t nRowBytes = int64_t(header->width) * header->channels * (header->depth / 8);
  return int64_t(image.stride) >= nRowBytes;
}

}  // namespace

FaceSwap::FaceSwap()
    : m_FaceDetector(kFaceDetectorPoses), m_ShapeAligner(nullptr) {
  m_FaceDetector.SetRotateDegree(m_fFaceRotateDegree);
  // One worker when the count cannot be read or is below 1.
  m_nWorkerCount = engutil::GetHardwareThreadCount();
  InitWorkThreads();
}

FaceSwap::~FaceSwap() {
  // A run in progress finishes before anything it reads goes.
  m_WorkThread.CloseThread();
  ReleaseSessionImages();
  qvReleaseImage(&m_pManualEditImage);
  qvReleaseImage(&m_pEyeImage);
  qvReleaseImage(&m_pAutoswapDumpImage);
  qvReleaseImage(&m_ProductionTask.pScratch);
  UnInitWorkThreads();
}

// ---- the worker pool ----

void FaceSwap::InitWorkThreads() {
  // Both arrays exist before any thread starts: a failed allocation throws
  // out of the constructor with no thread to stop.
  m_pWorkers = std::make_unique<engutil::PThreadControl[]>(size_t(m_nWorkerCount));
  m_pWorkerTasks = std::make_unique<FS_WorkerTask[]>(size_t(m_nWorkerCount));
  for (int32_t j = 0; j < m_nWorkerCount; ++j) {
    FS_WorkerTask& task = m_pWorkerTasks[size_t(j)];
    task.nIndex = j;
    task.pOwner = this;
    m_pWorkers[size_t(j)].CreateThreadRun(&FaceSwap::Thread_FaceSwap, &task);
  }
}

void FaceSwap::UnInitWorkThreads() {
  for (int32_t j = 0; m_pWorkers && j < m_nWorkerCount; ++j) m_pWorkers[size_t(j)].CloseThread();
  m_pWorkers.reset();
  m_pWorkerTasks.reset();
}

void* FaceSwap::Thread_FaceSwap(void* pTask) {
  auto* task = static_cast<FS_WorkerTask*>(pTask);
  engutil::PThreadControl& control = task->pOwner->m_pWorkers[size_t(task->nIndex)];
  while (control.WaitForStart()) {
    // A start without a parameter record (a cleared slot) has no region to convert.
    if (task->nTaskType == FS_WorkerTask::kBGRToGray && task->pParam)
      Proc_BGRToGray(static_cast<const FS_TParam_BGRToGray*>(task->pParam));
    control.SignalComplete();
  }
  return nullptr;
}

bool FaceSwap::DoMultiThreadProcess(int n) {
  // There are only m_nWorkerCount workers; more would index past both arrays.
  if (n > m_nWorkerCount) n = m_nWorkerCount;
  bool done = true;
  for (int j = 0; j < n; ++j) m_pWorkers[size_t(j)].SignalStart();
  for (int j = 0; j < n; ++j) done = m_pWorkers[size_t(j)].WaitCycleComplete() == 0 && done;
  for (int j = 0; j < n; ++j) m_pWorkerTasks[size_t(j)].pParam = nullptr;
  return done;
}

// ---- queries and the host link ----

HRESULT FaceSwap::QueryInterface(const VxInterfaceId& iid, void** ppInterface) {
  if (!ppInterface) return E_FAIL;
  *ppInterface = nullptr;
  if (IsEqualInterfaceId(iid, IID_FACE_SWAP))
    *ppInterface = static_cast<IFaceSwap*>(this);
  else if (IsEqualInterfaceId(iid, IID_FACE_SWAP_EX))
    *ppInterface = static_cast<IFaceSwapEx*>(this);
  return *ppInterface ? S_OK : E_FAIL;
}

HRESULT FaceSwap::Initialize(void* pImageData, FS_RequestImageSizeCallback pfnRequestImageSize,
                             FS_RequestImageBufferCallback pfnRequestImageBuffer, void* pStateData,
                             FS_StateCallback pfnState) {
  m_pImageCallbackData = pImageData;
  m_pfnRequestImageSize = pfnRequestImageSize;
  m_pfnRequestImageBuffer = pfnRequestImageBuffer;
  m_pStateCallbackData = pStateData;
  m_pfnStateCallback = pfnState;
  return S_OK;
}

int FaceSwap::RequestImageSize(const char* path, int& width, int& height) {
  return m_pfnRequestImageSize ? m_pfnRequestImageSize(m_pImageCallbackData, path, width, height) : 0;
}

int FaceSwap::RequestImageBuffer(const char* path, unsigned char* pixels, int width, int height, int stride) {
  return m_pfnRequestImageBuffer
             ? m_pfnRequestImageBuffer(m_pImageCallbackData, path, pixels, width, height, stride)
             : 0;
}

bool FaceSwap::RequestImage(const char* path, QvImage*& image) {
  qvReleaseImage(&image);
  int width = 0, height = 0;
  if (!RequestImageSize(path, width, height)) return false;
  // The host's size is outside input: the buffer it sizes must exist and
  // fit the callback's 32-bit stride arithmetic.
  int32_t nStride = 0;
  size_t nBytes = 0;
  if (width <= 0 || height <= 0 || !engutil::ImageLayout(engutil::QvSize{width, height}, 8, 3, &nStride, &nBytes) ||
      uint64_t(nStride) * uint64_t(height) > uint64_t(INT32_MAX))
    return false;
  image = engutil::qvCreateImage(engutil::QvSize{width, height}, 8, 3);
  if (!image) return false;
  std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(height));
  if (!RequestImageBuffer(path, image->imageData, width, height, image->rowStride)) {
    qvReleaseImage(&image);
    return false;
  }
  return true;
}

bool FaceSwap::InputYKImageToQvImage(YK_Image image, QvImage* header) {
  return FitsHeader(image, header) && qvSetImageData(header, image.pixels, image.stride) == 0;
}

bool FaceSwap::InputYKMaskImageToQvImage(YK_MaskImage mask, QvImage* header) {
  return header && header->channels == 1 && FitsHeader(mask, header) &&
         qvSetImageData(header, mask.pixels, mask.stride) == 0;
}

// ---- settings and debug switches: stored as given ----

HRESULT FaceSwap::SetDebugDumpFolder(const char* folder) {
  // A string made from null would read through it.
  m_strDebugDumpFolder = folder ? folder : "";
  return S_OK;
}

#define YOSKA_SETTER(Method, Type, member) \
  HRESULT FaceSwap::Method(Type value) {   \
    member = value;                        \
    return S_OK;                           \
  }
YOSKA_SETTER(EnableDumpAlignInfo, bool, m_bDumpAlignInfo)
YOSKA_SETTER(EnableDumpGraphcutInfo, bool, m_bDumpGraphcutInfo)
YOSKA_SETTER(EnableDumpFaceFeatures, bool, m_bDumpFaceFeatures)
YOSKA_SETTER(EnableDumpRefineAlignmentInfo, bool, m_bDumpRefineAlignmentInfo)
YOSKA_SETTER(EnableNewAlgorithm, bool, m_bNewAlgorithm)
YOSKA_SETTER(EnableAlignFaceThroughRotation, bool, m_bAlignFaceThroughRotation)
YOSKA_SETTER(SetAlignmentResizeMethod, AlignmentResizeMethod, m_nAlignmentResizeMethod)
YOSKA_SETTER(SetEnableGuessStaticCamera, bool, m_bGuessStaticCamera)
YOSKA_SETTER(SetRefineGraphcutBoundary, bool, m_bRefineGraphcutBoundary)
YOSKA_SETTER(SetRefineImageAlignment, bool, m_bRefineImageAlignment)
YOSKA_SETTER(SetEnableCompositeModeAutoDecision, bool, m_bCompositeModeAutoDecision)
YOSKA_SETTER(SetAutoswapBaseMethod, int, m_nAutoswapBaseMethod)
YOSKA_SETTER(EnableDumpAutoswapInfo, bool, m_bDumpAutoswapInfo)
YOSKA_SETTER(SetGenerateRawImageFile, bool, m_bGenerateRawImageFile)
YOSKA_SETTER(SetCompositeByFaceMode, FS_CompositeFaceMode, m_nCompositeFaceMode)
#undef YOSKA_SETTER

HRESULT FaceSwap::GetCompositeByFaceMode(FS_CompositeFaceMode& mode) {
  mode = m_nCompositeFaceMode;
  return S_OK;
}

}  // namespace yoska
