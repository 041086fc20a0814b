// The caller's 16-bit linear ProPhoto BGRA to and from three signed 16-bit
// planes of broadcast-safe (studio-swing BT.601) Y, Cb, Cr at 128 a level,
// through the 16-bit sRGB transfer tables; the plain and row-pointer forms
// and their row slices on the workers.
//
// Forward: ProPhoto to linear sRGB in 1/8192 (rows sum to 8192), the encode
// table (0 ... 16320 for black ... white), BT.601 in 1/4096 with the
// offsets 2112 (16.5 levels) and 16448 (128.5 levels). Back: the offsets
// 2048 and 16384 taken off, the inverse BT.601 in 1/8192 with 32 added
// (half a step of the table's 64 a level), the decode table (0 ... 16383),
// linear sRGB to ProPhoto with a factor of 4 in 1/8192.
//
// The four-pixel path does every matrix with _mm_madd_epi16 on pairs of
// 16-bit lanes and 32-bit sums; it forms exactly the scalar path's
// integers (no sum leaves 32 bits), so a row's tail may take either.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "skin/engine/SkinBeautify.h"

namespace skin {
// Converts rectangles of a 16-bit BGRA image to three planes of signed 16-bit samples and back, a
// row at a time. A threaded entry describes the whole rectangle in one record and hands it to
// RunRowBands with CutSlice, which narrows the record to a band; the matching row-slice method
// skips empty bands and calls a converter. The converter works out the row addresses, and
// ForwardRow or BackRow does the arithmetic, four pixels at a time with a scalar tail. A
// conversion reads only its source and the transfer tables and keeps nothing between rows, so
// bands need no order among themselves. The vector and scalar forms must change together, or the
// last columns of a row would differ from the rest.
inline namespace VX_SKIN_NS {

namespace {

// Scalar twin of the saturation in _mm_packs_epi32 and _mm_subs_epi16, so that the tail clips
// exactly where the vector path does.
inline int32_t Sat16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
// Matches the clamping that ShiftToUnsigned gives the vector path: negative sums become 0 and
// anything above 65535 becomes 65535.
inline uint16_t SatU16(int32_t v) { return uint16_t(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

// ---- forward ----

// The channels enter biased by -32768 so that they fit signed lanes: the
// rows sum to 8192, so the bias comes back as 32768 x 8192 in the constant.
constexpr int32_t kForwardRound = 4096;
// The vector path's rounding term with the bias put back. White enters as 32767 in each lane:
// 32767 x 8192 plus this constant, shifted by 13, gives 65535, the same as the scalar path. A
// changed row that no longer sums to 8192 would need its own constant.
constexpr int32_t kForwardBiasRound = 268435456 + 4096;
// The final shift by 12 floors, so the half level held in the offset does the rounding for anyone
// who later drops seven bits. Black gives 2112 and white (7037 x 16320 + 8650752) >> 12 = 30150,
// which are levels 16 and 235 after >> 7.
constexpr int32_t kYOffset = 8650752;    // 2112 x 4096
// The Cb row sums to 0, so greys land on 16448 exactly. The Cr row sums to -1, so its greys sink
// slightly with brightness, from 16448 at black to 16444 at white, still level 128 after >> 7.
constexpr int32_t kCOffset = 67371008;   // 16448 x 4096

// Scalar form for the one to three pixels left at a row's end. The fourth channel is never read,
// so alpha does not survive a trip through the planes.
inline void ForwardPixel(const uint16_t* p, int16_t* y, int16_t* cb, int16_t* cr) {
  const int32_t B = p[0], G = p[1], R = p[2];
  const int32_t b = (9468 * B - 1151 * G - 125 * R + kForwardRound) >> 13;
  const int32_t g = (-304 * B + 10232 * G - 1736 * R + kForwardRound) >> 13;
  // This row has the widest reach: over all 16-bit inputs r runs from -69223 to 134758.
  // Out-of-gamut values are not clamped here, so the encode table and its offset have to cover
  // that whole span, and a new matrix means checking it again.
  const int32_t r = (-2157 * B - 6496 * G + 16845 * R + kForwardRound) >> 13;
  const int32_t be = SRGBGammaEncodeTableShortx64[b + kSRGBEncodeOffset];
  const int32_t ge = SRGBGammaEncodeTableShortx64[g + kSRGBEncodeOffset];
  const int32_t re = SRGBGammaEncodeTableShortx64[r + kSRGBEncodeOffset];
  *y = int16_t(Sat16((803 * be + 4129 * ge + 2105 * re + kYOffset) >> 12));
  *cb = int16_t(Sat16((3596 * be - 2384 * ge - 1212 * re + kCOffset) >> 12));
  *cr = int16_t(Sat16((-582 * be - 3015 * ge + 3596 * re + kCOffset) >> 12));
}

// Two lanes' coefficients (a for the even, b for the odd lane) in every pair.
inline __m128i Pair(int16_t a, int16_t b) {
  // The casts through uint16_t stop a negative a from sign-extending over b's half, and the shift
  // is done unsigned to stay defined. Pair(-2, 1) gives 0x0001FFFE in each 32-bit lane.
  return _mm_set1_epi32(int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)));
}

// One channel of four pixels: each 64-bit pixel (c0, c1, c2, c3) times
// (k0, k1, k2, 0), summed.
inline __m128i Dot4(__m128i p01, __m128i p23, __m128i k) {
  // The multiply-add leaves two sums per pixel, c0k0 + c1k1 and c2k2 + 0. The two shuffles gather
  // the first sums of all four pixels and then the second ones, so one addition finishes them in
  // pixel order. The float casts only reinterpret bits, to reach a shuffle that takes lanes from
  // two registers.
  const __m128 m01 = _mm_castsi128_ps(_mm_madd_epi16(p01, k));
  const __m128 m23 = _mm_castsi128_ps(_mm_madd_epi16(p23, k));
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_add_epi32(even, odd);
}

// _mm_set_epi16 lists lanes from the highest down, so k0 meets the first channel in memory:
// arguments go in B, G, R order, and the zero cancels alpha.
inline __m128i Coefficients(int16_t k0, int16_t k1, int16_t k2) { return _mm_set_epi16(0, k2, k1, k0, 0, k2, k1, k0); }

// Writes exactly width samples to each plane; a width of zero or less writes nothing. The source
// may start at any pixel, hence the unaligned loads.
void ForwardRow(const uint16_t* src, int16_t* y, int16_t* cb, int16_t* cr, int width) {
  const __m128i bias = _mm_set1_epi16(int16_t(-32768));
  const __m128i kb = Coefficients(9468, -1151, -125);
  const __m128i kg = Coefficients(-304, 10232, -1736);
  const __m128i kr = Coefficients(-2157, -6496, 16845);
  const __m128i round = _mm_set1_epi32(kForwardBiasRound);
  const __m128i yBG = Pair(803, 4129), yR = Pair(2105, 0);
  const __m128i cbBG = Pair(3596, -2384), cbR = Pair(-1212, 0);
  const __m128i crBG = Pair(-582, -3015), crR = Pair(3596, 0);
  const __m128i yOffset = _mm_set1_epi32(kYOffset), cOffset = _mm_set1_epi32(kCOffset);
  const __m128i zero = _mm_setzero_si128();
  // Linear values stay 32-bit because they can exceed the 16-bit range, while encoded ones fit in
  // 16. Both go through memory since SSE2 has no table lookup by lane. Index 0 is B, 1 is G and 2
  // is R here, the reverse of BackRow.
  alignas(16) int32_t lin[3][4];
  alignas(16) int16_t enc[3][8];
  int c = 0;
  for (; c + 4 <= width; c += 4, src += 16) {
    // Flipping the top bit subtracts 32768 and reads the result as signed: 0 becomes -32768 and
    // 65535 becomes 32767. Without it, _mm_madd_epi16 would take every value from 32768 up as
    // negative.
    const __m128i p01 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), bias);
    const __m128i p23 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8)), bias);
    _mm_store_si128(reinterpret_cast<__m128i*>(lin[0]), _mm_srai_epi32(_mm_add_epi32(Dot4(p01, p23, kb), round), 13));
    _mm_store_si128(reinterpret_cast<__m128i*>(lin[1]), _mm_srai_epi32(_mm_add_epi32(Dot4(p01, p23, kg), round), 13));
    _mm_store_si128(reinterpret_cast<__m128i*>(lin[2]), _mm_srai_epi32(_mm_add_epi32(Dot4(p01, p23, kr), round), 13));
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 4; ++i) enc[k][i] = SRGBGammaEncodeTableShortx64[lin[k][i] + kSRGBEncodeOffset];
    // Only the low four entries of each enc row are filled, and the 64-bit loads read just those.
    // Interleaving B with G, and R with zero, lays out the pairs that the Pair coefficients
    // expect.
    const __m128i bg = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(enc[0])),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(enc[1])));
    const __m128i r0 = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(enc[2])), zero);
    const __m128i Y =
        _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(bg, yBG), _mm_madd_epi16(r0, yR)), yOffset), 12);
    const __m128i Cb =
        _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(bg, cbBG), _mm_madd_epi16(r0, cbR)), cOffset), 12);
    const __m128i Cr =
        _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(bg, crBG), _mm_madd_epi16(r0, crR)), cOffset), 12);
    // The pack saturates as Sat16 does, and the 64-bit store writes four samples only, so nothing
    // past c + 4 is touched.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y + c), _mm_packs_epi32(Y, Y));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + c), _mm_packs_epi32(Cb, Cb));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + c), _mm_packs_epi32(Cr, Cr));
  }
  // src has moved along with c, while the planes are still indexed from the row's start. A width
  // of 7 takes one vector step and then three pixels here.
  for (; c < width; ++c, src += 4) ForwardPixel(src, y + c, cb + c, cr + c);
}

