// Complex values, the dense row-major matrix the face-shape code hands to the
// least-squares solver, and the owning array pointer for scratch buffers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <iosfwd>

#include "engutil/core/VariantSettings.h"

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
// elements start unset. The data is malloc'ed (null when that fails). The
// arithmetic returns new matrices with print routine printf unless stated.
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
  // Copies own blocks of their own: a copy holds the other's size, print
  // routine and elements (no block, and size 0 x 0, when none can be had).
  TqMatrix(const TqMatrix& other) : m_pData(nullptr), m_nRows(0), m_nCols(0), m_pfnPrint(other.m_pfnPrint) {
    CopyFrom(other);
  }
  TqMatrix(TqMatrix&& other) noexcept
      : m_pData(other.m_pData), m_nRows(other.m_nRows), m_nCols(other.m_nCols), m_pfnPrint(other.m_pfnPrint) {
    other.m_pData = nullptr;
    other.m_nRows = other.m_nCols = 0;
  }
  // Takes the other's print routine, releases its own block and copies the
  // other's size and elements into a new one; a matrix assigned to itself
  // stays as it is.
  TqMatrix& operator=(const TqMatrix& other) {
    if (this == &other) return *this;
    m_pfnPrint = other.m_pfnPrint;
    std::free(m_pData);
    m_pData = nullptr;
    m_nRows = m_nCols = 0;
    CopyFrom(other);
    return *this;
  }
  TqMatrix& operator=(TqMatrix&& other) noexcept {
    if (this == &other) return *this;
    std::free(m_pData);
    m_pData = other.m_pData;
    m_nRows = other.m_nRows;
    m_nCols = other.m_nCols;
    m_pfnPrint = other.m_pfnPrint;
    other.m_pData = nullptr;
    other.m_nRows = other.m_nCols = 0;
    return *this;
  }

  // Sizes are not checked: the callers pass matrices that fit. A result
  // whose block cannot be had has no elements.
  // rows x other.cols, element (r, c) summed from 0 over increasing k.
  TqMatrix operator*(const TqMatrix& other) const {
    TqMatrix result(m_nRows, other.m_nCols);
    if (!result.m_pData) return result;
    for (int r = 0; r < m_nRows; ++r)
      for (int c = 0; c < other.m_nCols; ++c) {
        T sum = T(0);
        for (int k = 0; k < m_nCols; ++k) sum += (*this)(r, k) * other(k, c);
        result(r, c) = sum;
      }
    return result;
  }
  TqMatrix Transpose() const {
    TqMatrix result(m_nCols, m_nRows);
    if (!result.m_pData) return result;
    for (int r = 0; r < m_nRows; ++r)
      for (int c = 0; c < m_nCols; ++c) result(c, r) = (*this)(r, c);
    return result;
  }
  // a's size and print routine, element-wise a - b.
  friend TqMatrix operator-(const TqMatrix& a, const TqMatrix& b) {
    TqMatrix result(a.m_nRows, a.m_nCols);
    result.m_pfnPrint = a.m_pfnPrint;
    if (!result.m_pData) return result;
    const size_t count = size_t(a.m_nRows) * size_t(a.m_nCols);
    for (size_t i = 0; i < count; ++i) result.m_pData[i] = a.m_pData[i] - b.m_pData[i];
    return result;
  }
  // m's size and print routine, every element times s.
  friend TqMatrix operator*(T s, const TqMatrix& m) {
    TqMatrix result(m.m_nRows, m.m_nCols);
    result.m_pfnPrint = m.m_pfnPrint;
    if (!result.m_pData) return result;
    const size_t count = size_t(m.m_nRows) * size_t(m.m_nCols);
    for (size_t i = 0; i < count; ++i) result.m_pData[i] = s * m.m_pData[i];
    return result;
  }

  // Frees the elements and allocates rows x cols new ones, unset; a size
  // below 1 or a block that cannot be had leaves no elements and 0 x 0.
  void Alloc(int rows, int cols) {
    std::free(m_pData);
    m_pData = nullptr;
    m_nRows = m_nCols = 0;
    if (rows <= 0 || cols <= 0) return;
    m_pData = static_cast<T*>(std::malloc(sizeof(T) * size_t(rows) * size_t(cols)));
    if (!m_pData) return;
    m_nRows = rows;
    m_nCols = cols;
  }

  T& operator()(int r, int c) { return m_pData[size_t(r) * size_t(m_nCols) + size_t(c)]; }
  const T& operator()(int r, int c) const { return m_pData[size_t(r) * size_t(m_nCols) + size_t(c)]; }

  T* m_pData;
  int m_nRows;
  int m_nCols;
  PrintFunction m_pfnPrint;

 private:
  // Into an empty matrix.
  void CopyFrom(const TqMatrix& other) {
    if (!other.m_pData || other.m_nRows <= 0 || other.m_nCols <= 0) return;
    const size_t count = size_t(other.m_nRows) * size_t(other.m_nCols);
    m_pData = static_cast<T*>(std::malloc(sizeof(T) * count));
    if (!m_pData) return;
    m_nRows = other.m_nRows;
    m_nCols = other.m_nCols;
    for (size_t i = 0; i < count; ++i) m_pData[i] = other.m_pData[i];
  }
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
