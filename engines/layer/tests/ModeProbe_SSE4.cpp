// The block forms of the per-channel modes over all (s, d) pairs, for the
// blend tests (reached after the test's processor check).
#include <cstdint>

#include "layer/blend/modes/ArithmeticModes_SSE4.h"
#include "layer/blend/modes/DarkenLightenModes_SSE4.h"

namespace modeprobe {

namespace {

template <int N>
void Table(uint8_t* out) {
  for (int s = 0; s < 256; ++s) {
    for (int d = 0; d < 256; d += 8) {
      const __m128i sv = _mm_set1_epi16(static_cast<short>(s));
      const __m128i dv = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(d)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
      const __m128i f = Dorvik::CBlendMode_SSE4<N>::Channel8(sv, dv);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + s * 256 + d), _mm_packus_epi16(f, f));
    }
  }
}

}  // namespace

// out: 65536 bytes, s outer, d inner; false for a mode without a block form.
bool BlockTable(int mode, uint8_t* out) {
  switch (mode) {
    case 1: Table<1>(out); return true;
    case 2: Table<2>(out); return true;
    case 3: Table<3>(out); return true;
    case 4: Table<4>(out); return true;
    case 5: Table<5>(out); return true;
    case 6: Table<6>(out); return true;
    case 9: Table<9>(out); return true;
    case 10: Table<10>(out); return true;
    case 17: Table<17>(out); return true;
    case 18: Table<18>(out); return true;
    case 19: Table<19>(out); return true;
    case 21: Table<21>(out); return true;
    case 23: Table<23>(out); return true;
    case 24: Table<24>(out); return true;
    default: return false;
  }
}

}  // namespace modeprobe
