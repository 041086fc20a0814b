// The main queue: one serial delivery thread per library that carries the
// media layer, started on first use and joined when the library unloads.
// Tasks run one at a time in the order they were posted.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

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

// Guards deliveries to an object that may go away while they wait on the
// main queue. A delivery calls `Begin` (false: drop it), may check `IsOpen`
// again once it holds what it needs, and calls `End`. `Close` stops later
// deliveries and waits for a running one unless it is called on the queue's
// own thread; `whileWaiting` runs the wait (to give up a lock the delivery
// needs, say).
class DeliveryGate {
 public:
  bool Begin();
  void End();
  bool IsOpen();
  void Close(const std::function<void(const std::function<void()>&)>& whileWaiting);

 private:
  std::mutex m_lock;
  std::condition_variable m_idle;
  bool m_closed = false;
  bool m_running = false;
};

// Ends a delivery that `Begin` let through when it goes out of scope, also
// when the thread is ended under it (the interpreter ends a thread that asks
// for its lock after it was finalised).
class DeliveryEnding {
 public:
  explicit DeliveryEnding(DeliveryGate& gate) : m_gate(gate) {}
  ~DeliveryEnding() { m_gate.End(); }
  DeliveryEnding(const DeliveryEnding&) = delete;
  DeliveryEnding& operator=(const DeliveryEnding&) = delete;

 private:
  DeliveryGate& m_gate;
};

}  // namespace vxmedia
