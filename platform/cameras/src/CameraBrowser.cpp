// The camera browser over libgphoto2. The browser's thread looks for cameras
// once a second and runs the work sessions and downloads queue; it alone
// calls libgphoto2 for its browser (a device's last release may close its
// camera elsewhere). libgphoto2's autodetection loads every camera and port
// driver and keeps memory each time (about 157 KB), so the thread detects
// at its start and then only when a device may have come or gone: a USB
// device plugged in or out (libusb's hot-plug notices) or a change of the
// mount table (a card or a mass-storage camera on a "disk:" port).
//
// libgphoto2 loads and unloads its port and camera drivers through libltdl,
// which two threads must not use at once: every call into the library is
// made under one lock of the process, whichever browser makes it, and none
// holds it while a delegate or completion runs.
#include "platform/CameraBrowser.h"

#include <fcntl.h>
#include <gphoto2/gphoto2.h>
#include <libusb.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <set>

namespace vxcameras {

// Work for the browser's thread; shared with the devices, which may outlive
// the browser (posting then fails).
struct WorkQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool open = false;

  bool Post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!open) return false;
      jobs.push_back(std::move(job));
    }
    wake.notify_one();
    return true;
  }
};

// Whether a camera may have come or gone since the last look. Made and used
// on the browser's thread only.
class DeviceChanges {
 public:
  DeviceChanges() {
    // Without hot-plug notices every look counts as a change. A libusb that
    // cannot start has no USB bus to reach (no usbfs): no camera comes there,
    // and the mount table alone is watched.
    m_everyLook = !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG);
    if (!m_everyLook && libusb_init(&m_usb) == LIBUSB_SUCCESS &&
        libusb_hotplug_register_callback(
            m_usb, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0,
            LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &DeviceChanges::Noticed,
            this, &m_notice) != LIBUSB_SUCCESS) {
      m_everyLook = true;
    }
    // A change of the mount table wakes a poll on it (POLLPRI).
    m_mounts = open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
    if (m_mounts < 0) m_everyLook = true;
  }
  ~DeviceChanges() {
    if (m_usb) {
      if (m_notice) libusb_hotplug_deregister_callback(m_usb, m_notice);
      libusb_exit(m_usb);
    }
    if (m_mounts >= 0) close(m_mounts);
  }
  DeviceChanges(const DeviceChanges&) = delete;
  DeviceChanges& operator=(const DeviceChanges&) = delete;

  // Takes the notices that came since the last call, without waiting.
  bool Changed() {
    m_noticed = false;
    if (m_usb) {
      timeval none{0, 0};
      libusb_handle_events_timeout_completed(m_usb, &none, nullptr);
    }
    bool mounts = false;
    if (m_mounts >= 0) {
      pollfd entry{m_mounts, POLLPRI, 0};
      mounts = poll(&entry, 1, 0) > 0 && (entry.revents & (POLLPRI | POLLERR)) != 0;
    }
    return m_everyLook || m_noticed || mounts;
  }

 private:
  static int LIBUSB_CALL Noticed(libusb_context*, libusb_device*, libusb_hotplug_event, void* self) {
    static_cast<DeviceChanges*>(self)->m_noticed = true;
    return 0;  // stays registered
  }

  libusb_context* m_usb = nullptr;
  libusb_hotplug_callback_handle m_notice = 0;
  int m_mounts = -1;
  bool m_everyLook = false;
  bool m_noticed = false;
};

namespace {

std::mutex g_sourceMutex;
DeviceSource g_source;

// The camera library's lock. This file is the only caller of libgphoto2, and
// one deliverable of the process carries it (docs/platform.md).
std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}
using LibraryLock = std::lock_guard<std::mutex>;

thread_local DeviceBrowser* t_current = nullptr;

constexpr int kMaxFolderDepth = 16;
constexpr size_t kMaxItems = 100000;

const char* const kImageExtensions[] = {"jpg", "jpeg", "tif", "tiff", "png", "gif", "bmp", "heic", "heif"};
const char* const kRawExtensions[] = {"cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "orf", "rw2",
                                      "pef", "dng", "srw", "x3f", "3fr", "mrw", "kdc", "dcr", "erf", "mef", "mos",
                                      "iiq", "rwl"};

