// The detection threads of an analysis run: what each asks of its feature
// selector, and its record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "face/base/use_opencv.h"
#include "face/features/FaceRecords.h"
#include "face/features/FaceTags.h"
#include "face/include/FaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

class CFaceRecog;

// The feature selector's side of one detection thread, in the order the
// thread calls it. The engine's own works over CFeatureSelect.
class FR_PhotoAnalyzer {
 public:
  virtual ~FR_PhotoAnalyzer() = default;

  // True when the work buffers could be had.
  virtual bool AllocateResource() = 0;
  virtual void FreeResource() = 0;
  // The host's face-information callbacks, the embedded-data switches and
  // the re-detect flag.
  virtual void Configure(void* context, SV_FuncGetFaceInfoType getInfo, SV_FuncFreeFaceInfoType freeInfo,
                         const FR_EmbedDataAccessMode& mode, bool redetect) = 0;
  // The photo upright in `buffer` (blue, green, red; rows padded to 4
  // bytes) with its size; fills the item's time, orientation and stored
  // size. False when no pixels could be had.
  virtual bool LoadPhotoAndTime(FR_PhotoItem& item, TqSmartPtr<unsigned char>& buffer, int& width,
                                int& height) = 0;
  // The faces of the loaded upright `image`, rectangles in the stored grid.
  virtual int32_t DetectFeatures(FR_PhotoItem& item, int& faceCount, TqImage* image) = 0;
  virtual const std::vector<FR_Face>& Faces() const = 0;
  virtual const std::vector<AuxTagInfo>& Tags() const = 0;
  // Face k's features as compressed streams: the room the LBP stream may
  // need, each stream written into `out` (capacity in, length out; 0 when
  // not written) and the SIFT descriptor count. False when face k has no
  // features.
  virtual bool HasFeatures(size_t k) const = 0;
  virtual int32_t LBPStreamCapacity(size_t k) const = 0;
  virtual void SaveLBP(size_t k, uint8_t* out, int32_t& length) const = 0;
  virtual int32_t SIFTCount(size_t k) const = 0;
  virtual void SaveSIFT(size_t k, uint8_t* out, int32_t& length) const = 0;
  // The last photo's step times, seconds.
  virtual float LoadTime() const = 0;
  virtual float ResizeTime() const = 0;
  virtual float DetectTime() const = 0;
};

// The engine's analyzer over a feature selector of its own.
std::unique_ptr<FR_PhotoAnalyzer> MakeSelectorAnalyzer();

// One detection thread's record.
struct TParam_Detect {
  int32_t threadIndex = 0;
  int32_t folderIndex = 0;  // the queue's folder the next start works on
  CFaceRecog* owner = nullptr;
  engutil::PThreadControl* control = nullptr;  // the thread's own
  std::unique_ptr<FR_PhotoAnalyzer> selector;
  // The loaded photo and the feature streams' scratch room, reused from
  // photo to photo.
  TqSmartPtr<unsigned char> pixels;
  TqSmartPtr<unsigned char> scratch;
};

}  // namespace VX_FACE_NS
}  // namespace face
