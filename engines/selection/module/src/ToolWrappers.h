// The module's wrappers of the selection engine's objects. A wrapper holds
// at most one engine object, made through the object's KeltoLoader and
// given back through it; the tool's own operations build on these.
#pragma once

#include "KeltoLoader.h"
#include "buffers/BufferRef.h"
#include "buffers/QELImageBuffer.h"
#include "ModuleLog.h"

namespace selkit {

// Per interface: the name the wrapper's missing-object line gives, how the
// loader makes and gives back the object, and the engine's own end call.
template <class I>
struct KeltoToolTraits;

template <>
struct KeltoToolTraits<IMagicWand> {
  static constexpr const char* kName = "m_pMagicWand";
  static HRESULT Create(KeltoLoader& l, IMagicWand*& p) { return l.CreateMagicWand(p); }
  static HRESULT Release(KeltoLoader& l, IMagicWand*& p) { return l.ReleaseMagicWand(p); }
  static void Finish(IMagicWand* p) { p->Uninitialize(); }
};
template <>
struct KeltoToolTraits<IMagicSelection> {
  static constexpr const char* kName = "m_pMagicSelection";
  static HRESULT Create(KeltoLoader& l, IMagicSelection*& p) { return l.CreateMagicSelection(p); }
  static HRESULT Release(KeltoLoader& l, IMagicSelection*& p) { return l.ReleaseMagicSelection(p); }
  static void Finish(IMagicSelection* p) { p->Uninitialize(); }
};
template <>
struct KeltoToolTraits<ISmartLasso> {
  static constexpr const char* kName = "m_pMagneticLasso";
  static HRESULT Create(KeltoLoader& l, ISmartLasso*& p) { return l.CreateMagneticLasso(p); }
  static HRESULT Release(KeltoLoader& l, ISmartLasso*& p) { return l.ReleaseMagneticLasso(p); }
  static void Finish(ISmartLasso* p) { p->Uninitialize(); }
};
template <>
struct KeltoToolTraits<ISoftMasking> {
  static constexpr const char* kName = "m_pAlphaMatting";
  static HRESULT Create(KeltoLoader& l, ISoftMasking*& p) { return l.CreateAlphaMatting(p); }
  static HRESULT Release(KeltoLoader& l, ISoftMasking*& p) { return l.ReleaseAlphaMatting(p); }
  static void Finish(ISoftMasking* p) { p->UnInitialize(); }
};
template <>
struct KeltoToolTraits<IPostProcessing> {
  static constexpr const char* kName = "m_pPostProcessing";
  static HRESULT Create(KeltoLoader& l, IPostProcessing*& p) { return l.CreatePostProcessing(p); }
  static HRESULT Release(KeltoLoader& l, IPostProcessing*& p) { return l.ReleasePostProcessing(p); }
  static void Finish(IPostProcessing*) {}
};

template <class I>
class KeltoTool {
 public:
  using Traits = KeltoToolTraits<I>;

  KeltoTool() = default;
  virtual ~KeltoTool() = default;
  KeltoTool(const KeltoTool&) = delete;
  KeltoTool& operator=(const KeltoTool&) = delete;

  // Makes the tool's engine object. One still held from an earlier
  // initialisation is given back first: dropping it would leak the object
  // and its engine state.
  HRESULT AcquireObject(KeltoLoader& loader) {
    if (m_pObject) {
      Traits::Finish(m_pObject);
      Traits::Release(loader, m_pObject);
    }
    m_heldPixels.Reset();
    return Traits::Create(loader, m_pObject);
  }

  // Keeps a reference to the buffer whose pixels the engine object reads
  // from its Initialize on (null: none), so that the script's release of
  // the buffer cannot free them under the engine; given back with the
  // object (Uninitialize, the next AcquireObject, the tool's end).
  void HoldPixels(CQELImageBuffer* pBuffer) { m_heldPixels = BufferRef<CQELImageBuffer>::Share(pBuffer); }
  CQELImageBuffer* HeldPixels() const { return m_heldPixels.Get(); }

  // Ends the engine object's work and gives it back; E_POINTER (printed)
  // when the tool holds none.
  HRESULT Uninitialize(KeltoLoader* pLoader) {
    if (!m_pObject || !pLoader) {
      PrintNullPointer(m_pObject ? "pKeltoLoader" : Traits::kName);
      return E_POINTER;
    }
    Traits::Finish(m_pObject);
    const HRESULT hr = Traits::Release(*pLoader, m_pObject);
    m_heldPixels.Reset();
    return hr;
  }

  I* Object() const { return m_pObject; }

 protected:
  I* m_pObject = nullptr;
  BufferRef<CQELImageBuffer> m_heldPixels;
};

}  // namespace selkit
