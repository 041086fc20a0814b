// libFuzzer target: the landmark model's binary and text loaders, and the
// regression of a shape on a small picture with whatever model they accepted;
// the aligner taking the same file and fitting a face on that picture. In a
// form with a built-in model (the face-swap engine's, reg_yoska_fuzz) the
// binary form is read from the input's bytes as from the built-in array, and
// the aligner fits with what was read in place of its own model.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engutil/regaligner/RegFaceShapeAligner.h"
#include "engutil/regaligner/RegFaceShapeRegressor.h"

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
    int loaded;
    if (!binary)
      loaded = model.Load(path.c_str());
    else if constexpr (engutil::kRegFaceHasBuiltInModel)
      loaded = model.LoadBinaryFromArray(data, int64_t(size));
    else
      loaded = model.LoadBinaryFromFile(path.c_str());
    if (!loaded) continue;
    binaryTaken = binaryTaken || binary;
    model.ShapeRegression(picture.start, picture.image.get());
    model.ShapeRegression(model.m_meanShape, picture.image.get());
  }
  if (binaryTaken) {
    engutil::RegFaceShape32f shape{};
    if constexpr (engutil::kRegFaceHasBuiltInModel) {
      // One aligner for the run (each would read the built-in model first),
      // its model and tasks replaced by what was read here.
      static engutil::RegFaceShapeAligner aligner;
      aligner.SetThreadAmount(2);
      bool taken = aligner.m_model.LoadBinaryFromArray(data, int64_t(size)) && !aligner.m_model.m_vStages.empty();
      if (taken) aligner.PrepareTasks();
      for (const engutil::RegressionTaskInfo& task : aligner.m_vTasks) taken = taken && task.pReadyEvent;
      if (taken) aligner.AlignFace(picture.image.get(), engutil::QvRect{6, 4, 28, 30}, shape);
    } else {
      engutil::RegFaceShapeAligner aligner;
      aligner.SetThreadAmount(2);
      if (aligner.SetModelPath(path.c_str()))
        aligner.AlignFace(picture.image.get(), engutil::QvRect{6, 4, 28, 30}, shape);
    }
  }
  return 0;
}
