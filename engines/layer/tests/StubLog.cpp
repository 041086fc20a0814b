#include "layer/tests/StubLog.h"

#include <cstring>
#include <new>

namespace Dorvik {
inline namespace VX_LAYER_NS {

StubLog& StubLog::Instance() {
  static StubLog log;
  return log;
}

void StubLog::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_calls.clear();
  m_scripts.clear();
  m_boxes.clear();
}

void StubLog::ScriptBox(const std::string& tool, const Rect& box) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Overwriting an existing entry keeps one box per tool, so the latest script wins.
  for (auto& scripted : m_boxes)
    if (scripted.first == tool) {
      scripted.second = box;
      return;
    }
  m_boxes.emplace_back(tool, box);
}

bool StubLog::ScriptedBox(const std::string& tool, Rect& box) const {
  std::lock_guard<std::mutex> hold(m_lock);
  for (const auto& scripted : m_boxes)
    if (scripted.first == tool) {
      box = scripted.second;
      return true;
    }
  return false;
}

void StubLog::Script(const std::string& name, HRESULT result) {
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto& script : m_scripts)
    if (script.first == name) {
      script.second = result;
      return;
    }
  m_scripts.emplace_back(name, result);
}

std::vector<StubCall> StubLog::Calls() const {
  std::lock_guard<std::mutex> hold(m_lock);
  // Copied under the lock, so the caller can walk the result while other threads go on recording.
  return std::vector<StubCall>(m_calls.begin(), m_calls.end());
}

std::vector<std::string> StubLog::Names() const {
  std::lock_guard<std::mutex> hold(m_lock);
  std::vector<std::string> names;
  names.reserve(m_calls.size());
  for (const StubCall& call : m_calls) names.push_back(call.Name());
  return names;
}

// A call that cannot be written down (no memory) still answers: a stand-in
// throws nothing its real tool would not.
HRESULT StubLog::Record(const char* tool, const char* operation, std::vector<std::string> arguments) {
  std::lock_guard<std::mutex> hold(m_lock);
  try {
    // Makes room first, so the size never exceeds kMaxCalls: call 4097 pushes out the first.
    if (m_calls.size() >= kMaxCalls) m_calls.pop_front();
    m_calls.push_back(StubCall{tool, operation, std::move(arguments)});
  } catch (const std::bad_alloc&) {
  }
  const size_t toolLength = std::strlen(tool);
  for (const auto& script : m_scripts) {
    const std::string& name = script.first;
    // Matches "Tool.Operation" in place, without building a joined string that could itself run
    // out of memory. The dot check keeps tool "Text" from matching "TextEditor.ctor", where the
    // character at index 4 is 'E'.
    if (name.size() > toolLength && name.compare(0, toolLength, tool) == 0 && name[toolLength] == '.' &&
        name.compare(toolLength + 1, std::string::npos, operation) == 0)
      return script.second;
  }
  return E_NOTIMPL;
}

std::string StubText(const Point& point) { return "(" + StubText(point.x) + "," + StubText(point.y) + ")"; }

std::string StubText(const Color& color) {
  return "(" + StubText(color.B) + "," + StubText(color.G) + "," + StubText(color.R) + "," + StubText(color.A) + ")";
}

std::string StubText(const std::wstring& text) {
  std::string out;
  // One character out per wchar_t in, so the length is kept; anything outside ASCII becomes '?'.
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
