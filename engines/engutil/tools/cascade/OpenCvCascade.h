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

// Debian's frontal-face cascade (opencv-data).
constexpr const char* kOpenCvFrontalFace = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// The stand-in for the engines' face cascade ("Selvan.cade"): the frontal-face
// cascade converted in the two-chain layout, its last stage's threshold
// raised by `lastStageRaise`, and written as a binary cascade file. False
// when it cannot be read, converted or written.
bool WriteFrontalFaceStandIn(const std::string& path, float lastStageRaise = 0.0f);

// The face-recognition engine's stand-in: the last stage's threshold
// raised by 2 (-2.99 to -0.99). The engine's search evaluates more windows
// than OpenCV's own (a step of max(1.6, scale) pixels where OpenCV steps 2
// of the shrunk image, i.e. 2 x scale pixels, below a scale of 2; the fine
// pass; two turned copies), so OpenCV's threshold, chosen for its own
// scan, lets through more windows of ears, chins and cloth there: raised
// by 2 the engine finds, on the real photos of its detector test, every
// face OpenCV's cascade finds with fewer false faces (13 against 21 with
// OpenCV's own threshold, and 28 of OpenCV's detector); 2.5 already loses
// small faces.
constexpr float kFaceEngineLastStageRaise = 2.0f;

}  // namespace cadetools
