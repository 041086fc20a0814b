/*
 * Converts an OpenCV boosted Haar cascade in XML into a flat list of 32-bit words, with floats
 * stored as their bit patterns. The features are read first, then the stages, whose stumps refer
 * to features by index, and the words are written last. Each stage after the first repeats the
 * previous stage's stumps with negated values ahead of its own, which cancels that stage's share
 * of a sum carried from stage to stage.
 */
#include "OpenCvCascade.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>

namespace cadetools {

namespace {

struct Rect {
  int32_t x, y, width, height;
  float weight;
};

struct Stump {
  int32_t feature;
  float threshold;
  float left, right;  // value below the threshold, at or above it
};

struct Feature {
  Rect rects[3] = {};
  int32_t tilted = 0;
};

void PushFloat(std::vector<int32_t>& words, float v) {
  int32_t bits;
  memcpy(&bits, &v, sizeof bits);
  words.push_back(bits);
}

// Writes 21 words whatever the feature: the tilt flag, three rectangles of five words, two floats,
// the bin count and two values. Unused rectangles go out as zeros.
void PushStump(std::vector<int32_t>& words, const Feature& f, const Stump& s, float sign) {
  words.push_back(f.tilted);
  for (const Rect& r : f.rects) {
    words.insert(words.end(), {r.x, r.y, r.width, r.height});
    PushFloat(words, r.weight);
  }
  // Bin 0 holds the values below the threshold and bin 1 the rest; an
  // interval of |threshold| puts the lower edge at 0 or 2 x threshold, both
  // exact, so the split lies on the threshold itself.
  const float interval = s.threshold != 0.0f ? std::fabs(s.threshold) : 1.0f;
  // A threshold of 0.5 gives edge 0 and interval 0.5; -0.5 gives edge -1 and interval 0.5; 0 gives
  // edge -1 and interval 1.
  PushFloat(words, s.threshold - interval);
  PushFloat(words, interval);
  words.push_back(2);
  PushFloat(words, sign * s.left);
  PushFloat(words, sign * s.right);
}

}  // namespace

bool ConvertOpenCvHaar(const std::string& xmlPath, std::vector<int32_t>& words,
                       std::string& error) {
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
      // Tested before the write, since rects has room for three.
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
      // Children 0 and -1 both point at leaves, so the tree has a single split; deeper trees are
      // refused.
      if (nodes.size() != 4 || leaves.size() != 2 || nodes[0] != 0 || nodes[1] != -1) {
        error = "a weak classifier that is not a stump";
        return false;
      }
      const int32_t feature = int32_t(nodes[2]);
      // PushStump's callers index features without a check and rely on this one.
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
  // First write to words, so a failed conversion leaves the caller's contents alone.
  words = {int32_t(int(root["width"])), int32_t(int(root["height"])), n};
  for (int32_t i = 0; i < n; ++i) {
    words.insert(words.end(), {i, 2, 1, i + 1 < n ? i + 1 : -1});
    PushFloat(words, thresholds[i]);
    // Stages of 3, 5 and 4 stumps get counts of 3, 8 and 9.
    const int32_t carried = i > 0 ? int32_t(stages[i - 1].size()) : 0;
    words.push_back(carried + int32_t(stages[i].size()));
    if (i > 0)
      for (const Stump& s : stages[i - 1]) PushStump(words, features[s.feature], s, -1.0f);
    for (const Stump& s : stages[i]) PushStump(words, features[s.feature], s, 1.0f);
  }
  return true;
}

}  // namespace cadetools
