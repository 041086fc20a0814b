// Fixed-point matrices of the working-space context, shared by its plain and
// SSE4.1 forms so that both compute the same integers.
#pragma once

#include <cstdint>

namespace rommrgb {

// Linear ProPhoto RGB to XYZ (D50), rows X, Y, Z: the Lab and Luv contexts'
// starting point.
constexpr double kToXYZ[3][3] = {
    {0.7976749, 0.1351917, 0.0313534},
    {0.2880402, 0.7118741, 0.0000857},
    {0.0, 0.0, 0.82521},
};

// Working space (linear ProPhoto) to linear sRGB, scale 2^13, signed, with an
// arithmetic shift; rows R', G', B', columns R, G, B.
constexpr int32_t kToSRGB[3][3] = {
    {16845, -6496, -2157},
    {-1736, 10232, -304},
    {-125, -1151, 9468},
};
constexpr int32_t kToSRGBRound = 4096;
constexpr int kToSRGBShift = 13;

// Linear 8-bit sRGB (12-bit fixed point, 0..4096) to the working space,
// scale 2^19, unsigned with a logical shift by 15.
constexpr uint32_t kFromSRGB[3][3] = {
    {274213, 181766, 68308},
    {46808, 452303, 25176},
    {9310, 57393, 457585},
};
constexpr uint32_t kFromSRGBRound = 16386;
constexpr int kFromSRGBShift = 15;

// Linear 16-bit sRGB (0..16383) to the working space, scale 2^18, shift 16.
constexpr uint32_t kFromSRGB64[3][3] = {
    {137107, 90883, 34154},
    {23404, 226152, 12588},
    {4655, 28696, 228793},
};
constexpr uint32_t kFromSRGB64Round = 32768;
constexpr int kFromSRGB64Shift = 16;

// Exact matrices of the reference conversions.
constexpr double kToSRGBExact[3][3] = {
    {2.056266, -0.792935, -0.263331},
    {-0.211952, 1.249033, -0.037081},
    {-0.015251, -0.140528, 1.155779},
};
constexpr double kFromSRGBExact[3][3] = {
    {0.52302, 0.346692, 0.130288},
    {0.08928, 0.8627, 0.04802},
    {0.017757, 0.109468, 0.872775},
};

}  // namespace rommrgb
