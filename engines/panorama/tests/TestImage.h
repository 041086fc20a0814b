// A small 8-bit (or 32-bit float) image for the engine's tests, zeroed when
// made and released with the object.
#pragma once

#include <cstring>

#include "engutil/image/QvImage.h"

namespace panoramatest {

struct TestImage {
  engutil::QvImage* p;
  TestImage(int w, int h, int channels = 3, int depth = 8) : p(engutil::qvCreateImage({w, h}, depth, channels)) {
    Fill(0);
  }
  ~TestImage() { engutil::qvReleaseImage(&p); }
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;
  unsigned char* at(int x, int y) { return p->imageData + y * p->rowStride + x * p->channels; }
  void Fill(unsigned char v) { std::memset(p->imageData, v, static_cast<size_t>(p->rowStride) * p->height); }
  void Set(int x, int y, unsigned char b, unsigned char g, unsigned char r) {
    unsigned char* q = at(x, y);
    q[0] = b;
    q[1] = g;
    q[2] = r;
  }
  // The same pixels (8-bit images), padding aside.
  bool SameAs(const TestImage& o) const {
    for (int y = 0; y < p->height; ++y)
      if (std::memcmp(p->imageData + y * p->rowStride, o.p->imageData + y * o.p->rowStride,
                      static_cast<size_t>(p->width * p->channels)) != 0)
        return false;
    return true;
  }
};

}  // namespace panoramatest
