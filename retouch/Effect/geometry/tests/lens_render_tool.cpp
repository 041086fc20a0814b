// Renders, for each "distortion" line on stdin, a 64 x 48 16-bit ramp through
// the lens correction's plain (double-precision) path with that manual
// distortion alone, and prints two lines: the input samples, then the
// output samples (B, G, R, A per pixel, row by row).
#include <cstdio>
#include <vector>

#include "retouch/Effect/geometry/LensCorrect.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

tagPixelBuffer Buffer(std::vector<PIXEL>& pixels) {
  tagPixelBuffer b;
  b.pBuffer = pixels.data();
  b.nWidth = kWidth;
  b.nHeight = kHeight;
  b.nStride = 4 * kWidth;
  b.nColorDepth = 16;
  b.nChannelBoundary = 65535;
  b.nChannelNumber = 4;
  return b;
}

void Print(const std::vector<PIXEL>& pixels) {
  for (PIXEL v : pixels) std::printf("%d ", static_cast<int>(v));
  std::printf("\n");
}

}  // namespace

int main() {
  // Curved in both directions, so that the cubic weights show.
  std::vector<PIXEL> in(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      PIXEL* p = &in[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = static_cast<PIXEL>(900 * x + 150 * y);
      p[1] = static_cast<PIXEL>(12 * x * x + 9 * y * y);
      p[2] = static_cast<PIXEL>(60000 - 20 * x * y);
      p[3] = static_cast<PIXEL>(1000 * x + y + 1);  // never 0, as only the fill is
    }
  RetouchModuleInfo::s_nSSEVersion = 0;
  int distortion;
  while (std::scanf("%d", &distortion) == 1) {
    tagLensCorrectSetting record;
    record.nDistortion = distortion;
    const CLensCorrectSetting setting(record);
    std::vector<PIXEL> out(in.size(), 1);
    std::vector<PIXEL> source = in;
    tagPixelBuffer bin = Buffer(source), bout = Buffer(out);
    CLensCorrect lens;
    const tagVxRECT whole{0, 0, kWidth, kHeight};
    if (lens.ApplyLensCorrect(bin, bout, setting, kWidth, kHeight, whole, whole) != S_OK) {
      std::printf("fail\nfail\n");
      continue;
    }
    Print(in);
    Print(out);
  }
  return 0;
}
