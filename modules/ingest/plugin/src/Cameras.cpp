// Slots 20 to 28: each forwards to the camera layer, S_OK for YES and E_FAIL
// for NO.
#include "CMasterAccess.h"

namespace vxingest {

namespace {

// A missing camera layer and a NO from a present one both end as E_FAIL, so the caller can't tell
// them apart.
HRESULT Answer(bool yes) { return yes ? S_OK : E_FAIL; }

}  // namespace

HRESULT CMasterAccess::EnumerateAllDevices(WPDeviceNode* devices, unsigned long& count, BOOL) {
  // The null test must stay first: && stops there, so without a camera layer nothing is called and
  // `count` keeps the caller's value. The last BOOL has no effect.
  return Answer(m_pCameraDevices && m_pCameraDevices->EnumerateAllDevices(devices, count));
}
HRESULT CMasterAccess::EnumerateContent(const wchar_t* deviceId, const wchar_t*) {
  return Answer(m_pCameraDevices && m_pCameraDevices->EnumerateContent(deviceId));
}
HRESULT CMasterAccess::StopEnumerateContent(const wchar_t* deviceId) {
  return Answer(m_pCameraDevices && m_pCameraDevices->StopEnumerateContent(deviceId));
}
HRESULT CMasterAccess::OpenDevice(const wchar_t* deviceId) {
  return Answer(m_pCameraDevices && m_pCameraDevices->OpenDevice(deviceId));
}
HRESULT CMasterAccess::CloseDevice(const wchar_t* deviceId) {
  return Answer(m_pCameraDevices && m_pCameraDevices->CloseDevice(deviceId));
}
HRESULT CMasterAccess::GetContentInfo(const wchar_t*, const wchar_t* itemId, WPDObjectContent& content) {
  // The device identifier is dropped and the item is looked up by `itemId` alone, so naming
  // another device changes nothing in the answer.
  return Answer(m_pCameraDevices && m_pCameraDevices->GetContentInfo(itemId, content));
}
HRESULT CMasterAccess::TransferContent(const wchar_t*, const wchar_t* itemId, const wchar_t* targetPath) {
  // As in GetContentInfo, only the item identifier selects what is transferred.
  return Answer(m_pCameraDevices && m_pCameraDevices->TransferContent(itemId, targetPath));
}
HRESULT CMasterAccess::SetDeviceListCallback(DeviceListCallback callback, void* context) {
  return Answer(m_pCameraDevices && m_pCameraDevices->SetDeviceListCallback(callback, context));
}
HRESULT CMasterAccess::SetWPDContentCallback(const wchar_t* deviceId, WPDContentCallback callback, void* context) {
  // Unlike the two item calls above, this one does pass the device identifier on.
  return Answer(m_pCameraDevices && m_pCameraDevices->SetWPDContentCallback(deviceId, callback, context));
}

}  // namespace vxingest
