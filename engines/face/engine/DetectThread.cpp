// The detection threads of an analysis run: each takes the photos of its
// folder one at a time from the front, loads the photo, makes its
// thumbnail and analysis image in a buffer pair of the pool, finds and
// describes its faces and queues the pack for the save thread.
#include "face/engine/DetectThread.h"

#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <new>

#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"
#include "face/features/FeatureSelect.h"

namespace face {
inline namespace VX_FACE_NS {

namespace detectthread {

// The thumbnail's box.
constexpr int kThumbnailSide = 320;
// The scratch room a SIFT stream takes per descriptor (and at least).
constexpr int64_t kSIFTStreamBytesPerRecord = 100;

class SelectorAnalyzer : public FR_PhotoAnalyzer {
 public:
  bool AllocateResource() override { return m_selector.AllocateResource() != 0; }
  void FreeResource() override { m_selector.FreeResource(); }
  void Configure(void* context, SV_FuncGetFaceInfoType getInfo, SV_FuncFreeFaceInfoType freeInfo,
                 const FR_EmbedDataAccessMode& mode, bool redetect) override {
    m_selector.SetCallbackToGetFaceInfo(context, getInfo, freeInfo);
    m_selector.SetEmbedSwitches(mode.is_read, mode.is_write);
    m_selector.SetReDetectFace(redetect);
  }
  bool LoadPhotoAndTime(FR_PhotoItem& item, TqSmartPtr<unsigned char>& buffer, int& width, int& height) override {
    return m_selector.LoadPhotoAndTime(item, buffer, width, height);
  }
  int32_t DetectFeatures(FR_PhotoItem& item, int& faceCount, TqImage* image) override {
    return m_selector.DetectFeatures(item, faceCount, image);
  }
  const std::vector<FR_Face>& Faces() const override { return m_selector.Faces(); }
  const std::vector<AuxTagInfo>& Tags() const override { return m_selector.Tags(); }
  bool HasFeatures(size_t k) const override {
    return k < m_selector.LBPFeatures().size() && k < m_selector.SIFTFeatures().size() &&
           m_selector.LBPFeatures()[k] && m_selector.SIFTFeatures()[k];
  }
  int32_t LBPStreamCapacity(size_t k) const override {
    const int32_t bytes = std::max<int32_t>(m_selector.LBPFeatures()[k]->histogramSize, 1);
    return static_cast<int32_t>(compressBound(static_cast<uLong>(bytes)));
  }
  void SaveLBP(size_t k, uint8_t* out, int32_t& length) const override {
    m_selector.LBPFeatures()[k]->SaveToZipStream(out, length);
  }
  int32_t SIFTCount(size_t k) const override {
    return static_cast<int32_t>(m_selector.SIFTFeatures()[k]->records.size());
  }
  void SaveSIFT(size_t k, uint8_t* out, int32_t& length) const override {
    m_selector.SIFTFeatures()[k]->SaveToZipStream(out, length);
  }
  float LoadTime() const override { return m_selector.LoadTime(); }
  float ResizeTime() const override { return m_selector.ResizeTime(); }
  float DetectTime() const override { return m_selector.DetectTime(); }

 private:
  CFeatureSelect m_selector;
};

float SecondsSince(std::clock_t start) {
  return static_cast<float>(static_cast<double>(std::clock() - start) / 1000000.0);
}

// A header of `size` over `buffer`, grown first to the image's bytes; null
// when the header or the room cannot be had.
TqImage* ImageIn(TqSmartPtr<unsigned char>& buffer, TqSize size) {
  TqImage* image = TqCreateImageHeader(size, 8, 3);
  if (!image) return nullptr;
  if (!buffer.Reserve(uint64_t(uint32_t(image->rowStride)) * uint64_t(uint32_t(size.height)))) {
    TqReleaseImageHeader(&image);
    return nullptr;
  }
  TqSetImageData(image, buffer.get(), image->rowStride);
  return image;
}

// `full` fitted into a side x side box in `buffer` (resized when it had to
// shrink, copied otherwise); null when the buffer cannot be had.
TqImage* FittedCopy(const TqImage* full, TqSmartPtr<unsigned char>& buffer, int side, bool& scaled) {
  int width = full->width;
  int height = full->height;
  scaled = engutil::tq_NeedScale(width, height, side, side);
  TqImage* image = ImageIn(buffer, {width, height});
  if (!image) return nullptr;
  if (scaled)
    ippiResize(full, image, 2);
  else
    TqCopy(full, image);
  return image;
}

// A binary holding the first `length` bytes of `data`; null when it cannot
// be had or there is nothing.
CppSQLite3Binary* BinaryOf(const unsigned char* data, int32_t length) {
  CppSQLite3Binary* const blob = new (std::nothrow) CppSQLite3Binary;
  if (blob && length > 0) blob->setBinary(data, length);
  return blob;
}

// Copies the selector's faces, tags and feature streams into the pack;
// false, with the pack's faces, tags and binaries dropped, when the
// scratch room cannot be had.
bool PackFeatures(TParam_Detect& param, SaveDBPack& pack) {
  const FR_PhotoAnalyzer& selector = *param.selector;
  pack.faces = selector.Faces();
  pack.tags = selector.Tags();
  bool ok = true;
  for (size_t k = 0; ok && k < pack.faces.size(); ++k) {
    if (!selector.HasFeatures(k)) {
      ok = false;
      break;
    }
    int32_t length = selector.LBPStreamCapacity(k);
    ok = param.scratch.Reserve(uint64_t(uint32_t(length)));
    if (!ok) break;
    selector.SaveLBP(k, param.scratch.get(), length);
    pack.lbp.push_back(BinaryOf(param.scratch.get(), length));
    const int32_t count = selector.SIFTCount(k);
    pack.sift_counts.push_back(count);
    const int64_t room = std::max<int64_t>(kSIFTStreamBytesPerRecord * count, kSIFTStreamBytesPerRecord);
    ok = room <= INT32_MAX && param.scratch.Reserve(uint64_t(room));
    if (!ok) break;
    length = static_cast<int32_t>(room);
    selector.SaveSIFT(k, param.scratch.get(), length);
    pack.sift.push_back(BinaryOf(param.scratch.get(), length));
  }
  if (!ok) {
    SaveDBPack dropped;
    dropped.lbp.swap(pack.lbp);
    dropped.sift.swap(pack.sift);
    ReleasePackContents(dropped);
    pack.faces.clear();
    pack.tags.clear();
    pack.sift_counts.clear();
  }
  return ok;
}

}  // namespace detectthread

std::unique_ptr<FR_PhotoAnalyzer> MakeSelectorAnalyzer() {
  return std::unique_ptr<FR_PhotoAnalyzer>(new (std::nothrow) detectthread::SelectorAnalyzer);
}

void* CFaceRecog::Thread_DetectFace(void* record) {
  TParam_Detect* const param = static_cast<TParam_Detect*>(record);
  engutil::PThreadControl& control = *param->control;
  while (control.WaitForStart()) {
    // Memory run out: the photo in hand is lost and the run stops.
    try {
      param->owner->Proc_DetectFace(*param);
    } catch (...) {
      param->owner->SetAnalyzeStatus(FR_AnalyzeNoEnoughMemory);
    }
    control.SignalComplete();
  }
  return nullptr;
}

bool CFaceRecog::TakeBufferPair(FR_BufferPair*& pair) {
  for (;;) {
    {
      engutil::PAutoLock hold(m_poolLock);
      if (!m_bufferPool.empty()) {
        pair = m_bufferPool.front();
        m_bufferPool.pop_front();
        return true;
      }
    }
    // The pairs come back only from the save thread: once it has stopped,
    // or the run is stopping, none may come.
    if (GetAnalyzeStatus() != FR_AnalyzeNone || !m_saveRunning.load()) return false;
    sched_yield();
  }
}

// Turns `image` (over the pair's first buffer) back into the stored
// orientation; false when the turn failed (the image stays as it was).
bool CFaceRecog::TurnToStoredOrientation(SaveDBPack& pack) {
  if (pack.orientation != 6 && pack.orientation != 8) return true;
  int width = pack.image->width;
  int height = pack.image->height;
  int step = pack.image->rowStride;
  unsigned char* const turned = pack.orientation == 8
                                    ? tq_RotateImage90(pack.pair->image, width, height, step, 3)
                                    : tq_RotateImage270(pack.pair->image, width, height, step, 3);
  if (!turned) return false;
  TqImage* image = TqCreateImageHeader({width, height}, 8, 3);
  if (!image) return false;
  TqSetImageData(image, turned, step);
  TqReleaseImageHeader(&pack.image);
  pack.image = image;
  return true;
}

void CFaceRecog::Proc_DetectFace(TParam_Detect& param) {
  FR_PhotoAnalyzer& selector = *param.selector;
  if (!selector.AllocateResource()) return;
  {
    engutil::PAutoLock hold(m_settingsLock);
    selector.Configure(m_faceInfoContext, m_getFaceInfo, m_freeFaceInfo, m_embedAccessMode, m_redetectFace);
  }

  for (;;) {
    FR_PhotoItem item;
    {
      engutil::PAutoLock hold(m_queueLock);
      const std::vector<FR_FileFolder>& folders = m_analyzeList.Folders();
      if (param.folderIndex < 0 || static_cast<size_t>(param.folderIndex) >= folders.size()) break;
      std::vector<FR_FilePhoto>& photos = m_analyzeList.PhotosOf(param.folderIndex);
      if (photos.empty()) break;
      item.path = photos.front().path;
      item.is_callback = photos.front().is_callback;
      photos.erase(photos.begin());
    }
    item.photo_time = -1;

    if (access(item.path.c_str(), R_OK) != 0) continue;
    const bool stored = m_dbPhotoList.HasPhoto(item.path) >= 0;

    SaveDBPack pack;
    float seconds = 0;
    float loadTime = 0, resizeTime = 0, detectTime = 0;
    if (!stored) {
      const std::clock_t start = std::clock();
      int width = 0;
      int height = 0;
      const bool loaded = selector.LoadPhotoAndTime(item, param.pixels, width, height);
      loadTime = selector.LoadTime();
      if (!loaded) {
        tq_dprintf("error load %s", item.path.c_str());
      } else {
        FR_BufferPair* pair = nullptr;
        if (!TakeBufferPair(pair)) {
          // The saving has stopped: the photo goes back where it was.
          engutil::PAutoLock hold(m_queueLock);
          if (static_cast<size_t>(param.folderIndex) < m_analyzeList.Folders().size()) {
            std::vector<FR_FilePhoto>& photos = m_analyzeList.PhotosOf(param.folderIndex);
            FR_FilePhoto back;
            back.path = item.path;
            back.is_callback = item.is_callback;
            photos.insert(photos.begin(), back);
          }
          break;
        }
        pack.pair = pair;
        TqImage* full = TqCreateImageHeader({width, height}, 8, 3);
        if (full) TqSetImageData(full, param.pixels.get(), static_cast<int>(PackedBGRStride(width)));
        bool made = full != nullptr;
        if (made) {
          bool scaled = false;
          pack.thumbnail = detectthread::FittedCopy(full, pair->thumbnail, detectthread::kThumbnailSide, scaled);
          pack.image = detectthread::FittedCopy(full, pair->image, m_analysisImageSize, scaled);
          made = pack.thumbnail && pack.image;
          if (pack.image) pack.scale = scaled ? static_cast<float>(pack.image->width) / static_cast<float>(width) : 1.0f;
        }
        pack.orientation = item.orientation;
        if (made) made = TurnToStoredOrientation(pack);
        if (made) {
          int faceCount = 0;
          selector.DetectFeatures(item, faceCount, full);
          resizeTime = selector.ResizeTime();
          detectTime = selector.DetectTime();
        }
        TqReleaseImageHeader(&full);
        if (made) detectthread::PackFeatures(param, pack);
      }
      seconds = detectthread::SecondsSince(start);
      pack.path = item.path;
      pack.photo_time = item.photo_time;
      pack.width = item.width;
      pack.height = item.height;
      pack.orientation = item.orientation;
      pack.score = 0;
    }

    {
      engutil::PAutoLock hold(m_queueLock);
      const int32_t count = ++m_runCounters.nPhotoCnt;
      m_runCounters.fTotalTime = m_runCounters.fTotalTime + seconds;
      m_runCounters.fLastPhotoTime = seconds;
      m_runCounters.fLoadTime = m_runCounters.fLoadTime + loadTime;
      m_runCounters.fResizeTime = m_runCounters.fResizeTime + resizeTime;
      m_runCounters.fDetectTime = m_runCounters.fDetectTime + detectTime;
      pack.completed_count = count;
      pack.process_time = seconds;
      pack.average_time = m_runCounters.fTotalTime / static_cast<float>(count);
    }
    if (!stored) {
      engutil::PAutoLock hold(m_saveQueueLock);
      m_saveQueue.push_back(pack);
    }
    if (GetAnalyzeStatus() != FR_AnalyzeNone) break;
  }
  selector.FreeResource();
  param.pixels.Free();
}

}  // namespace VX_FACE_NS
}  // namespace face
