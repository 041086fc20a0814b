// The 2D-to-3D stereo conversion behind the engine object: one source
// picture reduced to a working size and prepared in the forms the depth
// cues read, a working-size depth map from the generator enlarged to full
// size, and the two views from the view synthesis. It also keeps the
// parameters and the stereo mode, the time-out, the progress estimate and
// the diagnostic timing line.
//
// Threads: SetSourceImage and GetStereoImage run on the caller's thread,
// StartProcess on the facade's stereo worker; the facade keeps them apart.
// QueryProgress, SetTimeout, StopProcess, SetParameter and SetStereoMode
// may come from any thread during a run: a parameter change that meets a
// run is handed to the generator and the view synthesis when the run ends,
// and so takes effect at the next one.
#pragma once

#include <atomic>
#include <cstdint>

#include "photo/include/IAmbrel.h"
#include "photo/include/StereoRecords.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/stereo/DepthMapGenerator.h"
#include "photo/image/ImageInfo.h"
#include "photo/stereo/StereoImageCreator.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class StereoManager {
 public:
  // Throws std::bad_alloc when a member's workers cannot be made.
  StereoManager();
  ~StereoManager();
  StereoManager(const StereoManager&) = delete;
  StereoManager& operator=(const StereoManager&) = delete;

  // False for a refused record (nothing changes) or, after the whole
  // preparation, when the face cascade is not loaded. Throws std::bad_alloc.
  bool SetSourceImage(AmbrelImage image);
  // The buffers, helpers and working forms for the stored source (no new
  // record, no time), whose pixels must still be the caller's; nothing
  // before a source was accepted.
  void Initialize();
  void PrepareBuffer();
  // Dark or bright frame lines at the edges of a four-byte picture replaced
  // by the nearest line inside.
  static void FilterBorderAndPad(uint8_t* picture, int32_t width, int32_t height, int32_t stride);
  void ConvertRGB32ToRGBFloatImage();
  // The working-size YV12 planes of smallImage, padded.
  void ConvertRGB32ToYV12();

  void StartProcess();
  bool GetStereoImage(AmbrelImage& first, AmbrelImage& second);

  void SetParameter(AmbrelParameter parameter);
  void GetParameter(AmbrelParameter& parameter);
  void SetStereoMode(AmbrelStereoMode mode);
  void GetStereoMode(AmbrelStereoMode& mode);
  void GetBatchInfo(BatchInfo& info);
  void GetColorModelDebug(HistogramUnit** list, int32_t* count, ColorModelDebugMode mode);
  void GetSlopeInfo(int32_t** profile, int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* height);
  void GetDepthCueBuffer(uint8_t** map, int32_t* width, int32_t* height, DepthCueType cue);
  void GetFaceDetectionInfo(int32_t& count, TqRect* rects);
  bool IsHighQuality();
  void SetThreadPool(PThreadPool* pool);
  void QueryProgress(int32_t& percent);
  void SetTimeout(int32_t ms);
  void StopProcess();
  void DumpDebugPerformanceMessage();

  // The record the generator and the view synthesis receive in `mode`
  // (false: none).
  static bool PassedParameter(AmbrelStereoMode mode, const AmbrelParameter& parameter, AmbrelParameter& passed);
  // The progress for the given state, `elapsed` ms into a run.
  static int32_t Progress(bool processing, bool done, int32_t elapsed, int32_t averageTime);
  // The generator's allowance: the time-out less 4.5 x the preparation.
  static int32_t AllowedTime(int32_t timeout, int32_t prepareTime);

  // Inspection.
  DepthMapGenerator& Generator() { return m_depthMapGenerator; }
  StereoImageCreator& Creator() { return m_stereoImageCreator; }
  ImageInfo& Info() { return m_imageInfo; }
  int32_t PrepareTime() const { return m_nPrepareTime; }
  int32_t Timeout() const { return m_nTimeout.load(); }
  int32_t AverageProcessTime() const { return m_nAverageProcessTime.load(); }

 private:
  bool DebugOn() const;
  // Hands the stored record on for the current mode, now if no run holds
  // the hand-over lock, else when that run ends. SetParameter and
  // SetStereoMode may come from any thread during a run: handing a record to
  // the depth map generator and the view synthesis while they read it would
  // tear it mid-run (a data race on many fields), so the manager takes these
  // two locks where it is otherwise lock-free.
  void PassParameter();
  void PassPendingLocked();
  void LogRecord(const AmbrelImage& image) const;

  std::atomic<AmbrelStereoMode> m_eStereoMode{StereoModeStandard};
  AmbrelImage m_source;
  ImageInfo m_imageInfo;
  ResamplerSizeConvert m_reduceConverter;
  ResamplerSizeConvert m_enlargeConverter;
  DepthMapGenerator m_depthMapGenerator;
  StereoImageCreator m_stereoImageCreator;
  AmbrelParameter m_parameter;
  BatchInfo m_batchInfo;
  int32_t m_nPrepareTime = 0;
  int32_t m_nProcessTime = 0;
  int32_t m_nFetchTime = 0;
  std::atomic<int32_t> m_nTimeout{60000};
  std::atomic<int32_t> m_nAverageProcessTime{0};
  std::atomic<int32_t> m_nProcessStart{0};
  std::atomic<bool> m_bProcessing{false};
  std::atomic<bool> m_bProcessDone{false};
  // m_parameter and the mode's hand-over; the run holds m_passLock.
  PCritSec m_parameterLock;
  PCritSec m_passLock;
  std::atomic<bool> m_bPassPending{false};
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
