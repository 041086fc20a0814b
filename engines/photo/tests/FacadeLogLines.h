// The engine's log lines during one test, with the DumpInfo switch on.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/SystemLog.h"
#include "photo/base/AmbrelConfig.h"

class LogLines {
 public:
  LogLines() {
    photo::g_ambrel_config.nDumpInfo = 1;
    previous_ = vxsys::SetSystemLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogLines() {
    vxsys::SetSystemLogSink(previous_);
    photo::g_ambrel_config.nDumpInfo = 0;
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // Whether a line ends with `text`.
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_)
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
    return false;
  }
  // The lines so far in order, each without the engine's tag.
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const std::string& line : lines_) {
      const size_t tagEnd = line[0] == '[' ? line.find("] ") : std::string::npos;
      texts.push_back(tagEnd == std::string::npos ? line : line.substr(tagEnd + 2));
    }
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  vxsys::LogSink previous_;
};
