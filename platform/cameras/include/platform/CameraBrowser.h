// Cameras as the platform's camera browser shows them, over libgphoto2: a
// browser that reports cameras added and removed, cameras that open a
// session and report their items, items that download to a file.
//
// Every delegate message and download completion comes on the browser's own
// thread (one per browser), which also makes every libgphoto2 call. Those
// calls, of all the process's browsers, are made one at a time under one
// lock, never held while a delegate or completion runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vxcameras {

// Device-type bits: the camera kind, and locations (0xff00 all of them).
enum : uint32_t { kDeviceTypeCamera = 0x1, kDeviceLocationLocal = 0x100, kDeviceLocationAll = 0xff00 };

// One camera a device source reports: the libgphoto2 driver's model name,
// its port ("usb:001,004", "disk:/folder"), and the name shown.
struct DeviceInfo {
  std::string model;
  std::string port;
  std::string name;
};

// Where the browser looks for cameras: libgphoto2's autodetection unless a
// caller sets another source (a null function restores it). Returns the
// one replaced. A source runs where the detection would, under the camera
// library's lock: one poll at a time in the process, whichever browser
// polls.
using DeviceSource = std::function<std::vector<DeviceInfo>()>;
DeviceSource SetDeviceSource(DeviceSource source);

// Name-based UUID (SHA-1, version 5) of a model and port, upper-case
// 8-4-4-4-12: stable across runs.
std::string NameUuid(const std::string& model, const std::string& port);

class CameraDevice;
class DeviceBrowser;
class DeviceChanges;
struct WorkQueue;

class CameraItem {
 public:
  const std::string& Name() const { return m_name; }
  bool IsImage() const { return m_image; }
  bool IsRaw() const { return m_raw; }
  uint64_t Size() const { return m_size; }
  int64_t CreationTime() const { return m_created; }       // seconds since 1970, 0 unknown
  int64_t ModificationTime() const { return m_modified; }  // seconds since 1970, 0 unknown

  // Completion: true when the file was written, else false with a reason.
  using Completion = std::function<void(bool written, const std::string& error)>;
  // Downloads into `folder` (made when missing) as `fileName`; the
  // completion comes on the browser's thread. False when the request cannot
  // be queued (the camera is gone).
  bool RequestDownload(const std::string& folder, const std::string& fileName, Completion completion);

 private:
  friend class DeviceBrowser;
  std::weak_ptr<CameraDevice> m_device;
  std::string m_folder;  // on the camera
  std::string m_name;
  bool m_image = false, m_raw = false;
  uint64_t m_size = 0;
  int64_t m_created = 0, m_modified = 0;
};

class CameraDeviceDelegate {
 public:
  virtual void DidAddItem(CameraDevice& device, const std::shared_ptr<CameraItem>& item) = 0;
  virtual void DidRemoveDevice(CameraDevice& device) = 0;

 protected:
  ~CameraDeviceDelegate() = default;
};

class CameraDevice : public std::enable_shared_from_this<CameraDevice> {
 public:
  ~CameraDevice();
  const std::string& UuidString() const { return m_uuid; }
  const std::string& Name() const { return m_info.name; }
  uint32_t Type() const { return kDeviceTypeCamera | kDeviceLocationLocal; }
  void SetDelegate(CameraDeviceDelegate* delegate) { m_delegate.store(delegate); }
  CameraDeviceDelegate* Delegate() const { return m_delegate.load(); }

  // Queued to the browser's thread: the session opens and reports every
  // file of the camera once; the close ends it.
  void RequestOpenSession();
  void RequestCloseSession();

 private:
  friend class DeviceBrowser;
  friend class CameraItem;
  CameraDevice(DeviceBrowser& browser, std::shared_ptr<WorkQueue> queue, const DeviceInfo& info);

  DeviceBrowser& m_browser;  // reached only by work the browser's thread runs
  std::shared_ptr<WorkQueue> m_queue;
  DeviceInfo m_info;
  std::string m_uuid;
  std::atomic<CameraDeviceDelegate*> m_delegate{nullptr};
  void* m_camera = nullptr;  // libgphoto2 Camera, browser thread only
};

class DeviceBrowserDelegate {
 public:
  virtual void DidAddDevice(DeviceBrowser& browser, const std::shared_ptr<CameraDevice>& device,
                            bool moreComing) = 0;
  virtual void DidRemoveDevice(DeviceBrowser& browser, const std::shared_ptr<CameraDevice>& device,
                               bool moreGoing) = 0;

 protected:
  ~DeviceBrowserDelegate() = default;
};

class DeviceBrowser {
 public:
  DeviceBrowser();
  ~DeviceBrowser();  // stops
  DeviceBrowser(const DeviceBrowser&) = delete;
  DeviceBrowser& operator=(const DeviceBrowser&) = delete;

  void SetDelegate(DeviceBrowserDelegate* delegate) { m_delegate.store(delegate); }
  void AddDeviceTypeMask(uint32_t mask) { m_mask.fetch_or(mask); }
  // Starts the thread that looks for cameras once a second (libgphoto2's
  // detection at the start and after a USB device or the mount table
  // changed; a device source at every look). False when it cannot start or
  // already runs.
  bool Start();
  // Asks the thread to end once the delegate message or work it runs
  // returns, queued work dropped; does not wait. Safe on any thread.
  void RequestStop();
  // RequestStop, then joins the thread; sessions are closed. On the
  // browser's own thread it cannot join: the browser must then outlive its
  // thread, until another thread's Stop (or the destructor there) joins it.
  void Stop();

  // The browser whose thread calls, or null on any other thread: delegate
  // messages and completions tell by it which browser they come from.
  static DeviceBrowser* Current();

 private:
  friend class CameraDevice;
  friend class CameraItem;
  void Run();
  // `detect`: detect whatever the notices say; cleared once detected.
  void Poll(DeviceChanges& changes, bool& detect);
  void OpenSession(CameraDevice& device);
  void CloseSession(CameraDevice& device);
  void Download(CameraItem& item, const std::string& folder, const std::string& fileName,
                const CameraItem::Completion& completion);

  std::atomic<DeviceBrowserDelegate*> m_delegate{nullptr};
  std::atomic<uint32_t> m_mask{0};
  std::shared_ptr<WorkQueue> m_queue;
  std::thread m_thread;
  void* m_context = nullptr;  // libgphoto2 GPContext, browser thread only
  std::map<std::string, std::shared_ptr<CameraDevice>> m_devices;  // by model and port, browser thread only
};

}  // namespace vxcameras
