// Enhances a straightened document in place. The moderate mode equalises
// the value and saturation planes of an HSV copy with clipped curves taken
// from edge-weighted histograms; the grey mode then keeps only the luma;
// the high-contrast mode first divides the colour of the board out of the
// picture, as one colour or as a smooth per-pixel map, so that a
// photographed whiteboard comes out white and its ink keeps its colour.
// The heavy loops run on the enhancer's worker shells, rows round-robin.
#pragma once

#include <cstdint>
#include <memory>

#include "engutil/resize/SizeConvertRows.h"
#include "photo/colour/ColorConvert.h"
#include "photo/include/INote.h"
#include "photo/base/AmbrelThreads.h"

namespace photo {
inline namespace VX_PHOTO_NS {

enum WhiteboardProcessingMode : int32_t {
  WhiteboardNone = 0,    // no compensation
  WhiteboardLocal = 1,   // a per-pixel board-colour map
  WhiteboardGlobal = 2,  // one board colour
};

// What one detection test suggests: the modes above, or (local test only)
// WhiteboardUndecided, which leaves the choice to the global test.
using WhiteboardProcessingSuggestion = int32_t;
inline constexpr WhiteboardProcessingSuggestion WhiteboardUndecided = 3;

// The worker stages.
enum NoteEnhancerStage : int32_t {
  StageCompensateLocal = 1,   // divide the board map out, stretch near-white
  StageCompensateGlobal = 2,  // divide one board colour out
  StageEdgeHistogram = 3,     // edge mid-value histogram of a plane
  StageApplyMapping = 4,      // a curve through a plane
};

class NoteEnhancer;

// One worker's inputs.
struct NoteEnhancerThreadParam {
  int32_t nIndex = 0;
  NoteEnhancer* pOwner = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nImageStride = 0;
  uint8_t* pImage = nullptr;
  const uint8_t* pBoard = nullptr;  // the map (stage 1) or one B, G, R triple (stage 2)
  int32_t nBoardStride = 0;
  float* pPlane = nullptr;
  int32_t nPlaneStride = 0;  // floats
  float fMaxValue = 0.f;
  float* pHistogram = nullptr;
  int32_t nBinCount = 0;  // histogram bins (stage 3), curve entries (stage 4)
  const float* pMapping = nullptr;
  float fMappingScale = 0.f;
};

class NoteEnhancer {
 public:
  static constexpr int32_t kBinCount = 1025;

  // Throws std::bad_alloc.
  NoteEnhancer();
  virtual ~NoteEnhancer();
  NoteEnhancer(const NoteEnhancer&) = delete;
  NoteEnhancer& operator=(const NoteEnhancer&) = delete;

  // Not owned; handed to the shells and the colour converter.
  void SetThreadPool(PThreadPool* pool);
  void SetInternalParameter(AutoNoteInternalParameter parameter) { param = parameter; }
  const AutoNoteInternalParameter& GetInternalParameter() const { return param; }

  // nMode 0 gives true untouched; 1 to 3 first set the gains from the
  // strengths (50 gives 2.0 and 1.5) and need format 0; others give false.
  bool ProcessImage(AutoNoteImage* picture, AutoNoteEnhanceParameter parameter);
  bool HighContrastEnhance(AutoNoteImage* picture);
  bool ModerateEnhance(AutoNoteImage* picture);
  bool GrayScaleEnhance(AutoNoteImage* picture);
  // The HSV equalisation with value and saturation strength factors.
  bool ContrastEnhance(AutoNoteImage* picture, float valueStrength, float saturationStrength);

  // Histograms and curves. Plane values outside 0 ... maxValue count in
  // the first or the last bin and map through the first or last entry.
  bool ComputeEdgeMidValueHistogram(const float* plane, float maxValue, int32_t width, int32_t height,
                                    int32_t planeStride, float* histogram, int32_t binCount);
  static bool ComputeEdgeMidValueHistogram(const float* plane, float maxValue, int32_t width, int32_t height,
                                           int32_t planeStride, float* histogram, int32_t binCount, int32_t firstRow,
                                           int32_t rowStep);
  static bool ComputeStrengthAdjustFactor(const float* valueHistogram, const float* saturationHistogram,
                                          int32_t binCount, float& valueFactor, float& saturationFactor);
  static bool ComputeMapping(float* histogram, float* curve, int32_t binCount, float clipFactor, float maxValue);
  bool ApplyMapping(float* plane, int32_t width, int32_t height, int32_t planeStride, const float* curve,
                    float mappingScale, int32_t curveSize = kBinCount);
  static bool ApplyMapping(float* plane, int32_t width, int32_t height, int32_t planeStride, const float* curve,
                           float mappingScale, int32_t curveSize, int32_t firstRow, int32_t rowStep);
  bool ComputeAndApplyMapping(float* plane, int32_t width, int32_t height, int32_t planeStride, float maxValue,
                              float clipFactor, float* histogram, int32_t binCount);
  // B, G and R become (19595 R + 38470 G + 7471 B + 32768) >> 16.
  static void ConvertToGray(AutoNoteImage& picture);

  // Whiteboard detection and compensation.
  bool DetectWhiteboard(const AutoNoteImage* picture);
  static bool DetectWhiteboardByGlobalInfo(const AutoNoteImage* picture, WhiteboardProcessingSuggestion& suggestion);
  static bool DetectWhiteboardByLocalInfo(const AutoNoteImage* picture, WhiteboardProcessingSuggestion& suggestion);
  WhiteboardProcessingMode GetWhiteboardMode() const { return nWhiteboardMode; }
  // Stores a decision as DetectWhiteboard would.
  void SetWhiteboardMode(WhiteboardProcessingMode mode) { nWhiteboardMode = mode; }
  bool Whiteboardize(AutoNoteImage* picture, WhiteboardProcessingMode mode);
  // The analysis thumbnail of about 10,000 pixels, its width a multiple of
  // 16 unless the picture is narrower.
  static void AnalysisThumbnailSize(int32_t width, int32_t height, int32_t& thumbWidth, int32_t& thumbHeight);
  static bool GlobalEstimateWhiteboardColor(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                            uint8_t colour[3]);
  static bool LocalEstimateWhiteboardColor(const uint8_t* pixels, uint8_t* estimate, int32_t width, int32_t height,
                                           int32_t stride);
  bool RefineLocalEstimatedWhiteboardColor(uint8_t* estimate, int32_t width, int32_t height, int32_t stride);
  bool CompensateWhiteboardColor(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const uint8_t* map,
                                 int32_t mapStride);
  bool CompensateWhiteboardColor(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const uint8_t* map,
                                 int32_t mapStride, int32_t firstRow, int32_t rowStep,
                                 engutil::RowForm form = engutil::RowForm::kVector) const;
  bool CompensateWhiteboardColor(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                 const uint8_t colour[3]);
  bool CompensateWhiteboardColor(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                 const uint8_t colour[3], int32_t firstRow, int32_t rowStep) const;
  static float VectorL2Distance(const float* a, const float* b, int32_t n);

  static void* MultiCore(void* param);
  // Pixel data, a positive size and room for four bytes a pixel in a row.
  static bool Addressable(const AutoNoteImage& picture);

  const uint8_t* DivisionTable() const { return pDivisionTable.get(); }
  int32_t ThreadCount() const { return nThreadCount; }
  // The stages the last ProcessImage ran, in order (at most kStageLogSize),
  // and the strength factors of its last ContrastEnhance.
  static constexpr int32_t kStageLogSize = 16;
  int32_t StageLogCount() const { return nStageLogCount; }
  int32_t StageLog(int32_t i) const { return nStageLog[i]; }
  float LastValueStrength() const { return fLastValueStrength; }
  float LastSaturationStrength() const { return fLastSaturationStrength; }

 private:
  struct TableFree {
    void operator()(uint8_t* table) const;
  };

  // Every block's inputs of a stage; the stage then runs.
  void SetPlaneInputs(float* plane, int32_t width, int32_t height, int32_t planeStride, int32_t binCount);
  void SetImageInputs(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, const uint8_t* board,
                      int32_t boardStride);
  void RunStage(int32_t stage);
  void RunShare(NoteEnhancerThreadParam& p);
  void ClearStageLog();

  AutoNoteInternalParameter param;
  ColorConvert colorConvert;
  WhiteboardProcessingMode nWhiteboardMode = WhiteboardNone;
  std::unique_ptr<uint8_t, TableFree> pDivisionTable;
  int32_t nStage = 0;
  int32_t nThreadCount = 1;
  std::unique_ptr<NoteEnhancerThreadParam[]> pThreadParam;
  std::unique_ptr<PThreadControlShell[]> pThreadShell;
  PThreadPool* pThreadPool = nullptr;

  int32_t nStageLog[kStageLogSize] = {};
  int32_t nStageLogCount = 0;
  float fLastValueStrength = 0.f;
  float fLastSaturationStrength = 0.f;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
