// Observers are called outside the centre's lock; a removal waits for
// calls running on other threads.
#include <algorithm>

#include "platform/Notifications.h"

namespace vxwin {

struct NotificationCenter::Entry {
  void* observer;
  Callback callback;
  std::string name;
  const void* object;
  bool removed = false;
  int running = 0;
};

namespace {
// The entries this thread is calling, innermost last.
thread_local std::vector<const void*> t_calling;
}  // namespace

NotificationCenter& NotificationCenter::Get() {
  // Never destroyed: threads of objects still alive at the process's exit
  // post to it until the process ends.
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

void NotificationCenter::AddObserver(void* observer, Callback callback, const std::string& name, const void* object) {
  if (!callback) return;
  auto e = std::make_shared<Entry>();
  e->observer = observer;
  e->callback = callback;
  e->name = name;
  e->object = object;
  std::lock_guard<std::mutex> hold(m_lock);
  m_entries.push_back(std::move(e));
}

void NotificationCenter::RemoveObserver(void* observer, const std::string& name, const void* object) {
  RemoveWhere(observer, &name, object);
}

void NotificationCenter::RemoveEveryObserver(void* observer) { RemoveWhere(observer, nullptr, nullptr); }

void NotificationCenter::RemoveWhere(void* observer, const std::string* name, const void* object) {
  std::unique_lock<std::mutex> hold(m_lock);
  std::vector<std::shared_ptr<Entry>> removed;
  for (auto& e : m_entries) {
    if (e->observer != observer || (name && (e->name != *name || e->object != object))) continue;
    e->removed = true;
    removed.push_back(e);
  }
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](const std::shared_ptr<Entry>& e) {
                    return e->removed;
                  }), m_entries.end());
  // Calls on this thread (the remover is inside one) are not waited for.
  m_idle.wait(hold, [&removed] {
    for (const auto& e : removed) {
      const auto own = std::count(t_calling.begin(), t_calling.end(), e.get());
      if (e->running > own) return false;
    }
    return true;
  });
}

void NotificationCenter::Post(const std::string& name, const void* object, const void* userInfo) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& e : m_entries)
      if (e->name == name && (!e->object || e->object == object)) matching.push_back(e);
  }
  for (auto& e : matching) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (e->removed) continue;
      ++e->running;
    }
    t_calling.push_back(e.get());
    e->callback(this, e->observer, name, object, userInfo);
    t_calling.pop_back();
    {
      std::lock_guard<std::mutex> hold(m_lock);
      --e->running;
    }
    m_idle.notify_all();
  }
}

}  // namespace vxwin
