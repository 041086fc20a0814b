// The application's notification centre: observers by name, for one
// object or for any, called at once on the posting thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vxwin {

class NotificationCenter {
 public:
  // The centre, the observer, the name, the object and the user
  // information of a notification.
  using Callback = void (*)(NotificationCenter* center, void* observer, const std::string& name, const void* object,
                            const void* userInfo);

  // The application's centre (window and playback notifications).
  static NotificationCenter& Get();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // `object` null: notifications of that name from any object.
  void AddObserver(void* observer, Callback callback, const std::string& name, const void* object);
  // Once these return, the removed callbacks run on no other thread (a
  // callback may remove its own observer).
  void RemoveObserver(void* observer, const std::string& name, const void* object);
  void RemoveEveryObserver(void* observer);
  void Post(const std::string& name, const void* object, const void* userInfo = nullptr);

 private:
  struct Entry;
  void RemoveWhere(void* observer, const std::string* name, const void* object);

  std::mutex m_lock;
  std::condition_variable m_idle;
  std::vector<std::shared_ptr<Entry>> m_entries;
};

}  // namespace vxwin
