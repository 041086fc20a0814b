// Small 16-bit BGRA tiles and masks for the masked effects' tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "kit/TestSwitches.h"
#include "definitions/BufferDescriptors.h"

// Builds pixel tiles and masks in memory and hands them out through the descriptor structs that
// the effects take. TestTile and TestMask own their samples in vectors, and Buffer() returns a
// descriptor pointing into that storage, so the owner must outlive the descriptor and its vector
// must not be resized meanwhile. Strides differ in unit: PIXEL elements for a tile, bytes for a
// mask. The random builders draw from a seeded generator, so the same size and seed give the same
// content on each run.
struct TestTile {
  int width = 0, height = 0, stride = 0;  // stride in elements
  std::vector<PIXEL> px;
  tagPixelBuffer Buffer(COLOR_SPACE space = ROMMRGB_SPACE) {
    tagPixelBuffer b;
    b.pBuffer = px.data();
    b.nWidth = width;
    b.nHeight = height;
    b.nStride = stride;
    b.nColorDepth = 16;
    b.nChannelBoundary = 65535;
    b.nChannelNumber = 4;
    b.eColorSpace = space;
    return b;
  }
  PIXEL* at(int x, int y) { return &px[static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x)]; }
  const PIXEL* at(int x, int y) const { return &px[static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x)]; }
};

// Random colours, alpha a sentinel, a padded stride.
inline TestTile RandomTile(int width, int height, uint32_t seed, int pad = 3) {
  TestTile t;
  t.width = width;
  t.height = height;
  // With the default pad, a width of 20 gives 4 * 23 = 92 elements a row; the 12 beyond the image
  // keep the 0xBEEF fill.
  t.stride = 4 * (width + pad);
  t.px.assign(static_cast<size_t>(t.stride) * height, 0xBEEF);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      PIXEL* p = t.at(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<PIXEL>(rng() & 0xFFFF);
      p[3] = 0x1234;
    }
  return t;
}

// A mask of nBytes per sample (1 or 2) with the given full value.
struct TestMask {
  int width = 0, height = 0, stride = 0, bytes = 1;
  std::vector<BYTE> data;
  tagBufferData Buffer(int nBoundary) {
    tagBufferData m;
    m.pBuffer = data.data();
    m.nWidth = width;
    m.nHeight = height;
    m.nStride = stride;
    m.nChannelBoundary = nBoundary;
    m.ePixelFormat = bytes == 1 ? PIXEL_GRAY8 : PIXEL_GRAY16;
    return m;
  }
  void Set(int x, int y, int v) {
    BYTE* p = &data[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytes];
    p[0] = static_cast<BYTE>(v & 0xFF);
    // A 2-byte sample of 4095 is stored as 0xFF, 0x0F; a 1-byte mask has kept only the low byte.
    if (bytes == 2) p[1] = static_cast<BYTE>(v >> 8);
  }
};

// The value at (x, y), least significant byte first.
inline int MaskAt(const TestMask& m, int x, int y) {
  const BYTE* p = &m.data[static_cast<size_t>(y) * m.stride + static_cast<size_t>(x) * m.bytes];
  return m.bytes == 1 ? p[0] : p[0] | (p[1] << 8);
}

inline TestMask FilledMask(int width, int height, int bytes, int value) {
  TestMask m;
  m.width = width;
  m.height = height;
  m.bytes = bytes;
  // Rows are rounded up to a multiple of 8 bytes: 21 samples of 2 bytes take 42, so the stride is
  // 48. The padding stays 0, which lets tests compare whole data vectors.
  m.stride = (width * bytes + 7) / 8 * 8;
  m.data.assign(static_cast<size_t>(m.stride) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) m.Set(x, y, value);
  return m;
}

// A mask whose value varies over the tile, 0 .. full.
inline TestMask RampMask(int width, int height, int bytes, int full, uint32_t seed) {
  TestMask m = FilledMask(width, height, bytes, 0);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) m.Set(x, y, static_cast<int>(rng() % (full + 1)));
  return m;
}

using pipelinekit::HaveOpenCL;
