// libFuzzer target: the landmark model's binary and text loaders, and the
// regression of a shape on a small picture with whatever model they accepted;
// the aligner taking the same file and fitting a face on that picture.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engutil/RegFaceAligner/RegFaceShapeAligner.h"
#include "engutil/RegFaceAligner/RegFaceShapeRegressor.h"

namespace {

constexpr int kSide = 40;

struct Picture {
  Picture() : image(engutil::qvCreateImage(engutil::QvSize{kSide, kSide}, 8, 1)) {
    for (int r = 0; r < kSide; ++r)
      for (int c = 0; c < kSide; ++c) image->imageData[r * image->rowStride + c] = uint8_t((c * 97 + r * 31) % 251);
    for (int i = 0; i < engutil::kRegFaceLandmarkCount; ++i) {
      const double a = 2.0 * M_PI * i / engutil::kRegFaceLandmarkCount;
      start.pt[i] = {float(20 + 10 * std::cos(a)), float(20 + 12 * std::sin(a))};
    }
  }
  engutil::QvImagePtr image;
  engutil::RegFaceShape32f start;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/reg_fuzz." + std::to_string(getpid()) + ".regressor";
  static Picture picture;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  bool binaryTaken = false;
  for (bool binary : {true, false}) {
    engutil::CascadeFaceShapeRegressor model;
    if (!(binary ? model.LoadBinaryFromFile(path.c_str()) : model.Load(path.c_str()))) continue;
    binaryTaken = binaryTaken || binary;
    model.ShapeRegression(picture.start, picture.image.get());
    model.ShapeRegression(model.m_meanShape, picture.image.get());
  }
  if (binaryTaken) {
    engutil::RegFaceShapeAligner aligner;
    aligner.SetThreadAmount(2);
    engutil::RegFaceShape32f shape{};
    if (aligner.SetModelPath(path.c_str()))
      aligner.AlignFace(picture.image.get(), engutil::QvRect{6, 4, 28, 30}, shape);
  }
  return 0;
}
