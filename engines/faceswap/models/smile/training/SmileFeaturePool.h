// A training run's candidate features, its samples and its feature cache;
// the value tables the weak-classifier training reads; the reader of raw
// training-patch files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "faceswap/models/smile/SmileFeature.h"

namespace yoska {

using engutil::QvImage;

// A read handle on a run's feature cache. Only opening is defined: nothing
// reads the file's content yet.
class FeatureCacheReader {
 public:
  FeatureCacheReader(uint64_t samples, uint64_t second)
      : sampleCount(int32_t(samples)), secondCount(int32_t(second)) {}
  ~FeatureCacheReader() { Close(); }
  FeatureCacheReader(const FeatureCacheReader&) = delete;
  FeatureCacheReader& operator=(const FeatureCacheReader&) = delete;

  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return file != nullptr; }

  int32_t bufferLimit = 0x7D000000;  // bytes
  std::FILE* file = nullptr;
  std::unique_ptr<uint8_t[]> buffer;
  int32_t bufferedBlock = -1;  // none held
  int32_t sampleCount;
  int32_t secondCount;
  int64_t bytesCounter = 0;
  int32_t blockCounter = 0;
};

class FeatureCacheWriter {
 public:
  FeatureCacheWriter() = default;
  ~FeatureCacheWriter() { Close(); }
  FeatureCacheWriter(const FeatureCacheWriter&) = delete;
  FeatureCacheWriter& operator=(const FeatureCacheWriter&) = delete;

  // Creates the file, replacing an existing one.
  bool Open(const char* path);
  void Close();
  // The cache's header, all the file holds so far: the magic "SFC1", then
  // the sample count, the feature count and the patch width and height as
  // 32-bit integers in the machine's byte order. The values themselves are
  // computed from the samples (SmileFeaturePool::GetFeatureValueByIndex).
  // False when no file is open or it cannot be written; the file stays open.
  bool WriteHeader(int32_t sampleCount, int32_t featureCount, const QvSize& size);

  std::FILE* file = nullptr;
};

// The trainer's dump switch; nothing reads it yet.
struct CTrainerDumpFlag {
  int64_t flag = 0;
};
extern CTrainerDumpFlag g_trainer_dumpflag;

class SmileFeaturePool {
 public:
  // The generator filled with the enabled kinds: Haar (not symmetric,
  // mode 2), EOH, LBP, in that index order.
  SmileFeaturePool(const char* cachePath, const QvSize& size, bool useHaar, bool useEoh, bool useLbp);
  SmileFeaturePool(const SmileFeaturePool&) = delete;
  SmileFeaturePool& operator=(const SmileFeaturePool&) = delete;

  // Drops the cache handle; false for no samples (the previous ones stay
  // attached) or when the cache file cannot be opened (the pool never
  // creates it). The samples must outlive their attachment.
  bool SetSamples(const std::vector<SmileSample*>* samples, bool unused);

  // The value table (HistogramFeatureSelector.h) of features first ..
  // first + count - 1 over the attached samples into `buffer`, which holds
  // count * 8 * n bytes; equal values keep sample order. False, nothing
  // written, without samples, with a null sample, or for a run outside the
  // index space.
  bool GetFeatureValueByIndex(int32_t first, int32_t count, uint8_t* buffer) const;

  // n: the attached samples' count, 0 without any.
  int64_t SampleCount() const { return samples ? int64_t(samples->size()) : 0; }
  bool IsCacheOpen() const { return cacheReader && cacheReader->IsOpen(); }

  QvSize sampleSize;
  std::string cachePath;
  SmileFeatureGenerator generator;
  std::unique_ptr<FeatureCacheReader> cacheReader;
  const std::vector<SmileSample*>* samples = nullptr;
};

// Patches W x H of red-green-blue bytes, one after another without header,
// as blue-green-red images the caller releases (qvReleaseImage): `count`
// patches after the first `skip` (a negative count: to the end; 0: none).
// A trailing partial patch is ignored; empty when the file cannot be read
// or W * H * 3 is not a positive 32-bit size.
std::vector<QvImage*> GetImgsFromVec(const std::string& path, const QvSize& size, int32_t skip, int32_t count);

}  // namespace yoska
