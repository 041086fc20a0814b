// libFuzzer target: the face-swap engine's model readers. The input's first
// byte picks the model, the rest is its file:
//   even  the active shape model's text, through the file reader and, cut
//         into lines, through the line-array reader of the built-in layout;
//   odd   a smile classifier, through its text form and, as 32-bit words,
//         its integer form with the array's length; a classifier either
//         accepted is evaluated on a 20 x 20 patch.
// (The regression aligner's model has its own target in engines/engutil/fuzz.)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engutil/image/QvImage.h"
#include "engutil/shapemodel/AsmReader.h"
#include "faceswap/models/smile/SmileClassifier.h"

namespace {

constexpr int kPatchSide = 20;

// The file the file reader takes, one a process, removed when it ends (a
// plain array: it outlives every exit handler).
char g_modelPath[64];

const char* ModelPath() {
  if (!g_modelPath[0]) {
    std::snprintf(g_modelPath, sizeof g_modelPath, "/tmp/faceswap_models_fuzz.%d.asm", int(getpid()));
    std::atexit([] { unlink(g_modelPath); });
  }
  return g_modelPath;
}

void ShapeModel(const uint8_t* data, size_t size) {
  const char* path = ModelPath();
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fwrite(data, 1, size, f);
  fclose(f);
  {
    engutil::tAsmModel model;
    engutil::InitAsm(model, path);
  }
  // The line array: the text cut at each newline, null-terminated.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      lines.emplace_back();
    else
      lines.back().push_back(char(data[i]));
  }
  std::vector<const char*> array;
  for (const std::string& line : lines) array.push_back(line.c_str());
  array.push_back(nullptr);
  engutil::tAsmModel model;
  engutil::LoadASM(model, array.data());
}

void Evaluate(const yoska::SmileRealBoostClassifier& model) {
  static engutil::QvImagePtr patch = [] {
    engutil::QvImagePtr p(engutil::qvCreateImage(engutil::QvSize{kPatchSide, kPatchSide}, 8, 1));
    for (int y = 0; y < kPatchSide; ++y)
      for (int x = 0; x < kPatchSide; ++x) p->imageData[y * p->rowStride + x] = uint8_t((x * 97 + y * 31) % 251);
    return p;
  }();
  const yoska::SmileSample sample(patch.get(), 1);
  model.Evaluate(sample);
}

void SmileModel(const uint8_t* data, size_t size) {
  const engutil::QvSize side{kPatchSide, kPatchSide};
  {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    yoska::SmileRealBoostClassifier model(side, 0);
    // A stopped read keeps what it read: that model is evaluated too.
    model.LoadModel(in, -1);
    Evaluate(model);
  }
  std::vector<int32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  yoska::SmileRealBoostClassifier model(side, 0);
  if (model.LoadFromArrayHeader(words.data(), int64_t(words.size()))) Evaluate(model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0)
    ShapeModel(data + 1, size - 1);
  else
    SmileModel(data + 1, size - 1);
  return 0;
}
