// The face engine's records of one photo and one face, the pose codes the
// detector's results map to, and the day code dates are kept as.
#pragma once

#include <cstdint>
#include <string>

namespace face {
inline namespace VX_FACE_NS {

// The pose of a face: 0 none; 1 upright frontal; 2 and 3 found on the
// canvases turned by -30 and +30 degrees; 4 and 5 turned to one side, 6 and
// 7 to the other (the higher the further). Poses 1 to 3, 4 to 5 and 6 to 7
// form the bands that clustering works in.
using FR_FacePose = int32_t;

// The pose code of the detector's (orientation, pose), at orientation x 6 +
// pose; orientation 0 is the -30 degree canvas, 1 upright, 2 the +30 degree
// canvas.
inline constexpr FR_FacePose BoostPoseToFRFacePoseTable[3 * 6] = {
    0, 2, 2, 2, 0, 0,  //
    7, 6, 1, 4, 5, 0,  //
    0, 3, 3, 3, 0, 0,
};

// One face: its rectangle (oriented frame while a photo is analysed, stored
// frame afterwards), pose, the count of detector windows merged into it,
// the rectangle on the turned canvas (poses 2 and 3) and whether it counts
// as important. The cache and the metadata keep the same eleven fields.
struct FR_Face {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  FR_FacePose pose = 0;
  int32_t neighbor = 10;  // 10 for faces given by hand or by the host
  int32_t rx = 0;
  int32_t ry = 0;
  int32_t rwidth = 0;
  int32_t rheight = 0;
  int32_t importance = 1;
};
static_assert(sizeof(FR_Face) == 44, "eleven 32-bit fields, stored as they are");

// One photo to analyse: the caller fills path and isCallback (and presets
// photo_time to -1), the loading fills the rest.
struct FR_PhotoItem {
  std::string path;          // UTF-8 file path
  bool is_callback = false;  // the pixels come from the host; the file is not read
  int32_t photo_time = -1;   // day code
  int32_t orientation = 1;   // EXIF terms; 6 and 8 turn the pixels
  int32_t width = 0;         // as stored, before any turn
  int32_t height = 0;
};

// A date as one number that grows with it: year x 373 + month x 31 + day -
// 32 (month 1 to 12, day 1 to 31).
constexpr int32_t DayCode(int32_t year, int32_t month, int32_t day) { return year * 373 + month * 31 + day - 32; }

}  // namespace VX_FACE_NS
}  // namespace face
