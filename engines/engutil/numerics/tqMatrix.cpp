/*
 * Reads and writes complex values as text and computes their scalar and sign arithmetic part by
 * part, each result a new value.
 */
#include "engutil/numerics/tqMatrix.h"

#include <istream>
#include <ostream>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Takes two bare numbers; the parenthesis that operator<< writes first makes the extraction fail.
std::istream& operator>>(std::istream& in, TqComplex& c) { return in >> c.fReal >> c.fImag; }

std::ostream& operator<<(std::ostream& out, const TqComplex& c) {
  return out << "(" << c.fReal << " " << c.fImag << ")";
}

TqComplex operator+(float s, const TqComplex& c) { return {c.fReal + s, c.fImag}; }
TqComplex operator-(float s, const TqComplex& c) { return {c.fReal - s, c.fImag}; }
TqComplex operator*(float s, const TqComplex& c) { return {c.fReal * s, c.fImag * s}; }
TqComplex operator/(float s, const TqComplex& c) { return {c.fReal / s, c.fImag / s}; }
// Subtracting from 0 gives +0 for a zero part, where unary minus would turn +0 into -0.
TqComplex operator-(const TqComplex& c) { return {0 - c.fReal, 0 - c.fImag}; }

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
