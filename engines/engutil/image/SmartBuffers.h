// Owning holders of the engines' working pixels: a grow-only aligned array
// and an image header released when its holder goes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "engutil/image/QvImage.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// An owning array that only grows. Its memory is 16-byte aligned (rows of
// pixels for the resizer) and taken without throwing; a failed growth
// leaves it empty (null, capacity 0).
template <typename T>
class TqSmartPtr {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                "the array holds plain samples");

 public:
  TqSmartPtr() = default;
  TqSmartPtr(const TqSmartPtr&) = delete;
  TqSmartPtr& operator=(const TqSmartPtr&) = delete;
  ~TqSmartPtr() { Free(); }

  T* get() const { return ptr_; }
  uint32_t capacity() const { return capacity_; }

  // Makes room for `count` elements: nothing when the capacity suffices,
  // else the old array is freed and one of exactly `count` taken. False,
  // with the array empty, when that cannot be had.
  bool Reserve(uint64_t count) {
    if (ptr_ != nullptr && count <= capacity_) return true;
    Free();
    T* block = Allocate(count);
    if (!block) return false;
    Adopt(block, static_cast<uint32_t>(count));
    return true;
  }

  // A block of `count` elements in this array's alignment, for Adopt; null
  // when it cannot be had or `count` does not fit the capacity.
  static T* Allocate(uint64_t count) {
    if (count == 0 || count > UINT32_MAX || count > SIZE_MAX / sizeof(T)) return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, 16, static_cast<size_t>(count) * sizeof(T)) != 0) return nullptr;
    return static_cast<T*>(block);
  }

  // Frees the array and takes `block` (from Allocate) of `count` elements.
  void Adopt(T* block, uint32_t count) {
    Free();
    ptr_ = block;
    capacity_ = block ? count : 0;
  }

  void Free() {
    std::free(ptr_);
    ptr_ = nullptr;
    capacity_ = 0;
  }

 private:
  T* ptr_ = nullptr;
  uint32_t capacity_ = 0;  // elements
};

// An image header released with qvReleaseImageHeader when the holder goes,
// unless it is marked as held elsewhere. The pixels are never its own.
class SmartQvImagePtr {
 public:
  SmartQvImagePtr() = default;
  explicit SmartQvImagePtr(QvImage* image, bool heldElsewhere = false)
      : image_(image), heldElsewhere_(heldElsewhere) {}
  SmartQvImagePtr(const SmartQvImagePtr&) = delete;
  SmartQvImagePtr& operator=(const SmartQvImagePtr&) = delete;
  ~SmartQvImagePtr() { Reset(); }

  QvImage* get() const { return image_; }
  explicit operator bool() const { return image_ != nullptr; }
  void Reset(QvImage* image = nullptr, bool heldElsewhere = false) {
    if (image_ != nullptr && !heldElsewhere_) qvReleaseImageHeader(&image_);
    image_ = image;
    heldElsewhere_ = heldElsewhere;
  }

 private:
  QvImage* image_ = nullptr;
  bool heldElsewhere_ = false;
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
