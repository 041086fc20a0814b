// Writes the photo frames the engine's own plug-in tests use, for the
// script tests to serve through their callables: "views" the three views of
// the garden photo a turning camera takes 18 degrees apart, "burst" the
// three-frame burst of the meadow photo with its moving disc. Each frame
// goes to <folder>/<name>.bgr as packed B, G, R rows; <folder>/frames.txt
// lists "<name> <width> <height>" in order, then for a burst the base index
// and the base frame's subject "base <index> <x> <y> <width> <height>".
// Exit status 0, or 1 when a photo is missing or the folder not writable.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "panorama/tests/BurstPhotoFixture.h"
#include "panorama/tests/TurningViews.h"

namespace {

bool WriteFrame(const std::string& folder, const std::string& name, const unsigned char* rows, int width, int height,
                int64_t stride, FILE* list) {
  FILE* out = std::fopen((folder + "/" + name + ".bgr").c_str(), "wb");
  if (!out) return false;
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) ok = std::fwrite(rows + y * stride, 3, size_t(width), out) == size_t(width);
  ok = std::fclose(out) == 0 && ok;
  std::fprintf(list, "%s %d %d\n", name.c_str(), width, height);
  return ok;
}

bool WriteViews(const std::string& folder, FILE* list) {
  const panoramatest::TurningViewSet views(panoramatest::kWidePhoto, 3, 18.0);
  if (!views.Loaded()) return false;
  for (size_t i = 0; i < views.Paths().size(); ++i) {
    const engutil::QvImage* view = views.Image(i);
    if (!WriteFrame(folder, "view" + std::to_string(i), reinterpret_cast<const unsigned char*>(view->imageData),
                    view->width, view->height, view->rowStride, list))
      return false;
  }
  return true;
}

bool WriteBurst(const std::string& folder, FILE* list) {
  const std::vector<bstest::BurstFrameSpec> specs = {{3, 0, 100, 150}, {0, 2, 200, 150}, {2, 4, 256, 150}};
  bstest::PhotoBurst burst;
  if (!burst.Load(specs)) return false;
  for (const std::string& name : burst.Names())
    if (!WriteFrame(folder, name, burst.frames.at(name).data(), bstest::kFrameWidth, bstest::kFrameHeight,
                    int64_t(bstest::kFrameWidth) * 3, list))
      return false;
  const Burst_Shot_Rect subject = bstest::PhotoBurst::Subject(specs[1]);
  std::fprintf(list, "base 1 %d %d %d %d\n", subject.x, subject.y, subject.width, subject.height);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const std::string folder = argv[2];
  FILE* list = std::fopen((folder + "/frames.txt").c_str(), "w");
  if (!list) return 1;
  const bool ok = std::strcmp(argv[1], "views") == 0   ? WriteViews(folder, list)
                  : std::strcmp(argv[1], "burst") == 0 ? WriteBurst(folder, list)
                                                       : false;
  return std::fclose(list) == 0 && ok ? 0 : 1;
}
