// The smile shutter: watches camera frames and says when the people in view
// smile. The caller pushes frames with their times (100-nanosecond units);
// one worker thread analyses the newest frame whenever it is idle (faces
// found on a copy reduced to 320 x 320 at most, each classified on a mouth-
// layout crop, a tilted face on the frame turned by 30 degrees) and
// publishes one result per analysed frame; the trigger rule weighs it
// against the results of the last six seconds. The same object scores
// single faces for the face-swap object (20 x 20 samples, built-in models).
//
// Locks are taken in the order frameLock, then resultLock; busy's lock is
// taken alone. busy is set only by DetectFrame (under frameLock) and cleared
// only by the worker: while it is set the worker alone owns the work item,
// the history, streak, alignInfos, firstFrameTime and the detectors.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "engutil/face/BoostFaceDetector.h"
#include "faceswap/models/smile/AlignedFaceGenerator.h"
#include "faceswap/models/smile/FrameImage.h"
#include "faceswap/models/smile/SmileDetector.h"
#include "faceswap/models/smile/SmileShutterDump.h"
#include "platform/VxResult.h"

namespace yoska {

using engutil::BoostFace;
using engutil::PCritSec;
using engutil::PThreadControl;

// 1 fires at the first frame in which any face smiles; any other value the
// group rule.
using ShutterMode = int32_t;
constexpr ShutterMode kShutterModeGroup = 0;
constexpr ShutterMode kShutterModeAnySmile = 1;

// Milliseconds of a time in 100 ns units, truncating.
inline int64_t TimeToMilliseconds(int64_t time) { return time / 10000; }

// One face of an analysed frame.
struct DetectFaceInfo : QB_DetectFaceInfo {
  // 0 turned -30 degrees, 1 upright, 2 turned +30 degrees, 3 any other; the
  // smiling candidate's when a candidate gave the smile.
  int32_t orientation;
  QvRect rectInImage;  // in the image it was classified on (frame or turned frame)
  bool fromCandidate;  // the smile came from one of the detector's alternative candidates
};

// The outcome of one frame. A reset result has no faces, time -1, not
// detected and both means 0.
struct SmileDetectionResult {
  std::vector<DetectFaceInfo> faces;  // detection order; rect in frame coordinates
  std::vector<int32_t> smilingFaces;  // indices into faces, ascending
  int64_t time = -1;                  // the frame's time, 100 ns units; -1 no result
  bool detected = false;              // the trigger decision
  float smilingMean = 0.0f;           // sum of the smiling faces' scores / number of faces
  float scoreMean = 0.0f;             // sum of all scores / number of faces

  void Reset();
};

struct QB_SmileDetectorSettings {
  bool unexposedCheck;
  bool teethCheck;
};

// The trigger thresholds (T0, T1, T2, T3) by sensitivity level.
constexpr int32_t kSmileSensitivityLevels = 5;
extern const float s_smile_shutter_param[kSmileSensitivityLevels][4];

// A frame waiting for analysis.
struct SmileShutterFrameRecorder {
  std::unique_ptr<FrameImage> frame;  // null when empty
  int64_t time = -1;
  ShutterMode mode = 0;  // the mode when the frame arrived

  void Clear();
};

class SmileShutter;

// The worker's work item.
struct TParam_DetectSmile {
  SmileShutter* owner = nullptr;
  std::unique_ptr<FrameImage> frame;
  int64_t time = -1;
  ShutterMode mode = 0;
  SmileDetectionResult result;
};

// A value written under its own lock and read without it.
template <typename T>
class AtomicData {
 public:
  explicit AtomicData(T initial) : m_value(initial) {}
  void Set(T value) {
    engutil::PAutoLock hold(m_lock);
    m_value.store(value);
  }
  T Get() const { return m_value.load(); }
  T GetLocked() {
    engutil::PAutoLock hold(m_lock);
    return m_value.load();
  }

