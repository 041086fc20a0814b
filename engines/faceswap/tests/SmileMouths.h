// Synthetic mouth patches for the smile trainer's tests: a bright band (the
// lips) across a darker face, curved up towards the corners when smiling
// and straight when neutral; its height, thickness, brightness and the
// noise vary with a seed. Written as the trainer's patch files (raw
// red-green-blue, no header) into a temporary folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace smiletest {

inline std::vector<uint8_t> MouthPatch(int w, int h, bool smiling, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 12345u;
  const auto uniform = [&state](int lo, int hi) {
    state = state * 1664525u + 1013904223u;
    return lo + int((state >> 8) % uint32_t(hi - lo + 1));
  };
  const float centre = float(h) * 0.55f + float(uniform(-1, 1)) * 0.5f;
  const float half = 0.7f + 0.1f * float(uniform(0, 4));
  const float curve = smiling ? float(h) * (0.22f + 0.04f * float(uniform(0, 2))) : 0.0f;
  const int face = uniform(70, 110), lips = uniform(170, 220);
  const float mid = float(w - 1) / 2.0f;
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (float(x) - mid) / mid;
      const float band = centre - curve * u * u;
      const float distance = float(y) - band;
      int v = (distance < 0 ? -distance : distance) <= half ? lips : face;
      v = std::min(255, std::max(0, v + uniform(-12, 12)));
      uint8_t* pixel = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      pixel[0] = uint8_t(v);
      pixel[1] = uint8_t(v * 7 / 8);
      pixel[2] = uint8_t(v * 3 / 4);
    }
  return rgb;
}

// `count` patches of seeds first, first + 1, ... one after another.
inline bool WriteMouthFile(const std::string& path, int w, int h, bool smiling, int count, uint32_t first) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = true;
  for (int i = 0; i < count; ++i) {
    const std::vector<uint8_t> patch = MouthPatch(w, h, smiling, first + uint32_t(i));
    written = written && std::fwrite(patch.data(), 1, patch.size(), file) == patch.size();
  }
  return std::fclose(file) == 0 && written;
}

// A whole file's bytes (empty when it cannot be read), and a file holding
// `text`.
inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A folder made with mkdtemp, removed with all it holds.
class TempFolder {
 public:
  TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/smile_train.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path = buffer.data();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;  // empty when it could not be made
};

}  // namespace smiletest
