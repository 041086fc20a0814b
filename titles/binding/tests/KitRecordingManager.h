// An interpolator manager for the binding tests: a clock the test moves, an
// active list, a log of every call, and a lock that records its holder
// thread and nesting depth.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Interpolator.h"

class KitRecordingManager final : public IInterpolatorManager {
 public:
  std::vector<std::string> log;
  std::vector<IInterpolator*> active;
  std::vector<IInterpolator*> fresh;  // added since the last tick: activated at the next one

  void Lock() override {
    m_holder = std::this_thread::get_id();
    ++m_depth;
    Note("Lock %d", m_depth);
  }
  void Unlock() override {
    Note("Unlock %d", m_depth);
    if (--m_depth == 0) m_holder = std::thread::id();
  }
  void Active(DWORD dwTime) override { Note("Active %llu", static_cast<unsigned long long>(dwTime)); }
  void AddToActiveList(IInterpolator* p) override {
    Note("AddToActiveList %s", Held());
    if (std::find(active.begin(), active.end(), p) == active.end()) {
      active.push_back(p);
      fresh.push_back(p);
    }
  }
  bool RemoveFromActiveList(IInterpolator* p) override {
    auto found = std::find(active.begin(), active.end(), p);
    Note("RemoveFromActiveList %s", found != active.end() ? "listed" : "absent");
    if (found == active.end()) return false;
    active.erase(found);
    fresh.erase(std::remove(fresh.begin(), fresh.end(), p), fresh.end());
    return true;
  }
  void AddRenderEvent(void* h) override { Note("AddRenderEvent %s", h ? "handle" : "null"); }
  void RemoveRenderEvent(void* h) override { Note("RemoveRenderEvent %s", h ? "handle" : "null"); }
  void UnlockRenderEvent() override { Note("UnlockRenderEvent"); }

  /* One clock time: the interpolators added since the last tick are
   * activated at it, then every listed one computes; a finished or frozen
   * one leaves the list. Gives each one's answer in list order. */
  std::vector<bool> Tick(DWORD now, bool bActive) {
    for (IInterpolator* p : fresh) p->OnActived(now);
    fresh.clear();
    std::vector<bool> answers;
    for (IInterpolator* p : active) answers.push_back(p->CalValue(now, bActive));
    return answers;
  }
  /* Forgets an interpolator about to be destroyed. */
  void Forget(IInterpolator* p) {
    active.erase(std::remove(active.begin(), active.end(), p), active.end());
    fresh.erase(std::remove(fresh.begin(), fresh.end(), p), fresh.end());
  }

 private:
  template <class... A>
  void Note(const char* szFormat, A... args) {
    char line[160];
    std::snprintf(line, sizeof line, szFormat, args...);
    log.emplace_back(line);
  }
  const char* Held() const {
    return m_depth > 0 && m_holder == std::this_thread::get_id() ? "held" : "free";
  }
  std::thread::id m_holder;
  int m_depth = 0;
};
