// Hand-made cascades for the tests (see CascadeDescription.h) and the sum
// images of a picture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "CascadeDescription.h"
#include "platform/ImagePrimitives.h"
#include "engutil/face/BoostFaceClassifier.h"

namespace cascadetest {

using cadetools::Model;
using cadetools::Stage;
using cadetools::Weak;

// The three tables of a grey picture as the detector fills them.
struct Sums {
  Sums(const std::vector<uint8_t>& pixels, int w, int h) {
    sum.Allocate(w + 1, h + 1);
    sqsum.Allocate(w + 1, h + 1);
    tilted.Allocate(w + 2, h + 2);
    sum.nStep = sqsum.nStep = w + 1;
    tilted.nStep = w + 2;
    std::vector<double> sq(size_t(w + 1) * (h + 1));
    const IppiSize size{w, h};
    ok = ippiSqrIntegral_8u32f64f_C1R(pixels.data(), w, sum.pData, (w + 1) * 4, sq.data(),
                                           (w + 1) * 8, size, 0, 0) == ippStsNoErr;
    for (size_t i = 0; i < sq.size(); ++i) sqsum.pData[i] = float(sq[i]);
    ok = ok && ippiTiltedIntegral_8u32f_C1R(pixels.data(), w, tilted.pData, (w + 2) * 4, size,
                                            0) == ippStsNoErr;
  }
  engutil::BoostSum sum{false}, sqsum{false}, tilted{true};
  bool ok = false;
};

}  // namespace cascadetest
