// The script's buffers the retouch core reads after the call that gave them:
// an image's source (SetImage) and the sources registered at its ratios
// (RegisterImageRatio). The core keeps only their pixel addresses, so the
// object holds one reference of its own on each until the core lets the
// image or the ratio go.
//
// The core frees a released image with its last user: a call of another
// thread may still read it. A buffer let go is therefore released once no
// call on the object runs (each call is counted by a Use for its scope).
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "buffers/QELImageBuffer.h"

namespace retouch_module {

class KeptBuffers {
 public:
  KeptBuffers() = default;
  KeptBuffers(const KeptBuffers&) = delete;
  KeptBuffers& operator=(const KeptBuffers&) = delete;
  ~KeptBuffers() { LetGoAll(); }

  // One call on the object for its scope, when `bCounted`: a call the
  // object refused (its end has begun) touches nothing here, since the end
  // does not wait for it.
  class Use {
   public:
    Use(KeptBuffers& kept, bool bCounted) : m_pKept(bCounted ? &kept : nullptr) {
      if (!m_pKept) return;
      const std::lock_guard<std::mutex> hold(m_pKept->m_lock);
      ++m_pKept->m_nUses;
    }
    ~Use() {
      if (m_pKept) m_pKept->Leave();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    KeptBuffers* m_pKept;
  };

  // The core took `pBuffer` as image lImageID's source: one reference
  // more, kept until the core lets the image go. One it replaces is let go.
  void KeepSource(long lImageID, CQELImageBuffer* pBuffer) { Keep(lImageID, false, 0, pBuffer); }
  // The same for the source registered under nRatio of image lImageID.
  void KeepRatio(long lImageID, long nRatio, CQELImageBuffer* pBuffer) { Keep(lImageID, true, nRatio, pBuffer); }
  // The core let the source registered under nRatio go.
  void LetGoRatio(long lImageID, long nRatio) {
    std::vector<CQELImageBuffer*> letGo;
    {
      const std::lock_guard<std::mutex> hold(m_lock);
      auto image = m_images.find(lImageID);
      if (image == m_images.end()) return;
      auto ratio = image->second.find(Slot{true, nRatio});
      if (ratio == image->second.end()) return;
      m_letGo.push_back(ratio->second);
      image->second.erase(ratio);
      TakeLetGo(letGo);
    }
    ReleaseAll(letGo);
  }
  // The core let image lImageID go, with its ratios.
  void LetGoImage(long lImageID) {
    std::vector<CQELImageBuffer*> letGo;
    {
      const std::lock_guard<std::mutex> hold(m_lock);
      auto image = m_images.find(lImageID);
      if (image == m_images.end()) return;
      for (auto& entry : image->second) m_letGo.push_back(entry.second);
      m_images.erase(image);
      TakeLetGo(letGo);
    }
    ReleaseAll(letGo);
  }
  // The sources kept now, each with one reference more for the caller (the
  // script boundary holds them for a call on the object, swig/ScriptCalls.i's
  // %vx_keeps_counted).
  std::vector<CQELImageBuffer*> Held() {
    std::vector<CQELImageBuffer*> held;
    const std::lock_guard<std::mutex> hold(m_lock);
    for (auto& image : m_images)
      for (auto& entry : image.second) {
        entry.second->AddRef();
        held.push_back(entry.second);
      }
    return held;
  }
  // The core let every image go.
  void LetGoAll() {
    std::vector<CQELImageBuffer*> letGo;
    {
      const std::lock_guard<std::mutex> hold(m_lock);
      for (auto& image : m_images)
        for (auto& entry : image.second) m_letGo.push_back(entry.second);
      m_images.clear();
      TakeLetGo(letGo);
    }
    ReleaseAll(letGo);
  }


 private:
  // An image's source (false, 0) or the source of its ratio (true, n).
  using Slot = std::pair<bool, long>;

  void Keep(long lImageID, bool bRatio, long nRatio, CQELImageBuffer* pBuffer) {
    pBuffer->AddRef();
    std::vector<CQELImageBuffer*> letGo;
    {
      const std::lock_guard<std::mutex> hold(m_lock);
      CQELImageBuffer*& slot = m_images[lImageID][Slot{bRatio, nRatio}];
      if (slot) m_letGo.push_back(slot);
      slot = pBuffer;
      TakeLetGo(letGo);
    }
    ReleaseAll(letGo);
  }
  void Leave() {
    std::vector<CQELImageBuffer*> letGo;
    {
      const std::lock_guard<std::mutex> hold(m_lock);
      --m_nUses;
      TakeLetGo(letGo);
    }
    ReleaseAll(letGo);
  }
  // The buffers let go, taken out to be released once no call runs (under
  // m_lock); else they wait for the last running call to leave.
  void TakeLetGo(std::vector<CQELImageBuffer*>& out) {
    if (m_nUses == 0) out.swap(m_letGo);
  }
  static void ReleaseAll(const std::vector<CQELImageBuffer*>& buffers) {
    for (CQELImageBuffer* pBuffer : buffers) pBuffer->Release();
  }

  std::mutex m_lock;
  std::map<long, std::map<Slot, CQELImageBuffer*>> m_images;
  std::vector<CQELImageBuffer*> m_letGo;
  int m_nUses = 0;
};

}  // namespace retouch_module
