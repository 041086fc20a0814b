// Asset keys loaded on a loader thread.
#include <map>
#include <mutex>
#include <thread>

#include "platform/MediaLayer.h"

namespace vxmedia {

// Opens a media file on a background thread and lets callers ask afterwards, key by key, how the
// load went. Loader and callers share one state block, whose statuses, error text and asset are
// touched only under its lock. The thread handle is used without that lock, so load calls and
// destruction must not overlap.
struct URLAsset::State {
  mutable std::mutex lock;
  std::map<std::string, KeyStatus> status;
  std::string error;
  std::shared_ptr<Asset> asset;
  std::thread loader;
};

URLAsset::URLAsset(std::string path) : m_path(std::move(path)), m_state(std::make_unique<State>()) {}

std::shared_ptr<URLAsset> URLAsset::Create(const std::string& path) {
  if (path.empty()) return nullptr;
  std::shared_ptr<URLAsset> out(new URLAsset(path));
  return out;
}

URLAsset::~URLAsset() {
  if (m_state && m_state->loader.joinable()) m_state->loader.join();
}

void URLAsset::LoadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion) {
  State& s = *m_state;
  // Waits for an earlier load, completion included, since assigning over a joinable std::thread
  // terminates the program. A completion therefore must not start another load: it would join its
  // own thread.
  if (s.loader.joinable()) s.loader.join();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    for (const std::string& k : keys) s.status[k] = KeyStatus::Loading;
  }
  s.loader = std::thread([this, keys, completion = std::move(completion)] {
    State& st = *m_state;
    std::shared_ptr<Asset> asset;
    try {
      asset = Asset::Open(m_path);
    } catch (...) {
      asset = nullptr;
    }
    {
      std::lock_guard<std::mutex> hold(st.lock);
      st.asset = asset;
      if (!asset) st.error = "The file could not be opened.";
      for (const std::string& k : keys) {
        const bool known = k == "playable" || k == "hasProtectedContent" || k == "tracks";
        // For a file that opens, "tracks" becomes Loaded while an unlisted key such as "foo"
        // becomes Failed.
        st.status[k] = asset && known ? KeyStatus::Loaded : KeyStatus::Failed;
        if (asset && !known) st.error = "The key is not known.";
      }
    }
    // Called after the lock is released, so the completion can query statuses and the asset.
    if (completion) completion();
  });
}

KeyStatus URLAsset::StatusOfValue(const std::string& key, std::string* error) const {
  std::lock_guard<std::mutex> hold(m_state->lock);
  auto it = m_state->status.find(key);
  const KeyStatus s = it == m_state->status.end() ? KeyStatus::Unknown : it->second;
  if (error) *error = s == KeyStatus::Failed ? m_state->error : std::string();
  return s;
}

std::shared_ptr<Asset> URLAsset::Loaded() const {
  std::lock_guard<std::mutex> hold(m_state->lock);
  return m_state->asset;
}

}  // namespace vxmedia