std::string LowerExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

template <size_t N>
bool Listed(const char* const (&list)[N], const std::string& ext) {
  return std::find_if(std::begin(list), std::end(list), [&](const char* e) { return ext == e; }) != std::end(list);
}

// The caller holds the library's lock.
std::vector<DeviceInfo> Autodetect(GPContext* context) {
  std::vector<DeviceInfo> found;
  CameraList* list = nullptr;
  if (gp_list_new(&list) < GP_OK) return found;
  if (gp_camera_autodetect(list, context) >= GP_OK) {
    for (int i = 0; i < gp_list_count(list); ++i) {
      const char* model = nullptr;
      const char* port = nullptr;
      if (gp_list_get_name(list, i, &model) < GP_OK || gp_list_get_value(list, i, &port) < GP_OK) continue;
      if (model && port) found.push_back({model, port, model});
    }
  }
  gp_list_free(list);
  return found;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool MakeFolders(const std::string& folder) {
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

DeviceSource SetDeviceSource(DeviceSource source) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  DeviceSource previous = std::move(g_source);
  g_source = std::move(source);
  return previous;
}

// ---------------------------------------------------------------------------

bool CameraItem::RequestDownload(const std::string& folder, const std::string& fileName, Completion completion) {
  std::shared_ptr<CameraDevice> device = m_device.lock();
  if (!device) return false;
  std::weak_ptr<CameraDevice> weak = device;
  // The item is held by whoever asked; the work holds what it reads.
  CameraItem copy = *this;
  return device->m_queue->Post([weak, copy, folder, fileName, completion]() mutable {
    std::shared_ptr<CameraDevice> d = weak.lock();
    if (!d) {
      if (completion) completion(false, "camera gone");
      return;
    }
    d->m_browser.Download(copy, folder, fileName, completion);
  });
}

CameraDevice::CameraDevice(DeviceBrowser& browser, std::shared_ptr<WorkQueue> queue, const DeviceInfo& info)
    : m_browser(browser), m_queue(std::move(queue)), m_info(info), m_uuid(NameUuid(info.model, info.port)) {}

CameraDevice::~CameraDevice() {
  if (m_camera) {
    const LibraryLock lock(LibraryMutex());
    Camera* camera = static_cast<Camera*>(m_camera);
    gp_camera_exit(camera, nullptr);
    gp_camera_unref(camera);
  }
}

void CameraDevice::RequestOpenSession() {
  std::weak_ptr<CameraDevice> weak = weak_from_this();
  m_queue->Post([weak] {
    if (std::shared_ptr<CameraDevice> d = weak.lock()) d->m_browser.OpenSession(*d);
  });
}

void CameraDevice::RequestCloseSession() {
  std::weak_ptr<CameraDevice> weak = weak_from_this();
  m_queue->Post([weak] {
    if (std::shared_ptr<CameraDevice> d = weak.lock()) d->m_browser.CloseSession(*d);
  });
}

// ---------------------------------------------------------------------------

DeviceBrowser::DeviceBrowser() : m_queue(std::make_shared<WorkQueue>()) {}

DeviceBrowser::~DeviceBrowser() { Stop(); }

bool DeviceBrowser::Start() {
  if (m_thread.joinable()) return false;
  {
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->open = true;
  }
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (...) {
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->open = false;
    return false;
  }
  return true;
}

void DeviceBrowser::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->open = false;
    m_queue->jobs.clear();
  }
  m_queue->wake.notify_all();
}

