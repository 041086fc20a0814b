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

}  // namespace

bool ConvertOpenCvHaar(const std::string& xmlPath, std::vector<int32_t>& words,
                       std::string& error, HaarLayout layout, float lastStageRaise) {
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
  std::vector<Feature> features;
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
    features.push_back(f);
  }
  std::vector<std::vector<Stump>> stages;
  std::vector<float> thresholds;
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
      if (feature < 0 || feature >= int32_t(features.size())) {
        error = "a stump naming a missing feature";
        return false;
      }
      stumps.push_back({feature, float(nodes[3]), float(leaves[0]), float(leaves[1])});
    }
    stages.push_back(stumps);
    thresholds.push_back(float(double(st["stageThreshold"])));
  }
  const int32_t n = int32_t(stages.size());
  Model model;
  model.width = int(root["width"]);
  model.height = int(root["height"]);
  // Stage `i` of OpenCV as the cascade's stage `id`: its own stumps after the
  // previous stage's negated ones, one subspace per child.
  auto add = [&](int32_t i, int32_t id, int32_t label, std::vector<int32_t> children) {
    Stage stage;
    stage.id = id;
    stage.label = label;
    const size_t subspaces = children.size();
    stage.children = std::move(children);
    stage.thresholds.assign(subspaces, thresholds[size_t(i)] + (i + 1 == n ? lastStageRaise : 0.0f));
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

bool WriteFrontalFaceStandIn(const std::string& path, float lastStageRaise) {
  std::vector<int32_t> words;
  std::string error;
  if (!ConvertOpenCvHaar(kOpenCvFrontalFace, words, error, HaarLayout::kPoseTwoChain, lastStageRaise)) return false;
  engutil::CascadeClassifier cascade;
  return cascade.LoadArray(words.data(), int64_t(words.size()), 31, false) && cascade.SaveBinary(path.c_str());
}

}  // namespace cadetools