 private:
  std::atomic<T> m_value;
  PCritSec m_lock;
};

// A snapshot of the last result's faces; made by GetFaceListPtr, freed by
// ReleaseFaceListPtr.
struct QB_FaceList {
  QB_DetectFaceInfo* faces;
  int32_t count;
};

// ---- the shutter ----

// The eleven virtual operations are the shutter's interface, in its slot
// order (no base class, no virtual destructor): keep their order. Each
// answers S_OK or E_FAIL.
class SmileShutter final {
 public:
  // Builds the detectors (models and cascades built in), resets the state
  // and starts the worker.
  SmileShutter();
  // Stops and joins the worker first (an analysis in progress finishes).
  ~SmileShutter();
  SmileShutter(const SmileShutter&) = delete;
  SmileShutter& operator=(const SmileShutter&) = delete;

  // Reset, then the mode frames are analysed with; the size is not used.
  virtual HRESULT Initialize(int32_t width, int32_t height, const ShutterMode& shutterMode);
  // Takes a copy of the frame as the pending one and hands it to the worker
  // when that is idle and the shutter has not fired. E_FAIL, the pending
  // frame dropped, for a frame whose pixels cannot be read: no pixels, a
  // size of 0 or less, NV12 of an odd size or a stride below its width,
  // YUY2 of an odd width or a stride below 2 x width, BGR24 with a stride
  // below 3 x width. Frames of other formats are taken but have no grey
  // image: their analysis finds no face. A frame with a negative time is
  // taken and never analysed.
  virtual HRESULT DetectFrame(const QB_Image& image, int64_t time);
  // False while a frame is being analysed; else whether the last result
  // fired.
  virtual HRESULT IsSmileDetected(bool& detected);
  // Whether frames are being skipped (the worker is busy).
  virtual HRESULT IsSkipDetection(bool& skip);
  virtual HRESULT UnInitialize();
  // The face at `rect` of a whole image (1, 3 or 4 channels, colour turned
  // grey first), normalised by the generator into a mouth-layout crop and
  // scored with both checks: `info` gets `rect` and the detector's record,
  // `score` its score. S_OK whatever the judgement; E_FAIL, nothing
  // written, for a null image or a crop that could not be scored (memory).
  // Uses the generator: not beside another use of it (an analysis).
  virtual HRESULT DetectSingleFace(QvImage* image, const QvRect& rect, float& score, QB_DetectFaceInfo& info);
  // The same on a mouth-centred crop (the face-swap object's 96 x 96 grey
  // crop in the mouth layout). Touches nothing shared but the models: may
  // run beside an analysis.
  virtual HRESULT DetectSingleMouth(QvImage* mouth, const QvRect& rect, float& score, QB_DetectFaceInfo& info);
  // A new list of the last result's faces (count 0 before any analysis).
  // E_FAIL, `list` untouched, when it cannot be allocated.
  virtual HRESULT GetFaceListPtr(QB_FaceList*& list);
  // Frees a list of GetFaceListPtr and nulls the pointer; a null list is
  // left alone.
  virtual HRESULT ReleaseFaceListPtr(QB_FaceList*& list);
  // The last result's frame time; E_FAIL, `time` untouched, before any.
  virtual HRESULT GetShutterFrameTime(int64_t& time);
  virtual HRESULT EnableDumpFaceFrame(bool enable);

  // Waits for the worker to be idle, then empties the result, the history,
  // the pending frame, the first frame time and the streak.
  void Reset();

  // ---- the analysis (on the worker) ----