void DeviceBrowser::Stop() {
  RequestStop();
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

DeviceBrowser* DeviceBrowser::Current() { return t_current; }

void DeviceBrowser::Run() {
  t_current = this;
  try {
    {
      const LibraryLock lock(LibraryMutex());
      m_context = gp_context_new();
    }
    DeviceChanges changes;
    bool detect = true;  // the first look, and the first after a source's
    for (;;) {
      Poll(changes, detect);
      const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock<std::mutex> lock(m_queue->mutex);
          m_queue->wake.wait_until(lock, next, [&] { return !m_queue->open || !m_queue->jobs.empty(); });
          if (!m_queue->open) break;
          if (m_queue->jobs.empty()) break;
          job = std::move(m_queue->jobs.front());
          m_queue->jobs.pop_front();
        }
        job();
      }
      std::lock_guard<std::mutex> lock(m_queue->mutex);
      if (!m_queue->open) break;
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->open = false;
  }
  for (auto& entry : m_devices) CloseSession(*entry.second);
  m_devices.clear();
  if (m_context) {
    const LibraryLock lock(LibraryMutex());
    gp_context_unref(static_cast<GPContext*>(m_context));
  }
  m_context = nullptr;
  t_current = nullptr;
}

void DeviceBrowser::Poll(DeviceChanges& changes, bool& detect) {
  std::vector<DeviceInfo> found;
  {
    std::unique_lock<std::mutex> lock(g_sourceMutex);
    DeviceSource source = g_source;
    lock.unlock();
    // A source stands where the detection would, asked at every look, under
    // the same lock; the detection runs when something may have changed.
    const bool look = changes.Changed();
    if (!source && !look && !detect) return;
    detect = static_cast<bool>(source);
    const LibraryLock library(LibraryMutex());
    found = source ? source() : Autodetect(static_cast<GPContext*>(m_context));
  }
  std::set<std::string> present;
  std::vector<std::shared_ptr<CameraDevice>> added;
  for (const DeviceInfo& info : found) {
    const std::string key = info.model + '\n' + info.port;
    present.insert(key);
    if (m_devices.count(key)) continue;
    std::shared_ptr<CameraDevice> device(new CameraDevice(*this, m_queue, info));
    m_devices[key] = device;
    added.push_back(device);
  }
  std::vector<std::shared_ptr<CameraDevice>> removed;
  for (auto it = m_devices.begin(); it != m_devices.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    removed.push_back(it->second);
    it = m_devices.erase(it);
  }
  const bool cameras = (m_mask.load() & kDeviceTypeCamera) != 0;
  DeviceBrowserDelegate* delegate = m_delegate.load();
  for (size_t i = 0; i < added.size(); ++i)
    if (delegate && cameras) delegate->DidAddDevice(*this, added[i], i + 1 < added.size());
  for (size_t i = 0; i < removed.size(); ++i) {
    CloseSession(*removed[i]);
    if (CameraDeviceDelegate* own = removed[i]->Delegate()) own->DidRemoveDevice(*removed[i]);
    if (delegate && cameras) delegate->DidRemoveDevice(*this, removed[i], i + 1 < removed.size());
  }
}

