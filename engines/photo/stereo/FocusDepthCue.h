// The focus depth cue: sharp parts of the picture are near, blurred parts
// that reach the border are far. Pixels of steep local contrast mark 8 x 8
// blocks; blocks within four blocks of such detail are the focus region,
// the other blocks connected to the border the background. The background's
// dominant colours rate every pixel (0 like the background, 255 unlike it),
// and the rating is kept inside the focus region and the holes it encloses,
// fading out over the background.
#pragma once

#include <cstdint>

#include "engutil/morphology/MorphologyTool.h"
#include "photo/include/StereoRecords.h"
#include "photo/stereo/ColorModel.h"
#include "photo/stereo/DepthCue.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Block states of m_pBlockMap.
enum FocusBlockState : uint8_t {
  FOCUS_BLOCK_EMPTY = 0,
  FOCUS_BLOCK_BACKGROUND = 1,  // empty and connected to the border
  FOCUS_BLOCK_CANDIDATE = 255,
};

class FocusDepthCue {
 public:
  // The colour model's work items and the morphology tool (std::bad_alloc).
  FocusDepthCue();
  ~FocusDepthCue();
  FocusDepthCue(const FocusDepthCue&) = delete;
  FocusDepthCue& operator=(const FocusDepthCue&) = delete;

  // The working size: (re)allocates every map, sizes the colour model
  // (clearing its histogram) and the morphology tool (std::bad_alloc).
  void Initialize(int32_t width, int32_t height);
  void SetParameter(AmbrelParameter parameter);
  // Not owned: the colour model's work items and the morphology tool's.
  void SetThreadPool(PThreadPool* pool);
  // Clears the colour histogram, to which every run adds.
  void Prepare();
  // Writes the map (W16 x H16 at pitch W16; 0 far, 255 near) from the
  // planes (luma pitch `pitch`, chroma half of it). {true, 255} when it was
  // produced; {false, 0} with a zero map for a picture below 8 x 8, without
  // an empty border block, or without a whole background block. `second`
  // is not read.
  DepthCueResult GetDepthMap(unsigned char* map, DepthCueImage planes, int32_t pitch, DepthCueImage second);

  // The steps of GetDepthMap.
  void ComputeSteepGradient(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t pitch);
  void ErodeGradientCandidate();
  void GetDetailTable();
  void GetCandidateBlock();
  // Whether any border block became background.
  bool GetBoundaryComponent();
  // Whether any whole background block inside the picture was sampled.
  bool FillFocusHistogram(DepthCueImage planes, int32_t pitch);
  void RefineFocusRegionDepth(unsigned char* map);

  // The largest byte of the size x size block.
  static uint8_t GetDetailBlockMax(const uint8_t* block, int32_t size, int32_t pitch);
  // Adds the 64 pixels of block (blockRow, blockColumn) to the histogram,
  // weight 255 each.
  void FillCandidateBlock(DepthCueImage planes, int32_t blockRow, int32_t blockColumn, int32_t pitch);

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nAlignedWidth = 0;  // the pitch of every map
  int32_t m_nAlignedHeight = 0;
  int32_t m_nBlockCount = 0;
  int32_t m_nPixelCount = 0;
  uint8_t* m_pSteepGradient = nullptr;     // 0 or 141..255
  uint8_t* m_pGradientCandidate = nullptr;  // the steep values with isolated pixels removed
  uint8_t* m_pNeighbourCount = nullptr;     // H + 2 rows: one extra above and below
  int16_t* m_pSmoothRows = nullptr;         // H + 2 rows
  uint8_t* m_pBlockMap = nullptr;           // FocusBlockState per 8 x 8 block
  uint8_t* m_pDetailTable = nullptr;        // per block
  uint8_t* m_pRegionMask = nullptr;
  ColorModel<16> m_colorModel;
  PThreadPool* m_pThreadPool = nullptr;
  AmbrelParameter m_parameter;
  engutil::MorphologyTool m_morphology;

 private:
  int32_t BlockRows() const { return m_nAlignedHeight / 8; }
  int32_t BlockColumns() const { return m_nAlignedWidth / 8; }
  void FreeMaps();
  void ClearMap(unsigned char* map) const;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
