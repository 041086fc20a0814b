// The lip landmarks placed from colour: point 23 moved onto the upper
// lip's upper edge, the peaks 37 and 38, the lower lip's edge points 39 and
// 40 and the midpoints 41 and 42, searched in a copy of the mouth region
// turned so that the mouth corners lie level, where lip and skin are told
// apart by their YIQ chroma. Where colours do not separate or an image
// cannot be made, fixed proportions of the mouth place the points.
#pragma once

#include "engutil/image/QvImage.h"
#include "skin/include/Faryn.h"

namespace skin {
inline namespace VX_SKIN_NS {

// Moves point 23 and sets points 37 to 42 of `align`; `colour` (8-bit,
// blue, green, red (, alpha)) is only read and may be null.
void refine_lip_alignment(SB_FaceAlignData& align, engutil::QvImage* colour);
// The upper median (index n / 2 of the sorted values) of each channel of
// the pixels inside `rect` (clipped to the image), 8-bit or float; 0 for
// each channel of an empty rectangle or another depth.
void extract_median_color_from_region(engutil::QvImage* image, engutil::QvRect& rect, float* out);
// Square median of a row-major plane; the border of size / 2 rows and
// columns becomes 0. Source and destination may be one array.
void median_filter(float* src, float* dst, int width, int height, int size);
void rotate_point(const FY_Point32f& centre, const FY_Point32f& point, float angle, FY_Point32f& result);
// The proportional placements: 39 and 40 beside 27; 23 lowered and the
// peaks 37 and 38 beside it; 41 and 42 midway to the corners.
void interpolate_bottom_points(SB_FaceAlignData& align, float theta, float width);
void interpolate_top_points(SB_FaceAlignData& align, float theta, float width, float upperLip);
void interpolate_upper_points(SB_FaceAlignData& align);

// The upper lip's symmetry rules: a peak column more than 1.2 times as far
// from the dip as the other is mirrored to the other's distance (within
// k ... S - k - 1); a peak more than 1.2 times as high above the band's
// bottom row (U) as the other comes down to the other's row.
void SymmetricPeakColumns(float& left, float dip, float& right, int k, int bandWidth);
void SymmetricPeakRows(int& left, int& right, int bandHeight);

}  // namespace VX_SKIN_NS
}  // namespace skin
