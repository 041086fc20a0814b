// The magic selection's pool of large scratch arrays. A request names the
// byte sizes of its pieces; the pool places them into the arrays it already
// holds when it can (so a stroke whose pieces fit the previous stroke's
// arrays allocates nothing) and otherwise replaces all its arrays by a new
// set packed for the request. A request's pieces stay valid until the next
// request on the same pool or until the pool is emptied.
//
// All arrays are 16-byte aligned from posix_memalign. Sizes are bytes;
// sums of sizes are formed in 64 bits, so no placement can wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engutil/image/QvImage.h"

namespace kelto {

// The limit every request of the engine packs its arrays to: 50 MiB.
constexpr int32_t kScatterPoolLimit = 52428800;

// One request: `count` pieces, each with its byte size (filled by the
// caller), the pool array that holds it (-1 until placed) and its address
// (null until placed).
template <class T>
struct ScatterBufferStructure {
  int32_t count = 0;
  int32_t* sizes = nullptr;
  int32_t* arrayIndex = nullptr;
  T** pointers = nullptr;

  ScatterBufferStructure() = default;
  // Room for `n` pieces, sizes 0, indices -1, pointers null; count stays 0
  // when the arrays cannot be had.
  explicit ScatterBufferStructure(int32_t n);
  ~ScatterBufferStructure() { Release(); }
  ScatterBufferStructure(const ScatterBufferStructure&) = delete;
  ScatterBufferStructure& operator=(const ScatterBufferStructure&) = delete;

  void Release();
};

// Working record of one piece while it is placed; ordered by size.
struct BufferInfo {
  int32_t size;
  int32_t index;       // the piece's number in its request
  int32_t arrayIndex;  // -1 while unplaced
};

template <class T>
class ScatterAdaptiveBuffer {
 public:
  ScatterAdaptiveBuffer() = default;
  ~ScatterAdaptiveBuffer() { Release(); }
  ScatterAdaptiveBuffer(const ScatterAdaptiveBuffer&) = delete;
  ScatterAdaptiveBuffer& operator=(const ScatterAdaptiveBuffer&) = delete;

  // Places the pieces into the current arrays, every array free from its
  // start, without allocating: one piece goes into the first array large
  // enough, several by a depth-first search over the arrays in index order
  // (the first complete placement wins). False, with the request
  // untouched, when the pool is empty or the pieces do not fit.
  bool AssignToCurrentArray(ScatterBufferStructure<T>& request);
  // Places pieces first ... count - 1 into arrays with the remaining
  // capacities given; on failure every capacity and arrayIndex is as it was.
  bool AssignBufferRecursive(int32_t arrayCount, int64_t* capacity, BufferInfo* pieces, int32_t pieceCount,
                             int32_t first);
  // Replaces every array by a new set: pieces of at least `limit` bytes get
  // one array each, of their exact size; the others, largest first, are
  // packed first fit into arrays of at most `limit` bytes. False, with the
  // pool empty, when an allocation fails.
  bool AllocateNewArray(ScatterBufferStructure<T>& request, int32_t limit);
  // Frees every array; the pool is empty afterwards.
  void Release();

  int32_t count = 0;
  T** arrays = nullptr;
  int32_t* sizes = nullptr;

 private:
  // Addresses of placed pieces: in each array, back to back from its start
  // in the order of `order` (indices into the request).
  void LayOut(ScatterBufferStructure<T>& request, const BufferInfo* order);
};

// A counted set of buffers, each standing for a region (the gradient
// magnitude strips of the edge map).
template <class T>
struct ScatterArray {
  int32_t count = 0;
  T** arrays = nullptr;
  engutil::QvRect* rects = nullptr;

  ScatterArray() = default;
  ~ScatterArray() { Release(); }
  ScatterArray(const ScatterArray&) = delete;
  ScatterArray& operator=(const ScatterArray&) = delete;

  void Release();
};

extern template struct ScatterBufferStructure<unsigned char>;
extern template class ScatterAdaptiveBuffer<unsigned char>;
extern template struct ScatterArray<short>;

}  // namespace kelto
