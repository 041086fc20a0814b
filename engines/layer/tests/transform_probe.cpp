// The transform members' bytes for the reference test: `transform_probe
// MODE` reads pairs of sample and target pixels (B, G, R, A of each, 8
// bytes a pair) from standard input, lays them out as one row each, runs
// the transform tool's portable member of MODE over the row through the
// identity at 100 % and writes the target row (4 bytes a pixel).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "layer/transform/TransformTool.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODE < pairs\n", argv[0]);
    return 2;
  }
  const int mode = std::atoi(argv[1]);
  std::vector<uint8_t> s, d;
  uint8_t pair[8];
  while (std::fread(pair, 1, 8, stdin) == 8) {
    s.insert(s.end(), pair, pair + 4);
    d.insert(d.end(), pair + 4, pair + 8);
  }
  const int count = static_cast<int>(s.size() / 4);
  Dorvik::BufferData src, dst;
  src.pBuffer = s.data();
  dst.pBuffer = d.data();
  src.nWidth = dst.nWidth = count;
  src.nHeight = dst.nHeight = 1;
  src.nStride = dst.nStride = 4 * count;
  src.rectROI = dst.rectROI = {0, 0, count, 1};
  Dorvik::BlendParam param;
  param.enBlendMode = static_cast<Dorvik::BLEND_MODE>(mode);
  param.nOpacity = 100;
  param.bOpaqueBackground = false;
  float identity[16];
  for (int k = 0; k < 16; ++k) identity[k] = (k % 5 == 0) ? 1.0f : 0.0f;
  Dorvik::CTransformTool tool(nullptr);
  if (tool.Process(&src, &dst, &param, identity) != S_OK) {
    std::fprintf(stderr, "mode %d refused\n", mode);
    return 1;
  }
  std::fwrite(d.data(), 1, d.size(), stdout);
  return 0;
}
