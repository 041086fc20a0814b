// The box blur's line rule, shared by the plain passes and the vector passes
// (which hand it the lines that do not fill a group of four). Its functions
// are file-local (static): the SSE4.1 file includes this header too, and a
// shared inline copy of its could be the one a baseline caller gets.
#pragma once

#include <cstddef>
#include <vector>

#include "definitions/BufferDescriptors.h"

namespace boxblur {

// The element type a buffer is read as.
template <class T>
static inline T* Elements(tagPixelBuffer& b) {
  return reinterpret_cast<T*>(b.pBuffer);
}

// Truncated toward zero; an unsigned short keeps the low 16 bits.
template <class T>
static inline T Store(float v) {
  return static_cast<T>(static_cast<int>(v));
}

// The lines of one pass: count, samples per line, and the element steps.
struct Walk {
  int nLines;
  int nSamples;
  ptrdiff_t sampleStep;
  ptrdiff_t lineStep;
  int nChannels;  // 1 (mask) or 3 (image)
};

static inline Walk MaskWalk(const tagPixelBuffer& b, bool vertical) {
  if (vertical) return {b.nWidth, b.nHeight, b.nWidth, 1, 1};
  return {b.nHeight, b.nWidth, 1, b.nWidth, 1};
}

static inline Walk ImageWalk(const tagPixelBuffer& b, bool vertical) {
  if (vertical) return {b.nWidth, b.nHeight, b.nStride, b.nChannelNumber, 3};
  return {b.nHeight, b.nWidth, b.nChannelNumber, b.nStride, 3};
}

// One channel of an interleaved buffer, walked from that channel's first
// element.
static inline Walk ChannelWalk(const tagPixelBuffer& b, bool vertical) {
  if (vertical) return {b.nWidth, b.nHeight, b.nStride, b.nChannelNumber, 1};
  return {b.nHeight, b.nWidth, b.nChannelNumber, b.nStride, 1};
}

// Every line of the walk, four at a time where they fill a group and by the
// plain rule after (compiled for SSE4.1, Dehaze_SSE4.cpp).
template <class T>
void BlurLinesSSE41(T* base, const Walk& w, int r);

// One line in place: running sums in single precision, in the order that
// makes every sample's result independent of how the lines are grouped.
// The ring keeps the unfiltered values the walk has already overwritten.
template <class T, int C>
static void BlurLine(T* p, int n, ptrdiff_t step, int r, T* ring) {
  float S[C];
  for (int c = 0; c < C; ++c) S[c] = 0.0f;
  for (int i = 0; i < r; ++i)
    for (int c = 0; c < C; ++c) {
      const T v = p[i * step + c];
      ring[i * C + c] = v;
      S[c] = S[c] + static_cast<float>(v);
    }
  for (int c = 0; c < C; ++c) p[c] = Store<T>(S[c] / static_cast<float>(r));
  for (int x = 1; x < r; ++x)
    for (int c = 0; c < C; ++c) {
      S[c] = S[c] + static_cast<float>(p[(x + r - 1) * step + c]);
      p[x * step + c] = Store<T>(S[c] / static_cast<float>(r + x));
    }
  const float full = static_cast<float>(2 * r - 1);
  int slot = 0;
  for (int x = r; x <= n - r; ++x) {
    for (int c = 0; c < C; ++c) {
      T& cur = p[x * step + c];
      S[c] = (S[c] - static_cast<float>(ring[slot * C + c])) + static_cast<float>(p[(x + r - 1) * step + c]);
      ring[slot * C + c] = cur;
      cur = Store<T>(S[c] / full);
    }
    if (++slot == r) slot = 0;
  }
  for (int x = n - r + 1; x < n; ++x) {
    for (int c = 0; c < C; ++c) {
      S[c] = S[c] - static_cast<float>(ring[slot * C + c]);
      p[x * step + c] = Store<T>(S[c] / static_cast<float>(n - 1 - x + r));
    }
    if (++slot == r) slot = 0;
  }
}

// Lines [first, walk.nLines) by the plain rule.
template <class T>
static void BlurLines(T* base, const Walk& w, int r, int first) {
  if (first >= w.nLines) return;
  std::vector<T> ring(static_cast<size_t>(r) * w.nChannels);
  for (int l = first; l < w.nLines; ++l) {
    T* p = base + l * w.lineStep;
    if (w.nChannels == 1)
      BlurLine<T, 1>(p, w.nSamples, w.sampleStep, r, ring.data());
    else
      BlurLine<T, 3>(p, w.nSamples, w.sampleStep, r, ring.data());
  }
}

}  // namespace boxblur
