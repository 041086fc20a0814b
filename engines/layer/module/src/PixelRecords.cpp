#include "PixelRecords.h"

#include "support/CountedArray.h"

namespace canvas {

int64_t RecordReach(const Dorvik::BufferData& r) {
  if (r.nWidth <= 0 || r.nHeight <= 0) return 0;
  if (r.nStride < 0) return -1;
  const int64_t samples = r.nChannelNumber > 1 ? r.nChannelNumber : 1;
  // Rows before the last: below 2^62. A row of 2^31 pixels of 2^31 16-bit
  // samples does not fit 64 bits: such a reach is the largest value.
  const int64_t before = (int64_t{r.nHeight} - 1) * r.nStride;
  int64_t row = 0, reach = 0;
  if (__builtin_mul_overflow(int64_t{r.nWidth} * samples, r.nColorDepth == Dorvik::COLOR_16BIT ? 2 : 1, &row) ||
      __builtin_add_overflow(before, row > r.nStride ? row : int64_t{r.nStride}, &reach))
    return INT64_MAX;
  return reach;
}

bool RecordFits(const Dorvik::BufferData& record, int64_t bytes) {
  const int64_t reach = RecordReach(record);
  return reach >= 0 && reach <= bytes;
}

int64_t KnownPixelBytes(const void* p) {
  // The module's one kind of counted array holds floats.
  const int64_t n = vxsupport::counted::LengthOf(p);
  return n < 0 ? -1 : n * int64_t{sizeof(float)};
}

HRESULT CheckKnownPixels(std::initializer_list<const Dorvik::BufferData*> records) {
  for (const Dorvik::BufferData* record : records) {
    if (!record || !record->pBuffer) continue;
    const int64_t bytes = KnownPixelBytes(record->pBuffer);
    if (bytes >= 0 && !RecordFits(*record, bytes)) return E_INVALIDARG;
  }
  return S_OK;
}

}  // namespace canvas
