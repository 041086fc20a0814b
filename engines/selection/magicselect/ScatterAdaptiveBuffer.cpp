/*
 * Serves several buffers at once from a few aligned arrays that are kept for reuse.
 * AssignToCurrentArray fits the pieces of a request into the arrays already held, by a
 * backtracking search; AllocateNewArray drops those arrays and packs the pieces into new ones.
 * Both end in LayOut, which writes the addresses into the request. The request owns only its
 * tables, so its pointers are valid until the arrays are released or replaced.
 */
#include "selection/magicselect/ScatterAdaptiveBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kelto {

namespace {

// Returns null for a count of 0, for a byte size that would overflow, and on failure. The memory
// is uninitialised and has to go back through free.
template <class P>
P* AllocateAligned(size_t count) {
  if (count == 0 || count > SIZE_MAX / sizeof(P)) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, 16, count * sizeof(P)) != 0) return nullptr;
  return static_cast<P*>(p);
}

template <class P>
void FreeAligned(P*& p) {
  free(p);
  p = nullptr;
}

}  // namespace

template <class T>
ScatterBufferStructure<T>::ScatterBufferStructure(int32_t n) {
  if (n <= 0) return;
  sizes = AllocateAligned<int32_t>(size_t(n));
  arrayIndex = AllocateAligned<int32_t>(size_t(n));
  pointers = AllocateAligned<T*>(size_t(n));
  if (!sizes || !arrayIndex || !pointers) {
    // All or nothing: a partial set of tables is dropped and count ends at 0, which is how
    // UpsampleSelection notices the failure.
    Release();
    return;
  }
  count = n;
  for (int32_t i = 0; i < n; ++i) {
    sizes[i] = 0;
    arrayIndex[i] = -1;
    pointers[i] = nullptr;
  }
}

template <class T>
void ScatterBufferStructure<T>::Release() {
  FreeAligned(sizes);
  FreeAligned(arrayIndex);
  FreeAligned(pointers);
  count = 0;
}

template <class T>
void ScatterAdaptiveBuffer<T>::Release() {
  for (int32_t i = 0; arrays && i < count; ++i) free(arrays[i]);
  FreeAligned(arrays);
  FreeAligned(sizes);
  count = 0;
}

// Places piece `first` in the first array with room, then the rest, and undoes the choice if they
// do not fit. With capacities 10 and 8 and pieces 8 and 10, piece 0 first takes array 0, piece 1
// fits nowhere, so piece 0 moves to array 1. After a failure the capacities are as before;
// pieceCount must be at least 1.
template <class T>
bool ScatterAdaptiveBuffer<T>::AssignBufferRecursive(int32_t arrayCount, int64_t* capacity, BufferInfo* pieces,
                                                      int32_t pieceCount, int32_t first) {
  BufferInfo& piece = pieces[first];
  for (int32_t k = 0; k < arrayCount; ++k) {
    if (capacity[k] < piece.size) continue;
    capacity[k] -= piece.size;
    piece.arrayIndex = k;
    if (first + 1 == pieceCount || AssignBufferRecursive(arrayCount, capacity, pieces, pieceCount, first + 1))
      return true;
    capacity[k] += piece.size;
    piece.arrayIndex = -1;
  }
  return false;
}

// Pieces of one array lie end to end without padding: sizes 4 and 6 start at 0 and 4, so only the
// start of an array is sure to be 16-byte aligned. Results are stored under piece.index because
// `order` may be sorted.
template <class T>
void ScatterAdaptiveBuffer<T>::LayOut(ScatterBufferStructure<T>& request, const BufferInfo* order) {
  for (int32_t k = 0; k < count; ++k) {
    int64_t offset = 0;
    for (int32_t i = 0; i < request.count; ++i) {
      const BufferInfo& piece = order[i];
      if (piece.arrayIndex != k) continue;
      request.arrayIndex[piece.index] = k;
      request.pointers[piece.index] = arrays[k] + offset;
      offset += piece.size;
    }
  }
}

