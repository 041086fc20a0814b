// The built-in filter sets of the multi-scale transform, as static tables:
// the 9/7-tap biorthogonal set (float, and Q15 = value x 32768 rounded) and
// the two orientations of the 8-tap quarter-sample-shift set (float). Each
// set also names its filter lengths, tap origins and whether its inputs are
// extended by mirroring (symmetric) or periodically.
#pragma once

#include <cstdint>

#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

extern const float antonini_float_analyze_lowpass[9];
extern const float antonini_float_analyze_highpass[7];
extern const float antonini_float_synthesize_lowpass[7];
extern const float antonini_float_synthesize_highpass[9];
extern const int16_t antonini_short_analyze_lowpass[9];
extern const int16_t antonini_short_analyze_highpass[7];
extern const int16_t antonini_short_synthesize_lowpass[7];
extern const int16_t antonini_short_synthesize_highpass[9];
// Lengths and origins in the order analysis low, analysis high, synthesis
// low, synthesis high.
extern const int antonini_length[4];
extern const int antonini_zzposition[4];
extern const bool antonini_symmetric;

extern const float kingsbury_float_analyze_lowpass[8];
extern const float kingsbury_float_analyze_highpass[8];
extern const float kingsbury_float_synthesize_lowpass[8];
extern const float kingsbury_float_synthesize_highpass[8];
extern const int kingsbury_length[4];
extern const int kingsbury_zzposition[4];
extern const bool kingsbury_symmetric;

extern const float kingsburyflip_float_analyze_lowpass[8];
extern const float kingsburyflip_float_analyze_highpass[8];
extern const float kingsburyflip_float_synthesize_lowpass[8];
extern const float kingsburyflip_float_synthesize_highpass[8];
extern const int kingsburyflip_length[4];
extern const int kingsburyflip_zzposition[4];
extern const bool kingsburyflip_symmetric;

}  // namespace VX_PHOTO_NS
}  // namespace photo
