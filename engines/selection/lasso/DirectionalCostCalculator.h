// The live wire's preference for steps along an edge: a table of costs,
// per quantised gradient vector and step direction class, highest (76) for
// a step parallel to the vector and 0 for one at right angles to it.
#pragma once

#include <cstdint>

namespace kelto {

// Cell (d + dy, d + dx) stands for the vector (dx, dy), |dx|, |dy| <= d; its
// four bytes are the costs of the direction classes 0 ... 3, whose unit
// vectors are (-1, -1), (0, -1), (1, -1) and (1, 0) normalised (image y
// grows downwards). A step and its opposite share a class. The table is
// zero until it is first computed, so no cell is ever read undefined.
class DirectionalCostCalculator {
 public:
  static constexpr int kTableSide = 256;

  // range: the largest gradient component magnitude the table must cover.
  explicit DirectionalCostCalculator(int range);

  // Rows and columns 0 ... 2d. Where a component of exactly +range
  // quantises one past them (at range 1020, +1020 gives 255), that row and
  // column repeat row and column 2d. The cells beyond are not written. Four cells of a row at a time in SSE2;
  // the remaining cells one by one.
  void Compute(int range);
  // The same table cell by cell, the form the vector build is held equal to.
  void ComputePlain(int range);

  // The table index of a gradient component g of -range ... range:
  // trunc((g + range) / s), kept to eight bits.
  uint8_t Quantise(int g, int range) const { return uint8_t(int(float(int64_t(g) + range) * m_fInvScale)); }
  // The cost of direction class k (0 ... 3) in cell (row, column).
  uint8_t Cost(int row, int column, int k) const {
    return m_table[(row * m_nTableStride + column) * 4 + k];
  }
  const uint8_t* Cell(int row, int column) const { return m_table + (row * m_nTableStride + column) * 4; }

  int32_t m_nTableStride;
  uint8_t m_table[kTableSide * kTableSide * 4] = {};
  int32_t m_nScale = 1;
  float m_fInvScale = 1.0f;
  int32_t m_nHalfSize = 0;

 private:
  // Scale, inverse and half size for the range.
  void SetQuantisation(int range);
  // Centre cell and the repeated row and column past the grid.
  void Finish(int range);
};

}  // namespace kelto
