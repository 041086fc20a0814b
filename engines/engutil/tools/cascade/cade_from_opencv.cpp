// cade_from_opencv <haarcascade.xml> <out.cade>: a stand-in cascade file
// converted from an OpenCV Haar cascade (see OpenCvCascade.h).
#include <cstdio>
#include <string>
#include <vector>

#include "OpenCvCascade.h"
#include "engutil/BasicClass/BasicClass/FaceDetect/BoostFaceClassifier.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <haarcascade.xml> <out.cade>\n", argv[0]);
    return 2;
  }
  std::vector<int32_t> words;
  std::string error;
  if (!cadetools::ConvertOpenCvHaar(argv[1], words, error)) {
    fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // Loading checks the model as the engines would before it is written.
  engutil::CascadeClassifier cascade;
  if (!cascade.LoadArray(words.data(), int64_t(words.size()), 31, false)) {
    fprintf(stderr, "%s: the converted model is not a valid cascade\n", argv[1]);
    return 1;
  }
  if (!cascade.SaveBinary(argv[2])) {
    fprintf(stderr, "%s: could not be written\n", argv[2]);
    return 1;
  }
  printf("%s: %d stages, sample %d x %d\n", argv[2], cascade.m_nStageCount,
         cascade.m_nSampleWidth, cascade.m_nSampleHeight);
  return 0;
}
