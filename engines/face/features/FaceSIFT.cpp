#include "face/features/FaceSIFT.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "face/base/CppSQLite3.h"
#include "face/features/AbnormalExit.h"

namespace face {
inline namespace VX_FACE_NS {

namespace {

constexpr const char kSIFTUnit[] = "FaceRecog/FaceSIFT";

// Candidates lie closer than 18 px; selected matches keep 3.7 px apart.
constexpr float kCandidateRadius2 = 324.0f;
constexpr float kExclusionRadius2 = 13.69f;
// 1 / (2 x 24^2): the centre weight's Gaussian of sigma 24 px.
constexpr float kCentreWeight = 0.00086805556f;
constexpr float kFaceCentre = 47.5f;
constexpr int kMaxSelected = 40;

// The dot product of two 16-byte aligned descriptors, four lanes at a time.
inline float Dot(const float* u, const float* v) {
#if defined(__SSE__)
  __m128 sum = _mm_setzero_ps();
  for (int k = 0; k < kSIFTDescriptorLength; k += 4) sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(u + k), _mm_load_ps(v + k)));
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, sum);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
  float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int k = 0; k < kSIFTDescriptorLength; k += 4)
    for (int l = 0; l < 4; ++l) lanes[l] += u[k + l] * v[k + l];
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
}

#if defined(__SSE__)
// The dot products of u with four descriptors at once: each lane of each
// sum adds its products in the order Dot adds them and the lanes are joined
// as Dot joins them, so every result is Dot's to the bit; the four chains
// only keep the processor busy while each addition waits for the last.
inline void Dot4(const float* u, const float* v0, const float* v1, const float* v2, const float* v3, float* out) {
  __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
  for (int k = 0; k < kSIFTDescriptorLength; k += 4) {
    const __m128 a = _mm_load_ps(u + k);
    s0 = _mm_add_ps(s0, _mm_mul_ps(a, _mm_load_ps(v0 + k)));
    s1 = _mm_add_ps(s1, _mm_mul_ps(a, _mm_load_ps(v1 + k)));
    s2 = _mm_add_ps(s2, _mm_mul_ps(a, _mm_load_ps(v2 + k)));
    s3 = _mm_add_ps(s3, _mm_mul_ps(a, _mm_load_ps(v3 + k)));
  }
  // After the transpose s0 holds lane 0 of the four sums, s1 lane 1, ...
  _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
  _mm_storeu_ps(out, _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3)));
}
#endif

// The second face's positions as the candidate search reads them, with the
// descriptor each stands for. When every y is a number in [0, kRows) and
// every x is finite (so that dx is NaN only for a NaN x of the first face)
// they lie in rows of whole pixels (y truncated), each row in
// descriptor order, and a descriptor of the first face reads only the rows
// within 18 of its own: a position in a farther row lies 18 px or more
// away in y alone, so dy * dy >= 324 and the test below rejects it anyway.
// Otherwise they stay in descriptor order and every one is read.
constexpr int32_t kRows = 256;
constexpr int32_t kRowReach = 18;

struct CandidatePositions {
  float* x = nullptr;
  float* y = nullptr;
  int32_t* descriptor = nullptr;
  bool inRows = false;
  int32_t rowStart[kRows + 1];
};

void ArrangePositions(const FaceSIFT& second, CandidatePositions& p) {
  const int32_t n = second.matchCount;
  p.inRows = true;
  std::fill(p.rowStart, p.rowStart + kRows + 1, 0);
  for (int32_t j = 0; j < n && p.inRows; ++j) {
    const float x = second.matchX[j], y = second.matchY[j];
    p.inRows = std::isfinite(x) && y >= 0.0f && y < float(kRows);
    if (p.inRows) ++p.rowStart[static_cast<int32_t>(y) + 1];
  }
  if (!p.inRows) {
    for (int32_t j = 0; j < n; ++j) {
      p.x[j] = second.matchX[j];
      p.y[j] = second.matchY[j];
      p.descriptor[j] = j;
    }
    return;
  }
  for (int32_t r = 0; r < kRows; ++r) p.rowStart[r + 1] += p.rowStart[r];
  int32_t next[kRows];
  std::copy(p.rowStart, p.rowStart + kRows, next);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t at = next[static_cast<int32_t>(second.matchY[j])]++;
    p.x[at] = second.matchX[j];
    p.y[at] = second.matchY[j];
    p.descriptor[at] = j;
  }
}

