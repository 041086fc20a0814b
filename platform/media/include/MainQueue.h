// The main queue: one serial delivery thread per library that carries the
// media layer, started on first use and joined when the library unloads.
// Tasks run one at a time in the order they were posted.
#pragma once

#include <functional>

namespace vxmedia {

class MainQueue {
 public:
  static MainQueue& Get();

  void Post(std::function<void()> task);
  // True on the delivery thread.
  bool IsCurrentThread() const;

  ~MainQueue();

 private:
  MainQueue();
  struct State;
  State* m_state;
};

}  // namespace vxmedia
