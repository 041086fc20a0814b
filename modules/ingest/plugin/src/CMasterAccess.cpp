// The plug-in object: construction with the codec plug-in, destruction, the
// format query and the operations that are empty on this platform.
#include "CMasterAccess.h"

#include <cstdlib>
#include <new>

#include "codec/CodecPlugin.h"
#include "support/CallTrace.h"
#include "support/DebugLog.h"

namespace {

// This plug-in's own load-time switch, read after the support library's
// (which reads the module-wide variable).
__attribute__((constructor(102))) void ReadAccessSwitchAtLoad() {
  const char* value = getenv("QEL_VxMasterAccess");
  _check_reg.m_bEnable = value && atoi(value) != 0;
}

}  // namespace

namespace vxingest {

CMasterAccess::CMasterAccess() {
  d_initEx("VxMasterAccess", L"VxMasterAccess");
  if (codecplugin::Load(m_loader) == MacUtil::Soloader::kLoaded) {
    m_pCodec = codecplugin::Get<IImageCodec>(m_loader);
    m_pMetadataControl = codecplugin::Get<IMetadataControl>(m_loader);
    m_pMetadataControlEx = codecplugin::Get<IMetadataControlEx>(m_loader);
    m_pTransform = codecplugin::Get<IImageTransform>(m_loader);
    m_pCodec2 = codecplugin::Get<IImageCodec2>(m_loader);
  }
  if (m_pCodec2) {
    void* predictor = nullptr;
    uint32_t returned = 0;
    if (m_pCodec2->Execute(VXCODEC_CMD_CREATE_SIZE_PREDICTOR, nullptr, 0, &predictor,
                           sizeof(predictor), &returned) >= 0)
      m_pPredictor = static_cast<IEncodeSizePredictor*>(predictor);
  }
  m_pCameraDevices = new (std::nothrow) CameraDevices();
}

CMasterAccess::~CMasterAccess() {
  if (m_pCodec2 && m_pPredictor) {
    void* predictor = m_pPredictor;
    m_pCodec2->Execute(VXCODEC_CMD_DESTROY_SIZE_PREDICTOR, &predictor, sizeof(predictor), nullptr, 0,
                       nullptr);
  }
  m_pPredictor = nullptr;
  m_pCodec = nullptr;
  m_pMetadataControl = nullptr;
  m_pMetadataControlEx = nullptr;
  m_pTransform = nullptr;
  m_pCodec2 = nullptr;
  if (m_pCameraDevices) {
    m_pCameraDevices->end();
    delete m_pCameraDevices;
    m_pCameraDevices = nullptr;
  }
  m_vecExtensions.clear();
  m_vecExtensions.shrink_to_fit();
  // The loader, destroyed after this body, deletes the codec's instance and
  // closes its library.
}

int CMasterAccess::GetFileFormat(const wchar_t* path) {
  VX_CALL_TRACE();
  if (!m_pCodec) return 0;
  return m_pCodec->GetFileFormat(path);
}

// Operations of the editor's other platform: entry and end lines, a fixed
// answer, the arguments unread.
HRESULT CMasterAccess::TerminateImport(int) {
  VX_CALL_TRACE();
  return E_NOTIMPL;
}

HRESULT CMasterAccess::GetDeviceList(_devInfo*, unsigned long*) {
  VX_CALL_TRACE();
  return E_NOTIMPL;
}

HRESULT CMasterAccess::GetStorageList(const wchar_t*, _devStorage*, unsigned long*) {
  VX_CALL_TRACE();
  return E_NOTIMPL;
}

HRESULT CMasterAccess::GetFileStream(const wchar_t*, const wchar_t*, unsigned char**, uint64_t,
                                     unsigned long*) {
  VX_CALL_TRACE();
  return E_NOTIMPL;
}

HRESULT CMasterAccess::BackDoor(long, void*) {
  VX_CALL_TRACE();
  return E_NOTIMPL;
}

HRESULT CMasterAccess::SetEvent() {
  VX_CALL_TRACE();
  return E_NOTIMPL;
}

HRESULT CMasterAccess::SetImportCallback() {
  VX_CALL_TRACE();
  return E_NOTIMPL;
}

HRESULT CMasterAccess::SetExportCallback() {
  VX_CALL_TRACE();
  return E_NOTIMPL;
}

HRESULT CMasterAccess::SetWIAContentCallback(WIAContentCBFunc, void*) {
  dprintf("FUNCTION : %s%s", __PRETTY_FUNCTION__, "() entry");
  return E_POINTER;
}

}  // namespace vxingest
