// Helpers for the colour tests: every 8-bit triple, in chunks laid out as
// BGRA images whose width is not a multiple of 4, spread over a few threads
// so that the exhaustive checks stay within seconds.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/HostInfo.h"
#include "definitions/VxBaseTypes.h"

namespace colortest {

constexpr uint32_t kTripleCount = 1u << 24;
constexpr uint32_t kChunkTriples = 1u << 20;
constexpr int kChunkWidth = 1021;  // odd on purpose: leaves a 1-pixel tail per row
constexpr int kChunkHeight = (kChunkTriples + kChunkWidth - 1) / kChunkWidth;

// Triple t as red, green, blue bytes.
inline void TripleRGB(uint32_t t, PIXEL& r, PIXEL& g, PIXEL& b) {
  r = static_cast<PIXEL>(t >> 16);
  g = static_cast<PIXEL>((t >> 8) & 0xFF);
  b = static_cast<PIXEL>(t & 0xFF);
}

// A chunk as a packed BGRA image (stride kChunkWidth * 4 samples); the pixels
// past the chunk's last triple repeat it. `scale` widens bytes (1: as they
// are, 257: to full 16-bit range). Alpha holds a sentinel.
inline std::vector<PIXEL> ChunkImage(uint32_t first, uint32_t scale = 1, PIXEL alpha = 0xA5A5) {
  std::vector<PIXEL> image(static_cast<size_t>(kChunkWidth) * kChunkHeight * 4);
  for (size_t i = 0; i < image.size() / 4; ++i) {
    const uint32_t t = first + static_cast<uint32_t>(std::min<size_t>(i, kChunkTriples - 1));
    PIXEL r, g, b;
    TripleRGB(t, r, g, b);
    image[4 * i + 0] = static_cast<PIXEL>(b * scale);
    image[4 * i + 1] = static_cast<PIXEL>(g * scale);
    image[4 * i + 2] = static_cast<PIXEL>(r * scale);
    image[4 * i + 3] = alpha;
  }
  return image;
}

// Runs fn(first triple of the chunk) for all 16 chunks on up to 4 threads.
inline void ForEachChunk(const std::function<void(uint32_t first)>& fn) {
  std::atomic<uint32_t> next{0};
  const unsigned threads = unsigned(std::min(4, vxsys::UsableProcessorCount()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (uint32_t c; (c = next.fetch_add(1)) < kTripleCount / kChunkTriples;) fn(c * kChunkTriples);
    });
  for (auto& th : pool) th.join();
}

}  // namespace colortest
