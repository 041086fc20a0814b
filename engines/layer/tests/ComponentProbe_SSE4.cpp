// The block forms of the component modes and their colour operations over
// arrays of B, G, R pixels, for the component-mode tests (reached after the
// caller's processor check).
#include <cstddef>
#include <cstdint>

#include "ComponentProbe.h"
#include "layer/blend/modes/ComponentModes_SSE4.h"

namespace componentprobe {

namespace {

// Eight B, G, R pixels as one 16-bit lane vector per channel.
void Load(const uint8_t* px, __m128i* c) {
  alignas(16) uint16_t lanes[3][8];
  for (int p = 0; p < 8; ++p)
    for (int i = 0; i < 3; ++i) lanes[i][p] = px[3 * p + i];
  for (int i = 0; i < 3; ++i) c[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[i]));
}

void Store(const __m128i* c, uint8_t* px) {
  alignas(16) uint16_t lanes[3][8];
  for (int i = 0; i < 3; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(lanes[i]), c[i]);
  for (int p = 0; p < 8; ++p)
    for (int i = 0; i < 3; ++i) px[3 * p + i] = static_cast<uint8_t>(lanes[i][p]);
}

void StoreInts(__m128i v, int* out) {
  alignas(16) uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  for (int p = 0; p < 8; ++p) out[p] = lanes[p];
}

template <int N>
void Run(const uint8_t* s, const uint8_t* d, size_t count, uint8_t* f) {
  for (size_t i = 0; i + 8 <= count; i += 8) {
    __m128i sv[3], dv[3], fv[3];
    Load(s + 3 * i, sv);
    Load(d + 3 * i, dv);
    Dorvik::CBlendMode_SSE4<N>::F8(sv, dv, fv);
    Store(fv, f + 3 * i);
  }
}

}  // namespace

bool BlockColours(int mode, const uint8_t* s, const uint8_t* d, size_t count, uint8_t* f) {
  switch (mode) {
    case Dorvik::BLEND_MODE_HUE: Run<Dorvik::BLEND_MODE_HUE>(s, d, count, f); return true;
    case Dorvik::BLEND_MODE_SATURATION: Run<Dorvik::BLEND_MODE_SATURATION>(s, d, count, f); return true;
    case Dorvik::BLEND_MODE_LIGHTNESS: Run<Dorvik::BLEND_MODE_LIGHTNESS>(s, d, count, f); return true;
    case Dorvik::BLEND_MODE_COLOR: Run<Dorvik::BLEND_MODE_COLOR>(s, d, count, f); return true;
    default: return false;
  }
}

void BlockOperations(const uint8_t* px, int* luminance, int* chroma, int* hue) {
  __m128i c[3];
  Load(px, c);
  StoreInts(Dorvik::component::Luminance8(c), luminance);
  StoreInts(Dorvik::component::Chroma8(c), chroma);
  StoreInts(Dorvik::component::Hue8(c), hue);
}

}  // namespace componentprobe
