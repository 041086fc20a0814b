// The small records the retouch module hands to scripts besides its object:
// a reference-counted histogram copy and an integer array that knows its
// length.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "definitions/Histogram.h"
#include "definitions/HistogramHolder.h"
#include "support/CountedArray.h"

// An array of 32-bit integers, passed where a method takes `int *`: the
// shared counted array (support/CountedArray.h), declared for scripts in
// PyRetouchBridge.i. `frompointer` answers only for live arrays.
#ifndef SWIG
typedef vxsupport::CountedArray<int, false> IntArray;
#endif