// The descriptors of the second face closer than 18 px to (x, y) into
// `out`; their count. The test is the distance's own,
// !(dx * dx + dy * dy >= 324) in single precision (a NaN position is a
// candidate), four positions at a time.
int32_t NearDescriptors(const CandidatePositions& p, int32_t n, float x, float y, int32_t* out) {
  int32_t begin = 0, end = n;
  if (p.inRows && x == x && y == y) {
    // Clamped first, so that the row is a small whole number; a clamped y
    // is still more than 18 beyond every row.
    const float clamped = std::min(std::max(y, -float(2 * kRowReach)), float(kRows + 2 * kRowReach));
    const int32_t row = static_cast<int32_t>(std::floor(clamped));
    const int32_t low = std::max(row - kRowReach, 0), high = std::min(row + kRowReach + 1, kRows);
    if (low >= high) return 0;
    begin = p.rowStart[low];
    end = p.rowStart[high];
  }
  int32_t count = 0, k = begin;
#if defined(__SSE__)
  const __m128 vx = _mm_set1_ps(x), vy = _mm_set1_ps(y), limit = _mm_set1_ps(kCandidateRadius2);
  for (; k + 4 <= end; k += 4) {
    const __m128 dx = _mm_sub_ps(vx, _mm_loadu_ps(p.x + k)), dy = _mm_sub_ps(vy, _mm_loadu_ps(p.y + k));
    // "Not greater or equal": true for a NaN, as the scalar test is.
    const int mask = _mm_movemask_ps(_mm_cmpnge_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), limit));
    // Each lane written and kept only when it is a candidate.
    out[count] = p.descriptor[k];
    count += mask & 1;
    out[count] = p.descriptor[k + 1];
    count += (mask >> 1) & 1;
    out[count] = p.descriptor[k + 2];
    count += (mask >> 2) & 1;
    out[count] = p.descriptor[k + 3];
    count += (mask >> 3) & 1;
  }
#endif
  for (; k < end; ++k) {
    const float dx = x - p.x[k], dy = y - p.y[k];
    out[count] = p.descriptor[k];
    count += !(dx * dx + dy * dy >= kCandidateRadius2);
  }
  return count;
}

// The similarities of u with the listed descriptors of the second face.
inline void Similarities(const float* u, const float* descriptors, const int32_t* list, int32_t count,
                         float* out) {
  auto at = [descriptors, list](int32_t c) {
    return descriptors + static_cast<size_t>(list[c]) * kSIFTDescriptorLength;
  };
  int32_t c = 0;
#if defined(__SSE__)
  for (; c + 4 <= count; c += 4) Dot4(u, at(c), at(c + 1), at(c + 2), at(c + 3), out + c);
#endif
  for (; c < count; ++c) out[c] = Dot(u, at(c));
}

// Working lists of one distance: on the stack for faces of up to
// kLocalDescriptors descriptors, else on the heap.
constexpr int32_t kLocalDescriptors = 512;

void CheckMatchForm(const FaceSIFT& f, int line) {
  if (f.matchCount > 0 && (!f.matchX || !f.matchY || !f.matchDescriptors)) AbnormalExit(kSIFTUnit, line);
}

}  // namespace

FaceSIFT::~FaceSIFT() { FreeMemory(); }

