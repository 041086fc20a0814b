// The order of a pixel's three colour channels as every hue-keeping form
// reads it: the largest is the first channel holding the largest value, the
// smallest the first of the other two holding the smaller value, the middle
// the one left (a grey pixel is (0, 1, 2), c0 = c1 > c2 is (0, 2, 1)).
// Written as plain comparisons: a branch-free form (a table read by all six
// comparisons of the channels) was no faster on a noisy picture and about
// 1.5 times slower on a smooth one.
#pragma once

struct ChannelOrder {
  int max, min, mid;
};

template <class T>
inline ChannelOrder OrderOfChannels(const T* c) {
  int nMax;
  if (c[0] >= c[1] && c[0] >= c[2])
    nMax = 0;
  else if (c[1] >= c[2])  // c[0] is below one of them, so c[1] >= c[0] when c[1] >= c[2]
    nMax = 1;
  else
    nMax = 2;
  const int a = nMax == 0 ? 1 : 0, b = 3 - nMax - a;
  const int nMin = c[a] <= c[b] ? a : b;
  return {nMax, nMin, 3 - nMax - nMin};
}
