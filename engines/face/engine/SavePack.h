// What a detection thread hands the save thread for one analysed photo, and
// the pixel buffers the two share: the analysis image and the thumbnail of
// a photo live in a buffer pair taken from the engine's pool, which the save
// thread gives back once the host has seen them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "face/base/CppSQLite3.h"
#include "face/base/use_opencv.h"
#include "face/features/FaceRecords.h"
#include "face/features/FaceTags.h"

namespace face {
inline namespace VX_FACE_NS {

// The pairs a folder's analysis starts with: the bound on loaded photos
// waiting to be stored.
inline constexpr int kBufferPairsPerFolder = 50;

// The pixels of one photo's analysis image (first) and thumbnail (second).
// Both start empty and only grow.
struct FR_BufferPair {
  TqSmartPtr<unsigned char> image;
  TqSmartPtr<unsigned char> thumbnail;
};

// One analysed photo on its way to the database. Copies share the blobs,
// the image headers and the pair; whoever takes a pack from the save queue
// frees the blobs and headers and returns (or frees) the pair.
struct SaveDBPack {
  std::string path;
  int32_t photo_time = -1;
  int32_t completed_count = 0;
  float process_time = 0;
  float average_time = 0;
  int32_t score = 0;
  int32_t width = 0;  // as stored in the file
  int32_t height = 0;
  int32_t orientation = 1;
  TqImage* image = nullptr;      // over pair->image; null when not made
  TqImage* thumbnail = nullptr;  // over pair->thumbnail; null when not made
  FR_BufferPair* pair = nullptr;
  float scale = 1.0f;  // analysis image width / loaded width
  std::vector<FR_Face> faces;
  std::vector<AuxTagInfo> tags;
  std::vector<CppSQLite3Binary*> lbp;
  std::vector<CppSQLite3Binary*> sift;
  std::vector<int32_t> sift_counts;
};

// Clears and frees the pack's blobs and releases its two image headers (not
// their pixels); the lists are left empty and the pointers null. The pair
// is left to the caller.
void ReleasePackContents(SaveDBPack& pack);

}  // namespace VX_FACE_NS
}  // namespace face
