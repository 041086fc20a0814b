// A burst-shot host for tests: frames known by path with their sizes (the
// pixels a diagonal ramp), and the notifications and progress reports it
// receives, kept in order. WaitForNotes waits until the given number of
// notifications has arrived; the stage worker sends them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "panorama/include/PanoramaInterfaces.h"

namespace bstest {

struct Host {
  std::map<std::string, std::pair<int, int>> frames;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<int32_t> notes;                           // guarded by mutex
  std::vector<std::pair<int32_t, float>> progress;      // guarded by mutex
  int sizeRequests = 0;                                 // guarded by mutex

  static int Size(void* context, const char* path, int& width, int& height) {
    Host& host = *static_cast<Host*>(context);
    std::lock_guard<std::mutex> lock(host.mutex);
    ++host.sizeRequests;
    const auto it = host.frames.find(path ? path : "");
    if (it == host.frames.end()) return 0;
    width = it->second.first;
    height = it->second.second;
    return 1;
  }
  static int Pixels(void* context, const char* path, unsigned char* buffer, int width, int height, int stride) {
    Host& host = *static_cast<Host*>(context);
    int w = 0, h = 0;
    if (!Size(&host, path, w, h) || w != width || h != height) return 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 3 * width; ++x) buffer[y * stride + x] = static_cast<unsigned char>(x + y);
    return 1;
  }
  static int Notify(void* context, int32_t code) {
    Host& host = *static_cast<Host*>(context);
    std::lock_guard<std::mutex> lock(host.mutex);
    host.notes.push_back(code);
    host.arrived.notify_all();
    return 0;
  }
  static int Progress(void* context, int32_t state, float value) {
    Host& host = *static_cast<Host*>(context);
    std::lock_guard<std::mutex> lock(host.mutex);
    host.progress.emplace_back(state, value);
    return 0;
  }

  // The notes once `count` have arrived. A worker that never sends them
  // fails the test (after five minutes, however loaded the machine) and the
  // missing notes read as -1, so callers may look at the last one.
  std::vector<int32_t> WaitForNotes(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!arrived.wait_for(lock, std::chrono::minutes(5), [&] { return notes.size() >= count; }))
      ADD_FAILURE() << "only " << notes.size() << " of " << count << " notifications arrived";
    std::vector<int32_t> seen = notes;
    if (seen.size() < count) seen.resize(count, -1);
    return seen;
  }
  std::vector<int32_t> Notes() {
    std::lock_guard<std::mutex> lock(mutex);
    return notes;
  }
  std::vector<std::pair<int32_t, float>> Progressed() {
    std::lock_guard<std::mutex> lock(mutex);
    return progress;
  }
};

// A frame list over the host's paths, owning its arrays.
struct FrameList {
  std::vector<std::string> names;
  std::vector<char*> paths;
  std::vector<Burst_Shot_Object_Info> objects;
  Burst_Shot_Rect subject{};
  Burst_Shot_Process_Data data{};

  FrameList(std::vector<std::string> frameNames, int32_t baseIndex, Burst_Shot_Rect baseSubject)
      : names(std::move(frameNames)), objects(names.size()), subject(baseSubject) {
    for (std::string& n : names) paths.push_back(&n[0]);
    data = Burst_Shot_Process_Data{paths.data(), objects.data(), static_cast<int32_t>(names.size()), &subject,
                                   baseIndex};
  }
  FrameList(const FrameList&) = delete;
  FrameList& operator=(const FrameList&) = delete;
};

}  // namespace bstest
