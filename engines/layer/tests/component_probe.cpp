// The component modes' colours for the reference test: `component_probe
// MODE` reads pairs of layer and base pixels (B, G, R of each, 6 bytes a
// pair) from standard input and writes one byte, 1 when the processor
// allows the block forms and 0 otherwise, then the portable colour of every
// pair (B, G, R) and, when allowed, the block colour of every pair. The
// pairs come in whole blocks of 8.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ComponentProbe.h"
#include "ProbeInput.h"
#include "platform/HostInfo.h"
#include "layer/blend/BlendModes.h"

namespace {

template <int N>
void Portable(const std::vector<uint8_t>& s, const std::vector<uint8_t>& d, std::vector<uint8_t>& f) {
  for (size_t i = 0; i < s.size(); i += 3) {
    int c[3];
    Dorvik::CBlendMode<N>::F(&s[i], &d[i], c);
    for (int k = 0; k < 3; ++k) f[i + k] = static_cast<uint8_t>(c[k]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int mode = probeinput::Mode(argc, argv);
  if (mode < 0) return 2;
  std::vector<uint8_t> s, d;
  probeinput::Pairs(3, s, d);
  const size_t count = s.size() / 3;
  if (count % 8 != 0) {
    std::fprintf(stderr, "%zu pairs: not whole blocks of 8\n", count);
    return 2;
  }
  std::vector<uint8_t> f(s.size());
  switch (mode) {
    case Dorvik::BLEND_MODE_HUE: Portable<Dorvik::BLEND_MODE_HUE>(s, d, f); break;
    case Dorvik::BLEND_MODE_SATURATION: Portable<Dorvik::BLEND_MODE_SATURATION>(s, d, f); break;
    case Dorvik::BLEND_MODE_LIGHTNESS: Portable<Dorvik::BLEND_MODE_LIGHTNESS>(s, d, f); break;
    case Dorvik::BLEND_MODE_COLOR: Portable<Dorvik::BLEND_MODE_COLOR>(s, d, f); break;
    default: std::fprintf(stderr, "mode %d is not a component mode\n", mode); return 2;
  }
  const bool block = vxsys::CpuAllows(vxsys::CpuFeature::kSSE41);
  std::fputc(block ? 1 : 0, stdout);
  std::fwrite(f.data(), 1, f.size(), stdout);
  if (block) {
    componentprobe::BlockColours(mode, s.data(), d.data(), count, f.data());
    std::fwrite(f.data(), 1, f.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
