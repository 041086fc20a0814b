#include "photo/multiscale/MultiScaleFilterTables.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// 9/7-tap biorthogonal: each low-pass sums to sqrt(2); the analysis
// high-pass is the synthesis low-pass with alternating signs around its
// centre, the synthesis high-pass likewise from the analysis low-pass.
const float antonini_float_analyze_lowpass[9] = {0.0378288f,  -0.023849297f, -0.11062403f,  0.3774027f, 0.8526986f,
                                                 0.3774027f,  -0.11062403f,  -0.023849297f, 0.0378288f};
const float antonini_float_analyze_highpass[7] = {0.06453905f, -0.04068975f, -0.41809243f, 0.7884849f,
                                                  -0.41809243f, -0.04068975f, 0.06453905f};
const float antonini_float_synthesize_lowpass[7] = {-0.06453905f, -0.04068975f, 0.41809243f, 0.7884849f,
                                                    0.41809243f,  -0.04068975f, -0.06453905f};
const float antonini_float_synthesize_highpass[9] = {0.0378288f,  0.023849297f, -0.11062403f, -0.3774027f, 0.8526986f,
                                                     -0.3774027f, -0.11062403f, 0.023849297f, 0.0378288f};
const int16_t antonini_short_analyze_lowpass[9] = {1240, -781, -3625, 12367, 27941, 12367, -3625, -781, 1240};
const int16_t antonini_short_analyze_highpass[7] = {2115, -1333, -13700, 25837, -13700, -1333, 2115};
const int16_t antonini_short_synthesize_lowpass[7] = {-2115, -1333, 13700, 25837, 13700, -1333, -2115};
const int16_t antonini_short_synthesize_highpass[9] = {1240, 781, -3625, -12367, 27941, -12367, -3625, 781, 1240};
const int antonini_length[4] = {9, 7, 7, 9};
const int antonini_zzposition[4] = {4, 4, 3, 5};
const bool antonini_symmetric = true;

// Quarter-sample-shift orthogonal filters of 10 taps, 6 of them non-zero,
// stored as 8 (the two zero taps at one end dropped); taps 1 and 6 are 0.
namespace {
constexpr float a = 0.03516384f, b = 0.08832942f, c = 0.23389032f, d = 0.76027237f, e = 0.5875183f,
                f = 0.11430184f;
}  // namespace

const float kingsbury_float_analyze_lowpass[8] = {a, 0, -b, c, d, e, 0, -f};
const float kingsbury_float_analyze_highpass[8] = {-f, 0, e, -d, c, b, 0, -a};
const float kingsbury_float_synthesize_lowpass[8] = {-f, 0, e, d, c, -b, 0, a};
const float kingsbury_float_synthesize_highpass[8] = {-a, 0, b, c, -d, e, 0, -f};
const int kingsbury_length[4] = {8, 8, 8, 8};
const int kingsbury_zzposition[4] = {5, 3, 5, 3};
const bool kingsbury_symmetric = false;

// The time-reversed orientation: analysis and synthesis exchanged.
const float kingsburyflip_float_analyze_lowpass[8] = {-f, 0, e, d, c, -b, 0, a};
const float kingsburyflip_float_analyze_highpass[8] = {-a, 0, b, c, -d, e, 0, -f};
const float kingsburyflip_float_synthesize_lowpass[8] = {a, 0, -b, c, d, e, 0, -f};
const float kingsburyflip_float_synthesize_highpass[8] = {-f, 0, e, -d, c, b, 0, -a};
const int kingsburyflip_length[4] = {8, 8, 8, 8};
const int kingsburyflip_zzposition[4] = {3, 5, 3, 5};
const bool kingsburyflip_symmetric = false;

}  // namespace VX_PHOTO_NS
}  // namespace photo
