// The selection wand's merge rules, over the shared work mask rules of
// engutil/wand/WandMask.h. The vector file is compiled for SSE4.1:
// everything here has internal linkage, so that no copy made for that file
// can stand in for the plain one, and nothing here reaches the interface
// headers.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "engutil/wand/WandMask.h"

namespace kelto {
namespace wand {

using namespace engutil::wand;

// The merge modes (the values of KT_SELECT_OPERATION).
enum MergeMode : int { kNew = 0, kAdd = 1, kSubtract = 2, kIntersect = 3 };

// Modes 1 to 3.
void MergeSimd(int mode, unsigned char* dst, ptrdiff_t dstStride, const unsigned char* mask, int maskWidth,
               const Block& block);

namespace {

// Destination byte d merged with work byte m by mode 1, 2 or 3.
inline unsigned char MergeByte(int mode, unsigned char d, unsigned char m) {
  switch (mode) {
    case kAdd: return d > m ? d : m;
    case kSubtract: return d > m ? static_cast<unsigned char>(d - m) : 0;
    case kIntersect: {
      const unsigned p = unsigned(m) * d;
      return static_cast<unsigned char>((p + (p >> 8) + 1) >> 8);
    }
    default: return m;
  }
}

inline void MergeSpan(int mode, unsigned char* dstRow, const unsigned char* maskRow, int x0,
                      int x1) {
  for (int x = x0; x < x1; ++x) dstRow[x] = MergeByte(mode, dstRow[x], maskRow[x]);
}

}  // namespace
}  // namespace wand
}  // namespace kelto
