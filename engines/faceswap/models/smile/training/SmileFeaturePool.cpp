/*
 * Serves the boosting code with feature values computed from the samples at each request, and
 * loads raw image patches. A sample list has to be set before values can be asked for; the pool
 * then runs its generator over that list and sorts the results per feature. The cache file is
 * opened along with the list, but the values here do not come from it.
 */
#include "faceswap/models/smile/training/SmileFeaturePool.h"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engutil/image/ImagePrimitiveCalls.h"

namespace yoska {

CTrainerDumpFlag g_trainer_dumpflag;

namespace {

void CloseFile(std::FILE*& file) {
  if (file) std::fclose(file);
  file = nullptr;
}

// The old handle is closed first, so after a failed open or a null path the handle is null, not
// stale.
bool ReopenFile(std::FILE*& file, const char* path, const char* mode) {
  CloseFile(file);
  if (path) file = std::fopen(path, mode);
  return file != nullptr;
}

}  // namespace

bool FeatureCacheReader::Open(const char* path) { return ReopenFile(file, path, "rb"); }

void FeatureCacheReader::Close() {
  CloseFile(file);
  buffer.reset();
}

bool FeatureCacheWriter::Open(const char* path) { return ReopenFile(file, path, "wb"); }

void FeatureCacheWriter::Close() { CloseFile(file); }

bool FeatureCacheWriter::WriteHeader(int32_t sampleCount, int32_t featureCount, const QvSize& size) {
  if (!file) return false;
  const int32_t fields[4] = {sampleCount, featureCount, size.width, size.height};
  // The flush makes a write error that buffering would hide show in the result; the header is 20
  // bytes, a 4-byte tag and four 32-bit fields in native byte order.
  return std::fwrite("SFC1", 1, 4, file) == 4 && std::fwrite(fields, sizeof fields[0], 4, file) == 4 &&
         std::fflush(file) == 0;
}

SmileFeaturePool::SmileFeaturePool(const char* path, const QvSize& size, bool useHaar, bool useEoh, bool useLbp)
    : sampleSize(size), cachePath(path ? path : ""), generator(size, path ? path : "", useHaar, useEoh, useLbp) {
  if (useHaar) generator.haarGenerator.GenerateHaarFeatures(false, 2);
  if (useEoh) generator.eohGenerator.GenerateFeatureFormats();
  if (useLbp) generator.lbpGenerator.GenerateFeatureFormats();
}

bool SmileFeaturePool::SetSamples(const std::vector<SmileSample*>* list, bool) {
  cacheReader.reset();
  if (!list || list->empty()) return false;
  // Only the pointer is kept: the list and its samples must outlive their use by the pool.
  samples = list;
  cacheReader = std::make_unique<FeatureCacheReader>(uint64_t(list->size()), 0);
  if (!cacheReader->Open(cachePath.c_str())) {
    cacheReader.reset();
    return false;
  }
  return true;
}

bool SmileFeaturePool::GetFeatureValueByIndex(int32_t first, int32_t count, uint8_t* buffer) const {
  // The sum is taken in 64 bits, so a large first plus count cannot wrap around and pass the range
  // test.
  if (!buffer || !samples || samples->empty() || samples->size() > size_t(INT32_MAX) || count <= 0 || first < 0 ||
      int64_t(first) + count > generator.GetFeatureCount())
    return false;
  for (const SmileSample* s : *samples)
    if (!s) return false;
  const size_t n = samples->size();
  std::vector<float> values(n);
  std::vector<int32_t> order(n);
  // NaN sorts last, so that the order is a strict weak one.
  const auto before = [&values](int32_t a, int32_t b) {
    const float va = values[size_t(a)], vb = values[size_t(b)];
    if (std::isnan(vb)) return !std::isnan(va);
    return va < vb;
  };
  for (int32_t f = 0; f < count; ++f) {
    generator.CalculateFeature(*samples, first + f, values.data());
    // Restarted for each feature: with the stable sort, equal values then stay in sample order
    // whatever the previous feature left.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), before);
    // With 3 samples a record takes 24 bytes, so f = 2 starts at byte 48. Values 0.5, 0.1, 0.3 are
    // stored as indices 1, 2, 0, then the values unsorted.
    uint8_t* record = buffer + size_t(f) * 8 * n;
    std::memcpy(record, order.data(), 4 * n);
    std::memcpy(record + 4 * n, values.data(), 4 * n);
  }
  return true;
}

// The caller owns the returned images. A negative count reads to the end of the file, and an
// incomplete last patch is dropped. For 24 x 24 patches of 1728 bytes, skip 10 starts at byte
// 17280.
std::vector<QvImage*> GetImgsFromVec(const std::string& path, const QvSize& size, int32_t skip, int32_t count) {
  std::vector<QvImage*> images;
  const int64_t patchBytes = int64_t(size.width) * size.height * 3;
  if (size.width <= 0 || size.height <= 0 || patchBytes > INT32_MAX || count == 0) return images;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return images;
  const auto closeFile = [&] { std::fclose(file); };
  // A 64-bit offset: patch files pass 2 GiB.
  const int64_t offset = int64_t(skip) * patchBytes;
  if (offset > 0 && fseeko(file, off_t(offset), SEEK_SET) != 0) {
    closeFile();
    return images;
  }
  if (count > 0) images.reserve(size_t(count));
  std::vector<uint8_t> patch(static_cast<size_t>(patchBytes));
  const int rowBytes = size.width * 3;
  const int order[3] = {2, 1, 0};
  while (count < 0 || int64_t(images.size()) < count) {
    if (std::fread(patch.data(), 1, patch.size(), file) != patch.size()) break;
    QvImage* image = engutil::qvCreateImage(size, 8, 3);
    if (!image) break;
    images.push_back(image);
    const IppiSize roi{size.width, size.height};
    // Copied by rows because the image's stride may exceed the packed width * 3 bytes of the file.
    ippiCopy_8u_C3R(patch.data(), rowBytes, image->imageData, image->rowStride, roi);
    ippiSwapChannels_8u_C3IR(image->imageData, image->rowStride, roi, order);
  }
  closeFile();
  return images;
}

}  // namespace yoska
