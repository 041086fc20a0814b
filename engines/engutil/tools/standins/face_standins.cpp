// face_standins [--cascade <out>]... [--engine-cascade <out>]...
// [--eye-cascade <out>]... [--regressor <out>]...: the stand-ins for the
// trained face models, written where the staged tree wants them: the face
// cascade converted from OpenCV's frontal-face cascade, the
// face-recognition engine's stricter form of it and its eye cascade (see
// OpenCvCascade.h) and the skin engine's
// landmark regressor fitted to that cascade's boxes.
#include <cstdio>
#include <cstring>

#include "OpenCvCascade.h"
#include "engutil/tools/regressor/StandInRegressor.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s [--cascade <out>]... [--engine-cascade <out>]... [--eye-cascade <out>]... [--regressor <out>]...\n",
                 argv[0]);
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* out = argv[i + 1];
    bool ok;
    if (std::strcmp(argv[i], "--cascade") == 0) {
      ok = cadetools::WriteFrontalFaceStandIn(out);
    } else if (std::strcmp(argv[i], "--engine-cascade") == 0) {
      ok = cadetools::WriteFaceEngineStandIn(out);
    } else if (std::strcmp(argv[i], "--eye-cascade") == 0) {
      ok = cadetools::WriteEyeStandIn(out);
    } else if (std::strcmp(argv[i], "--regressor") == 0) {
      ok = regtools::BoxFittedModel().SaveBinary(out) == 1;
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "%s: %s could not be written\n", argv[0], out);
      return 1;
    }
  }
  return 0;
}
