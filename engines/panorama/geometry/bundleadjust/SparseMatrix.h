// A compressed-row index of integers: for each row, the columns holding a
// value, in increasing order, with the values beside them. The bundle
// adjustment's index has one row per point, one column per image, and the
// measurement index of each visible pair as its value.
#pragma once

#include <cstdint>

namespace panorama {

class SparseMatrix {
 public:
  // Initialises nothing.
  SparseMatrix() {}
  // The three arrays come from one allocation of rows + 2 * nonZeros + 1
  // ints (values, column indices, row starts), contents unset;
  // std::bad_alloc when it cannot be had.
  SparseMatrix(int rows, int cols, int nonZeros);
  // Counts -1, the allocation freed, the pointers cleared.
  ~SparseMatrix();
  SparseMatrix(const SparseMatrix&) = delete;
  SparseMatrix& operator=(const SparseMatrix&) = delete;

  // The positions and columns of the row's elements, in order; the count.
  int GetNoneZeroElementInRow(int row, int* positions, int* cols) const;
  // The positions and rows of the column's elements, rows increasing; the
  // count.
  int GetNoneZeroElementInCol(int col, int* positions, int* rows) const;
  // The position of element (row, col), given that (row, knownCol) sits at
  // knownPos; -1 when absent.
  int FindNextIndex(int row, int col, int knownCol, int knownPos) const;

  int m_nRows;
  int m_nCols;
  int m_nNonZeros;
  int* m_pValues;
  int* m_pColIndex;
  int* m_pRowStart;  // m_nRows + 1 entries
};

}  // namespace panorama
