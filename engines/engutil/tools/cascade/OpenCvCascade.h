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
// weak classifiers.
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
                       std::string& error, HaarLayout layout = HaarLayout::kPoseTwoChain);

// Debian's frontal-face cascade (opencv-data).
constexpr const char* kOpenCvFrontalFace = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// The stand-in for the engines' face cascade ("Selvan.cade"): the frontal-face
// cascade converted in the two-chain layout and written as a binary cascade
// file. False when it cannot be read, converted or written.
bool WriteFrontalFaceStandIn(const std::string& path);

}  // namespace cadetools
