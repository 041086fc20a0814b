// The tests' log of stand-ins (the recording shape handler): each stand-in
// records every call (tool, operation, arguments) and answers what a test
// scripted for it, E_NOTIMPL when nothing was. Test code only: the plug-in
// compiles none of it. The log keeps the last kMaxCalls
// calls, so that a long-lived engine does not grow it without end.
// Arguments are written as text: pointers (and the addresses of
// references) as "0x...", numbers as their values, points and colours as
// their fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

struct StubCall {
  std::string tool;
  std::string operation;
  std::vector<std::string> arguments;
  // "Tool.Operation"
  std::string Name() const { return tool + "." + operation; }
};

class StubLog {
 public:
  static constexpr size_t kMaxCalls = 4096;

  static StubLog& Instance();

  // Forgets the calls and the scripted results.
  void Clear();
  // The answer of every later call of "Tool.Operation".
  void Script(const std::string& name, HRESULT result);
  // The box a stand-in's GetBoundingBox of tool `tool` writes from now on
  // (until Clear); none scripted leaves the caller's box as it is.
  void ScriptBox(const std::string& tool, const Rect& box);
  bool ScriptedBox(const std::string& tool, Rect& box) const;
  std::vector<StubCall> Calls() const;
  // The calls' "Tool.Operation" names, in order.
  std::vector<std::string> Names() const;

  HRESULT Record(const char* tool, const char* operation, std::vector<std::string> arguments);

 private:
  mutable std::mutex m_lock;
  std::deque<StubCall> m_calls;
  std::vector<std::pair<std::string, HRESULT>> m_scripts;
  std::vector<std::pair<std::string, Rect>> m_boxes;
};

std::string StubText(const Point& point);
std::string StubText(const Color& color);
std::string StubText(const std::wstring& text);

template <class T>
std::string StubText(const T& value) {
  char text[64];
  if constexpr (std::is_pointer_v<T>) {
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  } else {
    static_assert(std::is_floating_point_v<T>, "no text form for this argument");
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  }
  return text;
}

template <class... Args>
std::vector<std::string> StubArguments(const Args&... arguments) {
  return {StubText(arguments)...};
}

// Records the call and returns its scripted result.
template <class... Args>
HRESULT StubRecord(const char* tool, const char* operation, const Args&... arguments) {
  std::vector<std::string> texts;
  try {
    texts = StubArguments(arguments...);
  } catch (const std::bad_alloc&) {
  }
  return StubLog::Instance().Record(tool, operation, std::move(texts));
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
