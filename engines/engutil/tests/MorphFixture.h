// Images for the morphology tests: planes of bytes, callers' buffers in the
// two layouts the tool tells apart, and the vector-path switch.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engutil/morphology/MorphologyTool.h"
#include "engutil/host/SimdFlags.h"

namespace morphfix {

struct Plane {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> px;
  uint8_t& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
  uint8_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

inline Plane Filled(int w, int h, uint8_t value) { return Plane{w, h, std::vector<uint8_t>(size_t(w) * h, value)}; }

inline Plane RandomMask(int w, int h, double p255, uint32_t seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution on(p255);
  Plane p = Filled(w, h, 0);
  for (uint8_t& v : p.px) v = on(rng) ? 255 : 0;
  return p;
}

inline Plane RandomGrey(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Plane p = Filled(w, h, 0);
  for (uint8_t& v : p.px) v = uint8_t(rng() & 255);
  return p;
}

// "" when equal, else the size or the first differing pixel.
inline std::string Diff(const Plane& got, const Plane& want) {
  if (got.w != want.w || got.h != want.h) return "size differs";
  for (int y = 0; y < got.h; ++y)
    for (int x = 0; x < got.w; ++x)
      if (got.at(x, y) != want.at(x, y))
        return "(" + std::to_string(x) + "," + std::to_string(y) + "): got " + std::to_string(got.at(x, y)) +
               ", want " + std::to_string(want.at(x, y));
  return "";
}

// Copied: rows 7 bytes longer than the image and an odd address, so the
// tool works on a copy. InPlace: rows the aligned width apart on an aligned
// address (the height must be a multiple of 16), so it works in the buffer.
enum class Layout { Copied, InPlace };
inline const char* Name(Layout l) { return l == Layout::Copied ? "copied" : "in place"; }

constexpr uint8_t kSentinel = 0xA5;

// A caller's image; every byte of the buffer outside the image holds kSentinel.
class CallerImage {
 public:
  CallerImage(const Plane& plane, Layout layout) : m_w(plane.w), m_h(plane.h) {
    const bool inPlace = layout == Layout::InPlace;
    if (inPlace && plane.h % 16 != 0) std::abort();
    m_stride = inPlace ? (plane.w + 15) & ~15 : plane.w + 7;
    m_bytes.assign(size_t(m_stride) * (plane.h + 1) + 32, kSentinel);
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_bytes.data());
    m_offset = size_t(((base + 15) & ~uintptr_t{15}) - base) + (inPlace ? 0 : 1);
    for (int y = 0; y < m_h; ++y)
      for (int x = 0; x < m_w; ++x) data()[size_t(y) * m_stride + x] = plane.at(x, y);
  }
  uint8_t* data() { return m_bytes.data() + m_offset; }
  int32_t stride() const { return m_stride; }
  Plane Read() const {
    Plane p = Filled(m_w, m_h, 0);
    for (int y = 0; y < m_h; ++y)
      for (int x = 0; x < m_w; ++x) p.at(x, y) = m_bytes[m_offset + size_t(y) * m_stride + x];
    return p;
  }
  bool OutsideUntouched() const {
    for (size_t i = 0; i < m_bytes.size(); ++i) {
      const bool inside = i >= m_offset && (i - m_offset) / m_stride < size_t(m_h) &&
                          (i - m_offset) % m_stride < size_t(m_w);
      if (!inside && m_bytes[i] != kSentinel) return false;
    }
    return true;
  }

 private:
  int m_w, m_h;
  int32_t m_stride = 0;
  size_t m_offset = 0;
  std::vector<uint8_t> m_bytes;
};

struct SimdFlag {
  explicit SimdFlag(bool on) : saved(engutil::g_is_support_SSE2) { engutil::g_is_support_SSE2 = on; }
  ~SimdFlag() { engutil::g_is_support_SSE2 = saved; }
  bool saved;
};

using Op = std::function<void(engutil::MorphologyTool&, uint8_t*, int32_t)>;

// `op` on a tool initialised for the plane's size, on a caller's image in
// `layout`; `untouched` (when given) tells whether the bytes outside the
// image kept their value.
inline Plane RunOn(const Plane& in, Layout layout, const Op& op, bool* untouched = nullptr) {
  CallerImage image(in, layout);
  engutil::MorphologyTool tool;
  tool.Initialize(in.w, in.h);
  op(tool, image.data(), image.stride());
  if (untouched) *untouched = image.OutsideUntouched();
  return image.Read();
}

struct NamedOp {
  const char* name;
  Op op;
  bool onWorkers;  // runs passes on the tool's workers
};

// What the last operation of EveryOperation answered.
inline bool& LastAnswer() {
  static bool answer = true;
  return answer;
}

// One call of every operation.
inline const std::vector<NamedOp>& EveryOperation() {
  using engutil::MorphologyTool;
  static const std::vector<NamedOp> ops = {
      {"dilate 3", [](MorphologyTool& t, uint8_t* d, int32_t s) { LastAnswer() = t.Dilate(d, s, 3); }, false},
      {"erode 2", [](MorphologyTool& t, uint8_t* d, int32_t s) { LastAnswer() = t.Erode(d, s, 2); }, false},
      {"close 3", [](MorphologyTool& t, uint8_t* d, int32_t s) { LastAnswer() = t.Close(d, s, 3); }, false},
      {"fill", [](MorphologyTool& t, uint8_t* d, int32_t s) { LastAnswer() = t.FillHole(d, s, 2147483647); },
       true},
      {"fill, 2 iterations",
       [](MorphologyTool& t, uint8_t* d, int32_t s) { LastAnswer() = t.FillHole(d, s, 2); }, true},
      {"binary fill",
       [](MorphologyTool& t, uint8_t* d, int32_t s) { LastAnswer() = t.FillHoleBinary(d, s, 2147483647); }, false},
      {"close and fill",
       [](MorphologyTool& t, uint8_t* d, int32_t s) { LastAnswer() = t.CloseFillHole(d, s, 1, 2147483647, false); },
       true},
      {"close and binary fill",
       [](MorphologyTool& t, uint8_t* d, int32_t s) { LastAnswer() = t.CloseFillHole(d, s, 2, 2147483647, true); },
       false},
      {"gradient 7", [](MorphologyTool& t, uint8_t* d, int32_t s) { LastAnswer() = t.BoundGradient(d, s, 7); },
       true},
  };
  return ops;
}

}  // namespace morphfix
