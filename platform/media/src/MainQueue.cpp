// The main queue's delivery thread.
#include "platform/MainQueue.h"

#include <condition_variable>
#include <cxxabi.h>
#include <deque>
#include <mutex>
#include <thread>

namespace vxmedia {

struct MainQueue::State {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  std::thread thread;

  void Run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      wake.wait(hold, [this] { return stopping || !tasks.empty(); });
      if (stopping) return;
      std::function<void()> task = std::move(tasks.front());
      tasks.pop_front();
      hold.unlock();
      try {
        task();
      } catch (abi::__forced_unwind&) {
        // The thread is being ended (the interpreter ends a thread that asks
        // for its lock after it was finalised): the unwind must go on.
        throw;
      } catch (...) {
      }
      task = nullptr;
      hold.lock();
    }
  }
};

MainQueue::MainQueue() : m_state(new State()) {}

MainQueue::~MainQueue() {
  {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->stopping = true;
    m_state->tasks.clear();
  }
  m_state->wake.notify_all();
  if (m_state->thread.joinable()) m_state->thread.join();
  delete m_state;
}

MainQueue& MainQueue::Get() {
  // Never destroyed: the players' clock threads of objects still alive at
  // the process's exit post to it until the process ends.
  static MainQueue* queue = new MainQueue();
  return *queue;
}

void MainQueue::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> hold(m_state->lock);
  if (m_state->stopping) return;
  if (!m_state->thread.joinable()) m_state->thread = std::thread([s = m_state] { s->Run(); });
  m_state->tasks.push_back(std::move(task));
  m_state->wake.notify_one();
}

bool MainQueue::IsCurrentThread() const {
  std::lock_guard<std::mutex> hold(m_state->lock);
  return m_state->thread.get_id() == std::this_thread::get_id();
}

bool DeliveryGate::Begin() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_closed) return false;
  m_running = true;
  return true;
}

void DeliveryGate::End() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_running = false;
  }
  m_idle.notify_all();
}

bool DeliveryGate::IsOpen() {
  std::lock_guard<std::mutex> hold(m_lock);
  return !m_closed;
}

void DeliveryGate::Close(const std::function<void(const std::function<void()>&)>& whileWaiting) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    if (!m_running) return;
  }
  if (MainQueue::Get().IsCurrentThread()) return;
  whileWaiting([this] {
    std::unique_lock<std::mutex> hold(m_lock);
    m_idle.wait(hold, [this] { return !m_running; });
  });
}

}  // namespace vxmedia
