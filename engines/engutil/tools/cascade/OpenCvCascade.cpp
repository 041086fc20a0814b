#include "OpenCvCascade.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <utility>

#include "CascadeDescription.h"
#include "engutil/face/BoostFaceClassifier.h"

namespace cadetools {

namespace {

// The trunk's label. The loaders take labels 0 to 4 only, and nothing but
// the pose pruning reads a trunk stage's label: the pruning starts from the
// last stage of each selected label, a branch end, and keeps its ancestors.
constexpr int32_t kTrunkLabel = 0;

struct Stump {
  int32_t feature;
  float threshold;
  float left, right;  // value below the threshold, at or above it
};

struct Feature {
  Rect rects[3] = {};
  int32_t tilted = 0;
};

Weak StumpWeak(const Feature& f, const Stump& s, float sign) {
  Weak w;
  w.tilted = f.tilted;
  for (int k = 0; k < 3; ++k) w.rects[k] = f.rects[k];
  // Bin 0 holds the values below the threshold and bin 1 the rest; an
  // interval of |threshold| puts the lower edge at 0 or 2 x threshold, both
  // exact, so the split lies on the threshold itself.
  w.interval = s.threshold != 0.0f ? std::fabs(s.threshold) : 1.0f;
  w.minimum = s.threshold - w.interval;
  w.bins = 2;
  w.values = {sign * s.left, sign * s.right};
  return w;
}

// One OpenCV cascade as read: its window, features and stages.
struct Haar {
  int32_t width = 0, height = 0;
  std::vector<Feature> features;
  std::vector<std::vector<Stump>> stages;
  std::vector<float> thresholds;
};

bool ReadHaar(const std::string& xmlPath, Haar& haar, std::string& error) {
  cv::FileStorage fs;
  try {
    if (!fs.open(xmlPath, cv::FileStorage::READ)) {
      error = "cannot read " + xmlPath;
      return false;
    }
  } catch (const cv::Exception& e) {
    error = e.what();
    return false;
  }
  const cv::FileNode root = fs.getFirstTopLevelNode();
  if (std::string(root["featureType"]) != "HAAR" || std::string(root["stageType"]) != "BOOST") {
    error = "not a boosted Haar cascade";
    return false;
  }
  haar.width = int(root["width"]);
  haar.height = int(root["height"]);
  for (const cv::FileNode& node : root["features"]) {
    Feature f;
    int k = 0;
    for (const cv::FileNode& r : node["rects"]) {
      if (k == 3) {
        error = "a feature with more than three rectangles";
        return false;
      }
      std::vector<float> v;
      r >> v;
      if (v.size() != 5) {
        error = "a rectangle without five numbers";
        return false;
      }
      f.rects[k++] = {int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3]), v[4]};
    }
    if (!node["tilted"].empty()) f.tilted = int(node["tilted"]) ? 1 : 0;
    haar.features.push_back(f);
  }
  for (const cv::FileNode& st : root["stages"]) {
    std::vector<Stump> stumps;
    for (const cv::FileNode& w : st["weakClassifiers"]) {
      std::vector<double> nodes, leaves;
      w["internalNodes"] >> nodes;
      w["leafValues"] >> leaves;
      if (nodes.size() != 4 || leaves.size() != 2 || nodes[0] != 0 || nodes[1] != -1) {
        error = "a weak classifier that is not a stump";
        return false;
      }
      const int32_t feature = int32_t(nodes[2]);
      if (feature < 0 || feature >= int32_t(haar.features.size())) {
        error = "a stump naming a missing feature";
        return false;
      }
      stumps.push_back({feature, float(nodes[3]), float(leaves[0]), float(leaves[1])});
    }
    haar.stages.push_back(stumps);
    haar.thresholds.push_back(float(double(st["stageThreshold"])));
  }
  if (haar.stages.empty() || haar.width < 3 || haar.height < 3) {
    error = "a cascade without stages or with a window under 3 x 3";
    return false;
  }
  return true;
}

int32_t Round(double v) { return int32_t(std::lround(v)); }

// The cascade's features drawn on a window of `width` x `height` of the same
// shape: every rectangle's edges scaled and rounded, each weight set so that
// a rectangle's weighted sum over the same picture, scaled by the window,
// keeps its value relative to the window's variance area (the normalised
// feature every stump compares), and so that a feature summing to zero over
// a flat picture still does. False when the shapes differ or a rectangle
// vanishes.
bool DrawOn(Haar& haar, int32_t width, int32_t height, std::string& error) {
  if (haar.width == width && haar.height == height) return true;
  if (int64_t{haar.width} * height != int64_t{haar.height} * width) {
    error = "cascades of windows of different shapes";
    return false;
  }
  const double k = double(width) / haar.width;
  const double areas = double(width - 2) * (height - 2) / (double(haar.width - 2) * (haar.height - 2));
  for (Feature& f : haar.features) {
    for (Rect& r : f.rects) {
      if (r.weight == 0.0f) continue;
      const int32_t x = Round(r.x * k), y = Round(r.y * k);
      const int32_t w = Round((r.x + r.width) * k) - x, h = Round((r.y + r.height) * k) - y;
      if (w <= 0 || h <= 0) {
        error = "a rectangle that vanishes on the first cascade's window";
        return false;
      }
      r = {x, y, w, h, float(double(r.weight) * (double(r.width) * r.height) / (double(w) * h) * areas)};
    }
  }
  haar.width = width;
  haar.height = height;
  return true;
}

}  // namespace

