// A stand-in for the access plug-in that logs the calls it gets, one line
// each, to the file named by VX_FAKE_ACCESS_LOG, and answers every result
// code with VX_FAKE_ACCESS_ANSWER (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "ingest/MasterAccess.h"
#include "platform/VxExport.h"

namespace {

// Opens, appends and closes for each line, so a test can read the log while the plug-in is still
// loaded. The variable is looked up on each call; when it is unset, or the file cannot be opened,
// the line is dropped.
void Log(const std::string& line) {
  const char* path = getenv("VX_FAKE_ACCESS_LOG");
  if (!path) return;
  if (FILE* f = fopen(path, "a")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
}

// Keeps log lines plain ASCII: each unit of 128 or above becomes one question mark, so an accented
// letter between a and b logs as "a?b". Null is spelled out to differ from an empty string.
std::string Narrow(const wchar_t* text) {
  if (!text) return "(null)";
  std::string out;
  for (; *text; ++text) out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
  return out;
}

// The device-list callback last registered, for FakeAccess_RaiseDevice.
DeviceListCallback g_deviceCallback = nullptr;
// Handed back unchanged as the callback's first argument; it is always replaced together with the
// callback.
void* g_deviceContext = nullptr;

// Read on each call, so a test can change the answer between calls. Base 0 accepts several
// notations: "16" and "0x10" both give 16, while "010" is octal and gives 8. Text without a number
// gives 0, which is S_OK.
HRESULT Answer() {
  const char* value = getenv("VX_FAKE_ACCESS_ANSWER");
  return value ? static_cast<HRESULT>(strtol(value, nullptr, 0)) : S_OK;
}

// Methods that return Answer() follow the environment; the others have fixed results that the
// variable does not affect. Construction and destruction are logged too, so the log shows the
// object's lifetime.
class FakeAccess final : public IMasterAccess {
 public:
  FakeAccess() { Log("create"); }
  ~FakeAccess() override { Log("delete"); }
  HRESULT GetMetadata(const wchar_t*, int, int, Metadata*) override { return Answer(); }
  HRESULT GetMetadata(void*, int, int, Metadata*) override { return Answer(); }
  HRESULT InitMetadata(Metadata** m) override {
    // The caller holds the object until it passes it to ReleaseMetadata, which deletes it.
    if (m) *m = new (std::nothrow) Metadata();
    return S_OK;
  }
  HRESULT ReleaseMetadata(Metadata* m) override {
    delete m;
    return S_OK;
  }
  int GetFileFormat(const wchar_t* path) override {
    Log("GetFileFormat " + Narrow(path));
    // Fixed whatever the path, null included.
    return 7;
  }
  HRESULT TerminateImport(int) override { return E_NOTIMPL; }
  HRESULT ExportFile(tagImageData*, tagEncodeSetting*, const wchar_t*, int, unsigned int, Metadata*, const wchar_t*,
                     int, BOOL, BOOL) override {
    return Answer();
  }
  HRESULT GetPredictEncodeSize(tagImageData*, tagEncodeSetting*, const wchar_t*, int, unsigned int, Metadata*,
                               const wchar_t*, int, BOOL, BOOL, int, int, unsigned long*) override {
    return Answer();
  }
  HRESULT GetDeviceList(_devInfo*, unsigned long*) override { return E_NOTIMPL; }
  HRESULT GetStorageList(const wchar_t*, _devStorage*, unsigned long*) override { return E_NOTIMPL; }
  HRESULT GetFolderList(const wchar_t*, const wchar_t*, const wchar_t* folder, _devFolder* list,
                        unsigned long* count) override {
    // The log tells the two uses apart: a null list asks for the count, which becomes 0, and a
    // non-null list asks for entries. In the second case neither list nor count is written.
    Log("GetFolderList " + Narrow(folder) + (list ? " list" : " count"));
    if (count && !list) *count = 0;
    return Answer();
  }
  HRESULT GetFileList(const wchar_t*, const wchar_t*, const wchar_t* folder, _devFile* list,
                      unsigned long* count) override {
    Log("GetFileList " + Narrow(folder) + (list ? " list" : " count"));
    // Same convention as GetFolderList: only the counting call sets the count.
    if (count && !list) *count = 0;
    return Answer();
  }
  HRESULT GetFileStream(const wchar_t*, const wchar_t*, unsigned char**, uint64_t, unsigned long*) override {
    return E_NOTIMPL;
  }
  HRESULT GetAvailableDiskSpaceMB(const wchar_t* path, int64_t* megabytes) override {
    Log("GetAvailableDiskSpaceMB " + Narrow(path));
    // Filled in even when the configured answer is a failure code.
    if (megabytes) *megabytes = 123;
    return Answer();
  }
  BOOL CheckDeviceWritable(const wchar_t* path) override {
    Log("CheckDeviceWritable " + Narrow(path));
    return 1;
  }
  HRESULT GetVolumeName(const wchar_t* path, wchar_t* name) override {
    Log("GetVolumeName " + Narrow(path));
    // Writes five wide characters, terminator included, so the buffer must be non-null and at
    // least that long. This happens whatever the answer is.
    wcscpy(name, L"FAKE");
    return Answer();
  }
  HRESULT BackDoor(long, void*) override { return E_NOTIMPL; }
  HRESULT SetEvent() override { return E_NOTIMPL; }
  HRESULT SetImportCallback() override { return E_NOTIMPL; }
  HRESULT SetExportCallback() override { return E_NOTIMPL; }
  HRESULT EnumerateAllDevices(WPDeviceNode*, unsigned long& count, BOOL) override {
    count = 0;
    return S_OK;
  }
  HRESULT EnumerateContent(const wchar_t*, const wchar_t*) override { return E_FAIL; }
  HRESULT StopEnumerateContent(const wchar_t*) override { return S_OK; }
  HRESULT OpenDevice(const wchar_t*) override { return S_OK; }
  HRESULT CloseDevice(const wchar_t*) override { return S_OK; }
  HRESULT GetContentInfo(const wchar_t*, const wchar_t*, WPDObjectContent&) override { return E_FAIL; }
  HRESULT TransferContent(const wchar_t*, const wchar_t*, const wchar_t*) override { return E_FAIL; }
  HRESULT SetDeviceListCallback(DeviceListCallback callback, void* context) override {
    // A null callback is how a caller unregisters, so the log names the two cases separately.
    Log(callback ? "SetDeviceListCallback set" : "SetDeviceListCallback clear");
    g_deviceCallback = callback;
    g_deviceContext = context;
    return S_OK;
  }
  HRESULT SetWPDContentCallback(const wchar_t*, WPDContentCallback, void*) override { return E_FAIL; }
  HRESULT SetWIAContentCallback(WIAContentCBFunc, void*) override { return E_POINTER; }
  HRESULT GetImageFileList(const wchar_t*, const wchar_t*, const wchar_t* folder, _devFile**,
                           unsigned long*) override {
    // Neither the file list nor the count is written, so both keep what the caller put there, even
    // on success.
    Log("GetImageFileList " + Narrow(folder));
    return Answer();
  }
  HRESULT FreeDevFile(_devFile* list) override {
    Log(list ? "FreeDevFile list" : "FreeDevFile null");
    // The array must come from new[]. Null is accepted and does nothing beyond its own log line.
    delete[] list;
    return S_OK;
  }
  HRESULT SetSupportedImageExtension(wchar_t** extensions, int count) override {
    // Logs the count as passed, then the names: two extensions jpg and png give
    // "SetSupportedImageExtension 2 jpg png". With a null array only the count appears.
    std::string line = "SetSupportedImageExtension " + std::to_string(count);
    for (int i = 0; extensions && i < count; ++i) line += " " + Narrow(extensions[i]);
    Log(line);
    return Answer();
  }
};

}  // namespace

extern "C" {

VX_EXPORT int CreateInstance(void** instance) {
  if (!instance) return E_POINTER;
  *instance = static_cast<IMasterAccess*>(new (std::nothrow) FakeAccess());
  return *instance ? S_OK : E_FAIL;
}

VX_EXPORT void* QueryInterface(const char* name, void* instance) {
  // The instance can be returned as it is because CreateInstance stored it as an IMasterAccess
  // pointer already; any other name gives null.
  return instance && name && strcmp(name, "IMasterAccess") == 0 ? instance : nullptr;
}

VX_EXPORT int DeleteInstance(void** instance) {
  // Deleting nothing counts as success, so a repeated call is harmless once the pointer has been
  // cleared below.
  if (!instance || !*instance) return S_OK;
  // The cast must name the same type CreateInstance stored. The virtual destructor then runs
  // FakeAccess's own, which logs "delete".
  delete static_cast<IMasterAccess*>(*instance);
  *instance = nullptr;
  return S_OK;
}

// Calls the registered device-list callback as the camera layer would.
VX_EXPORT int FakeAccess_RaiseDevice(int message, const wchar_t* deviceId) {
  // Without a registered callback the result is -1; otherwise the callback runs on the calling
  // thread and its own result is returned.
  if (!g_deviceCallback) return -1;
  return g_deviceCallback(g_deviceContext, static_cast<DeviceMsg>(message), deviceId);
}

}  // extern "C"