uint8_t FaceSIFT::QuantizeValue(float d) {
  if (!(d > 0.0f)) return 0;
  const long q = std::lround(255.0f * std::sqrt(d / 0.3f));
  return static_cast<uint8_t>(std::min(255L, q));
}

float FaceSIFT::DequantizeValue(uint8_t q) {
  const float r = static_cast<float>(q) / 255.0f;
  return 0.3f * (r * r);
}

void FaceSIFT::SaveToZipStream(uint8_t* out, int32_t& length) const {
  const size_t count = std::max<size_t>(1, records.size());
  std::vector<uint8_t> raw(count * kSIFTRecordBytes, 0);
  for (size_t i = 0; i < records.size(); ++i) {
    const SIFTRecord& r = records[i];
    uint8_t* p = raw.data() + i * kSIFTRecordBytes;
    p[0] = static_cast<uint8_t>(static_cast<int>(r.x));
    p[1] = static_cast<uint8_t>(static_cast<int>(r.y));
    p[2] = static_cast<uint8_t>(r.level & 0xFF);
    p[3] = static_cast<uint8_t>(r.scale & 0xFF);
    for (int k = 0; k < kSIFTDescriptorLength; ++k) p[4 + k] = QuantizeValue(r.descriptor[k]);
  }
  uLongf written = length > 0 ? static_cast<uLongf>(length) : 0;
  const bool saved = out && written > 0 &&
                     compress2(out, &written, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) == Z_OK;
  length = saved ? static_cast<int32_t>(written) : 0;
}

void FaceSIFT::LoadFromZipStream(const uint8_t* in, int32_t inLength, int32_t count) {
  records.clear();
  // A stored count beyond what a face keeps would size the buffer from a
  // damaged column; a missing stream has nothing to read.
  if (count <= 0 || count > kSIFTMaxStoredCount || !in || inLength <= 0) return;
  const uLongf expected = static_cast<uLongf>(count) * kSIFTRecordBytes;
  std::vector<uint8_t> raw(expected);
  uLongf produced = expected;
  // A stream that does not give count records would leave records read from
  // bytes never written.
  if (uncompress(raw.data(), &produced, in, static_cast<uLong>(inLength)) != Z_OK || produced != expected) return;
  records.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = raw.data() + static_cast<size_t>(i) * kSIFTRecordBytes;
    SIFTRecord& r = records[static_cast<size_t>(i)];
    r.x = static_cast<float>(p[0]);
    r.y = static_cast<float>(p[1]);
    r.level = p[2];
    r.scale = p[3];
    for (int k = 0; k < kSIFTDescriptorLength; ++k) r.descriptor[k] = DequantizeValue(p[4 + k]);
  }
}

void FaceSIFT::LoadFromBlobField(const unsigned char* text, int32_t textLength, int32_t count) {
  // A missing text would be decoded through null.
  if (!text || textLength < 1) return;
  CppSQLite3Binary coder;
  coder.setEncoded(text);
  // An undecodable text (length -1) is no stream: no record is loaded.
  const int streamLength = coder.getBinaryLength();
  LoadFromZipStream(streamLength > 0 ? coder.getBinary() : nullptr, streamLength, count);
}

void FaceSIFT::Transform() {
  const int32_t n = static_cast<int32_t>(records.size());
  matchCount = n;
  if (n == 0) return;
  FreeMemory();
  matchX = new float[static_cast<size_t>(n)];
  matchY = new float[static_cast<size_t>(n)];
  matchScale = new int32_t[static_cast<size_t>(n)];
  const size_t bytes = static_cast<size_t>(n) * kSIFTDescriptorLength * sizeof(float);
  matchDescriptors = static_cast<float*>(std::aligned_alloc(16, bytes));
  if (!matchDescriptors) throw std::bad_alloc();
  for (int32_t i = 0; i < n; ++i) {
    const SIFTRecord& r = records[static_cast<size_t>(i)];
    matchX[i] = r.x;
    matchY[i] = r.y;
    matchScale[i] = r.scale;
    float* d = matchDescriptors + static_cast<size_t>(i) * kSIFTDescriptorLength;
    float sum = 0.0f;
    for (int k = 0; k < kSIFTDescriptorLength; ++k) sum += r.descriptor[k] * r.descriptor[k];
    const float norm = std::sqrt(sum);
    for (int k = 0; k < kSIFTDescriptorLength; ++k) d[k] = norm > 0.0f ? r.descriptor[k] / norm : r.descriptor[k];
  }
  records.clear();
  transformed = true;
}

