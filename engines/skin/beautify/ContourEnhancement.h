// The contour operations' own pieces: the three-segment tone table of the
// contrast curve, the skin luma mean, the under-eye cut-out, the scan-line
// polygon fill of the nose gain map and the landmark test of the nose turn.
#pragma once

#include <cstdint>

#include "engutil/image/QvImage.h"
#include "skin/include/Faryn.h"

namespace skin {
inline namespace VX_SKIN_NS {

// A vertex of a nose polygon, in the coordinates of the face rectangle.
struct NoseEnhancementPoint {
  float x;
  float y;
};

struct DirectProportion {
  int32_t a = 0;
  int32_t b = 0;
  void Reset(int32_t first, int32_t second) {
    a = first;
    b = second;
  }
};

// The curve amount of a contrast strength: steep up to 50 (0.7 a step),
// gentle above (0.3 a step from 35).
int ContrastCurveAmount(int strength);

// The nose strength s of a user strength: 1.667 a step up to 30, 0.6 a
// step from 50 above.
int NoseStrength(int strength);
// The lowest strength whose scaled value (strength x 1.667) fits an int.
inline constexpr int kLowestNoseStrength = -1288000000;

// The tone table of mean luma `mean` (0 ... 255) and curve amount `amount`
// (percent): 0 ... mean / 2 darkened, up to (mean + 256) / 2 steepened,
// the rest lightened. Amount 0 is the identity.
void PrepareMap(int mean, int amount, uint8_t* table);

// The truncated mean of byte 0 of a four-byte-a-pixel image over the
// pixels where the one-channel mask (which gives the size) is not 0; -1
// when the mask has no such pixel or either image is missing or smaller.
int LumaMean(const engutil::QvImage* image, const engutil::QvImage* mask);

// The band below an eye outline (corner A, upper lid, corner B, lower lid;
// A has the smaller x) cleared in a one-channel mask: from the line A-L and
// then L-B, the lid height (lower minus upper) of rows downward in every
// column. Rows and columns outside the mask are passed over.
void ClearUnderEyeBand(uint8_t* mask, int stride, int width, int height, const engutil::QvPoint quad[4]);

// An owned copy of a one-channel mask with under-eye bands cut from it.
class DarkCircleMask {
 public:
  explicit DarkCircleMask(const engutil::QvImage* mask);
  ~DarkCircleMask();
  DarkCircleMask(const DarkCircleMask&) = delete;
  DarkCircleMask& operator=(const DarkCircleMask&) = delete;
  void AddProtectRegion(engutil::QvPoint a, engutil::QvPoint upper, engutil::QvPoint b, engutil::QvPoint lower);
  // Null when the copy could not be had.
  const engutil::QvImage* Mask() const { return m_mask; }

 private:
  engutil::QvImage* m_mask = nullptr;
};

// Every pixel of the float map inside the polygon set to `value` by
// scan lines (crossings truncated, pairs clipped to 0 ... width).
void fill_polygon(float* map, int width, int height, int step, const NoseEnhancementPoint* vertices, int count,
                  float value);

// True when the outer eye corners lie inside the face outline (point 4
// right of 29, point 15 left of 33); false for a null array.
bool CheckFeaturePoints(const FY_Point32f* points);

}  // namespace VX_SKIN_NS
}  // namespace skin