// ---- back ----

constexpr int32_t kBackRound = 262144;  // 32 x 8192

inline void BackPixel(int32_t Y, int32_t Cb, int32_t Cr, uint16_t* p) {
  // The subtraction saturates to match _mm_subs_epi16: a Cb of -20000 gives -32768, not -36384.
  const int32_t y = Sat16(Y - 2048), cb = Sat16(Cb - 16384), cr = Sat16(Cr - 16384);
  // Saturating to 16 bits is also what keeps the lookup in bounds, since adding 32768 then yields
  // an index from 0 to 65535. With Y = 2048 and Cb = Cr = 16384 all three channels come out as 32,
  // the rounding term alone.
  const int32_t r = Sat16((4768 * y - 7 * cb + 6536 * cr + kBackRound) >> 13);
  const int32_t g = Sat16((4768 * y - 1603 * cb - 3332 * cr + kBackRound) >> 13);
  const int32_t b = Sat16((4768 * y + 8265 * cb - 5 * cr + kBackRound) >> 13);
  const int32_t R = SRGBGammaDecodeTableShort[r + 32768];
  const int32_t G = SRGBGammaDecodeTableShort[g + 32768];
  const int32_t B = SRGBGammaDecodeTableShort[b + 32768];
  // The rows sum to about 32768, four times the 8192 scale, which stretches the table's 14-bit
  // output to 16 bits. Three decoded values of 16383 give B 65532, G 65534 and R 65530, so white
  // stops just short of 65535.
  p[0] = SatU16((582 * R + 3587 * G + 28599 * B + kForwardRound) >> 13);
  p[1] = SatU16((2926 * R + 28269 * G + 1574 * B + kForwardRound) >> 13);
  p[2] = SatU16((17138 * R + 11360 * G + 4269 * B + kForwardRound) >> 13);
  p[3] = 65535;
}

