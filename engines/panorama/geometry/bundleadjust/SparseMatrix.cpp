/*
 * Storage and lookup for a compressed-row integer index. Row r occupies positions m_pRowStart[r]
 * up to but not including m_pRowStart[r + 1] of the column and value arrays, and the caller fills
 * these arrays after construction. The column search and FindNextIndex use binary search, so the
 * columns of a row must be in increasing order.
 */
#include "panorama/geometry/bundleadjust/SparseMatrix.h"

#include <algorithm>
#include <cstddef>

namespace panorama {

SparseMatrix::SparseMatrix(int rows, int cols, int nonZeros)
    : m_nRows(rows), m_nCols(cols), m_nNonZeros(nonZeros), m_pValues(nullptr), m_pColIndex(nullptr),
      m_pRowStart(nullptr) {
  const size_t count = size_t(std::max(rows, 0)) + 2 * size_t(std::max(nonZeros, 0)) + 1;
  m_pValues = new int[count];
  m_pColIndex = m_pValues + std::max(nonZeros, 0);
  m_pRowStart = m_pColIndex + std::max(nonZeros, 0);
}

SparseMatrix::~SparseMatrix() {
  m_nRows = m_nCols = m_nNonZeros = -1;
  delete[] m_pValues;
  m_pValues = m_pColIndex = m_pRowStart = nullptr;
}

int SparseMatrix::GetNoneZeroElementInRow(int row, int* positions, int* cols) const {
  int t = 0;
  for (int k = m_pRowStart[row]; k < m_pRowStart[row + 1]; ++k, ++t) {
    positions[t] = k;
    cols[t] = m_pColIndex[k];
  }
  return t;
}

int SparseMatrix::GetNoneZeroElementInCol(int col, int* positions, int* rows) const {
  int t = 0;
  for (int r = 0; r < m_nRows; ++r) {
    const int* first = m_pColIndex + m_pRowStart[r];
    const int* last = m_pColIndex + m_pRowStart[r + 1];
    const int* found = std::lower_bound(first, last, col);
    if (found != last && *found == col) {
      positions[t] = static_cast<int>(found - m_pColIndex);
      rows[t] = r;
      ++t;
    }
  }
  return t;
}

// The known element splits its row, so one side is searched. If a row holds columns 2, 5, 9 at
// positions 10 to 12 and column 5 is known at 11, a request for 9 searches position 12 alone and a
// request for 2 position 10 alone. An empty side gives -1 at once.
int SparseMatrix::FindNextIndex(int row, int col, int knownCol, int knownPos) const {
  if (col == knownCol) return knownPos;
  const int* first = m_pColIndex + (col > knownCol ? knownPos + 1 : m_pRowStart[row]);
  const int* last = m_pColIndex + (col > knownCol ? m_pRowStart[row + 1] : knownPos);
  if (first >= last) return -1;
  const int* found = std::lower_bound(first, last, col);
  return found != last && *found == col ? static_cast<int>(found - m_pColIndex) : -1;
}

}  // namespace panorama
