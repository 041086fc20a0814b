/*
 * Turns a grey face image into per-block histograms of neighbour-comparison codes and measures how
 * far apart two such histograms are. SetSize fixes the layout, and AllocBuffer must follow it
 * before Calc_LBP_Histogram or a load can fill the buffer. The three distances read one shared
 * table of precomputed terms and need both histograms allocated with equal layouts. The zlib pair
 * moves the raw histogram bytes to and from a stream, and the blob loader decodes its text before
 * handing the stream on.
 */
#include "face/features/LBP.h"

#include <zlib.h>

#include <cstring>

#include "face/base/CppSQLite3.h"
#include "face/features/AbnormalExit.h"

namespace face {
inline namespace VX_FACE_NS {

namespace {

constexpr const char kLBPUnit[] = "FaceRecog/LBP";

struct BinDistances {
  float table[256 * 256];
  BinDistances() {
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) {
        const float d = static_cast<float>(a - b);
        // The sum is tested because 0 / 0 would give NaN and spoil any total it enters. With a = 3
        // and b = 1 the entry is 4 / 4 = 1; with b = 0 it is simply a.
        table[a * 256 + b] = a + b == 0 ? 0.0f : d * d / static_cast<float>(a + b);
      }
  }
};

// The mean of a 2 x 2 corner square, rounded down.
inline int Corner(int p, int q, int r, int s) { return (p + q + r + s) >> 2; }

// The code of pixel (x, y); every sample lies inside the image.
inline int PatternCode(const uint8_t* pixels, int width, int x, int y) {
  auto P = [&](int u, int v) { return static_cast<int>(pixels[v * width + u]); };
  const int g = P(x, y);
  int code = 0;
  // A bit is set only when the sample is strictly brighter, so a flat area gets code 0. Corner
  // means lose their fraction first: 10, 11, 11, 11 give 43 >> 2 = 10, which does not beat a
  // centre of 10.
  if (Corner(P(x - 2, y - 1), P(x - 1, y - 1), P(x - 2, y - 2), P(x - 1, y - 2)) > g) code |= LBP_CODE[0];
  if (P(x, y - 2) > g) code |= LBP_CODE[1];
  if (Corner(P(x + 2, y - 1), P(x + 1, y - 1), P(x + 2, y - 2), P(x + 1, y - 2)) > g) code |= LBP_CODE[2];
  if (P(x + 2, y) > g) code |= LBP_CODE[3];
  if (Corner(P(x + 2, y + 1), P(x + 1, y + 1), P(x + 2, y + 2), P(x + 1, y + 2)) > g) code |= LBP_CODE[4];
  if (P(x, y + 2) > g) code |= LBP_CODE[5];
  if (Corner(P(x - 1, y + 1), P(x - 2, y + 1), P(x - 2, y + 2), P(x - 1, y + 2)) > g) code |= LBP_CODE[6];
  if (P(x - 2, y) > g) code |= LBP_CODE[7];
  return code;
}

}  // namespace

const float* LBPBinDistances() {
  static const BinDistances distances;
  return distances.table;
}

void CLBP::SetSize(int32_t w, int32_t h) {
  width = w;
  height = h;
  // Block sizes go back to 8 here, so Set_GBLOCK must come after SetSize to last. A 96 x 96 face
  // gives 12 * 12 = 144 blocks and 36864 bytes.
  gblockWidth = gblockHeight = 8;
  lblockParam1 = 1;
  lblockParam2 = 8;
  binCount = 256;
  blockCount = (width / gblockWidth) * (height / gblockHeight);
  histogramSize = blockCount * binCount;
}

void CLBP::AllocBuffer() {
  FreeBuffer();
  histogram = new uint8_t[histogramSize > 0 ? histogramSize : 0];
}

// Copies of the object share the buffer, and only this object's pointer is cleared, so just one of
// them may free it.
void CLBP::FreeBuffer() {
  delete[] histogram;
  histogram = nullptr;
}

void CLBP::ZeroBuffer() {
  if (histogram && histogramSize > 0) std::memset(histogram, 0, static_cast<size_t>(histogramSize));
}

void CLBP::Set_GBLOCK(int32_t blockWidth, int32_t blockHeight) {
  gblockWidth = blockWidth;
  gblockHeight = blockHeight;
  // Both block sizes divide here, so neither may be 0.
  blockCount = (height / gblockHeight) * (width / gblockWidth);
  histogramSize = blockCount * binCount;
}

void CLBP::Set_LBLOCK(int32_t param1, int32_t param2) {
  lblockParam1 = param1;
  lblockParam2 = param2;
  binCount = 256;
  histogramSize = blockCount * binCount;
}

void CLBP::Calc_LBP_Histogram(const uint8_t* pixels) {
  // Missing pixels or histogram would be read or written through null.
  if (!pixels || !histogram) return;
  ZeroBuffer();
  int block = 0;
  for (int by = 0; by + gblockHeight < height; by += gblockHeight) {
    for (int bx = 0; bx + gblockWidth < width; bx += gblockWidth, ++block) {
      uint8_t* bins = histogram + block * binCount;
      for (int y = by; y < by + gblockHeight; ++y) {
        // Samples reach two pixels out, so the two outermost rows on each side have no full
        // neighbourhood.
        if (y < 2 || y > height - 3) continue;
        for (int x = bx; x < bx + gblockWidth; ++x) {
          if (x < 2 || x > width - 3) continue;
          // An 8 x 8 block adds at most 64 to one bin, which a byte holds.
          ++bins[PatternCode(pixels, width, x, y)];
        }
      }
    }
  }
}

float CLBP::LBP_Distance(const CLBP& a, const CLBP& b, int32_t threshold) {
  const float* table = LBPBinDistances();
  const float limit = static_cast<float>(threshold);
  float total = 0.0f;
  for (int i = 0; i < a.blockCount; ++i) {
    const uint8_t* p = a.histogram + i * a.binCount;
    const uint8_t* q = b.histogram + i * a.binCount;
    float blockSum = 0.0f;
    for (int j = 0; j < a.binCount; ++j) blockSum += table[p[j] * 256 + q[j]];
    total += blockSum;
    // The total returned after this stop is partial: it tells only that the threshold was passed.
    if (total > limit) break;
  }
  return total;
}

float CLBP::LBP_Distance_Fast(const CLBP& a, const CLBP& b, int32_t count, const uint16_t* indexList) {
  if (!indexList) AbnormalExit(kLBPUnit, __LINE__);
  if (count <= 0) return static_cast<float>(kLBPTotalCount);
  const float* table = LBPBinDistances();
  float r = static_cast<float>(kLBPTotalCount);
  // Where a's bin is 0 the term equals b's count, so the start value treats the whole histogram
  // that way and each listed bin swaps b's count for the real term. With a = 1 and b = 1 the total
  // changes by -1 + 0. This needs b's counts to sum to 7396 and no bin listed twice.
  for (int k = 0; k < count; ++k) {
    const int i = indexList[k];
    r = r - static_cast<float>(b.histogram[i]) + table[a.histogram[i] * 256 + b.histogram[i]];
  }
  return r;
}

float CLBP::LBP_Distance_Guess(const CLBP& a, const CLBP& b, int32_t threshold) {
  const float* table = LBPBinDistances();
  const float limit = static_cast<float>(threshold);
  float total = 0.0f;
  // With 11 blocks in a row, even numbers fall on alternating columns from row to row, so a 96 x
  // 96 face is sampled like a chessboard.
  for (int i = 0; i < a.blockCount; i += 2) {
    const uint8_t* p = a.histogram + i * a.binCount;
    const uint8_t* q = b.histogram + i * a.binCount;
    float blockSum = 0.0f;
    for (const uint8_t c : UniformBin) blockSum += table[p[c] * 256 + q[c]];
    total += blockSum;
    if (total > limit) break;
  }
  return total;
}

void CLBP::SaveToZipStream(uint8_t* out, int32_t& length) const {
  uLongf written = length > 0 ? static_cast<uLongf>(length) : 0;
  const bool saved = histogram && histogramSize > 0 && out && written > 0 &&
                     compress2(out, &written, histogram, static_cast<uLong>(histogramSize), Z_DEFAULT_COMPRESSION) == Z_OK;
  length = saved ? static_cast<int32_t>(written) : 0;
}

void CLBP::LoadFromZipStream(const uint8_t* in, int32_t inLength) {
  // No histogram buffer to fill.
  if (!histogram || histogramSize <= 0) return;
  uLongf produced = static_cast<uLongf>(histogramSize);
  // A stream of fewer bytes still ends with Z_OK, so the produced size is compared as well;
  // otherwise old counts would remain behind the new ones.
  const bool loaded = in && inLength > 0 &&
                      uncompress(histogram, &produced, in, static_cast<uLong>(inLength)) == Z_OK &&
                      produced == static_cast<uLongf>(histogramSize);
  if (!loaded) ZeroBuffer();
}

void CLBP::LoadFromBlobField(const unsigned char* text, int32_t textLength) {
  // A missing or empty text has no stream to decode.
  if (!text || textLength < 1) return;
  CppSQLite3Binary coder;
  coder.setEncoded(text);
  // An undecodable text (length -1) is no stream: the buffer is zeroed.
  const int streamLength = coder.getBinaryLength();
  LoadFromZipStream(streamLength > 0 ? coder.getBinary() : nullptr, streamLength);
}

}  // namespace VX_FACE_NS
}  // namespace face
