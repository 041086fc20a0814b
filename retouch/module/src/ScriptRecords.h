// The small records the retouch module hands to scripts besides its object:
// a reference-counted histogram copy and an integer array that knows its
// length.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "definitions/Histogram.h"
#include "support/CountedArray.h"

// One histogram record owned by its holder; the holder ends with its last
// Release. A holder made when memory ran out has a null record.
class CHistogramDist {
 public:
  CHistogramDist();
  HistogramDist* m_pHisdist;
  long AddRef();
  long Release();

#ifndef SWIG
  // A holder with a copy of `source`, or null when memory ran out.
  static CHistogramDist* Copy(const HistogramDist& source);

 private:
  ~CHistogramDist();
  std::atomic<int64_t> m_lRefCount;
#endif
};

// An array of 32-bit integers, passed where a method takes `int *`: the
// shared counted array (support/CountedArray.h), declared for scripts in
// PyRetouchBridge.i. `frompointer` answers only for live arrays.
#ifndef SWIG
typedef vxsupport::CountedArray<int, false> IntArray;
#endif
