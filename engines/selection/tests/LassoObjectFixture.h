// Helpers of the smart lasso object's tests: a small picture in each input
// format, an environment variable and the dump switch for one scope, the
// dump folder's files and lines, and the busy lock held on another thread.
#pragma once

#include <dirent.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engutil/core/Common.h"
#include "selection/lasso/SmartLasso.h"
#include "selection/tests/BusyHolder.h"

namespace lassotest {

using kelto::SmartLasso;

// BGR pixels of a horizontal ramp with a bright square, for Initialize.
struct Picture {
  int width, height;
  std::vector<unsigned char> pixels;
  Picture(int w, int h, int bytesPerPixel) : width(w), height(h), pixels(size_t(w) * h * bytesPerPixel) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < bytesPerPixel; ++c)
          pixels[(size_t(y) * w + x) * bytesPerPixel + c] =
              (x > w / 3 && x < 2 * w / 3 && y > h / 3 && y < 2 * h / 3) ? 230 : static_cast<unsigned char>(x + 7 * c);
  }
  KT_Image Image(int format, int bytesPerPixel) {
    KT_Image image;
    image.width = width;
    image.height = height;
    image.channels = format == 0 ? 3 : 4;
    image.stride = width * bytesPerPixel;
    image.format = format;
    image.pixels = pixels.data();
    return image;
  }
};

// Sets the environment variable for one scope and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) {
      had_ = true;
      old_ = old;
    }
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The in-process dump switch for one scope (the plug-in reads it at load).
struct DumpSwitch {
  explicit DumpSwitch(int64_t value) : old(engutil::g_my_config.m_nDumpInfo) {
    engutil::g_my_config.m_nDumpInfo = value;
  }
  ~DumpSwitch() { engutil::g_my_config.m_nDumpInfo = old; }
  int64_t old;
};

inline std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

inline std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Holds the lasso's busy lock on a thread of its own until released.
class LockHolder : public selectiontest::BusyHolder {
 public:
  explicit LockHolder(SmartLasso& lasso) : BusyHolder(lasso.m_lock) {}
};

}  // namespace lassotest