void DeviceBrowser::OpenSession(CameraDevice& device) {
  if (device.m_camera) return;
  GPContext* context = static_cast<GPContext*>(m_context);
  Camera* camera = nullptr;
  {
    const LibraryLock lock(LibraryMutex());
    if (gp_camera_new(&camera) < GP_OK) return;
    bool ready = false;
    CameraAbilitiesList* abilities = nullptr;
    GPPortInfoList* ports = nullptr;
    if (gp_abilities_list_new(&abilities) >= GP_OK && gp_abilities_list_load(abilities, context) >= GP_OK &&
        gp_port_info_list_new(&ports) >= GP_OK && gp_port_info_list_load(ports) >= GP_OK) {
      const int model = gp_abilities_list_lookup_model(abilities, device.m_info.model.c_str());
      const int port = gp_port_info_list_lookup_path(ports, device.m_info.port.c_str());
      CameraAbilities a;
      GPPortInfo p;
      ready = model >= 0 && port >= 0 && gp_abilities_list_get_abilities(abilities, model, &a) >= GP_OK &&
              gp_camera_set_abilities(camera, a) >= GP_OK && gp_port_info_list_get_info(ports, port, &p) >= GP_OK &&
              gp_camera_set_port_info(camera, p) >= GP_OK && gp_camera_init(camera, context) >= GP_OK;
    }
    if (ports) gp_port_info_list_free(ports);
    if (abilities) gp_abilities_list_free(abilities);
    if (!ready) {
      gp_camera_unref(camera);
      return;
    }
  }
  device.m_camera = camera;

  // Every file once, folder by folder, breadth first; a folder's items are
  // read under the library's lock and reported after it.
  std::vector<std::pair<std::string, int>> folders = {{"/", 0}};
  size_t reported = 0;
  std::shared_ptr<CameraDevice> self = device.shared_from_this();
  for (size_t f = 0; f < folders.size() && reported < kMaxItems; ++f) {
    const std::string folder = folders[f].first;
    std::vector<std::shared_ptr<CameraItem>> items;
    {
      const LibraryLock lock(LibraryMutex());
      CameraList* list = nullptr;
      if (gp_list_new(&list) < GP_OK) break;
      if (gp_camera_folder_list_files(camera, folder.c_str(), list, context) >= GP_OK) {
        for (int i = 0; i < gp_list_count(list) && reported + items.size() < kMaxItems; ++i) {
          const char* name = nullptr;
          if (gp_list_get_name(list, i, &name) < GP_OK || !name) continue;
          auto item = std::make_shared<CameraItem>();
          item->m_device = self;
          item->m_folder = folder;
          item->m_name = name;
          const std::string ext = LowerExtension(name);
          item->m_raw = Listed(kRawExtensions, ext);
          item->m_image = item->m_raw || Listed(kImageExtensions, ext);
          CameraFileInfo info;
          if (gp_camera_file_get_info(camera, folder.c_str(), name, &info, context) >= GP_OK) {
            if (info.file.fields & GP_FILE_INFO_SIZE) item->m_size = info.file.size;
            if (info.file.fields & GP_FILE_INFO_MTIME) item->m_created = item->m_modified = info.file.mtime;
          }
          items.push_back(std::move(item));
        }
      }
      gp_list_reset(list);
      if (folders[f].second < kMaxFolderDepth &&
          gp_camera_folder_list_folders(camera, folder.c_str(), list, context) >= GP_OK) {
        for (int i = 0; i < gp_list_count(list); ++i) {
          const char* name = nullptr;
          if (gp_list_get_name(list, i, &name) >= GP_OK && name)
            folders.emplace_back(Join(folder, name), folders[f].second + 1);
        }
      }
      gp_list_free(list);
    }
    for (const std::shared_ptr<CameraItem>& item : items) {
      ++reported;
      if (CameraDeviceDelegate* delegate = device.Delegate()) delegate->DidAddItem(device, item);
    }
  }
}

void DeviceBrowser::CloseSession(CameraDevice& device) {
  if (!device.m_camera) return;
  Camera* camera = static_cast<Camera*>(device.m_camera);
  {
    const LibraryLock lock(LibraryMutex());
    gp_camera_exit(camera, static_cast<GPContext*>(m_context));
    gp_camera_unref(camera);
  }
  device.m_camera = nullptr;
}

void DeviceBrowser::Download(CameraItem& item, const std::string& folder, const std::string& fileName,
                             const CameraItem::Completion& completion) {
  std::shared_ptr<CameraDevice> device = item.m_device.lock();
  std::string error;
  if (!device || !device->m_camera) {
    error = "no session";
  } else if (!MakeFolders(folder)) {
    error = "folder cannot be made";
  } else {
    const LibraryLock lock(LibraryMutex());
    CameraFile* file = nullptr;
    if (gp_file_new(&file) < GP_OK) {
      error = "out of memory";
    } else {
      Camera* camera = static_cast<Camera*>(device->m_camera);
      GPContext* context = static_cast<GPContext*>(m_context);
      const std::string target = folder + "/" + fileName;
      int r = gp_camera_file_get(camera, item.m_folder.c_str(), item.m_name.c_str(), GP_FILE_TYPE_NORMAL, file,
                                 context);
      if (r >= GP_OK) r = gp_file_save(file, target.c_str());
      if (r < GP_OK) error = gp_result_as_string(r);
      gp_file_unref(file);
    }
  }
  if (completion) completion(error.empty(), error);
}

}  // namespace vxcameras