template <class T>
bool ScatterAdaptiveBuffer<T>::AssignToCurrentArray(ScatterBufferStructure<T>& request) {
  if (count <= 0 || !arrays || !sizes || request.count <= 0) return false;
  std::vector<BufferInfo> pieces(size_t(request.count));
  for (int32_t i = 0; i < request.count; ++i) pieces[size_t(i)] = BufferInfo{request.sizes[i], i, -1};
  // The search works on a copy, so sizes keeps the full capacities for the next request.
  std::vector<int64_t> capacity(sizes, sizes + count);
  if (!AssignBufferRecursive(count, capacity.data(), pieces.data(), request.count, 0)) return false;
  LayOut(request, pieces.data());
  return true;
}

template <class T>
bool ScatterAdaptiveBuffer<T>::AllocateNewArray(ScatterBufferStructure<T>& request, int32_t limit) {
  if (request.count <= 0 || limit <= 0) return false;
  std::vector<BufferInfo> pieces(size_t(request.count));
  for (int32_t i = 0; i < request.count; ++i) pieces[size_t(i)] = BufferInfo{request.sizes[i], i, -1};
  // Largest first, each into the first bin with room. With limit 100, sizes 30, 120, 60, 50 sort
  // to 120, 60, 50, 30: 120 gets its own array, 60 opens bin 0, 50 opens bin 1, and 30 joins bin 0
  // for 90.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const BufferInfo& a, const BufferInfo& b) { return a.size > b.size; });

  // Bins first, in the order they were opened; then the large pieces.
  std::vector<int64_t> bins;
  std::vector<size_t> large;
  for (size_t i = 0; i < pieces.size(); ++i) {
    BufferInfo& piece = pieces[i];
    if (piece.size >= limit) {
      large.push_back(i);
      continue;
    }
    size_t b = 0;
    while (b < bins.size() && bins[b] + piece.size > limit) ++b;
    if (b == bins.size()) bins.push_back(0);
    bins[b] += piece.size;
    piece.arrayIndex = int32_t(b);
  }
  // Numbered only now, since the large pieces follow the bins and the number of bins was not known
  // earlier.
  for (size_t j = 0; j < large.size(); ++j) pieces[large[j]].arrayIndex = int32_t(bins.size() + j);

  // Pointers handed out for earlier requests become invalid here, even if the allocation below
  // fails.
  Release();
  const size_t total = bins.size() + large.size();
  arrays = AllocateAligned<T*>(total);
  sizes = AllocateAligned<int32_t>(total);
  if (!arrays || !sizes) {
    Release();
    return false;
  }
  // Nulled before count is set, so that Release after a partial failure frees only what was
  // allocated.
  for (size_t k = 0; k < total; ++k) arrays[k] = nullptr;
  count = int32_t(total);
  for (size_t k = 0; k < total; ++k) {
    // A bin never passes the limit and a large piece is one int32 size.
    const int64_t bytes = k < bins.size() ? bins[k] : pieces[large[k - bins.size()]].size;
    sizes[k] = int32_t(bytes);
    // An array of pieces of size 0 still gets an address of its own.
    arrays[k] = AllocateAligned<T>(size_t(std::max<int64_t>(bytes, 1)));
    if (!arrays[k]) {
      Release();
      return false;
    }
  }
  LayOut(request, pieces.data());
  return true;
}

template <class T>
void ScatterArray<T>::Release() {
  for (int32_t i = 0; arrays && i < count; ++i) free(arrays[i]);
  FreeAligned(arrays);
  FreeAligned(rects);
  count = 0;
}

// The member templates are defined in this source file, so another element type needs its own
// instantiation here to link.
template struct ScatterBufferStructure<unsigned char>;
template class ScatterAdaptiveBuffer<unsigned char>;
template struct ScatterArray<short>;

}  // namespace kelto