// (sum + round) >> 13 of four pixels, saturated to 0 ... 65535 through the
// signed pack: biased down by 32768 before it and back up after.
inline __m128i ShiftToUnsigned(__m128i sum) {
  // SSE2 has no unsigned 32-to-16-bit pack, hence the detour. A result of 70000 becomes 37232,
  // packs to 32767 and flips to 65535; a negative one packs to -32768 and flips to 0. The four
  // results appear in both halves, and callers use the low one.
  const __m128i v = _mm_sub_epi32(_mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kForwardRound)), 13),
                                  _mm_set1_epi32(32768));
  return _mm_xor_si128(_mm_packs_epi32(v, v), _mm_set1_epi16(int16_t(-32768)));
}

void BackRow(const int16_t* y, const int16_t* cb, const int16_t* cr, uint16_t* dst, int width) {
  const __m128i yOffset = _mm_set1_epi16(2048), cOffset = _mm_set1_epi16(16384);
  const __m128i rYCb = Pair(4768, -7), rCr = Pair(6536, 0);
  const __m128i gYCb = Pair(4768, -1603), gCr = Pair(-3332, 0);
  const __m128i bYCb = Pair(4768, 8265), bCr = Pair(-5, 0);
  const __m128i bRG = Pair(582, 3587), bB = Pair(28599, 0);
  const __m128i gRG = Pair(2926, 28269), gB = Pair(1574, 0);
  const __m128i rRG = Pair(17138, 11360), rB = Pair(4269, 0);
  const __m128i round = _mm_set1_epi32(kBackRound);
  const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi16(-1);
  // Index 0 is R, 1 is G and 2 is B in both arrays, the opposite of ForwardRow, so the loops of
  // the two functions are not interchangeable.
  alignas(16) int16_t enc[3][8];
  alignas(16) int16_t lin[3][8];
  int c = 0;
  for (; c + 4 <= width; c += 4, dst += 16) {
    const __m128i Y = _mm_subs_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + c)), yOffset);
    const __m128i Cb = _mm_subs_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + c)), cOffset);
    const __m128i Cr = _mm_subs_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + c)), cOffset);
    const __m128i ycb = _mm_unpacklo_epi16(Y, Cb), cr0 = _mm_unpacklo_epi16(Cr, zero);
    // Does the work of one Sat16 line in BackPixel for four pixels. The signed pack keeps each
    // value within 16 bits, which bounds the table index below.
    auto channel = [&](__m128i kYCb, __m128i kCr) {
      const __m128i v = _mm_srai_epi32(
          _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(ycb, kYCb), _mm_madd_epi16(cr0, kCr)), round), 13);
      return _mm_packs_epi32(v, v);
    };
    _mm_storel_epi64(reinterpret_cast<__m128i*>(enc[0]), channel(rYCb, rCr));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(enc[1]), channel(gYCb, gCr));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(enc[2]), channel(bYCb, bCr));
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 4; ++i) lin[k][i] = SRGBGammaDecodeTableShort[enc[k][i] + 32768];
    const __m128i rg = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lin[0])),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lin[1])));
    const __m128i b0 = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lin[2])), zero);
    const __m128i Bo = ShiftToUnsigned(_mm_add_epi32(_mm_madd_epi16(rg, bRG), _mm_madd_epi16(b0, bB)));
    const __m128i Go = ShiftToUnsigned(_mm_add_epi32(_mm_madd_epi16(rg, gRG), _mm_madd_epi16(b0, gB)));
    const __m128i Ro = ShiftToUnsigned(_mm_add_epi32(_mm_madd_epi16(rg, rRG), _mm_madd_epi16(b0, rB)));
    // Two interleaving stages rebuild the memory order: first B with G and R with opaque alpha as
    // 16-bit pairs, then those pairs as 32-bit units. The low half holds pixels 0 and 1, the high
    // half pixels 2 and 3.
    const __m128i bgLanes = _mm_unpacklo_epi16(Bo, Go), raLanes = _mm_unpacklo_epi16(Ro, opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi32(bgLanes, raLanes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi32(bgLanes, raLanes));
  }
  for (; c < width; ++c, dst += 4) BackPixel(y[c], cb[c], cr[c], dst);
}

