// The small records the retouch module hands to scripts besides its object:
// a reference-counted histogram copy and an integer array that knows its
// length.
#pragma once

#include <atomic>
#include <cstddef>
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

// An array of 32-bit integers, passed where a method takes `int *`: the
// object's address is the address of its first element. It records its
// length, so an index at or beyond it is refused, and `frompointer` only
// answers for pointers that are the start of a live array. Scripts see it as
// PyRetouchBridge.i declares it, so SWIG reads no class here.
#ifndef SWIG
class IntArray {
 public:
  // A new array of `nElements` zeros, or null when memory ran out.
  static IntArray* Create(size_t nElements);
  static void Destroy(IntArray* pArray);
  // The element count of a live array at `p`, or -1 when `p` is not one.
  static int64_t LengthOf(const int* p);

  int* cast() { return reinterpret_cast<int*>(this); }
  // The live array that starts at `p`, or null.
  static IntArray* frompointer(int* p);

  // False when `index` lies outside the array.
  bool Get(size_t index, int* pValue);
  bool Set(size_t index, int value);

 private:
  IntArray() = default;
  ~IntArray() = default;
};
#endif
