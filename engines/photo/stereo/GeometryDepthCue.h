// The geometry depth cue: what lies along the top of the picture and, less
// and less toward the bottom, along its sides is far; the ground a little
// below the centre is near. The dominant colours of those border bands rate
// every pixel (0 like them, 255 unlike them), and the rating is then raised
// toward 255 round a short horizontal segment at two thirds of the height,
// less and less with the distance from it (the pyramid weight).
#pragma once

#include <cstdint>

#include "photo/include/StereoRecords.h"
#include "photo/stereo/ColorModel.h"
#include "photo/stereo/DepthCue.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class GeometryDepthCue {
 public:
  // The colour model's work items (std::bad_alloc).
  GeometryDepthCue();
  ~GeometryDepthCue();
  GeometryDepthCue(const GeometryDepthCue&) = delete;
  GeometryDepthCue& operator=(const GeometryDepthCue&) = delete;

  // The working size: (re)allocates the distance map and sizes the colour
  // model, clearing its histogram (std::bad_alloc).
  void Initialize(int32_t width, int32_t height);
  void SetParameter(AmbrelParameter parameter);
  // Not owned: the colour model's work items.
  void SetThreadPool(PThreadPool* pool);
  // Clears the colour histogram, to which every run adds.
  void Prepare();
  // Writes the map (W16 x H16 at pitch W16; 0 far, 255 near) from the
  // planes (luma pitch `pitch`, chroma half of it): the colour map, then the
  // pyramid weight round the segment from 2W/5 to 3W/5 at 2H/3. bValid tells
  // whether there were colours; the confidence is 255 either way.
  DepthCueResult GetDepthMap(unsigned char* map, DepthCueImage planes, int32_t pitch);
  // Fills the histogram from the border bands and writes the colour map;
  // false, the map zeroed, without colours.
  bool GetColorModelMap(unsigned char* map, DepthCueImage planes, int32_t pitch);
  // Raises the W x H part of the map round `rectangle` (bounds included).
  void ApplyPyramidWeight(unsigned char* map, const TqRect* rectangle);
  // The chessboard distance from each pixel of `area` (right column and
  // bottom row excluded) to `target` (included), at pitch W16. Writes stay
  // inside the area and the W16 x H16 map.
  void GetDistanceMapByRect(int16_t* distances, TqRect area, TqRect target);
  // The dominant colours of the last run (1..8, owned by the cue, valid
  // until the next run or Initialize); both outputs untouched when it had
  // none.
  void GetCandidate(HistogramUnit** list, int32_t* count);

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nAlignedWidth = 0;  // the pitch of the maps
  int32_t m_nAlignedHeight = 0;
  ColorModel<32> m_colorModel;
  PThreadPool* m_pThreadPool = nullptr;
  int16_t* m_pDistanceMap = nullptr;
  AmbrelParameter m_parameter;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
