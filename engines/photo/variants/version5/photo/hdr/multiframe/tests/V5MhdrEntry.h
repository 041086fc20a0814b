// What the version-5 merge tests read from the camera curve solver of the
// Ambrel5 and Ambrel6 source sets linked into one program; the entry files
// compile V5MhdrEntry.inc once for each engine, into v5mhdr_entry::<engine>.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "photo/include/IHdr.h"

#define V5MHDR_ENTRY_FUNCTIONS                                                                     \
  /* The weight table ConstructWeightSum fills by `method` for a solver   */                      \
  /* given `parameter`.                                                   */                      \
  std::vector<float> WeightTable(const MultiFrameHDRInternalParameter& parameter, int32_t method); \
  /* A solver initialised for a 4 x 4, three-channel, two-frame merge:    */                      \
  /* its weight table, smoothing matrix (row-major) and pair table.       */                      \
  struct Merge {                                                                                  \
    std::vector<float> weights;                                                                   \
    std::vector<float> smoothing;                                                                 \
    std::vector<std::pair<int32_t, int32_t>> pairs;                                               \
  };                                                                                              \
  Merge Initialized(const MultiFrameHDRInternalParameter& parameter);

namespace v5mhdr_entry {
namespace ambrel5 {
V5MHDR_ENTRY_FUNCTIONS
}
namespace ambrel6 {
V5MHDR_ENTRY_FUNCTIONS
}
}  // namespace v5mhdr_entry