// Counted in int16_t samples, not bytes, and widened before multiplying so that tall planes do not
// overflow an int. planeRow 10, r 2 and a step of 1000 give 12000.
inline int64_t PlaneOffset(int planeRow, int r, int planeStep) { return (int64_t(planeRow) + r) * planeStep; }

}  // namespace

// bgraStride is in bytes but planeStep is in samples. x and y move only the image side: the planes
// are always written from column 0, starting at row planeRow.
void SkinBeautify::ConvertProPhotoBGRA64ToBroadcastSafeYCbCr(const unsigned char* bgra, int16_t* yPlane,
                                                             int16_t* cbPlane, int16_t* crPlane, int width,
                                                             int height, int bgraStride, int planeStep,
                                                             int planeRow, int x, int y) {
  for (int r = 0; r < height; ++r) {
    const auto* src = reinterpret_cast<const uint16_t*>(bgra + (int64_t(y) + r) * bgraStride + 8 * int64_t(x));
    const int64_t o = PlaneOffset(planeRow, r, planeStep);
    ForwardRow(src, yPlane + o, cbPlane + o, crPlane + o, width);
  }
}

// Reads the planes from column 0 of planeRow and writes at (x, y) in the image, replacing the
// alpha of every pixel it covers with 65535.
void SkinBeautify::ConvertBroadcastSafeYCbCrToProPhotoBGRA64(const int16_t* yPlane, const int16_t* cbPlane,
                                                             const int16_t* crPlane, unsigned char* bgra, int width,
                                                             int height, int planeStep, int bgraStride,
                                                             int planeRow, int x, int y) {
  for (int r = 0; r < height; ++r) {
    auto* dst = reinterpret_cast<uint16_t*>(bgra + (int64_t(y) + r) * bgraStride + 8 * int64_t(x));
    const int64_t o = PlaneOffset(planeRow, r, planeStep);
    BackRow(yPlane + o, cbPlane + o, crPlane + o, dst, width);
  }
}

