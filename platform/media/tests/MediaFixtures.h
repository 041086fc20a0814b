// Small media files written by the tests through FFmpeg's muxers.
#pragma once

#include <string>
#include <vector>

namespace vxmedia_test {

// A 16-bit PCM WAV file of the given interleaved samples.
bool WriteWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples);

// A file of `muxer` with one 16-bit PCM audio track per level, each
// `seconds` long, mono at `rate`, every sample at that level (-1..1).
bool WriteConstantTracks(const std::string& path, const char* muxer, int rate, double seconds,
                         const std::vector<double>& levels);

}  // namespace vxmedia_test
