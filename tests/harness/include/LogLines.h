// Captures the system log's lines for the life of the object (one thread
// at a time writing).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/SystemLog.h"

class LogLines {
 public:
  LogLines() {
    previous_ = vxsys::SetSystemLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() { vxsys::SetSystemLogSink(std::move(previous_)); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // The lines holding `text`.
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines) n += line.find(text) != std::string::npos;
    return n;
  }

  std::vector<std::string> lines;

 private:
  vxsys::LogSink previous_;
};