bool ConvertOpenCvHaarChain(const std::vector<HaarPart>& parts, std::vector<int32_t>& words, std::string& error,
                            HaarLayout layout) {
  if (parts.empty()) {
    error = "no cascade";
    return false;
  }
  // Every part's stages in one list, drawn on the first part's window, each
  // stump naming its feature in one list of features.
  std::vector<Feature> features;
  std::vector<std::vector<Stump>> stages;
  std::vector<float> thresholds;
  Model model;
  for (size_t p = 0; p < parts.size(); ++p) {
    Haar haar;
    if (!ReadHaar(parts[p].xmlPath, haar, error)) return false;
    if (parts[p].stages > 0 && size_t(parts[p].stages) < haar.stages.size()) {
      haar.stages.resize(size_t(parts[p].stages));
      haar.thresholds.resize(size_t(parts[p].stages));
    }
    if (p == 0) {
      model.width = haar.width;
      model.height = haar.height;
    } else if (!DrawOn(haar, model.width, model.height, error)) {
      return false;
    }
    const int32_t base = int32_t(features.size());
    features.insert(features.end(), haar.features.begin(), haar.features.end());
    for (std::vector<Stump>& stumps : haar.stages) {
      for (Stump& s : stumps) s.feature += base;
      stages.push_back(std::move(stumps));
    }
    haar.thresholds.back() += parts[p].lastStageRaise;
    thresholds.insert(thresholds.end(), haar.thresholds.begin(), haar.thresholds.end());
  }
  const int32_t n = int32_t(stages.size());
  // Stage `i` of the list as the cascade's stage `id`: its own stumps after
  // the previous stage's negated ones, one subspace per child.
  auto add = [&](int32_t i, int32_t id, int32_t label, std::vector<int32_t> children) {
    Stage stage;
    stage.id = id;
    stage.label = label;
    const size_t subspaces = children.size();
    stage.children = std::move(children);
    stage.thresholds.assign(subspaces, thresholds[size_t(i)]);
    auto push = [&](const Stump& s, float sign) {
      Weak w = StumpWeak(features[size_t(s.feature)], s, sign);
      std::vector<float> values;
      for (float v : w.values) values.insert(values.end(), subspaces, v);
      w.values = std::move(values);
      stage.weaks.push_back(std::move(w));
    };
    if (i > 0)
      for (const Stump& s : stages[size_t(i - 1)]) push(s, -1.0f);
    for (const Stump& s : stages[size_t(i)]) push(s, 1.0f);
    model.stages.push_back(std::move(stage));
  };
  if (layout == HaarLayout::kPoseTree) {
    if (n < 3) {
      error = "fewer than three stages for a pose tree";
      return false;
    }
    const int32_t length = n - 2;  // stages 2 .. n-1 in each branch
    auto first = [length](int32_t pose) { return 4 + pose * length; };
    add(0, 0, kTrunkLabel, {1, 2, 3});
    add(1, 1, kTrunkLabel, {first(0), first(1)});
    add(1, 2, kTrunkLabel, {first(2)});
    add(1, 3, kTrunkLabel, {first(3), first(4)});
    for (int32_t pose = 0; pose < 5; ++pose)
      for (int32_t k = 0; k < length; ++k)
        add(2 + k, first(pose) + k, pose, {k + 1 < length ? first(pose) + k + 1 : -1});
  } else {
    const bool zero = layout == HaarLayout::kPoseZeroChain;
    for (int32_t i = 0; i < n; ++i)
      add(i, i, zero ? 0 : 2, {i + 1 < n || zero ? i + 1 : -1});
  }
  words = model.Words();
  return true;
}

bool ConvertOpenCvHaar(const std::string& xmlPath, std::vector<int32_t>& words, std::string& error,
                       HaarLayout layout, float lastStageRaise) {
  return ConvertOpenCvHaarChain({{xmlPath, lastStageRaise}}, words, error, layout);
}

namespace {

bool WriteChain(const std::string& path, const std::vector<HaarPart>& parts) {
  std::vector<int32_t> words;
  std::string error;
  if (!ConvertOpenCvHaarChain(parts, words, error)) return false;
  engutil::CascadeClassifier cascade;
  return cascade.LoadArray(words.data(), int64_t(words.size()), 31, false) && cascade.SaveBinary(path.c_str());
}

}  // namespace

bool WriteFrontalFaceStandIn(const std::string& path, float lastStageRaise) {
  return WriteChain(path, {{kOpenCvFrontalFace, lastStageRaise}});
}

bool WriteFaceEngineStandIn(const std::string& path) {
  return WriteChain(path, {{kOpenCvFrontalFace, kFaceEngineLastStageRaise},
                           {kOpenCvFrontalFaceAlt, 0.0f, kFaceEngineAltStages}});
}

bool WriteEyeStandIn(const std::string& path) { return WriteChain(path, {{kOpenCvEye}}); }

}  // namespace cadetools
