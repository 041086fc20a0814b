#include "CameraDevices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <thread>

#include "support/CocoaHelper.h"

namespace vxingest {

namespace {

constexpr int kContentQuietSeconds = 3;
constexpr auto kDownloadWait = std::chrono::seconds(3);
constexpr size_t kItemIdChars = 1023;

std::wstring Wide(const std::string& utf8) { return CocoaHelper::convertUtf8StringToCppStdWString(utf8.c_str()); }
std::wstring Key(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

void CopyWide(const std::wstring& text, wchar_t* out, size_t keep) {
  const size_t n = std::min(text.size(), keep);
  wmemcpy(out, text.data(), n);
  out[n] = L'\0';
}

std::wstring LowerAscii(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
  return text;
}

// A download's end, which the waiter may look at before or after it comes.
struct DownloadWait {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool written = false;
};

}  // namespace

CameraDevices::~CameraDevices() { end(); }

void CameraDevices::start() {
  // The running browser goes first, and off a browser's thread is joined
  // before the new one starts, so that the two never browse together.
  end();
  std::lock_guard<std::mutex> browsing(m_browsing);
  auto browser = std::make_unique<vxcameras::DeviceBrowser>();
  browser->SetDelegate(this);
  browser->AddDeviceTypeMask(vxcameras::kDeviceTypeCamera | vxcameras::kDeviceLocationAll);
  vxcameras::DeviceBrowser* const fresh = browser.get();
  {
    std::lock_guard<std::mutex> lock(m_tables);
    // One that another thread's start made meanwhile began after this end,
    // so it serves this start too.
    if (mDeviceBrowser) return;
    m_timeCameraFileAdded = std::chrono::steady_clock::now();
    // Live before its thread runs, so that none of its messages is lost.
    mDeviceBrowser = std::move(browser);
  }
  fresh->Start();
}

void CameraDevices::end() {
  std::vector<std::unique_ptr<vxcameras::DeviceBrowser>> retired;
  {
    std::lock_guard<std::mutex> browsing(m_browsing);
    {
      std::lock_guard<std::mutex> lock(m_tables);
      RetireBrowser();
    }
    retired = TakeRetired();
  }
  retired.clear();  // joined with m_browsing released
}

void CameraDevices::RetireBrowser() {
  if (mDeviceBrowser) {
    mDeviceBrowser->SetDelegate(nullptr);
    mDeviceBrowser->RequestStop();
    m_retired.push_back(std::move(mDeviceBrowser));
  }
  for (auto& entry : mCameras) entry.second->SetDelegate(nullptr);
  mCameras.clear();
  mCameraFiles.clear();
  m_pActiveDevice.reset();
}

std::vector<std::unique_ptr<vxcameras::DeviceBrowser>> CameraDevices::TakeRetired() {
  // A browser's thread joins none: another thread may be joining it, and
  // one of them may be that thread itself.
  if (vxcameras::DeviceBrowser::Current()) return {};
  return std::move(m_retired);
}

bool CameraDevices::Live() const {
  return mDeviceBrowser && vxcameras::DeviceBrowser::Current() == mDeviceBrowser.get();
}

bool CameraDevices::EnumerateAllDevices(WPDeviceNode* list, unsigned long& count) {
  std::lock_guard<std::mutex> lock(m_tables);
  if (!list) {
    count = mCameras.size();
    return true;
  }
  unsigned long filled = 0;
  for (const auto& entry : mCameras) {
    if (filled >= count) break;
    WPDeviceNode& node = list[filled];
    node.nDeviceIndex = filled;
    CopyWide(entry.first, node.szDeviceID, 511);
    const std::wstring name = Wide(entry.second->Name());
    CopyWide(name.empty() ? std::wstring(L"Unknown Camera device") : name, node.szDeviceName, 31);
    ++filled;
  }
  count = filled;
  return true;
}

bool CameraDevices::OpenDevice(const wchar_t* deviceId) {
  std::shared_ptr<vxcameras::CameraDevice> device;
  {
    std::lock_guard<std::mutex> lock(m_tables);
    auto it = mCameras.find(Key(deviceId));
    if (it != mCameras.end()) device = it->second;
    m_pActiveDevice = device;
    if (device) {
      device->SetDelegate(this);
      m_timeCameraFileAdded = std::chrono::steady_clock::now();
    }
  }
  if (device) device->RequestOpenSession();
  return true;
}

bool CameraDevices::CloseDevice(const wchar_t* deviceId) {
  std::shared_ptr<vxcameras::CameraDevice> device;
  {
    std::lock_guard<std::mutex> lock(m_tables);
    // An unknown identifier closes nothing but still leaves no camera active.
    m_pActiveDevice.reset();
    auto it = mCameras.find(Key(deviceId));
    if (it == mCameras.end()) return true;
    device = it->second;
    device->SetDelegate(nullptr);
  }
  device->RequestCloseSession();
  return true;
}

bool CameraDevices::EnumerateContent(const wchar_t*) {
  WPDContentCallback callback;
  void* context;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_tables);
      if (!m_pActiveDevice) return false;
      const auto quiet = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                           m_timeCameraFileAdded);
      if (quiet.count() >= kContentQuietSeconds) {
        callback = m_pPDObjectCallback;
        context = m_pPDObjectCallbackPara;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (callback) callback(context, WPD_OBJECT_ENUMERATION_DONE, L"");
  return true;
}

bool CameraDevices::StopEnumerateContent(const wchar_t*) { return true; }

bool CameraDevices::GetContentInfo(const wchar_t* itemId, WPDObjectContent& content) {
  std::shared_ptr<vxcameras::CameraItem> item;
  {
    std::lock_guard<std::mutex> lock(m_tables);
    auto it = mCameraFiles.find(Key(itemId));
    if (it == mCameraFiles.end()) return false;
    item = it->second;
  }
  const std::wstring name = Wide(item->Name());
  CopyWide(name, content.NAME, 259);
  CopyWide(name, content.ORIGINAL_FILE_NAME, 255);
  if (item->IsRaw()) {
    strcpy(content.FORMAT, "?");
  } else {
    const std::wstring ext = LowerAscii(CocoaHelper::getFileExtensionWithoutDot(name.c_str()));
    if (ext == L"jpg") strcpy(content.FORMAT, "JFIF");
    else if (ext == L"tif") strcpy(content.FORMAT, "TIFF");
    else if (ext == L"png") strcpy(content.FORMAT, "PNG");
  }
  content.DATE_CREATED = item->CreationTime();
  content.DATE_MODIFIED = item->ModificationTime();
  CopyWide(L"FILE", content.CONTENT_TYPE, 63);
  content.ISHIDDEN = 0;
  content.CAN_DELETE = 0;
  content.SIZE = item->Size();
  return true;
}

bool CameraDevices::TransferContent(const wchar_t* itemId, const wchar_t* targetPath) {
  std::shared_ptr<vxcameras::CameraItem> item;
  {
    std::lock_guard<std::mutex> lock(m_tables);
    auto it = mCameraFiles.find(Key(itemId));
    if (it == mCameraFiles.end()) return false;
    item = it->second;
  }
  std::string target = convertWideCharStringToCppStdString(targetPath ? targetPath : L"");
  if (!target.empty() && target[0] == '~') {
    const char* home = getenv("HOME");
    target = std::string(home ? home : "") + target.substr(1);
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string fileName = slash == std::string::npos ? target : target.substr(slash + 1);

  auto wait = std::make_shared<DownloadWait>();
  const bool queued = item->RequestDownload(folder, fileName, [wait](bool written, const std::string&) {
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->finished = true;
    wait->written = written;
    wait->done.notify_all();
  });
  if (!queued) return false;
  std::unique_lock<std::mutex> lock(wait->mutex);
  wait->done.wait_for(lock, kDownloadWait, [&] { return wait->finished; });
  // A download still running keeps the answer YES; one that ended in an
  // error is NO.
  return !wait->finished || wait->written;
}

bool CameraDevices::SetDeviceListCallback(DeviceListCallback callback, void* context) {
  {
    std::lock_guard<std::mutex> lock(m_tables);
    m_pPDDeviceCallback = callback;
    m_pPDObjectCallbackPara = context;
  }
  // A cleared callable ends browsing rather than starting it again: every
  // start runs libgphoto2's camera detection once, which keeps about 200 KB
  // a call for the process's life, and the device-import bridge clears its
  // callable at every Uninitialize and end, so each bridge made and dropped
  // would keep that much more (the soak test's rounds show it). Setting a
  // callable starts browsing again, with emptied tables, as before.
  if (callback) start();
  else end();
  return true;
}

bool CameraDevices::SetWPDContentCallback(const wchar_t* deviceId, WPDContentCallback callback, void* context) {
  std::lock_guard<std::mutex> lock(m_tables);
  if (!m_pActiveDevice || Wide(m_pActiveDevice->UuidString()) != Key(deviceId)) return false;
  m_pPDObjectCallback = callback;
  m_pPDObjectCallbackPara = context;
  return true;
}

void CameraDevices::DidAddDevice(vxcameras::DeviceBrowser&, const std::shared_ptr<vxcameras::CameraDevice>& device,
                                 bool) {
  if (!(device->Type() & vxcameras::kDeviceTypeCamera)) return;
  std::lock_guard<std::mutex> lock(m_tables);
  if (!Live()) return;
  mCameras[Wide(device->UuidString())] = device;
}

void CameraDevices::DidRemoveDevice(vxcameras::DeviceBrowser&,
                                    const std::shared_ptr<vxcameras::CameraDevice>& device, bool) {
  {
    std::lock_guard<std::mutex> lock(m_tables);
    if (!Live()) return;
    device->SetDelegate(nullptr);
    mCameras.erase(Wide(device->UuidString()));
  }
  ReportDeviceRemoved(device->UuidString());
}

void CameraDevices::DidRemoveDevice(vxcameras::CameraDevice& device) { ReportDeviceRemoved(device.UuidString()); }

void CameraDevices::ReportDeviceRemoved(const std::string& uuid) {
  DeviceListCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> lock(m_tables);
    if (!Live()) return;
    callback = m_pPDDeviceCallback;
    context = m_pPDObjectCallbackPara;
  }
  if (callback) callback(context, DEVICE_REMOVED, Wide(uuid).c_str());
}

void CameraDevices::DidAddItem(vxcameras::CameraDevice& device, const std::shared_ptr<vxcameras::CameraItem>& item) {
  if (!item->IsImage()) return;
  WPDContentCallback callback;
  void* context;
  std::wstring id;
  {
    std::lock_guard<std::mutex> lock(m_tables);
    if (!Live()) return;
    const std::wstring stem = CocoaHelper::getFileNameWithoutExtension(Wide(item->Name()).c_str());
    // "%S_%i_%S": UUID, entries before this one, name without extension.
    id = Wide(device.UuidString()) + L"_" + std::to_wstring(mCameraFiles.size()) + L"_" + stem;
    if (id.size() > kItemIdChars) id.resize(kItemIdChars);
    mCameraFiles[id] = item;
    callback = m_pPDObjectCallback;
    context = m_pPDObjectCallbackPara;
  }
  if (callback) callback(context, WPD_OBJECT_NEW, id.c_str());
}

}  // namespace vxingest
