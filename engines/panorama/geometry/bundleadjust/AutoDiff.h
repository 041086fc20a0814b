// Forward-mode automatic differentiation: a value with its derivatives by a
// fixed, numbered set of parameters. Every value owns its derivative array
// (deep copies), so one evaluation allocates per intermediate; the bundle
// adjustment's Jacobian carries eight derivatives per projection. A value
// with no array (count 0) is a constant; within one evaluation every value
// that has an array has the same count.
#pragma once

#include <cmath>

namespace panorama {

template <typename T>
class AutomaticDifferentiation {
 public:
  AutomaticDifferentiation() = default;
  // A constant: the value, no derivatives.
  AutomaticDifferentiation(T value) : m_dValue(value) {}  // NOLINT(google-explicit-constructor)
  AutomaticDifferentiation(const AutomaticDifferentiation& other) : m_dValue(other.m_dValue) { CopyDerivatives(other); }
  AutomaticDifferentiation(AutomaticDifferentiation&& other) noexcept
      : m_dValue(other.m_dValue), m_pdDerivative(other.m_pdDerivative), m_nParameterCount(other.m_nParameterCount) {
    other.m_pdDerivative = nullptr;
    other.m_nParameterCount = 0;
  }
  AutomaticDifferentiation& operator=(const AutomaticDifferentiation& other) {
    if (this != &other) {
      T* copy = other.m_nParameterCount > 0 ? new T[other.m_nParameterCount] : nullptr;
      for (int i = 0; i < other.m_nParameterCount; ++i) copy[i] = other.m_pdDerivative[i];
      delete[] m_pdDerivative;
      m_pdDerivative = copy;
      m_nParameterCount = other.m_nParameterCount;
      m_dValue = other.m_dValue;
    }
    return *this;
  }
  AutomaticDifferentiation& operator=(AutomaticDifferentiation&& other) noexcept {
    if (this != &other) {
      delete[] m_pdDerivative;
      m_dValue = other.m_dValue;
      m_pdDerivative = other.m_pdDerivative;
      m_nParameterCount = other.m_nParameterCount;
      other.m_pdDerivative = nullptr;
      other.m_nParameterCount = 0;
    }
    return *this;
  }
  virtual ~AutomaticDifferentiation() {
    delete[] m_pdDerivative;
    m_pdDerivative = nullptr;
    m_nParameterCount = 0;
  }

  // Makes the value a seed of parameter index among count: derivative 1 at
  // index, 0 elsewhere. Requires 0 <= index < count.
  void SetDifferentialParameter(int index, int count) {
    T* seed = new T[count];
    for (int i = 0; i < count; ++i) seed[i] = i == index ? T(1) : T(0);
    delete[] m_pdDerivative;
    m_pdDerivative = seed;
    m_nParameterCount = count;
  }

  // The derivative by parameter i; 0 where the value carries none.
  T Derivative(int i) const { return i >= 0 && i < m_nParameterCount ? m_pdDerivative[i] : T(0); }

  T m_dValue = T(0);
  T* m_pdDerivative = nullptr;
  int m_nParameterCount = 0;

 private:
  void CopyDerivatives(const AutomaticDifferentiation& other) {
    if (other.m_nParameterCount <= 0) return;
    m_pdDerivative = new T[other.m_nParameterCount];
    m_nParameterCount = other.m_nParameterCount;
    for (int i = 0; i < m_nParameterCount; ++i) m_pdDerivative[i] = other.m_pdDerivative[i];
  }

  // A result of the given value whose derivatives are filled by rule(i).
  template <typename Rule>
  static AutomaticDifferentiation Make(T value, int count, Rule rule) {
    AutomaticDifferentiation r(value);
    if (count > 0) {
      r.m_pdDerivative = new T[count];
      r.m_nParameterCount = count;
      for (int i = 0; i < count; ++i) r.m_pdDerivative[i] = rule(i);
    }
    return r;
  }