void SkinBeautify::ConvertProPhotoBGRA64ChunkToBroadcastSafeYCbCr(unsigned char* const* rows, int16_t* yPlane,
                                                                  int16_t* cbPlane, int16_t* crPlane, int width,
                                                                  int height, int planeStep, int planeRow, int x,
                                                                  int y) {
  for (int r = 0; r < height; ++r) {
    // rows is indexed by absolute image row, so the rows need not be adjacent in memory; x is
    // applied inside each one, at 8 bytes a pixel.
    const auto* src = reinterpret_cast<const uint16_t*>(rows[int64_t(y) + r] + 8 * int64_t(x));
    const int64_t o = PlaneOffset(planeRow, r, planeStep);
    ForwardRow(src, yPlane + o, cbPlane + o, crPlane + o, width);
  }
}

void SkinBeautify::ConvertBroadcastSafeYCbCrToProPhotoBGRA64Chunk(const int16_t* yPlane, const int16_t* cbPlane,
                                                                  const int16_t* crPlane, unsigned char* const* rows,
                                                                  int width, int height, int planeStep,
                                                                  int planeRow, int x, int y) {
  for (int r = 0; r < height; ++r) {
    auto* dst = reinterpret_cast<uint16_t*>(rows[int64_t(y) + r] + 8 * int64_t(x));
    const int64_t o = PlaneOffset(planeRow, r, planeStep);
    BackRow(yPlane + o, cbPlane + o, crPlane + o, dst, width);
  }
}

// ---- row slices ----

void SkinBeautify::Proc_ProPhotoBGRAToYCbCr(SB_TParam_ProPhotoBGRAToYCbCr* p) {
  // A band may be empty when there are more workers than rows, and such a record ends here without
  // any address being formed.
  if (p->height > 0 && p->width > 0)
    ConvertProPhotoBGRA64ToBroadcastSafeYCbCr(p->image, p->yPlane, p->cbPlane, p->crPlane, p->width, p->height,
                                              p->imageStride, p->planeStep, p->planeRow, p->x, p->y);
}

void SkinBeautify::Proc_YCbCrToProPhotoBGRA(SB_TParam_YCbCrToProPhotoBGRA* p) {
  if (p->height > 0 && p->width > 0)
    ConvertBroadcastSafeYCbCrToProPhotoBGRA64(p->yPlane, p->cbPlane, p->crPlane, p->image, p->width, p->height,
                                              p->planeStep, p->imageStride, p->planeRow, p->x, p->y);
}

void SkinBeautify::Proc_ProPhotoBGRAChunkToYCbCr(SB_TParam_ProPhotoBGRAChunkToYCbCr* p) {
  if (p->height > 0 && p->width > 0)
    ConvertProPhotoBGRA64ChunkToBroadcastSafeYCbCr(p->rows, p->yPlane, p->cbPlane, p->crPlane, p->width, p->height,
                                                   p->planeStep, p->planeRow, p->x, p->y);
}

void SkinBeautify::Proc_YCbCrToProPhotoBGRAChunk(SB_TParam_YCbCrToProPhotoBGRAChunk* p) {
  if (p->height > 0 && p->width > 0)
    ConvertBroadcastSafeYCbCrToProPhotoBGRA64Chunk(p->yPlane, p->cbPlane, p->crPlane, p->rows, p->width, p->height,
                                                   p->planeStep, p->planeRow, p->x, p->y);
}

