// The order of a pixel's three colour channels (imaging/tone/ChannelOrder.h:
// the largest is the first holding the largest value, the smallest the
// first of the other two holding the smaller value) taken with selects in
// place of branches: the tone passes meet noisy pictures whose channels
// change order from one pixel to the next.
#pragma once

#include "imaging/tone/ChannelOrder.h"

namespace panorama {

template <class T>
inline ChannelOrder SelectedOrderOfChannels(const T* c) {
  const int c0 = c[0], c1 = c[1], c2 = c[2];
  const bool bFirst = (c0 >= c1) & (c0 >= c2);
  const int nMax = bFirst ? 0 : (c1 >= c2 ? 1 : 2);
  const int a = bFirst ? 1 : 0, b = nMax == 2 ? 1 : 2;
  const int nMin = c[a] <= c[b] ? a : b;
  return {nMax, nMin, 3 - nMax - nMin};
}

}  // namespace panorama
