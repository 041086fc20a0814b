// libFuzzer target: the binary cascade loader, and the evaluation of every
// window of a small picture with whatever model it accepted. Built with
// CADE_FUZZ_TEXT_TOO, the same bytes also go through the text loader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ImagePrimitives.h"
#include "engutil/face/BoostFaceClassifier.h"

namespace {

constexpr int kSide = 40;

struct Picture {
  Picture() {
    std::vector<uint8_t> pixels(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) pixels[i] = uint8_t((i * 97 + (i / kSide) * 31) % 251);
    sum.Allocate(kSide + 1, kSide + 1);
    sqsum.Allocate(kSide + 1, kSide + 1);
    tilted.Allocate(kSide + 2, kSide + 2);
    sum.nStep = sqsum.nStep = kSide + 1;
    tilted.nStep = kSide + 2;
    std::vector<double> sq((kSide + 1) * (kSide + 1));
    ippiSqrIntegral_8u32f64f_C1R(pixels.data(), kSide, sum.pData, (kSide + 1) * 4, sq.data(),
                                 (kSide + 1) * 8, {kSide, kSide}, 0, 0);
    for (size_t i = 0; i < sq.size(); ++i) sqsum.pData[i] = float(sq[i]);
    ippiTiltedIntegral_8u32f_C1R(pixels.data(), kSide, tilted.pData, (kSide + 2) * 4,
                                 {kSide, kSide}, 0);
  }
  engutil::BoostSum sum{false}, sqsum{false}, tilted{true};
};

// Every window of the picture that holds the scaled sample (rounding may add
// a pixel).
void EvaluateAll(const engutil::CascadeClassifier& cascade, Picture& picture) {
  engutil::CascadeClassifierShell shell;
  if (!shell.AttachCascade(&cascade)) return;
  for (double scale : {1.0, 1.5}) {
    shell.Update(picture.sum, picture.sqsum, picture.tilted, scale);
    const double side = std::max(cascade.m_nSampleWidth, cascade.m_nSampleHeight) * scale + 2;
    if (side > kSide) continue;  // no window of the picture holds the sample
    const int reach = int(side);
    for (int y = 0; y + reach <= kSide; ++y)
      for (int x = 0; x + reach <= kSide; ++x) {
        int32_t flags[5], count, pose;
        shell.Evaluate(flags, count, pose, x, y);
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/cade_fuzz." + std::to_string(getpid()) + ".cade";
  static Picture picture;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  const uint16_t mask = size > 0 ? data[0] : 31;
  const bool trim = size > 1 && (data[1] & 1);
  {
    engutil::CascadeClassifier cascade;
    if (cascade.LoadBinary(path.c_str(), mask, trim)) EvaluateAll(cascade, picture);
  }
#ifdef CADE_FUZZ_TEXT_TOO
  {
    engutil::CascadeClassifier cascade;
    if (cascade.Load(path.c_str(), mask, trim)) EvaluateAll(cascade, picture);
  }
#endif
  return 0;
}
