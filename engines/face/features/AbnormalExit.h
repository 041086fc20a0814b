// The features' check for a programming error (a missing index list or match
// form): the report on the standard error stream, then the process ends.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "face/base/EngineServices.h"

namespace face {
inline namespace VX_FACE_NS {

// The unit the feature extractor's reports name.
inline constexpr const char* kFeatureSelectUnit = "FaceRecog/FeatureSelect";

// The report alone, for the checks that carry on after it.
inline void AbnormalReport(const char* unit, int line) {
  std::fprintf(stderr, "\n!!!Abnormal Exit on %s line %d!!!\n\n", unit, line);
  std::fflush(stderr);
}

// The extractor's report of a check it carries on after (the tag writer
// missing, lists of different lengths): the report, and the unit and line in
// the log.
inline void ReportFeatureSelectFault(int line) {
  AbnormalReport(kFeatureSelectUnit, line);
  tq_dprintf("%s line %d\n", kFeatureSelectUnit, line);
}

[[noreturn]] inline void AbnormalExit(const char* unit, int line) {
  AbnormalReport(unit, line);
  std::abort();
}

}  // namespace VX_FACE_NS
}  // namespace face
