// A host for the batch stitch: it serves images by path (a test image, or
// a plain pattern of a given size), refuses the sizes of chosen paths,
// counts its calls and keeps the notifications, which a test waits for.
// Only its image callbacks' context and the interface header are needed, so
// a test of the plug-in file uses it too.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "panorama/include/PanoramaInterfaces.h"

namespace panotest {

class StitchHost {
 public:
  // Pixels of an 8-bit image record (1 or 3 channels; grey is served as
  // B = G = R), which stays the caller's.
  template <class Image>
  void Serve(const std::string& path, const Image* image) {
    images_[path] = {image->imageData, image->width, image->height, image->channels, image->rowStride};
  }
  // A width x height plain grey image (no features).
  void Serve(const std::string& path, int width, int height) { images_[path] = {nullptr, width, height, 3, 0}; }
  void RefuseSize(const std::string& path) { refused_.insert(path); }
  // The path is no longer served: its size and pixels are refused.
  void Forget(const std::string& path) { images_.erase(path); }

  // Initialize and SetCallbackNotify on `engine`; false when refused.
  bool Attach(IPanorama* engine) {
    return engine->Initialize(this, &Buffer, &Size, this) == S_OK && engine->SetCallbackNotify(this, &Notified) == S_OK;
  }
  // Queues every path (AddImage) and starts the stitch; false when refused.
  static bool Stitch(IPanorama* engine, const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
      if (engine->AddImage(path.c_str()) != S_OK) return false;
    return engine->Stitch() == S_OK;
  }
  // The next notification; PA_THREAD_END_STITCH_FAIL after a minute
  // without one.
  PA_Notify WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::minutes(1), [this] { return taken_ < notes_.size(); }))
      return PA_THREAD_END_STITCH_FAIL;
    return notes_[taken_++];
  }
  int SizeCalls() const { return sizeCalls_; }
  // The notifications received so far (a test that waited for the job
  // first sees them all).
  size_t NotificationCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_.size();
  }

  // The callbacks, with the host as their context.
  static int Size(void* context, const char* path, int& width, int& height) {
    StitchHost& host = *static_cast<StitchHost*>(context);
    ++host.sizeCalls_;
    const auto it = host.images_.find(path);
    if (it == host.images_.end() || host.refused_.count(path)) return 0;
    width = it->second.width;
    height = it->second.height;
    return 1;
  }
  static int Buffer(void* context, const char* path, unsigned char* buffer, int width, int height, int stride) {
    StitchHost& host = *static_cast<StitchHost*>(context);
    const auto it = host.images_.find(path);
    if (it == host.images_.end()) return 0;
    const Source& source = it->second;
    const int columns = std::min(width, source.width);
    for (int y = 0; y < height && y < source.height; ++y) {
      unsigned char* row = buffer + int64_t(y) * stride;
      if (source.pixels && source.channels == 3 && columns > 0) {  // a row at a time, as a host copies
        std::memcpy(row, source.pixels + int64_t(y) * source.stride, size_t(columns) * 3);
        continue;
      }
      for (int x = 0; x < columns; ++x) {
        for (int c = 0; c < 3; ++c) {
          row[3 * x + c] = source.pixels ? source.pixels[int64_t(y) * source.stride + int64_t(x) * source.channels +
                                                         (source.channels == 3 ? c : 0)]
                                         : kPlainGrey;
        }
      }
    }
    return 1;
  }
  static int Notified(void* context, PA_Notify code) {
    StitchHost& host = *static_cast<StitchHost*>(context);
    {
      std::lock_guard<std::mutex> lock(host.mutex_);
      host.notes_.push_back(code);
    }
    host.changed_.notify_all();
    return 0;
  }


 private:
  static constexpr unsigned char kPlainGrey = 128;
  struct Source {
    const unsigned char* pixels;  // null: plain grey
    int width, height, channels, stride;
  };

  std::map<std::string, Source> images_;
  std::set<std::string> refused_;
  int sizeCalls_ = 0;  // the job thread's; read once the job has ended
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PA_Notify> notes_;
  size_t taken_ = 0;
};

}  // namespace panotest