void FaceSIFT::FreeMemory() {
  delete[] matchX;
  delete[] matchY;
  delete[] matchScale;
  std::free(matchDescriptors);
  matchX = matchY = matchDescriptors = nullptr;
  matchScale = nullptr;
}

float FaceSIFT::CalculateSIFTDistance(FaceSIFT& a, FaceSIFT& b, const TqImage*, const TqImage*) {
  if (!a.transformed) a.Transform();
  if (!b.transformed) b.Transform();
  return TransformedSIFTDistance(a, b);
}

float FaceSIFT::TransformedSIFTDistance(const FaceSIFT& a, const FaceSIFT& b) {
  return DetermineOrder(a, b) ? CalculateGlobalSIFTDistance(b, a) : CalculateGlobalSIFTDistance(a, b);
}

bool FaceSIFT::DetermineOrder(const FaceSIFT& a, const FaceSIFT& b) {
  if (a.matchCount != b.matchCount) return a.matchCount > b.matchCount;
  CheckMatchForm(a, __LINE__);
  CheckMatchForm(b, __LINE__);
  for (int32_t i = 0; i < a.matchCount; ++i) {
    if (a.matchX[i] != b.matchX[i]) return a.matchX[i] > b.matchX[i];
    if (a.matchY[i] != b.matchY[i]) return a.matchY[i] > b.matchY[i];
  }
  return false;
}

float FaceSIFT::CalculateGlobalSIFTDistance(const FaceSIFT& first, const FaceSIFT& second) {
  const int32_t m = first.matchCount, n = second.matchCount;
  if (m <= 0 || n <= 0) return 100.0f;
  CheckMatchForm(first, __LINE__);
  CheckMatchForm(second, __LINE__);
  MatchInfo localMatches[kLocalDescriptors];
  int32_t localNear[kLocalDescriptors], localDescriptor[kLocalDescriptors];
  float localSimilarity[kLocalDescriptors], localX[kLocalDescriptors], localY[kLocalDescriptors];
  std::unique_ptr<MatchInfo[]> heapMatches;
  std::unique_ptr<int32_t[]> heapIndices;
  std::unique_ptr<float[]> heapValues;
  MatchInfo* matches = localMatches;
  int32_t* nearList = localNear;
  float* similarity = localSimilarity;
  CandidatePositions positions;
  positions.x = localX;
  positions.y = localY;
  positions.descriptor = localDescriptor;
  if (m > kLocalDescriptors) {
    heapMatches.reset(new (std::nothrow) MatchInfo[static_cast<size_t>(m)]);
    if (!heapMatches) AbnormalExit(kSIFTUnit, __LINE__);
    matches = heapMatches.get();
  }
  if (n > kLocalDescriptors) {
    heapIndices.reset(new (std::nothrow) int32_t[2 * static_cast<size_t>(n)]);
    heapValues.reset(new (std::nothrow) float[3 * static_cast<size_t>(n)]);
    if (!heapIndices || !heapValues) AbnormalExit(kSIFTUnit, __LINE__);
    nearList = heapIndices.get();
    positions.descriptor = nearList + n;
    similarity = heapValues.get();
    positions.x = similarity + n;
    positions.y = similarity + 2 * static_cast<size_t>(n);
  }
  ArrangePositions(second, positions);
  int32_t accepted = 0;
  for (int32_t i = 0; i < m; ++i) {
    const float xi = first.matchX[i], yi = first.matchY[i];
    const float* u = first.matchDescriptors + static_cast<size_t>(i) * kSIFTDescriptorLength;
    // The candidates, their similarities, then the best two. They may come
    // out of descriptor order: the best two values do not depend on it, and
    // a value equal to the best raises the runner-up to it, so that the
    // match is refused whichever of the equal descriptors was kept.
    const int32_t candidates = NearDescriptors(positions, n, xi, yi, nearList);
    if (candidates < 2) continue;
    Similarities(u, second.matchDescriptors, nearList, candidates, similarity);
    float best = -1.0f, runnerUp = -1.0f;
    int32_t bestJ = -1;
    for (int32_t c = 0; c < candidates; ++c) {
      const float s = similarity[c];
      if (s > best) {
        runnerUp = best;
        best = s;
        bestJ = nearList[c];
      } else if (s > runnerUp) {
        runnerUp = s;
      }
    }
    if (!(best > 0.0f) || !(runnerUp / best < 1.0f)) continue;
    const float dx = kFaceCentre - (xi + second.matchX[bestJ]) / 2.0f;
    const float dy = kFaceCentre - (yi + second.matchY[bestJ]) / 2.0f;
    matches[accepted++] = MatchInfo{i, bestJ, best, std::exp(-(dx * dx + dy * dy) * kCentreWeight)};
  }
  std::sort(matches, matches + accepted, [](const MatchInfo& p, const MatchInfo& q) { return q < p; });
  return MatchInformationToGlobalDistance(first, second, matches, accepted);
}

