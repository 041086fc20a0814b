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
bool ConvertOpenCvHaar(const std::string& xmlPath, std::vector<int32_t>& words,
                       std::string& error);

}  // namespace cadetools