  static void* Thread_DetectSmile(void* param);
  // One analysis of the work item: the pass, the result published and
  // appended to the history, the history trimmed by one entry beyond six
  // seconds, busy cleared. A pass that throws publishes a reset result.
  void Proc_DetectSmileFromImage(TParam_DetectSmile& item);
  // The detection pass over the item's frame into its result.
  void DetectSmileFromImage(TParam_DetectSmile& item);
  // The trigger rule; updates streak on every call.
  bool JudgeIsDetectedSmile(const ShutterMode& shutterMode, const SmileDetectionResult& result);
  // The faces of a grey image, found on a copy reduced into maxDetectSize;
  // `scale` = reduced width / width. No face for an empty image or a copy
  // that cannot be made.
  void DetectFaceFromImage(const QvImage& grey, float& scale, std::vector<BoostFace>& faces);
  // Scores the face at `rect` of a grey image on a mouth-layout crop
  // (recorded into `align`): 1 when it smiles. `info->rect` = `rect`.
  uint32_t DetectSmileFromFace(const QB_SmileDetectorSettings& checks, const QvImage& grey, const QvRect& rect,
                               QB_DetectFaceInfo* info, AlignFaceInfo* align);

  // The image the smile of a detected face is classified on, chosen by the
  // face's orientation (1 upright: the grey frame; 0 and 2 the frame turned
  // by -30 and +30 degrees; anything else none), and the face in it and in
  // the frame. `faceRect` and `turnedFaceRect` are in the detection image,
  // `scale` carries them into the frame. *image is null, the rectangles
  // then not all written, for a frame without a usable grey image or
  // another orientation.
  static void PrepareForDetectingFace(FrameImage& frame, const QvRect& faceRect, const QvRect& turnedFaceRect,
                                      int orientation, float scale, const QvImage** image, QvRect& rectInImage,
                                      QvRect& rectInFrame);

  // ---- the diagnostic dump ----

  // Composes the analysed frame's picture (the frame, a panel of up to 8
  // face thumbnails with alignment, scores and verdict) and hands it to the
  // dumper.
  void DumpFaceFrame(FrameImage* frame, const SmileDetectionResult& result);
  // The picture alone (the caller releases it) with its tag and text; null
  // for no frame, a frame without colour pixels, no result time or no face.
  QvImage* ComposeFaceFrame(FrameImage* frame, const SmileDetectionResult& result, std::string& tag,
                            std::string& text);

  // ---- state ----

  AlignedFaceGenerator generator;
  engutil::BoostFaceDetector faceDetector{4};
  SmileDetector smileDetector;
  SmileDetectionResult currentResult;  // guarded by resultLock
  std::deque<SmileDetectionResult> history;  // oldest first; the worker's
  int32_t streak = 0;
  QvSize maxDetectSize{320, 320};
  SmileShutterFrameRecorder pendingFrame;  // guarded by frameLock
  TParam_DetectSmile workItem;             // the worker's while busy
  AtomicData<bool> busy{false};
  PCritSec frameLock;
  PCritSec resultLock;
  ShutterMode mode = 0;  // guarded by frameLock
  QB_SmileDetectorSettings settings{true, true};
  SmileShutterDumper dumper{false};
  std::atomic<bool> dumpEnabled{false};  // switched from the caller's thread, read by the worker
  int32_t sensitivity = 1;
  std::vector<AlignFaceInfo> alignInfos;  // one per face of the last pass
  static constexpr int64_t kNoFrameTime = std::numeric_limits<int64_t>::max();
  int64_t firstFrameTime = kNoFrameTime;

  // For tests: in place of the face detector's search on the reduced grey
  // image, and of the mouth crop and its scoring (same contract as
  // DetectSmileFromFace). Set them before the first frame.
  std::function<void(const QvImage& reduced, std::vector<BoostFace>& faces)> faceSearchHook;
  std::function<uint32_t(const QvImage& image, const QvRect& rect, QB_DetectFaceInfo& info, AlignFaceInfo& align)>
      faceScoreHook;

  PThreadControl worker;

 private:
  HRESULT Score(const QvImage* crop, const QvRect& rect, float& score, QB_DetectFaceInfo& info) const;
  // A 96 x 96 grey crop of the face in the mouth layout, black where the
  // generator could not fill it; null when it cannot be allocated.
  QvImagePtr MouthCrop(const QvImage* grey, const QvRect& rect, AlignFaceInfo* align);
};

}  // namespace yoska
