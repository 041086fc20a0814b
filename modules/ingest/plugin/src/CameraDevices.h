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

  // (Re)starts browsing: a running browser is stopped and the tables
  // emptied first.
  void start();
  // Stops browsing, joins the browser's thread and releases the tables.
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

  std::unique_ptr<vxcameras::DeviceBrowser> mDeviceBrowser;
  std::map<std::wstring, std::shared_ptr<vxcameras::CameraDevice>> mCameras;   // by UUID, key order
  std::map<std::wstring, std::shared_ptr<vxcameras::CameraItem>> mCameraFiles;  // by item identifier
  std::shared_ptr<vxcameras::CameraDevice> m_pActiveDevice;
  DeviceListCallback m_pPDDeviceCallback = nullptr;
  WPDContentCallback m_pPDObjectCallback = nullptr;
  void* m_pPDObjectCallbackPara = nullptr;
  std::chrono::steady_clock::time_point m_timeCameraFileAdded{};
  bool m_bEnded = false;
  std::mutex m_tables;    // every member above but the browser
  std::mutex m_browsing;  // start and end, one at a time
};

}  // namespace vxingest
