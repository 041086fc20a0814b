// A valley of the grey histogram, as the light analysis finds it and the
// fill-light and auto-tone curves are placed from it.
#pragma once

// One valley of the grey histogram: where it starts, ends and its turning
// point (16-bit levels from the version-4 analysis, bins from version 8),
// and the share of pixels at or below each.
struct tagValleyInfo {
  int nValleyStart = 0;
  int nValleyEnd = 0;
  int nValley = 0;
  double dStartRatio = 0;
  double dEndRatio = 0;
  double dValleyRatio = 0;
};
