// The order of a pixel's three colour channels as every hue-keeping form
// reads it: the largest is the first channel holding the largest value, the
// smallest the first of the other two holding the smaller value, the middle
// the one left (a grey pixel is (0, 1, 2), c0 = c1 > c2 is (0, 2, 1)).
// Found with comparisons and selects only: on a noisy picture a branch on
// the order goes either way at random.
#pragma once

struct ChannelOrder {
  int max, min, mid;
};

template <class T>
inline ChannelOrder OrderOfChannels(T c0, T c1, T c2) {
  const bool bFirstLargest = (c0 >= c1) & (c0 >= c2);
  const bool bSecondOverThird = c1 >= c2;
  // Not the first: the second when it is at least the third, else the third.
  const int nMax = bFirstLargest ? 0 : (bSecondOverThird ? 1 : 2);
  const int nMidAfter0 = 1 + (c1 <= c2);
  const int nMidAfter1 = 2 * (c0 <= c2);
  const int nMidAfter2 = c0 <= c1;
  const int nMid = bFirstLargest ? nMidAfter0 : (bSecondOverThird ? nMidAfter1 : nMidAfter2);
  return {nMax, 3 - nMax - nMid, nMid};
}
