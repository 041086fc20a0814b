// Operations whose work is built in later steps.
#include "CMasterAccess.h"
#include "FunctionTrace.h"

namespace vxingest {

// The count is left as the caller set it, so only the result code tells that no devices were
// listed. Unlike the E_NOTIMPL operations in CMasterAccess.cpp, these write no trace lines.
HRESULT CMasterAccess::EnumerateAllDevices(WPDeviceNode*, unsigned long&, BOOL) { return E_NOTIMPL; }
HRESULT CMasterAccess::EnumerateContent(const wchar_t*, const wchar_t*) { return E_NOTIMPL; }
HRESULT CMasterAccess::StopEnumerateContent(const wchar_t*) { return E_NOTIMPL; }
HRESULT CMasterAccess::OpenDevice(const wchar_t*) { return E_NOTIMPL; }
HRESULT CMasterAccess::CloseDevice(const wchar_t*) { return E_NOTIMPL; }
HRESULT CMasterAccess::GetContentInfo(const wchar_t*, const wchar_t*, WPDObjectContent&) { return E_NOTIMPL; }
HRESULT CMasterAccess::TransferContent(const wchar_t*, const wchar_t*, const wchar_t*) { return E_NOTIMPL; }
// Neither callback is kept, so a caller must not wait for one.
HRESULT CMasterAccess::SetDeviceListCallback(DeviceListCallback, void*) { return E_NOTIMPL; }
HRESULT CMasterAccess::SetWPDContentCallback(const wchar_t*, WPDContentCallback, void*) { return E_NOTIMPL; }

}  // namespace vxingest
