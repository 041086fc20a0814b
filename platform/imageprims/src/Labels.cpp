// Marker labelling of 8-bit planes over runs of nonzero samples: the first
// pass gives each run a provisional label, joining those of the runs above it
// that it touches (a union-find whose roots are always the smallest label of
// their set, so roots come in the row order of the sets' first samples); the
// second pass writes each run's final label. Only runs are stored, never a
// label per sample.
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "RowAt.h"

namespace {

struct Run {
  int32_t start;  // first column
  int32_t end;    // one past the last column
  int32_t label;  // provisional
};

// A row holds at most one run per two columns (runs are separated by zeros).
int64_t RunsPerRow(IppiSize roi) { return (int64_t(roi.width) + 1) / 2; }

// Per-run labels, the union-find's parents (one per provisional label, at
// most one per run), the runs of two rows, and room to align.
int64_t BufferBytes(IppiSize roi) {
  const int64_t runs = RunsPerRow(roi) * roi.height;
  return runs * 2 * int64_t(sizeof(int32_t)) + 2 * RunsPerRow(roi) * int64_t(sizeof(Run)) + 16;
}

bool HasZeroByte(uint64_t v) { return ((v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL) != 0; }

// The next nonzero column at or after x (w when none), eight samples a step
// where they are all zero.
int SkipZeros(const Ipp8u* row, int x, int w) {
  for (; x + 8 <= w; x += 8) {
    uint64_t v;
    std::memcpy(&v, row + x, 8);
    if (v) break;
  }
  while (x < w && row[x] == 0) ++x;
  return x;
}

// The next zero column at or after x (w when none).
int SkipNonzeros(const Ipp8u* row, int x, int w) {
  for (; x + 8 <= w; x += 8) {
    uint64_t v;
    std::memcpy(&v, row + x, 8);
    if (HasZeroByte(v)) break;
  }
  while (x < w && row[x] != 0) ++x;
  return x;
}

int32_t Root(int32_t* parent, int32_t label) {
  while (parent[label] != label) {
    parent[label] = parent[parent[label]];
    label = parent[label];
  }
  return label;
}

}  // namespace

extern "C" {

IppStatus ippiLabelMarkersGetBufferSize_8u_C1R(IppiSize roiSize, int* pBufSize) {
  if (!pBufSize) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  const int64_t bytes = BufferBytes(roiSize);
  if (bytes > INT_MAX) return ippStsSizeErr;
  *pBufSize = int(bytes);
  return ippStsNoErr;
}

IppStatus ippiLabelMarkers_8u_C1IR(Ipp8u* pMarker, int markerStep, IppiSize roiSize, int minLabel, int maxLabel,
                                   IppiNorm norm, int* pNumber, Ipp8u* pBuffer) {
  if (!pMarker || !pNumber || !pBuffer) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  if (markerStep < roiSize.width) return ippStsStepErr;
  if (minLabel < 1 || maxLabel > 255 || minLabel > maxLabel) return ippStsBadArgErr;
  if (norm != ippiNormInf && norm != ippiNormL1) return ippStsBadArgErr;
  const int w = roiSize.width;
  // A run touches one above it that reaches one column further each side
  // with 8-connectivity, or shares a column with 4-connectivity.
  const int32_t reach = norm == ippiNormInf ? 1 : 0;

  const int64_t rowRuns = RunsPerRow(roiSize);
  const int64_t allRuns = rowRuns * roiSize.height;
  const uintptr_t base = (reinterpret_cast<uintptr_t>(pBuffer) + 15) & ~uintptr_t(15);
  auto* runLabels = reinterpret_cast<int32_t*>(base);
  int32_t* parent = runLabels + allRuns;
  Run* above = reinterpret_cast<Run*>(parent + allRuns);
  Run* current = above + rowRuns;

  int32_t labels = 0;
  int64_t runIndex = 0;
  int64_t aboveCount = 0;
  for (int y = 0; y < roiSize.height; ++y) {
    const Ipp8u* row = imageprims::RowAt(pMarker, markerStep, y);
    int64_t count = 0;
    int64_t first = 0;  // the first run above that can still touch
    for (int x = SkipZeros(row, 0, w); x < w; x = SkipZeros(row, x, w)) {
      const int32_t start = x;
      x = SkipNonzeros(row, x, w);
      const int32_t end = x;
      while (first < aboveCount && above[first].end + reach <= start) ++first;
      int32_t label = -1;
      int64_t k = first;
      for (; k < aboveCount && above[k].start < end + reach; ++k) {
        const int32_t r = Root(parent, above[k].label);
        if (label < 0) {
          label = r;
        } else if (r < label) {
          parent[label] = r;
          label = r;
        } else if (r > label) {
          parent[r] = label;
        }
      }
      // The last run touched may reach the next run of this row too.
      if (k > first) first = k - 1;
      if (label < 0) {
        label = labels;
        parent[labels++] = label;
      }
      current[count++] = Run{start, end, label};
      runLabels[runIndex++] = label;
    }
    Run* swap = above;
    above = current;
    current = swap;
    aboveCount = count;
  }

  // Final numbers in the order of the roots; a parent is always smaller than
  // its child, so it has been numbered when the child is reached.
  int32_t sets = 0;
  for (int32_t i = 0; i < labels; ++i) parent[i] = parent[i] == i ? sets++ : parent[parent[i]];

  runIndex = 0;
  for (int y = 0; y < roiSize.height; ++y) {
    Ipp8u* row = imageprims::RowAt(pMarker, markerStep, y);
    for (int x = SkipZeros(row, 0, w); x < w; x = SkipZeros(row, x, w)) {
      const int start = x;
      x = SkipNonzeros(row, x, w);
      const int64_t value = int64_t(minLabel) + parent[runLabels[runIndex++]];
      std::memset(row + start, int(value < maxLabel ? value : maxLabel), size_t(x - start));
    }
  }
  const int32_t range = maxLabel - minLabel + 1;
  *pNumber = sets < range ? sets : range;
  return ippStsNoErr;
}

}  // extern "C"
