// The transform members' bytes for the reference test: `transform_probe
// MODE` reads pairs of sample and target pixels (B, G, R, A of each, 8
// bytes a pair) from standard input, lays them out as one row each, runs
// the transform tool's portable member of MODE over the row through the
// identity at 100 % and writes the target row (4 bytes a pixel).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ProbeInput.h"
#include "layer/transform/TransformTool.h"

int main(int argc, char** argv) {
  const int mode = probeinput::Mode(argc, argv);
  if (mode < 0) return 2;
  std::vector<uint8_t> s, d;
  probeinput::Pairs(4, s, d);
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