float FaceSIFT::MatchInformationToGlobalDistance(const FaceSIFT& first, const FaceSIFT& second,
                                                 const MatchInfo* matches, int32_t n) {
  if (n <= 0) return 100.0f;
  if (!matches) AbnormalExit(kSIFTUnit, __LINE__);
  CheckMatchForm(first, __LINE__);
  CheckMatchForm(second, __LINE__);
  const MatchInfo* selected[kMaxSelected];
  int selectedCount = 0;
  float sumW = 0.0f, sumSW = 0.0f;
  auto near = [](float x0, float y0, float x1, float y1) {
    const float dx = x0 - x1, dy = y0 - y1;
    return dx * dx + dy * dy < kExclusionRadius2;
  };
  for (int32_t k = 0; k < n && selectedCount < kMaxSelected; ++k) {
    const MatchInfo& c = matches[k];
    const float ax = first.matchX[c.indexA], ay = first.matchY[c.indexA];
    const float bx = second.matchX[c.indexB], by = second.matchY[c.indexB];
    bool rejected = false;
    for (int s = 0; s < selectedCount && !rejected; ++s) {
      const MatchInfo& t = *selected[s];
      rejected = near(ax, ay, first.matchX[t.indexA], first.matchY[t.indexA]) ||
                 near(bx, by, second.matchX[t.indexB], second.matchY[t.indexB]);
    }
    if (rejected) continue;
    selected[selectedCount++] = &c;
    sumW += c.weight;
    sumSW += c.similarity * c.weight;
  }
  return sumW > 0.0f ? 100.0f * (1.0f - sumSW / sumW) : 100.0f * (1.0f - sumSW);
}

void FaceSIFT::NormalizeFeatureDescriptor(float* descriptor) {
  if (!descriptor) return;
  float sum = 0.0f;
  for (int k = 0; k < kSIFTDescriptorLength; ++k) sum += descriptor[k] * descriptor[k];
  const float norm = std::sqrt(sum);
  if (norm == 0.0f) return;
  for (int k = 0; k < kSIFTDescriptorLength; ++k) descriptor[k] = std::min(descriptor[k] / norm, 0.3f);
}

}  // namespace VX_FACE_NS
}  // namespace face
