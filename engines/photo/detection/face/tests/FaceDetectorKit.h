// Models, pictures and a set-up for the boost face detector's tests: cascade
// files written by cade_write from a JSON description, in the folder that
// holds a temporary working directory; grey pictures of noise with planted
// squares (a dark middle in a bright frame twice its side) that a one-stage
// pose-2 cascade answers to.
#pragma once

#include <opencv2/core/core_c.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TestHarness.h"
#include "photo/detection/face/PhotoFaceDetector.h"
#include "engutil/host/CpuCount.h"
#include "photo/base/QvImageUtil.h"

namespace facekit {

struct ImageDeleter {
  void operator()(IplImage* image) const { cvReleaseImage(&image); }
};
using Image = std::unique_ptr<IplImage, ImageDeleter>;

inline Image MakeImage(int width, int height, int channels = 1) {
  return Image(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, channels));
}

inline uint8_t& At(IplImage* image, int x, int y) {
  return reinterpret_cast<uint8_t*>(image->imageData)[int64_t(y) * image->widthStep + x];
}

struct Square {
  int x, y, side;
};

// Grey noise about 128 (deviation `sd`) with each square a bright frame
// around a dark middle of half its side.
inline Image NoiseWithSquares(int width, int height, const std::vector<Square>& squares,
                              double sd = 20.0, unsigned seed = 5) {
  Image image = MakeImage(width, height);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sd);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double v = 128.0;
      for (const Square& s : squares)
        if (x >= s.x && x < s.x + s.side && y >= s.y && y < s.y + s.side)
          v = std::abs(2 * (x - s.x) + 1 - s.side) < s.side / 2 &&
                      std::abs(2 * (y - s.y) + 1 - s.side) < s.side / 2
                  ? 60.0
                  : 196.0;
      v += noise(rng);
      At(image.get(), x, y) = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v + 0.5));
    }
  return image;
}

// One stage of a cascade description, one weak classifier of two bins.
struct Stage {
  int id = 0;
  int pose = 2;
  std::vector<int> children{-1};
  std::vector<float> thresholds{0.5f};
  std::string rects = "[[1, 1, 18, 18, 1.0], [5, 5, 10, 10, -3.24], [0, 0, 0, 0, 0]]";
  float minimum = 0.0f;
  std::vector<float> values{0.0f, 1.0f};  // bin-major, subspace by subspace
  int weaks = 1;                          // copies after the first add nothing
};

inline std::string Json(const std::vector<Stage>& stages, int sample = 20) {
  auto list = [](const auto& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + "]";
  };
  std::string s = "{\"sample\": [" + std::to_string(sample) + ", " + std::to_string(sample) +
                  "], \"stages\": [";
  for (size_t k = 0; k < stages.size(); ++k) {
    const Stage& st = stages[k];
    s += (k ? ", " : "") + std::string("{\"id\": ") + std::to_string(st.id) +
         ", \"pose label\": " + std::to_string(st.pose) + ", \"children\": " +
         list(st.children) + ", \"thresholds\": " + list(st.thresholds) + ", \"weaks\": [";
    for (int w = 0; w < st.weaks; ++w) {
      std::vector<float> values = st.values;
      if (w > 0) values.assign(values.size(), 0.0f);
      s += (w ? ", " : "") + std::string("{\"tilted\": 0, \"rects\": ") + st.rects +
           ", \"minimum bin value\": " + std::to_string(st.minimum) +
           ", \"bin interval\": 1.0, \"#bin\": 2, \"values\": " + list(values) + "}";
    }
    s += "]}";
  }
  return s + "]}";
}

