// Arrays that know their length, for script modules: a script makes one
// with `new_XArray(n)` and passes it where a method takes `T *` (the
// object's address is its first element's). Each live array's length is
// kept in the carrier's registry of live arrays, so native code can ask
// for it (`LengthOf`) and an index at or beyond it is refused. The script
// declaration is swig/CountedArray.i's `%vx_counted_array`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace vxsupport {

// The carrier's registry of live arrays (any element type), by address.
namespace counted {
// False when the entry could not be kept (memory ran out).
bool Register(const void* p, size_t nElements);
// False when `p` is no live array.
bool Unregister(const void* p);
// The element count of the live array at `p`, or -1.
int64_t LengthOf(const void* p);
}  // namespace counted

// `kViews`: `frompointer` of a pointer that starts no live array gives an
// unchecked view of it (its indices are the caller's contract); without it
// such a pointer gives null and is never indexed.
template <class T, bool kViews>
class CountedArray {
 public:
  // The most elements one array takes.
  static constexpr size_t kMaxElements = size_t(1) << 28;

  // A new array of `nElements` zeros (none is allowed), or null when memory
  // ran out or the count is beyond kMaxElements.
  static CountedArray* Create(size_t nElements) {
    if (nElements > kMaxElements) return nullptr;
    T* data = new (std::nothrow) T[nElements ? nElements : 1]();
    if (!data) return nullptr;
    if (!counted::Register(data, nElements)) {
      delete[] data;
      return nullptr;
    }
    return reinterpret_cast<CountedArray*>(data);
  }
  // Frees a live array; anything else (a view, null) is left alone.
  static void Destroy(CountedArray* pArray) {
    if (pArray && counted::Unregister(pArray)) delete[] reinterpret_cast<T*>(pArray);
  }
  static int64_t LengthOf(const T* p) { return counted::LengthOf(p); }

  T* cast() { return reinterpret_cast<T*>(this); }
  // The live array that starts at `p`; otherwise a view (kViews) or null.
  static CountedArray* frompointer(T* p) {
    return (kViews || LengthOf(p) >= 0) ? reinterpret_cast<CountedArray*>(p) : nullptr;
  }

  // False when `index` lies outside a live array (or, without views, when
  // this is none).
  bool Get(size_t index, T* pValue) {
    if (!Inside(index)) return false;
    *pValue = cast()[index];
    return true;
  }
  bool Set(size_t index, T value) {
    if (!Inside(index)) return false;
    cast()[index] = value;
    return true;
  }

 private:
  CountedArray() = default;
  ~CountedArray() = default;
  bool Inside(size_t index) {
    const int64_t n = LengthOf(cast());
    if (n < 0) return kViews;
    return index < size_t(n);
  }
};

}  // namespace vxsupport
