// The backlight compensator. Curves are interleaved by level, so that for
// one level the four nodes of a block lie at offsets 0, 1, nodeColumns and
// nodeColumns + 1 from one address.
#include "skin/backlight/BackLight.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sched.h>

#include "engutil/core/Common.h"
#include "skin/geometry/SkinBeautifyGeometry.h"

namespace skin {
inline namespace VX_SKIN_NS {

using engutil::QvRect;

CBackLight::CBackLight(int count) {
  threadCount = std::clamp(count > 0 ? count : HostThreadCount(), 1, 8);
  for (int i = 0; i < threadCount; ++i) {
    threadParams[i] = ThreadParam{i, 0, this};
    // A worker that does not start has its share run by the caller.
    threads[i].CreateThreadRun(&CBackLight::MultiCore, &threadParams[i]);
  }
}

CBackLight::~CBackLight() {
  for (int i = 0; i < threadCount; ++i) threads[i].CloseThread();
  FreeTables();
}

void CBackLight::FreeTables() {
  std::free(gaussianTable);
  std::free(cornerWeights);
  std::free(weightNormalisers);
  std::free(toneCurves);
  gaussianTable = cornerWeights = weightNormalisers = nullptr;
  toneCurves = nullptr;
}

void CBackLight::SetFrameSize(int w, int h, int s) {
  FreeTables();
  width = height = stride = nodeColumns = nodeRows = step = windowSize = 0;
  // No pixels, or rows shorter than the width, would be read past them.
  if (w <= 0 || h <= 0 || s < w) return;
  const int c = ((std::min(w, h) / 4) + 15) & ~15;
  const int d = c / 2;
  // Below 4 pixels on a side there is no window; beyond 2^16 the tables'
  // 16-bit weights and sizes no longer hold.
  if (d <= 0 || c > 32768) return;
  width = w, height = h, stride = s;
  windowSize = c, step = d;
  nodeColumns = (w + d - 1) / d + 1;
  nodeRows = (h + d - 1) / d + 1;
  const size_t nodes = size_t(nodeColumns) * size_t(nodeRows);
  gaussianTable = static_cast<int16_t*>(engutil::AllocAlignedOrReport(size_t(c) * size_t(c) * 2, 16));
  cornerWeights = static_cast<int16_t*>(engutil::AllocAlignedOrReport(size_t(d) * size_t(d) * 4 * 2, 16));
  weightNormalisers = static_cast<int16_t*>(engutil::AllocAlignedOrReport(size_t(d) * size_t(d) * 2, 16));
  toneCurves = static_cast<uint8_t*>(engutil::AllocAlignedOrReport(nodes * 256, 16));
  // A table that could not be had (already reported) leaves no geometry,
  // so that Apply writes through none of them.
  if (gaussianTable == nullptr || cornerWeights == nullptr || weightNormalisers == nullptr || toneCurves == nullptr) {
    FreeTables();
    width = height = stride = nodeColumns = nodeRows = step = windowSize = 0;
    return;
  }
  genLCMapTable();
}

void CBackLight::genLCMapTable() {
  const int c = windowSize, d = step, half = c / 2;
  const double sigma = c / 5.8, twoSigma2 = 2 * sigma * sigma;
  for (int i = 0; i < c; ++i)
    for (int j = 0; j < c; ++j) {
      const double gx = std::exp(-double((j - half) * (j - half)) / twoSigma2) * 64;
      const double gy = std::exp(-double((i - half) * (i - half)) / twoSigma2);
      gaussianTable[i * c + j] = int16_t(gx * gy);
    }
  auto G = [&](int i, int j) { return gaussianTable[i * c + j]; };
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) {
      int16_t* w = cornerWeights + (i * d + j) * 4;
      w[0] = G(i + d, j + d);
      w[1] = G(i + d, j);
      w[2] = G(i, j + d);
      w[3] = G(i, j);
      const int t = int16_t(w[0] + w[1] + w[2] + w[3]);
      weightNormalisers[i * d + j] = int16_t(t > 0 ? (t / 2 + 65536) / t : 0);
    }
}

void CBackLight::analyzeBkLitRect(const QvRect& r, int histogram[256]) const {
  std::fill(histogram, histogram + 256, 0);
  for (int y = r.y; y < r.y + r.height; y += 4) {
    const unsigned char* row = data + int64_t(stride) * y;
    for (int x = r.x; x < r.x + r.width; x += 4) histogram[row[x]] += 16;
  }
}

void CBackLight::genBkLitMapRect(const QvRect& window, const int h[256], int node) {
  const float area = float(window.width) * float(window.height);
  const float scale = 256.0f / area, L = strength;
  float clipped[256], excess = 0;
  for (int v = 0; v < 256; ++v) {
    const float p = float(h[v]) * scale;
    const float l = (p - 1.0f) * 0.625f;
    const float flat = p - l;
    clipped[v] = std::min(flat, L);
    excess += std::max(flat - L, 0.0f) + l;
  }
  const float E = excess * 0.00390625f;
  const size_t nodes = size_t(nodeColumns) * size_t(nodeRows);
  float s = 0;
  for (int v = 0; v < 256; ++v) {
    s = s + (clipped[v] + E);
    const float r = std::nearbyint(s);
    toneCurves[size_t(v) * nodes + size_t(node)] = uint8_t(r > 255.0f ? 255.0f : r < 0.0f ? 0.0f : r);
  }
}

void CBackLight::genBkLitMapRow(int j) {
  int histogram[256];
  for (int i = 0; i < nodeColumns; ++i) {
    const int x0 = std::max((i - 1) * step, 0), x1 = std::min((i + 1) * step, width);
    const int y0 = std::max((j - 1) * step, 0), y1 = std::min((j + 1) * step, height);
    const QvRect window{x0, y0, x1 - x0, y1 - y0};
    // An empty window has no samples to scale its histogram by.
    if (window.width <= 0 || window.height <= 0) continue;
    analyzeBkLitRect(window, histogram);
    genBkLitMapRect(window, histogram, j * nodeColumns + i);
  }
  sched_yield();
}

void CBackLight::processBkLitRect(const QvRect& block, const uint8_t* curves) {
  const size_t nodes = size_t(nodeColumns) * size_t(nodeRows);
  const int d = step, nc = nodeColumns;
  for (int i = 0; i < block.height; ++i) {
    unsigned char* row = data + int64_t(stride) * (block.y + i) + block.x;
    const int16_t* w = cornerWeights + i * d * 4;
    const int16_t* n = weightNormalisers + i * d;
    for (int j = 0; j < block.width; ++j) {
      const uint8_t* c = curves + size_t(row[j]) * nodes;
      const int sum = w[4 * j] * c[0] + w[4 * j + 1] * c[1] + w[4 * j + 2] * c[nc] + w[4 * j + 3] * c[nc + 1];
      row[j] = uint8_t(std::min(255, (sum * n[j]) >> 16));
    }
  }
}

void CBackLight::processBkLitRow(int j) {
  const int y = j * step;
  for (int x = 0; x < width; x += step) {
    const QvRect block{x, y, std::min(x + step, width) - x, std::min(y + step, height) - y};
    processBkLitRect(block, toneCurves + size_t(j) * size_t(nodeColumns) + size_t(x / step));
  }
  sched_yield();
}

void CBackLight::RunCommand(const ThreadParam& p) {
  if (p.command == 1) {
    for (int j = p.index; j < nodeRows; j += threadCount) genBkLitMapRow(j);
  } else if (p.command == 2) {
    const int blockRows = (height + step - 1) / step;
    for (int j = p.index; j < blockRows; j += threadCount) processBkLitRow(j);
  }
}

void* CBackLight::MultiCore(void* param) {
  auto* p = static_cast<ThreadParam*>(param);
  engutil::PThreadControl& control = p->owner->threads[p->index];
  while (control.WaitForStart()) {
    p->owner->RunCommand(*p);
    control.SignalComplete();
  }
  return nullptr;
}

void CBackLight::RunPhase(int command) {
  for (int i = 0; i < threadCount; ++i) threadParams[i].command = command;
  for (int i = 0; i < threadCount; ++i)
    if (threads[i].m_bThreadCreated) threads[i].SignalStart();
  for (int i = 0; i < threadCount; ++i)
    if (!threads[i].m_bThreadCreated) RunCommand(threadParams[i]);
  // A worker whose share failed leaves rows undone: they are done here.
  for (int i = 0; i < threadCount; ++i)
    if (threads[i].m_bThreadCreated && threads[i].WaitCycleComplete() != 0) RunCommand(threadParams[i]);
}

void CBackLight::handleBkLitFrame() {
  RunPhase(1);
  RunPhase(2);
}

void CBackLight::Apply(unsigned char* frame) {
  // Without a frame, or before a frame size that made the tables, there is
  // nothing to map and nothing to map it through.
  if (frame == nullptr || toneCurves == nullptr || step <= 0) return;
  data = frame;
  handleBkLitFrame();
}

void tq_SimpleDeNiose(unsigned char* pixels, int width, int height, int radius, int threshold) {
  // No pixels, or a negative radius (whose box would be read outside the
  // sums), leave the image as it is.
  if (pixels == nullptr || width <= 0 || height <= 0 || radius < 0) return;
  const int64_t W1 = int64_t(width) + 1;
  std::unique_ptr<int64_t[]> sum(new (std::nothrow) int64_t[size_t(W1) * size_t(height + 1)]());
  if (!sum) return;  // no sums: the image stays as it is, never half denoised
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      sum[(y + 1) * W1 + x + 1] = sum[(y + 1) * W1 + x] + sum[y * W1 + x + 1] - sum[y * W1 + x] +
                                  pixels[int64_t(y) * width + x];
  const int64_t n = int64_t(2 * radius + 1) * (2 * radius + 1);
  for (int y = radius; y < height - radius; ++y)
    for (int x = radius; x < width - radius; ++x) {
      const int64_t box = sum[(y + radius + 1) * W1 + x + radius + 1] - sum[(y - radius) * W1 + x + radius + 1] -
                          sum[(y + radius + 1) * W1 + x - radius] + sum[(y - radius) * W1 + x - radius];
      const int64_t mean = box / n;
      unsigned char& p = pixels[int64_t(y) * width + x];
      if (std::abs(mean - int64_t(p)) < threshold) p = uint8_t(mean);
    }
}

}  // namespace VX_SKIN_NS
}  // namespace skin
