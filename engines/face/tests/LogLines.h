// Captures the system log's lines for the life of the object.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SystemLog.h"

class LogLines {
 public:
  LogLines() {
    previous_ = vxsys::SetSystemLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogLines() { vxsys::SetSystemLogSink(std::move(previous_)); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> lines;

 private:
  vxsys::LogSink previous_;
};
