// Curve strategies: each turns a handful of control points into the entries
// 0 .. boundary of a 32-bit mapping table, rounded and clamped to the range.
#pragma once

#include <memory>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

enum eCurveMode : int {
  BEZIER_STRATEGY = 1,
  LAGRANGE_STRATEGY = 2,
  CARDINAL_STRATEGY = 3,
  LINE_STRATEGY = 4,
  C1SPLINE_STRATEGY = 5,
  CUBICSPLINE_STRATEGY = 6,
};

class CCurveStrategy {
 public:
  explicit CCurveStrategy(int nCount, int eMode) : m_nCtrlPointCount(nCount), m_eCurveMode(eMode) {}
  virtual ~CCurveStrategy() = default;
  CCurveStrategy(const CCurveStrategy&) = delete;
  CCurveStrategy& operator=(const CCurveStrategy&) = delete;

  virtual HRESULT InitCurveStrategy() { return S_OK; }
  virtual HRESULT UpdateControlPoints(const int* pPivotX, const int* pPivotY, int nCount, int nBoundary) = 0;
  virtual HRESULT UpdateMappingTable(int* pnMappingTable, int nBoundary) = 0;
  // The curve at x without a table; only the C1 spline has one.
  virtual int CalculateMappingValue(int /*x*/) const { return -1; }

  HRESULT GetControlPoints(int* pnCtrlPointX, int* pnCtrlPointY, int nCount) const;
  HRESULT GetControlPoints(std::vector<int>& vecX, std::vector<int>& vecY) const;
  virtual void ClearControlPoints();

  int GetCurveMode() const { return m_eCurveMode; }

  std::unique_ptr<double[]> m_pdCtrlPointX;
  std::unique_ptr<double[]> m_pdCtrlPointY;
  int m_nCtrlPointCount;
  int m_eCurveMode;

 protected:
  // The checks every UpdateControlPoints opens with.
  static HRESULT CheckPoints(const int* pPivotX, const int* pPivotY, int nBoundary);
  // Stores count points in freshly allocated arrays.
  void StorePoints(const int* pPivotX, const int* pPivotY, int nCount);
};

// A degree-64 Bezier curve over 65 control values evenly spread over the
// range, built as a polyline through the pivots.
class CBezierStrategy : public CCurveStrategy {
 public:
  static constexpr int kValues = 65;
  CBezierStrategy() : CCurveStrategy(kValues, BEZIER_STRATEGY) {}
  HRESULT InitCurveStrategy() override;
  HRESULT UpdateControlPoints(const int* pPivotX, const int* pPivotY, int nCount, int nBoundary) override;
  HRESULT UpdateMappingTable(int* pnMappingTable, int nBoundary) override;
  void ClearControlPoints() override {}

  std::unique_ptr<double[]> m_pdCombination;
};

class CLagrangeStrategy : public CCurveStrategy {
 public:
  CLagrangeStrategy() : CCurveStrategy(0, LAGRANGE_STRATEGY) {}
  HRESULT UpdateControlPoints(const int* pPivotX, const int* pPivotY, int nCount, int nBoundary) override;
  HRESULT UpdateMappingTable(int* pnMappingTable, int nBoundary) override;
};

class CCardinalStrategy : public CCurveStrategy {
 public:
  CCardinalStrategy() : CCurveStrategy(0, CARDINAL_STRATEGY) {}
  HRESULT UpdateControlPoints(const int* pPivotX, const int* pPivotY, int nCount, int nBoundary) override;
  HRESULT UpdateMappingTable(int* pnMappingTable, int nBoundary) override;
};

// From (0, 0) through one point on the top or right edge of the square.
class CLineStrategy : public CCurveStrategy {
 public:
  CLineStrategy() : CCurveStrategy(1, LINE_STRATEGY) {}
  HRESULT InitCurveStrategy() override;
  HRESULT UpdateControlPoints(const int* pPivotX, const int* pPivotY, int nCount, int nBoundary) override;
  HRESULT UpdateMappingTable(int* pnMappingTable, int nBoundary) override;
  void ClearControlPoints() override {}
};

// Monotone rational spline with a given slope at every point.
class CC1SplineStrategy : public CCurveStrategy {
 public:
  CC1SplineStrategy() : CCurveStrategy(0, C1SPLINE_STRATEGY) {}
  HRESULT UpdateControlPoints(const int*, const int*, int, int) override { return E_NOTIMPL; }
  HRESULT UpdateControlPointsEx(const int* pPivotX, const int* pPivotY, const double* pPivotSlope, int nCount,
                                int nBoundary);
  HRESULT GetControlPointsEx(int* pPivotX, int* pPivotY, int& nCount, int nBoundary) const;
  HRESULT UpdateMappingTable(int* pnMappingTable, int nBoundary) override;
  int CalculateMappingValue(int x) const override;
  void ClearControlPoints() override;

  std::unique_ptr<double[]> m_pdCtrlPointSlope;

 private:
  double Value(double x) const;
};

// Natural cubic spline, flat outside its first and last point.
class CCubicSplineStrategy : public CCurveStrategy {
 public:
  struct Cubic {
    double a, b, c, d;
  };
  CCubicSplineStrategy() : CCurveStrategy(0, CUBICSPLINE_STRATEGY) {}
  HRESULT UpdateControlPoints(const int* pPivotX, const int* pPivotY, int nCount, int nBoundary) override;
  HRESULT UpdateMappingTable(int* pnMappingTable, int nBoundary) override;
  void ClearControlPoints() override;

  std::unique_ptr<Cubic[]> m_pDataList;
  std::unique_ptr<double[]> m_ddY;

 private:
  HRESULT GenerateSplineData();
};

// The strategy of a curve mode; the Bezier one for an unknown mode. Null
// when memory runs out.
CCurveStrategy* NewCurveStrategy(int eMode);
