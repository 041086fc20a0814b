// Complex values, the dense row-major matrix the face-shape code hands to the
// least-squares solver, and the owning array pointer for scratch buffers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <iosfwd>

#include "engutil/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

struct TqComplex {
  float fReal;
  float fImag;
};

// Reads the real part, then the imaginary part.
std::istream& operator>>(std::istream& in, TqComplex& c);
// "(real imag)" in the stream's float format.
std::ostream& operator<<(std::ostream& out, const TqComplex& c);
// The scalar is written first but acts from the right: s - c is c - s and
// s / c is c / s.
TqComplex operator+(float s, const TqComplex& c);
TqComplex operator-(float s, const TqComplex& c);
TqComplex operator*(float s, const TqComplex& c);
TqComplex operator/(float s, const TqComplex& c);
TqComplex operator-(const TqComplex& c);

// rows x cols elements, element (r, c) at r * m_nCols + c; a sized matrix's
// elements start unset. The data is malloc'ed (null when that fails).
template <typename T>
class TqMatrix {
 public:
  using PrintFunction = int (*)(const char*, ...);

  TqMatrix() : m_pData(nullptr), m_nRows(0), m_nCols(0), m_pfnPrint(std::printf) {}
  TqMatrix(int rows, int cols) : m_pData(nullptr), m_nRows(rows), m_nCols(cols), m_pfnPrint(std::printf) {
    if (rows > 0 && cols > 0) m_pData = static_cast<T*>(std::malloc(sizeof(T) * size_t(rows) * size_t(cols)));
  }
  virtual ~TqMatrix() {
    std::free(m_pData);
    m_pData = nullptr;
  }
  // One owner per block.
  TqMatrix(const TqMatrix&) = delete;
  TqMatrix& operator=(const TqMatrix&) = delete;

  T& operator()(int r, int c) { return m_pData[size_t(r) * size_t(m_nCols) + size_t(c)]; }
  const T& operator()(int r, int c) const { return m_pData[size_t(r) * size_t(m_nCols) + size_t(c)]; }

  T* m_pData;
  int m_nRows;
  int m_nCols;
  PrintFunction m_pfnPrint;
};

enum TqAutoPtr_Allocator {
  TqAutoPtr_ArrayNew = 0,  // new T[], released with delete[]
  TqAutoPtr_Malloc = 1,    // malloc, released with free
};

// Owns one array, so that scratch arrays go on every way out of a function.
template <typename T, TqAutoPtr_Allocator Kind = TqAutoPtr_ArrayNew>
class TqAutoPtr {
 public:
  explicit TqAutoPtr(T* p = nullptr) : m_p(p) {}
  ~TqAutoPtr() { Release(); }
  TqAutoPtr(const TqAutoPtr&) = delete;
  TqAutoPtr& operator=(const TqAutoPtr&) = delete;

  T* get() const { return m_p; }
  operator T*() const { return m_p; }
  void reset(T* p = nullptr) {
    if (p == m_p) return;
    Release();
    m_p = p;
  }

  T* m_p;

 private:
  void Release() {
    if (!m_p) return;
    if constexpr (Kind == TqAutoPtr_Malloc)
      std::free(m_p);
    else
      delete[] m_p;
    m_p = nullptr;
  }
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
