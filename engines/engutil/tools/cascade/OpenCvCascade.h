// Turns a stump-based Haar cascade in OpenCV's XML form into the words of a
// cascade file: a stand-in model for tests and trials, not the engines' own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cadetools {

// One stage per OpenCV stage, chained (child = next stage, the last exits),
// all of pose label 2 with one subspace. A child stage starts from its
// parent's score where OpenCV's stages start from 0, so every stage after
// the first also carries the previous stage's stumps with their values
// negated: its score is then the OpenCV stage's own sum. Each stump is a
// weak classifier of two bins split at the stump's threshold. False with a
// message in `error` when the file cannot be read or holds other kinds of
// weak classifiers. `lastStageRaise` is added to the threshold of the
// stages made from OpenCV's last stage (0: OpenCV's own).
//
// The other layouts keep that rule for every parent-child link:
// - kPoseZeroChain: the same chain with pose label 0, the last stage's child
//   one past the end (a loader that trims children makes it a leaf);
// - kPoseTree: a trunk and five pose branches. Node 0 is OpenCV
//   stage 0 with three children 1, 2, 3; nodes 1 to 3 are copies of stage 1
//   (node 1 parent of branches 0 and 1, node 2 of branch 2, node 3 of
//   branches 3 and 4); branch p is a chain of copies of stages 2 onwards with
//   label p ending in an exit. A stage of s children has s subspaces with
//   the same values and threshold. At least three OpenCV stages are needed.
enum class HaarLayout { kPoseTwoChain, kPoseZeroChain, kPoseTree };
bool ConvertOpenCvHaar(const std::string& xmlPath, std::vector<int32_t>& words,
                       std::string& error, HaarLayout layout = HaarLayout::kPoseTwoChain,
                       float lastStageRaise = 0.0f);

// One cascade of a chain: its OpenCV file, how many of its first stages are
// taken (0: all) and the raise of the last one's threshold.
struct HaarPart {
  std::string xmlPath;
  float lastStageRaise = 0.0f;
  int32_t stages = 0;
};

// Several cascades as one: the stages taken of every part in order,
// converted as above as if they were one cascade's, so that a window is a
// face only where every part finds one. The later parts are drawn on the first
// part's window, which must have the same shape: each rectangle's edges
// scaled and rounded, its weight scaled by the ratio of the areas (its own
// and the window's variance area) so that every stump compares the value it
// was trained on. False with a message in `error` as above, or for windows
// of different shapes.
bool ConvertOpenCvHaarChain(const std::vector<HaarPart>& parts, std::vector<int32_t>& words,
                            std::string& error, HaarLayout layout = HaarLayout::kPoseTwoChain);

// Debian's frontal-face cascades (opencv-data): the default one (a window
// of 24 x 24, 25 stages) and the "alt" one (20 x 20, 22 stages).
constexpr const char* kOpenCvFrontalFace = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
constexpr const char* kOpenCvFrontalFaceAlt = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";
// Its eye cascade (20 x 20, 24 stages).
constexpr const char* kOpenCvEye = "/usr/share/opencv4/haarcascades/haarcascade_eye.xml";

// The stand-in for the engines' face cascade ("Selvan.cade"): the frontal-face
// cascade converted in the two-chain layout, its last stage's threshold
// raised by `lastStageRaise`, and written as a binary cascade file. False
// when it cannot be read, converted or written.
bool WriteFrontalFaceStandIn(const std::string& path, float lastStageRaise = 0.0f);

// The face-recognition engine's stand-in, stricter than that: the default
// cascade with its last stage's threshold raised by 2 (-2.99 to -0.99),
// then the first 15 stages of the "alt" cascade drawn on its 24-pixel
// window, in the two-chain layout. The engine's search looks at more
// windows than OpenCV's (a step of max(1.6, scale) pixels where OpenCV
// steps 2 pixels of the shrunk picture below a scale of 2, the fine pass,
// two turned copies) and keeps a group of 4 windows where OpenCV keeps
// groups of more than 5, so OpenCV's own model lets through ears, chins,
// shirts and grass there. On the real photos of its detector test, searched
// at the same size as OpenCV's detector, the engine then makes fewer false
// faces than that detector and finds every face it finds: 3 false faces
// against its 4, where the default cascade alone makes 22, raised by 2 it
// makes 14, and with 13 of the alt stages 7; with 16 of them it loses a
// face the detector finds. The engine's eye check takes the 3 away.
constexpr float kFaceEngineLastStageRaise = 2.0f;
constexpr int32_t kFaceEngineAltStages = 15;
bool WriteFaceEngineStandIn(const std::string& path);

// The face-recognition engine's eye cascade, with which it confirms a face
// (see engines/face/README.md): OpenCV's eye cascade converted in the
// two-chain layout and written as a binary cascade file. False as above.
bool WriteEyeStandIn(const std::string& path);

}  // namespace cadetools
