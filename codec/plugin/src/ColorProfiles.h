// ICC profiles: reading an embedded profile into tagColorSpaceInfo, and the
// standard profiles the encoders embed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/VxImageCodec.h"

namespace vxcodec {

// Transfer function of a standard space: exponent, and for sRGB the slope of
// its linear toe (0 for a pure power law).
struct GammaCurve {
  double exponent;
  double toe;
};
GammaCurve GammaOfSpace(int colorSpace);

// Fills `info` from an ICC profile; false when the bytes are no usable RGB or
// grey profile.
bool ParseIccProfile(const uint8_t* data, size_t size, tagColorSpaceInfo* info);

// The record of a standard space (sRGB for values that name no standard
// space), with its own tone curve or, when `gammaEncoded` is false, linear.
void FillStandardSpace(int colorSpace, bool gammaEncoded, tagColorSpaceInfo* info);

// The profile to embed for an encode request's colour space, or null for
// device RGB. ProPhoto RGB comes from "ProPhotoRGB.icm" beside the codec.
const std::vector<uint8_t>* ProfileForEncode(int colorSpace);

// Writes the ProPhoto RGB profile the build stages beside the codec.
bool BuildProPhotoProfile(std::vector<uint8_t>* out);

}  // namespace vxcodec