namespace {

// Slice `top` of `height` rows: its first plane row and its image row move
// down together.
template <class Record>
void CutSlice(Record& r, int32_t top, int32_t height) {
  // Adds to what the record already holds, so it must be applied once to a fresh copy of the
  // whole. For a rectangle at y = 100, a slice with top 30 and height 10 gets planeRow 30 and y
  // 130.
  r.planeRow += top;
  r.y += top;
  r.height = height;
}

}  // namespace

// Every worker takes a slice, empty ones included, and the conversions may
// run again on the calling thread after a failed worker: they are pure.
void SkinBeautify::MultiThreadProPhotoBGRAToYCbCr(const unsigned char* bgra, int bgraStride, int16_t* yPlane,
                                                  int16_t* cbPlane, int16_t* crPlane, int planeStep,
                                                  const QvRect& rect) {
  // The fields are filled by position, so their order must follow the struct. The 0 is planeRow:
  // the rectangle's first row goes to plane row 0 wherever it lies in the image. The const_cast
  // only suits the record's pointer type, as the forward converter takes the image as const.
  const SB_TParam_ProPhotoBGRAToYCbCr whole{const_cast<unsigned char*>(bgra), bgraStride, yPlane, cbPlane, crPlane,
                                            planeStep, 0, rect.x, rect.y, rect.width, rect.height};
  // A thread count of zero or less still asks for one band.
  RunRowBands(std::max<int>(1, m_thread_count), kTaskProPhotoBGRAToYCbCr, rect.height, whole,
              CutSlice<SB_TParam_ProPhotoBGRAToYCbCr>,
              [this](SB_TParam_ProPhotoBGRAToYCbCr* p) { Proc_ProPhotoBGRAToYCbCr(p); }, true);
}

void SkinBeautify::MultiThreadYCbCrToProPhotoBGRA(unsigned char* bgra, int bgraStride, int16_t* yPlane,
                                                  int16_t* cbPlane, int16_t* crPlane, int planeStep,
                                                  const QvRect& rect) {
  const SB_TParam_YCbCrToProPhotoBGRA whole{bgra,      bgraStride, yPlane, cbPlane,    crPlane,    planeStep,
                                            0,         rect.x,     rect.y, rect.width, rect.height};
  RunRowBands(std::max<int>(1, m_thread_count), kTaskYCbCrToProPhotoBGRA, rect.height, whole,
              CutSlice<SB_TParam_YCbCrToProPhotoBGRA>,
              [this](SB_TParam_YCbCrToProPhotoBGRA* p) { Proc_YCbCrToProPhotoBGRA(p); }, true);
}

void SkinBeautify::MultiThreadProPhotoBGRAChunkToYCbCr(unsigned char** rows, int16_t* yPlane, int16_t* cbPlane,
                                                       int16_t* crPlane, int planeStep, const QvRect& rect) {
  const SB_TParam_ProPhotoBGRAChunkToYCbCr whole{rows,   yPlane, cbPlane,    crPlane,    planeStep,
                                                 0,      rect.x, rect.y,     rect.width, rect.height};
  RunRowBands(std::max<int>(1, m_thread_count), kTaskProPhotoBGRAChunkToYCbCr, rect.height, whole,
              CutSlice<SB_TParam_ProPhotoBGRAChunkToYCbCr>,
              [this](SB_TParam_ProPhotoBGRAChunkToYCbCr* p) { Proc_ProPhotoBGRAChunkToYCbCr(p); }, true);
}

void SkinBeautify::MultiThreadYCbCrToProPhotoBGRAChunk(unsigned char** rows, int16_t* yPlane, int16_t* cbPlane,
                                                       int16_t* crPlane, int planeStep, const QvRect& rect) {
  const SB_TParam_YCbCrToProPhotoBGRAChunk whole{rows,   yPlane, cbPlane,    crPlane,    planeStep,
                                                 0,      rect.x, rect.y,     rect.width, rect.height};
  RunRowBands(std::max<int>(1, m_thread_count), kTaskYCbCrToProPhotoBGRAChunk, rect.height, whole,
              CutSlice<SB_TParam_YCbCrToProPhotoBGRAChunk>,
              [this](SB_TParam_YCbCrToProPhotoBGRAChunk* p) { Proc_YCbCrToProPhotoBGRAChunk(p); }, true);
}

}  // namespace VX_SKIN_NS
}  // namespace skin
