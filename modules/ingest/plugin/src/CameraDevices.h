// The camera layer of the access plug-in: the delegate of the camera
// browser, of the opened camera and of its downloads. The tables are read
// by the interface operations on the module's threads and written by the
// browser's thread, under one lock.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CameraBrowser.h"
#include "ingest/MasterAccess.h"

namespace vxingest {

class CameraDevices final : public vxcameras::DeviceBrowserDelegate, public vxcameras::CameraDeviceDelegate {
 public:
  CameraDevices() = default;
  ~CameraDevices();
  CameraDevices(const CameraDevices&) = delete;
  CameraDevices& operator=(const CameraDevices&) = delete;

  // Each answers YES (true) or NO.
  bool EnumerateAllDevices(WPDeviceNode* list, unsigned long& count);
  bool EnumerateContent(const wchar_t* deviceId);
  bool StopEnumerateContent(const wchar_t* deviceId);
  bool OpenDevice(const wchar_t* deviceId);
  bool CloseDevice(const wchar_t* deviceId);
  bool GetContentInfo(const wchar_t* itemId, WPDObjectContent& content);
  bool TransferContent(const wchar_t* itemId, const wchar_t* targetPath);
  bool SetDeviceListCallback(DeviceListCallback callback, void* context);
  bool SetWPDContentCallback(const wchar_t* deviceId, WPDContentCallback callback, void* context);

  // (Re)starts browsing: end, then a new browser.
  void start();
  // Stops browsing: the running browser is retired and the tables emptied.
  // A retired browser's messages reach nothing; its thread is joined before
  // the call returns, or, when the caller is a browser's thread (a
  // callback's callable), by the next start or end on another thread, or
  // the destructor.
  void end();

  // Delegate messages, on the browser's thread.
  void DidAddDevice(vxcameras::DeviceBrowser&, const std::shared_ptr<vxcameras::CameraDevice>& device,
                    bool moreComing) override;
  void DidRemoveDevice(vxcameras::DeviceBrowser&, const std::shared_ptr<vxcameras::CameraDevice>& device,
                       bool moreGoing) override;
  void DidAddItem(vxcameras::CameraDevice& device, const std::shared_ptr<vxcameras::CameraItem>& item) override;
  void DidRemoveDevice(vxcameras::CameraDevice& device) override;

 private:
  void ReportDeviceRemoved(const std::string& uuid);
  // The caller holds both locks: the running browser, if any, retired and
  // the tables emptied.
  void RetireBrowser();
  // The caller holds m_browsing: the retired browsers to join once it is
  // released (none on a browser's thread).
  std::vector<std::unique_ptr<vxcameras::DeviceBrowser>> TakeRetired();
  // The caller holds m_tables: whether the calling thread is the live
  // browser's, whose messages alone reach the tables and callbacks.
  bool Live() const;

  std::unique_ptr<vxcameras::DeviceBrowser> mDeviceBrowser;
  std::map<std::wstring, std::shared_ptr<vxcameras::CameraDevice>> mCameras;   // by UUID, key order
  std::map<std::wstring, std::shared_ptr<vxcameras::CameraItem>> mCameraFiles;  // by item identifier
  std::shared_ptr<vxcameras::CameraDevice> m_pActiveDevice;
  DeviceListCallback m_pPDDeviceCallback = nullptr;
  WPDContentCallback m_pPDObjectCallback = nullptr;
  void* m_pPDObjectCallbackPara = nullptr;
  std::chrono::steady_clock::time_point m_timeCameraFileAdded{};
  std::mutex m_tables;  // every member above
  // Start and end, one at a time, and the browsers retired but not joined.
  // Never held while joining: a browser's thread may be waiting for it.
  std::mutex m_browsing;
  std::vector<std::unique_ptr<vxcameras::DeviceBrowser>> m_retired;
};

}  // namespace vxingest