// Fires on a planted square of side about the window's: the frame's inner
// mean less the middle's, over the window's deviation, from `threshold` up.
// `stages` chains stages that pass everything in front of the last.
inline std::vector<Stage> RingModel(float threshold = 1.0f, int weaks = 1, int stages = 1) {
  std::vector<Stage> model;
  for (int s = 0; s < stages; ++s) {
    Stage st;
    st.id = s;
    const bool last = s + 1 == stages;
    st.children = {last ? -1 : s + 1};
    st.thresholds = {last ? 0.5f : -1.0f};
    st.minimum = threshold - 1.0f;
    st.values = {0.0f, last ? 1.0f : 0.0f};
    st.weaks = weaks;
    model.push_back(st);
  }
  return model;
}

// A root of pose 2 whose subspaces lead to exit stages of the poses given;
// every window with a deviation in range passes all of them.
inline std::vector<Stage> AcceptAll(const std::vector<int>& poses) {
  Stage root;
  root.children.clear();
  root.thresholds.clear();
  root.values.clear();
  for (size_t i = 0; i < poses.size(); ++i) {
    root.children.push_back(int(i + 1));
    root.thresholds.push_back(-1.0f);
  }
  root.values.assign(2 * poses.size(), 0.0f);
  std::vector<Stage> model{root};
  for (size_t i = 0; i < poses.size(); ++i) {
    Stage st;
    st.id = int(i + 1);
    st.pose = poses[i];
    st.thresholds = {-1.0f};
    st.values = {0.0f, 0.0f};
    model.push_back(st);
  }
  return model;
}

// A temporary tree <root>/work: the working directory while a detector is
// initialised, so that its cascade is <root>/Ambrel.cade.
class CascadeTree {
 public:
  CascadeTree() { mkdir((m_dir / "work").c_str(), 0755); }

  // Writes the description as the cascade file with cade_write.
  void Write(const std::vector<Stage>& model) {
    vxtest::WriteFile(m_dir / "model.json", Json(model));
    Run(VX_CADE_WRITE, {"cade_write", m_dir / "model.json", m_dir / "Ambrel.cade"});
  }
  // The stand-in converted from OpenCV's frontal-face cascade.
  void WriteStandIn(const std::string& xml) {
    Run(VX_CADE_FROM_OPENCV, {"cade_from_opencv", xml, m_dir / "Ambrel.cade"});
  }
  void Remove() { unlink((m_dir / "Ambrel.cade").c_str()); }

  // InitializeDetector with the tree's working directory.
  void Initialize(photo::BoostFaceDetector& d) {
    char here[4096];
    if (!getcwd(here, sizeof here)) return;
    if (chdir((m_dir / "work").c_str()) != 0) return;
    d.InitializeDetector();
    if (chdir(here) != 0) perror("chdir");
  }
  const vxtest::TempDir& dir() const { return m_dir; }

 private:
  void Run(const std::string& program, const std::vector<std::string>& argv) {
    const vxtest::ProcessResult r = vxtest::RunProcess(program, argv, m_dir.path());
    if (r.exitStatus != 0) fprintf(stderr, "%s failed: %s\n", program.c_str(), r.err.c_str());
  }
  vxtest::TempDir m_dir;
};

// Sets the suggested thread number for the detectors made in its lifetime.
class WorkerCount {
 public:
  explicit WorkerCount(int count) {
    const char* old = getenv("ThreadNumber");
    m_bHad = old != nullptr;
    if (old) m_old = old;
    setenv("ThreadNumber", std::to_string(count).c_str(), 1);
    engutil::g_cpu_count.detect();
  }
  ~WorkerCount() {
    if (m_bHad)
      setenv("ThreadNumber", m_old.c_str(), 1);
    else
      unsetenv("ThreadNumber");
    engutil::g_cpu_count.detect();
  }

 private:
  bool m_bHad = false;
  std::string m_old;
};

inline bool Contains(const CvRect& r, int x, int y) {
  return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

inline std::string Str(const CvRect& r) {
  char s[64];
  snprintf(s, sizeof s, "(%d, %d, %d, %d)", r.x, r.y, r.width, r.height);
  return s;
}

}  // namespace facekit
