// The reference-counted histogram record that the retouch module hands to
// scripts and other modules take back as "CHistogramDist *" (the shared type
// registry). Its operations are defined by the retouch module; other modules
// only read the record it holds.
#pragma once

#include <atomic>
#include <cstdint>

#include "definitions/Histogram.h"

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
