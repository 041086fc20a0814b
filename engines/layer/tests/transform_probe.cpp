// The transform members' bytes for the reference tests: `transform_probe
// MODE [TABLE PERCENT [WIDTH]]` reads pairs of sample and target pixels
// (B, G, R, A of each, 8 bytes a pair) from standard input, lays them out
// in rows of WIDTH pixels (one row of all of them when WIDTH is not given;
// a last row may be shorter), runs the transform tool's member of MODE over
// them through the identity at PERCENT opacity (100 when not given) from
// the portable table (TABLE "portable") or the SSE4.1 one ("sse4", only
// where the processor allows SSE4.1; exit 3 where it does not) and writes
// the target pixels in input order (4 bytes a pixel).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/HostInfo.h"
#include "ProbeInput.h"
#include "layer/transform/TransformTool.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s MODE [portable|sse4 PERCENT [WIDTH]] < pairs\n", argv[0]);
    return 2;
  }
  const int mode = std::atoi(argv[1]);
  const bool sse4 = argc >= 4 && std::strcmp(argv[2], "sse4") == 0;
  if (argc >= 4 && !sse4 && std::strcmp(argv[2], "portable") != 0) {
    std::fprintf(stderr, "table %s: portable or sse4\n", argv[2]);
    return 2;
  }
  if (sse4 && !vxsys::CpuAllows(vxsys::CpuFeature::kSSE41)) {
    std::fprintf(stderr, "no SSE4.1 on this processor\n");
    return 3;
  }
  const int percent = argc >= 4 ? std::atoi(argv[3]) : 100;
  std::vector<uint8_t> s, d;
  probeinput::Pairs(4, s, d);
  const int count = static_cast<int>(s.size() / 4);
  const int width = argc == 5 ? std::atoi(argv[4]) : count;
  if (count == 0 || width <= 0) return 2;
  const int height = (count + width - 1) / width;
  // Whole rows; the pixels past the last pair are not written out.
  s.resize(size_t(4) * width * height, 0);
  d.resize(s.size(), 0);
  Dorvik::BufferData src, dst;
  src.pBuffer = s.data();
  dst.pBuffer = d.data();
  src.nWidth = dst.nWidth = width;
  src.nHeight = dst.nHeight = height;
  src.nStride = dst.nStride = 4 * width;
  src.rectROI = dst.rectROI = {0, 0, width, height};
  Dorvik::BlendParam param;
  param.enBlendMode = static_cast<Dorvik::BLEND_MODE>(mode);
  param.nOpacity = percent;
  param.bOpaqueBackground = false;
  float identity[16];
  for (int k = 0; k < 16; ++k) identity[k] = (k % 5 == 0) ? 1.0f : 0.0f;
  // No pool: one block over every row, each row's groups from column 0.
  Dorvik::CTransformTool tool(nullptr);
  tool.EnableSSE4(sse4 ? 1 : 0);
  if (tool.Process(&src, &dst, &param, identity) != S_OK) {
    std::fprintf(stderr, "mode %d refused\n", mode);
    return 1;
  }
  std::fwrite(d.data(), 1, size_t(4) * count, stdout);
  return 0;
}
