// The radiance map of a bracketed series: every aligned 8-bit frame goes
// through its channel's inverse camera curve (ln exposure by level) minus
// ln of its exposure time, and the estimates are averaged in the log domain
// with level weights (the weight table) and frame weights (closeness to the
// best-exposed frame's time). A pixel few frames see well is blended towards
// a fallback: the largest single-frame estimate where the reference frame's
// level is above 127, the smallest elsewhere. The finished map is four byte
// planes of shared-exponent RGBE pixels (red, green, blue mantissas and the
// exponent), decoded through the two log tables:
//   ln E = mantissaLogTable[m] + exponentLogTable[e].
// The map can then be rendered back at a frame's exposure as a 16-bit
// picture, and gives the per-pixel preferred luminosity of the fusion.
//
// Use: Initialize(width, height, frames); SetWellExposureIndex (kept from
// one merge to the next); SetExposure for every frame;
// SetInverseCameraCurve; ClearRadianceMapSum; SetSrcImageForResult (or
// SetSourceForGhostFree) per frame against one reference;
// NormalizeRadianceMapMultiThread and ConvertToRGBE, or GhostRemoval, which
// also drops the accumulation buffers; then GenerateOutputMultithread,
// GetPreviewLuminosity and SetPreferredLuminosity.
//
// Per-pixel buffers have rows of `stride` elements (width rounded up to 16)
// and come from engutil::g_memory_manager at alignment 32; a failed allocation
// throws std::bad_alloc and leaves what was made for the next Initialize,
// Uninitialize or the destructor. Pixel work runs on one worker per
// suggested thread, each on its own rows, while the caller waits. Nothing
// is checked: frame indices lie in 0 ... frameCount - 1, images cover the
// map with three planes (blue, green, red), and the per-pixel operations
// follow Initialize. One caller at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "engutil/morphology/MorphologyTool.h"
#include "photo/hdr/multiframe/CameraCurveSolver.h"
#include "photo/image/MHDRImagePlanar.h"
#include "photo/include/IHdr.h"
#include "photo/include/StereoRecords.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class RadianceRecover {
 public:
  // One worker's record; the fields a job does not use keep their values.
  struct ThreadParam {
    int32_t index = 0;
    RadianceRecover* owner = nullptr;
    MHDRImagePlanar* image = nullptr;
    MHDRImagePlanar* reference = nullptr;
    float imageExposure = 0.0f;
    float referenceExposure = 0.0f;
    const float* imageLogTable = nullptr;  // 3 x 256
    const float* referenceLogTable = nullptr;
    const float* imageLinearTable = nullptr;  // 3 x 256
    const uint8_t* referenceToImageMap = nullptr;
    const uint8_t* imageToReferenceMap = nullptr;
    int32_t* imageHistogram = nullptr;
    int32_t* referenceHistogram = nullptr;
    MHDRImagePlanar* output = nullptr;
    int32_t frameIndex = 0;
    int32_t channel = 0;
    float maximum = 0.0f;
    float minimum = 0.0f;
  };

  // Worker jobs (`command`).
  enum Command : int32_t {
    kCommandIdle = 0,
    kCommandHistogram = 1,
    kCommandGhostMap = 2,
    kCommandGhostFreeMerge = 3,
    kCommandRender = 4,
    kCommandMerge = 5,
    kCommandNormalize = 6,
  };
  static constexpr int kLevels = 256;
  // A level mapping block: entry 0 the target's lowest occupied level,
  // entry m + 1 the target level matched to source level m.
  static constexpr int kMapEntries = 257;
  static constexpr int kRenderTableSize = 65536;
  static constexpr uint16_t kTopRenderLevel = 65280;  // 255 x 256

  RadianceRecover();
  virtual ~RadianceRecover();
  RadianceRecover(const RadianceRecover&) = delete;
  RadianceRecover& operator=(const RadianceRecover&) = delete;

  void SetThreadPool(PThreadPool* pool);
  void SetInternalParameter(MultiFrameHDRInternalParameter parameter) { internalParameter = parameter; }
  void SetMultiFrameHDRSetting(MultiFrameHDRSetting value) { setting = value; }

  // Releases everything per merge, then allocates the exposures, the
  // zeroed accumulation buffers and curves, the RGBE planes (not cleared)
  // and the weight table of radianceWeightType (outside 0 ... 4: the
  // trimmed hat, logged).
  void Initialize(int32_t width, int32_t height, int32_t frameCount);
  void Uninitialize();
  // The accumulation buffers only (sums, fallbacks, weight totals).
  void ReleaseTempBuffer();
  void SetWellExposureIndex(int32_t index) { wellExposureIndex = index; }
  void SetExposure(int32_t index, float exposure) { exposures[index] = exposure; }
  // 256 floats per channel (blue, green, red).
  void SetInverseCameraCurve(float* const* curves);
  void ClearRadianceMapSum();

  // Merges one 8-bit frame into the sums; the indices select the exposure
  // times, and the reference's levels choose the fallback's side.
  void SetSrcImageForResult(MHDRImagePlanar* image, int32_t imageIndex, MHDRImagePlanar* reference,
                            int32_t referenceIndex);
  // The same merge from the caller's log table (3 x 256 ln radiance).
  void ConstructRadianceMapMultiThread(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference,
                                       float referenceExposure, const float* imageLogTable);
  // The merge on rows [first, end), on the calling thread.
  void ConstructRadianceMap(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference,
                            float referenceExposure, const float* imageLogTable, const float* imageLinearTable,
                            int32_t first, int32_t end);
  // Turns the sums into radiance over all rows, sets minRadiance,
  // maxRadiance and radianceReady.
  void NormalizeRadianceMapMultiThread();
  // Rows [first, end); raises `maximum` and lowers `minimum` to the
  // extremes written.
  void NormalizeRadianceMap(float& maximum, float& minimum, int32_t first, int32_t end);
  void ConvertToRGBE();
  // Never filled: every field reads zero.
  void GetBatchInfo(BatchInfo& info) const { info = batchInfo; }
  static void* RadianceRecoverMultiCore(void* param);
  // `table` by `method` (weightMaximum, weightWidth, weightShoulder); a
  // method outside 0 ... 4 leaves the table as it was.
  void ConstructWeightSum(float* table, int32_t method);
  // The frame weight of an exposure time against the best-exposed frame's.
  float FrameWeight(float exposure) const;

  // Ghost-aware merging (RadianceRecoverGhost.cpp). A frame is merged
  // against the reference through a ghost map of 0 (consistent) ... 255
  // (left out): per channel the two frames' histograms of levels clamped to
  // intensityLow ... intensityHigh are matched, and a pixel's levels must
  // fall inside each other's matched ranges and keep the order the two
  // exposure times imply. The rest count with weight (255 - ghost) / 255.

  // Merges one 8-bit frame with ghost handling; `ghostMap` lives only
  // inside the call.
  void SetSourceForGhostFree(MHDRImagePlanar* image, int32_t imageIndex, MHDRImagePlanar* reference,
                             int32_t referenceIndex);
  // Both tables (3 x kMapEntries bytes, channel c from entry 257 c) from
  // the two frames' histograms; the exposures are not used. Every pass's
  // per-worker histograms are one pooled block, taken before any worker is
  // signalled (std::bad_alloc then leaves no worker running).
  void GetPixelValueMapping(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference,
                            float referenceExposure, uint8_t* referenceToImageMap, uint8_t* imageToReferenceMap);
  // Adds rows [first, end) of `channel` to the two 256-count histograms.
  void CollectIntensityHistogram(MHDRImagePlanar* image, MHDRImagePlanar* reference, int32_t* imageHistogram,
                                 int32_t* referenceHistogram, int32_t channel, int32_t first, int32_t end);
  // Fills `ghostMap` (the caller's, stride x height bytes).
  void ConstructGhostMapMultiThread(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference,
                                    float referenceExposure, const uint8_t* referenceToImageMap,
                                    const uint8_t* imageToReferenceMap);
  void ConstructGhostMap(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference,
                         float referenceExposure, const uint8_t* referenceToImageMap,
                         const uint8_t* imageToReferenceMap, int32_t first, int32_t end);
  // The ghost-weighted merge through the current `ghostMap`; the
  // reference's log table is built and not read.
  void ConstructGhostFreeRadianceMapMultiThread(MHDRImagePlanar* image, float imageExposure,
                                                MHDRImagePlanar* reference, float referenceExposure,
                                                const float* imageLogTable);
  void ConstructGhostFreeRadianceMap(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference,
                                     float referenceExposure, const float* imageLogTable,
                                     const float* referenceLogTable, const float* imageLinearTable, int32_t first,
                                     int32_t end);
  // The boundary gradient of ghostMapSmoothRadius on `map` in place;
  // nothing for a radius of 0 or less.
  void SmoothGhostMap(uint8_t* map, int32_t mapStride);
  // Normalises, encodes and releases the accumulation buffers; nothing when
  // the map is already normalised.
  void GhostRemoval();

  // Rendering and luminosity.
  // `output` (16-bit, three planes) gets the map at exposures[frameIndex].
  void GenerateOutputMultithread(MHDRImagePlanar* output, int32_t frameIndex);
  void GenerateOutput(MHDRImagePlanar* output, int32_t frameIndex, int32_t first, int32_t end);
  // The curve's rendering table (kRenderTableSize entries) and its scale d;
  // false (table untouched) when channel 0's curve does not rise from its
  // first to its last point.
  bool BuildRenderTable(uint16_t* table, float& scale) const;
  void GetPreviewLuminosity();
  // `values`: height rows of `step` floats (the caller's pitch, used by
  // both passes), each clamped to [0, 1] (a NaN to 0).
  void SetPreferredLuminosity(float* values, int32_t step);
  void ConstructExposureTimeList(float* values, bool logarithmic) const;

  float exponentLogTable[kLevels] = {};
  float mantissaLogTable[kLevels] = {};
  bool radianceReady = false;
  int32_t wellExposureIndex = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t frameCount = 0;
  uint8_t* rgbePlanes[4] = {};
  uint8_t* ghostMap = nullptr;
  float* radianceMapSum[3] = {};
  float* fallbackRadiance[3] = {};
  float* pixelWeightTotal = nullptr;
  float* weightTotal = nullptr;
  float* inverseCameraCurve[3] = {};
  float* weightTable = nullptr;
  float minRadiance = 0.0f;
  float maxRadiance = 0.0f;
  float previewLuminosity = 0.0f;
  float luminosityScale = 0.0f;
  float* exposures = nullptr;
  engutil::MorphologyTool tool;
  MultiFrameHDRInternalParameter internalParameter;
  MultiFrameHDRSetting setting;
  BatchInfo batchInfo;
  int32_t command = kCommandIdle;
  int32_t threadCount = 0;
  std::unique_ptr<ThreadParam[]> threadParams;
  std::unique_ptr<PThreadControlShell[]> threadShells;
  PThreadPool* threadPool = nullptr;

 private:
  // Stores `job`, runs every worker on its rows, waits for all.
  void RunWorkers(int32_t job);
  void RunShare(int32_t k);
  // Row y of an 8-bit image's three planes.
  static void FrameRows(const MHDRImagePlanar* image, int32_t y, const uint8_t* (&rows)[3]) {
    for (int c = 0; c < 3; ++c) rows[c] = image->planes[c] + int64_t(y) * image->stride;
  }
  // The frame fields of every worker's record.
  void ShareFrames(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference, float referenceExposure);
  void ShareTables(const float* imageLogTable, const float* imageLinearTable);
  // The merge of rows [first, end); with a ghost map (rows of `stride`)
  // its full ghosts are left out and the rest weighted by their confidence.
  void MergeRows(MHDRImagePlanar* image, float imageExposure, MHDRImagePlanar* reference, const float* imageLogTable,
                 const float* imageLinearTable, const uint8_t* ghost, int32_t first, int32_t end);
  void RowRange(int32_t k, int32_t& first, int32_t& end) const;
  // The log luminance of one stored pixel, ln E less lnMin in each channel.
  float LogLuminance(int64_t offset, float lnMin) const;
  // ln of minRadiance, floored at the smallest positive normal float.
  float LogMinRadiance() const;
  void ReleaseAll();
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
