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

namespace vxmedia_test {

// An MPEG-4 file of `frames` pictures of width x height at `fps`, frame k
// a flat grey of level 10 k (after conversion to RGB), a key frame every
// 12 frames. `matrix` (a b c d, or null) is written as the track's display
// matrix; sarNum / sarDen as the sample aspect.
bool WriteGreyVideo(const std::string& path, int width, int height, int fps, int frames,
                    const double* matrix = nullptr, int sarNum = 1, int sarDen = 1);

// Waits until what the main queue held has run (twice: deliveries may
// post more). Call it without the interpreter lock.
void DrainMainQueue();

}  // namespace vxmedia_test
