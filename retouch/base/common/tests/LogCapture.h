// Collects the lines the retouch core writes to the system log while it
// lives, with the debug switch turned on; restores both when it goes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class LogCapture {
 public:
  explicit LogCapture(bool bEnableDebug = true);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  // True when some line contains `text`.
  bool Contains(const std::string& text) const;
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  long long m_lSavedSwitch;
};
