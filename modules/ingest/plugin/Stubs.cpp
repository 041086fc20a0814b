// Operations whose work is built in later steps.
#include "CMasterAccess.h"
#include "FunctionTrace.h"

namespace vxingest {

HRESULT CMasterAccess::ExportFile(tagImageData*, tagEncodeSetting*, const wchar_t*, int, unsigned int,
                                  Metadata*, const wchar_t*, int, BOOL, BOOL) {
  VX_INGEST_TRACE();
  if (!m_pCodec) return E_POINTER;
  return E_NOTIMPL;
}
HRESULT CMasterAccess::GetPredictEncodeSize(tagImageData*, tagEncodeSetting*, const wchar_t*, int,
                                            unsigned int, Metadata*, const wchar_t*, int, BOOL, BOOL, int,
                                            int, unsigned long*) {
  VX_INGEST_TRACE();
  if (!m_pCodec2 || !m_pPredictor) return E_POINTER;
  return E_NOTIMPL;
}
HRESULT CMasterAccess::EnumerateAllDevices(WPDeviceNode*, unsigned long&, BOOL) { return E_NOTIMPL; }
HRESULT CMasterAccess::EnumerateContent(const wchar_t*, const wchar_t*) { return E_NOTIMPL; }
HRESULT CMasterAccess::StopEnumerateContent(const wchar_t*) { return E_NOTIMPL; }
HRESULT CMasterAccess::OpenDevice(const wchar_t*) { return E_NOTIMPL; }
HRESULT CMasterAccess::CloseDevice(const wchar_t*) { return E_NOTIMPL; }
HRESULT CMasterAccess::GetContentInfo(const wchar_t*, const wchar_t*, WPDObjectContent&) { return E_NOTIMPL; }
HRESULT CMasterAccess::TransferContent(const wchar_t*, const wchar_t*, const wchar_t*) { return E_NOTIMPL; }
HRESULT CMasterAccess::SetDeviceListCallback(DeviceListCallback, void*) { return E_NOTIMPL; }
HRESULT CMasterAccess::SetWPDContentCallback(const wchar_t*, WPDContentCallback, void*) { return E_NOTIMPL; }

}  // namespace vxingest
