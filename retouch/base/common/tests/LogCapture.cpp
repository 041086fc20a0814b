/*
 * Collects system log lines in a mutex-guarded list for the lifetime of the object, saving the
 * debug switch at the start and putting it back at the end.
 */
#include "LogCapture.h"

#include "imaging/common/RetouchDebug.h"
#include "platform/SystemLog.h"

LogCapture::LogCapture(bool bEnableDebug) : m_lSavedSwitch(RetouchDebug::s_lDumpDebugMsg) {
  vxsys::SetSystemLogSink([this](const std::string& line) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_lines.push_back(line);
  });
  RetouchDebug::s_lDumpDebugMsg = bEnableDebug ? 1 : 0;
}

LogCapture::~LogCapture() {
  RetouchDebug::s_lDumpDebugMsg = m_lSavedSwitch;
  // The sink uses this object's mutex and list, so it must be removed before they are destroyed.
  vxsys::SetSystemLogSink(nullptr);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_lines;
}

bool LogCapture::Contains(const std::string& text) const {
  std::lock_guard<std::mutex> hold(m_mutex);
  for (const std::string& line : m_lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_lines.clear();
}
