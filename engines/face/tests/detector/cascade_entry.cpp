// The hand-made and converted cascades of the detector tests, written by the
// cascade tools.
#include <cstdio>
#include <vector>

#include "CascadeDescription.h"
#include "DetectorEntries.h"
#include "OpenCvCascade.h"

namespace detector_entry {

namespace {

// One weak classifier of no output: the inner window's mean against its
// middle's, any value in bin 0 or 1 alike.
cadetools::Weak Neutral(int side) {
  cadetools::Weak w;
  w.rects[0] = {1, 1, side - 2, side - 2, 1.0f};
  w.rects[1] = {side / 4, side / 4, side / 2, side / 2, -4.0f};
  w.minimum = 0.0f;
  w.interval = 1.0f;
  w.bins = 2;
  // Both bins give 0, so whichever bin a window falls in, the stage's score stays 0.
  w.values = {0.0f, 0.0f};
  return w;
}

// A stage every window passes (score 0 against -1) on each of its branches.
cadetools::Stage Passing(int id, int pose, std::vector<int32_t> children, int side) {
  cadetools::Stage st;
  st.id = id;
  st.label = pose;
  st.children = children;
  // One threshold per child, in the same order. With children 9 and 10 the list is {-1, -1}, and a
  // score of 0 clears both, so a window follows both branches.
  st.thresholds.assign(children.size(), -1.0f);
  st.weaks = {Neutral(side)};
  return st;
}

bool WriteWords(const std::string& path, const std::vector<int32_t>& words) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(words.data(), 4, words.size(), f) == words.size();
  // fclose comes first in the test so that the file is closed even after a short write; it also
  // reports data that failed to flush.
  return fclose(f) == 0 && ok;
}

}  // namespace

bool WriteChain(const std::string& path, int stages, int pose, int side) {
  cadetools::Model m;
  m.width = m.height = side;
  // Each stage's only child is the next stage's id, and -1 marks the exit: three stages get the
  // children 1, 2 and -1.
  for (int s = 0; s < stages; ++s)
    m.stages.push_back(Passing(s, pose, {s + 1 < stages ? s + 1 : -1}, side));
  return m.WriteBinary(path);
}

bool WriteMixedBinChain(const std::string& path, int stages) {
  cadetools::Model m;
  for (int s = 0; s < stages; ++s) {
    m.stages.push_back(Passing(s, 2, {s + 1 < stages ? s + 1 : -1}, 20));
    cadetools::Weak three = Neutral(20);
    three.bins = 3;
    // The copy from Neutral holds two values, so the list has to grow along with the bin count.
    three.values = {0.0f, 0.0f, 0.0f};
    m.stages.back().weaks.push_back(three);
  }
  return m.WriteBinary(path);
}

bool WriteTwoPoseFork(const std::string& path) {
  cadetools::Model m;
  // Stages 0 to 7 form a single line; stage 7 names 8, the fork added next.
  for (int s = 0; s < 8; ++s) m.stages.push_back(Passing(s, 2, {s + 1}, 20));
  m.stages.push_back(Passing(8, 2, {9, 10}, 20));
  m.stages.push_back(Passing(9, 1, {-1}, 20));
  m.stages.push_back(Passing(10, 3, {-1}, 20));
  return m.WriteBinary(path);
}

bool WritePoseTreeStandIn(const std::string& path) {
  std::vector<int32_t> words;
  std::string error;
  if (!cadetools::ConvertOpenCvHaar(cadetools::kOpenCvFrontalFace, words, error,
                                    cadetools::HaarLayout::kPoseTree))
    return false;
  return WriteWords(path, words);
}

bool WriteTruncatedStandIn(const std::string& path, int64_t bytes) {
  std::vector<int32_t> words;
  std::string error;
  if (!cadetools::ConvertOpenCvHaar(cadetools::kOpenCvFrontalFace, words, error,
                                    cadetools::HaarLayout::kPoseTree))
    return false;
  // The cut falls on a whole word: 4002 bytes keep 1000 words, or 4000 bytes. A figure at or past
  // the full size leaves the cascade whole.
  if (bytes / 4 < static_cast<int64_t>(words.size())) words.resize(static_cast<size_t>(bytes / 4));
  return WriteWords(path, words);
}

}  // namespace detector_entry
