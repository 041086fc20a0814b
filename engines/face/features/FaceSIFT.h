// The second face descriptor: the keypoint descriptors found on the 96 x 96
// face, each a position, the scale-space level and image scale it was found
// at and 96 gradient-orientation values (4 x 4 cells of 6 bins, value
// 6 * cell + bin), and the centre-weighted distance of two such sets.
//
// Distances work on the match form that Transform builds: positions in
// arrays of their own and unit-length descriptors contiguous and 16-byte
// aligned. Transform empties the records, so a transformed feature is no
// longer saved. The stored form is 100 bytes per descriptor (x, y, level and
// scale as bytes, then the 96 values quantised to
// q = min(255, round(255 sqrt(d / 0.3)))), compressed as one zlib stream;
// the count is kept beside the blob, and an empty set is written as one
// record nobody reads.
#pragma once

#include <cstdint>
#include <vector>

#include "face/base/use_opencv.h"

namespace face {
inline namespace VX_FACE_NS {

inline constexpr int32_t kSIFTDescriptorLength = 96;
// The stored bytes of one descriptor.
inline constexpr int32_t kSIFTRecordBytes = 100;
// The largest count a blob is read with.
inline constexpr int32_t kSIFTMaxStoredCount = 10000;

struct SIFTRecord {
  float x;      // column in the face, 0 ... 95
  float y;      // row in the face, 0 ... 95
  int32_t level;  // difference-of-Gaussian level, 1 ... 3
  int32_t scale;  // 1 for the full face, 2 for the half-size face
  float descriptor[kSIFTDescriptorLength];  // each 0 ... 0.3
};

// One accepted match; ordered by similarity only.
struct MatchInfo {
  int32_t indexA;  // descriptor of the first face
  int32_t indexB;  // descriptor of the second face
  float similarity;
  float weight;
  bool operator<(const MatchInfo& other) const { return similarity < other.similarity; }
};

class FaceSIFT {
 public:
  FaceSIFT() = default;
  // Releases the records and whatever match form is still held.
  ~FaceSIFT();
  FaceSIFT(const FaceSIFT&) = delete;
  FaceSIFT& operator=(const FaceSIFT&) = delete;

  // Compresses the records (zlib, default level) into `out`, whose capacity
  // `length` gives (the raw size, 100 x max(1, count) bytes, always fits
  // a stream of them); `length` becomes the stream's length, or 0 when no
  // stream could be written.
  void SaveToZipStream(uint8_t* out, int32_t& length) const;
  // Empties the records, then for 0 < count <= 10000 appends the `count`
  // records of the stream. A stream that is not exactly count x 100 bytes
  // loads none.
  void LoadFromZipStream(const uint8_t* in, int32_t inLength, int32_t count);
  // Decodes the database text form and loads it as LoadFromZipStream does
  // (an undecodable text loads no record); a textLength below 1 leaves the
  // object as it is.
  void LoadFromBlobField(const unsigned char* text, int32_t textLength, int32_t count);

  // Builds the match form from the records and empties them; nothing is
  // done for no records.
  void Transform();
  // Releases the match-form arrays; matchCount and transformed stay, so the
  // feature takes part in no distance until loaded and transformed again.
  void FreeMemory();

  // The symmetric distance 0 ... 100 (smaller is closer); transforms either
  // feature first when needed. The two face images are not used.
  static float CalculateSIFTDistance(FaceSIFT& a, FaceSIFT& b, const TqImage* imageA = nullptr,
                                     const TqImage* imageB = nullptr);
  // The same distance of two features already transformed (or without
  // records); reads them only, so several threads may share them.
  static float TransformedSIFTDistance(const FaceSIFT& a, const FaceSIFT& b);
  // True when b is to be taken as the first face: the one with fewer
  // descriptors, or with equal counts the smaller position sequence.
  static bool DetermineOrder(const FaceSIFT& a, const FaceSIFT& b);
  // The ordered distance of two transformed features.
  static float CalculateGlobalSIFTDistance(const FaceSIFT& first, const FaceSIFT& second);
  // The distance from n matches sorted by falling similarity: matches
  // closer than 3.7 px to a selected one on either face are passed over,
  // at most 40 are taken. 100 for n <= 0.
  static float MatchInformationToGlobalDistance(const FaceSIFT& first, const FaceSIFT& second,
                                                const MatchInfo* matches, int32_t n);
  // Scales the descriptor to unit length and clamps its values to 0.3
  // (no second normalisation); an all-zero descriptor or null does nothing.
  static void NormalizeFeatureDescriptor(float* descriptor);

  // The stored byte of a descriptor value, and the value read back.
  static uint8_t QuantizeValue(float d);
  static float DequantizeValue(uint8_t q);

  int32_t faceWidth = 96;
  int32_t faceHeight = 96;
  std::vector<SIFTRecord> records;
  int32_t matchCount = 0;
  float* matchX = nullptr;
  float* matchY = nullptr;
  int32_t* matchScale = nullptr;
  float* matchDescriptors = nullptr;  // matchCount x 96, 16-byte aligned
  bool transformed = false;
};

}  // namespace VX_FACE_NS
}  // namespace face
