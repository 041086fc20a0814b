// The smile shutter's dump sink and the writer of dumps as files: the
// analysed frames' diagnostic pictures with a line of text each.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engutil/image/QvImage.h"

namespace yoska {

using engutil::QvImage;
using engutil::QvSize;

// Writes time-named PNG files and a log into currentFolder. Times are 100 ns
// units, -1 unset: the last dump and the first of the current sequence.
class SmileShutterDumperKernel {
 public:
  explicit SmileShutterDumperKernel(const char* base);
  // Nothing when the folder does not exist; else it becomes the base and a
  // new sequence starts.
  void SetBaseFolder(const char* path);
  void Reset();
  void ChangeCurrentFolder(int64_t time);
  // "mm-ss-mmm_<tag>.png" (time since the sequence's first dump) and a line
  // "<name>: <text>" in "log.txt", both in currentFolder. A dump more than
  // 5 s after the last or 3,000 s after the first starts a new sequence.
  void Dump(const QvImage& image, int64_t time, const char* tag, const char* text);

  std::string baseFolder;
  std::string currentFolder;
  int64_t lastTime = -1;
  int64_t firstTime = -1;
};

// The shutter's dump sink: it keeps nothing of what it is handed.
class SmileShutterDumper {
 public:
  struct DumpInfo {
    int64_t time;
    std::string tag;
    std::string text;
  };
  struct ThreadItem {
    int32_t index;
  };

  explicit SmileShutterDumper(bool enable);
  ~SmileShutterDumper();
  SmileShutterDumper(const SmileShutterDumper&) = delete;
  SmileShutterDumper& operator=(const SmileShutterDumper&) = delete;

  void SetEnable(bool enable) { enabled = enable; }
  void SetBaseFolder(const char* path);
  void DumpFrameInfo(const QvImage& image, int64_t time, const char* tag, const char* text);
  void Initialize() {}
  void UnInitialize() {}
  void Proc_Dump(const DumpInfo&) {}
  static void* Thread_Dump(void*) { return nullptr; }
  DumpInfo* GetDumpInfoPtrFromQueue() { return nullptr; }

  std::string baseFolder = ".";
  bool enabled;
  SmileShutterDumperKernel kernel{""};
  std::deque<std::unique_ptr<DumpInfo>> queue;  // guarded by queueLock
  std::mutex queueLock;
  std::vector<ThreadItem> threads;
};

void DumpSpentTime(const QvSize& size, const std::vector<float>& times);

}  // namespace yoska