  template <typename U>
  friend AutomaticDifferentiation<U> operator+(const AutomaticDifferentiation<U>&, const AutomaticDifferentiation<U>&);
  template <typename U>
  friend AutomaticDifferentiation<U> operator-(const AutomaticDifferentiation<U>&, const AutomaticDifferentiation<U>&);
  template <typename U>
  friend AutomaticDifferentiation<U> operator-(const AutomaticDifferentiation<U>&);
  template <typename U>
  friend AutomaticDifferentiation<U> operator*(const AutomaticDifferentiation<U>&, const AutomaticDifferentiation<U>&);
  template <typename U>
  friend AutomaticDifferentiation<U> operator/(const AutomaticDifferentiation<U>&, const AutomaticDifferentiation<U>&);
  template <typename U>
  friend AutomaticDifferentiation<U> operator/(const AutomaticDifferentiation<U>&, U);
  template <typename U>
  friend AutomaticDifferentiation<U> sqrt(const AutomaticDifferentiation<U>&);
};

// For each operator: a constant left operand takes the right one's
// derivatives; otherwise the left one's count rules (the right one has the
// same count or none).
template <typename T>
AutomaticDifferentiation<T> operator+(const AutomaticDifferentiation<T>& a, const AutomaticDifferentiation<T>& b) {
  const T v = a.m_dValue + b.m_dValue;
  if (a.m_nParameterCount == 0) return AutomaticDifferentiation<T>::Make(v, b.m_nParameterCount, [&](int i) { return b.m_pdDerivative[i]; });
  if (b.m_nParameterCount == 0) return AutomaticDifferentiation<T>::Make(v, a.m_nParameterCount, [&](int i) { return a.m_pdDerivative[i]; });
  return AutomaticDifferentiation<T>::Make(v, a.m_nParameterCount, [&](int i) { return a.m_pdDerivative[i] + b.m_pdDerivative[i]; });
}

template <typename T>
AutomaticDifferentiation<T> operator-(const AutomaticDifferentiation<T>& a, const AutomaticDifferentiation<T>& b) {
  const T v = a.m_dValue - b.m_dValue;
  if (a.m_nParameterCount == 0) return AutomaticDifferentiation<T>::Make(v, b.m_nParameterCount, [&](int i) { return -b.m_pdDerivative[i]; });
  if (b.m_nParameterCount == 0) return AutomaticDifferentiation<T>::Make(v, a.m_nParameterCount, [&](int i) { return a.m_pdDerivative[i]; });
  return AutomaticDifferentiation<T>::Make(v, a.m_nParameterCount, [&](int i) { return a.m_pdDerivative[i] - b.m_pdDerivative[i]; });
}

// Negated value and negated derivatives.
template <typename T>
AutomaticDifferentiation<T> operator-(const AutomaticDifferentiation<T>& a) {
  return AutomaticDifferentiation<T>::Make(-a.m_dValue, a.m_nParameterCount, [&](int i) { return -a.m_pdDerivative[i]; });
}

template <typename T>
AutomaticDifferentiation<T> operator*(const AutomaticDifferentiation<T>& a, const AutomaticDifferentiation<T>& b) {
  const T av = a.m_dValue, bv = b.m_dValue;
  if (a.m_nParameterCount == 0) return AutomaticDifferentiation<T>::Make(av * bv, b.m_nParameterCount, [&](int i) { return av * b.m_pdDerivative[i]; });
  if (b.m_nParameterCount == 0) return AutomaticDifferentiation<T>::Make(av * bv, a.m_nParameterCount, [&](int i) { return bv * a.m_pdDerivative[i]; });
  return AutomaticDifferentiation<T>::Make(av * bv, a.m_nParameterCount,
                                           [&](int i) { return bv * a.m_pdDerivative[i] + av * b.m_pdDerivative[i]; });
}

template <typename T>
AutomaticDifferentiation<T> operator/(const AutomaticDifferentiation<T>& a, const AutomaticDifferentiation<T>& b) {
  const T av = a.m_dValue, bv = b.m_dValue, q = av / bv;
  if (a.m_nParameterCount == 0) return AutomaticDifferentiation<T>::Make(q, b.m_nParameterCount, [&](int i) { return -q * b.m_pdDerivative[i] / bv; });
  if (b.m_nParameterCount == 0) return AutomaticDifferentiation<T>::Make(q, a.m_nParameterCount, [&](int i) { return a.m_pdDerivative[i] / bv; });
  return AutomaticDifferentiation<T>::Make(q, a.m_nParameterCount,
                                           [&](int i) { return (a.m_pdDerivative[i] - q * b.m_pdDerivative[i]) / bv; });
}

// Value and every derivative divided by d.
template <typename T>
AutomaticDifferentiation<T> operator/(const AutomaticDifferentiation<T>& a, T d) {
  return AutomaticDifferentiation<T>::Make(a.m_dValue / d, a.m_nParameterCount, [&](int i) { return a.m_pdDerivative[i] / d; });
}

template <typename T>
AutomaticDifferentiation<T> sqrt(const AutomaticDifferentiation<T>& s) {
  using std::sqrt;
  const T r = sqrt(s.m_dValue);
  return AutomaticDifferentiation<T>::Make(r, s.m_nParameterCount, [&](int i) { return s.m_pdDerivative[i] / (T(2) * r); });
}

// The value of a plain number or of a derivative value, for tests on it.
inline double ValueOf(double v) { return v; }
inline float ValueOf(float v) { return v; }
template <typename T>
T ValueOf(const AutomaticDifferentiation<T>& v) {
  return v.m_dValue;
}

}  // namespace panorama
