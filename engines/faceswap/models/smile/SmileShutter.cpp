// The smile shutter's frame hand-off, its worker and its queries.
#include "faceswap/models/smile/SmileShutter.h"

#include <sched.h>

#include <new>

namespace yoska {

namespace {

SmileDetectModelInfo ShutterModels() { return SmileDetectModelInfo{20, "smile.txt", "teeth.txt", "unexposed.txt"}; }

// Whether every row the frame copy reads lies inside the caller's rows.
// Beside the even sides the chroma layouts need, a BGR24 or NV12 frame
// whose stride is shorter than its rows would be copied past the caller's
// pixels.
bool IsUsableFrame(const QB_Image& image) {
  if (!image.data || image.width <= 0 || image.height <= 0) return false;
  const int64_t width = image.width, stride = image.stride;
  switch (image.format) {
    case kQBFormatBGR24: return stride >= 3 * width;
    case kQBFormatNV12: return image.width % 2 == 0 && image.height % 2 == 0 && stride >= width;
    case kQBFormatYUY2: return image.width % 2 == 0 && 2 * width <= stride;
    default: return true;  // taken; it has no grey image (FrameImage)
  }
}

}  // namespace

void SmileDetectionResult::Reset() {
  faces.clear();
  smilingFaces.clear();
  time = -1;
  detected = false;
  smilingMean = 0.0f;
  scoreMean = 0.0f;
}

void SmileShutterFrameRecorder::Clear() {
  frame.reset();
  time = -1;
  mode = 0;
}

SmileShutter::SmileShutter() : smileDetector(ShutterModels()) {
  currentResult.Reset();
  workItem.result.Reset();
  workItem.owner = this;
  Reset();
  // A worker the system refuses leaves m_bThreadCreated false; DetectFrame
  // then analyses on the caller's thread.
  worker.CreateThreadRun(Thread_DetectSmile, &workItem);
}

SmileShutter::~SmileShutter() { worker.CloseThread(); }

void SmileShutter::Reset() {
  // Holding frameLock keeps DetectFrame from handing on another frame once
  // the worker is idle; the worker never takes frameLock.
  engutil::PAutoLock frames(frameLock);
  while (busy.GetLocked()) sched_yield();
  {
    engutil::PAutoLock results(resultLock);
    currentResult.Reset();
  }
  history.clear();
  pendingFrame.Clear();
  firstFrameTime = kNoFrameTime;
  streak = 0;
}

HRESULT SmileShutter::Initialize(int32_t, int32_t, const ShutterMode& shutterMode) {
  Reset();
  engutil::PAutoLock frames(frameLock);
  mode = shutterMode;
  return S_OK;
}

HRESULT SmileShutter::UnInitialize() {
  Reset();
  return S_OK;
}

HRESULT SmileShutter::DetectFrame(const QB_Image& image, int64_t time) {
  engutil::PAutoLock frames(frameLock);
  if (!IsUsableFrame(image)) {
    pendingFrame.Clear();
    return E_FAIL;
  }
  std::unique_ptr<FrameImage> copy;
  try {
    copy.reset(new FrameImage(image));
  } catch (...) {
    // A copy that cannot be made is a frame the shutter cannot analyse.
    pendingFrame.Clear();
    return E_FAIL;
  }
  pendingFrame.frame = std::move(copy);
  pendingFrame.time = time;
  pendingFrame.mode = mode;
  if (busy.Get()) return S_OK;
  bool fired;
  {
    engutil::PAutoLock results(resultLock);
    fired = currentResult.time >= 0 && currentResult.detected;
  }
  if (!pendingFrame.frame || pendingFrame.time < 0 || fired) return S_OK;
  busy.Set(true);
  if (firstFrameTime == kNoFrameTime) firstFrameTime = pendingFrame.time;
  workItem.frame = std::move(pendingFrame.frame);
  workItem.time = pendingFrame.time;
  workItem.mode = pendingFrame.mode;
  pendingFrame.Clear();
  workItem.result.Reset();
  if (worker.m_bThreadCreated)
    worker.SignalStart();
  else
    Proc_DetectSmileFromImage(workItem);
  return S_OK;
}

HRESULT SmileShutter::IsSmileDetected(bool& detected) {
  engutil::PAutoLock frames(frameLock);
  if (busy.Get()) {
    detected = false;
    return S_OK;
  }
  engutil::PAutoLock results(resultLock);
  detected = currentResult.time >= 0 && currentResult.detected;
  return S_OK;
}

HRESULT SmileShutter::IsSkipDetection(bool& skip) {
  skip = busy.Get();
  return S_OK;
}

HRESULT SmileShutter::GetShutterFrameTime(int64_t& time) {
  engutil::PAutoLock results(resultLock);
  if (currentResult.time < 0) return E_FAIL;
  time = currentResult.time;
  return S_OK;
}

HRESULT SmileShutter::GetFaceListPtr(QB_FaceList*& list) {
  try {
    engutil::PAutoLock results(resultLock);
    const size_t count = currentResult.faces.size();
    std::unique_ptr<QB_DetectFaceInfo[]> faces(new QB_DetectFaceInfo[count]);
    for (size_t i = 0; i < count; ++i) faces[i] = currentResult.faces[i];
    list = new QB_FaceList{faces.release(), static_cast<int32_t>(count)};
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT SmileShutter::ReleaseFaceListPtr(QB_FaceList*& list) {
  if (!list) return S_OK;
  delete[] list->faces;
  delete list;
  list = nullptr;
  return S_OK;
}

HRESULT SmileShutter::EnableDumpFaceFrame(bool enable) {
  dumpEnabled = enable;
  dumper.SetEnable(enable);
  return S_OK;
}

void* SmileShutter::Thread_DetectSmile(void* param) {
  auto* item = static_cast<TParam_DetectSmile*>(param);
  SmileShutter& shutter = *item->owner;
  while (shutter.worker.WaitForStart()) {
    shutter.Proc_DetectSmileFromImage(*item);
    shutter.worker.SignalComplete();
  }
  return nullptr;
}

void SmileShutter::Proc_DetectSmileFromImage(TParam_DetectSmile& item) {
  // Whatever the pass throws, busy must clear: Reset, Initialize and the
  // destructor wait for it.
  try {
    DetectSmileFromImage(item);
    engutil::PAutoLock results(resultLock);
    currentResult = item.result;
    history.push_back(item.result);
    if (TimeToMilliseconds(history.back().time) - TimeToMilliseconds(history.front().time) > 6000) history.pop_front();
  } catch (...) {
    engutil::PAutoLock results(resultLock);
    currentResult.Reset();
  }
  busy.Set(false);
}

}  // namespace yoska
