// A stand-in for the access plug-in that logs the calls it gets, one line
// each, to the file named by VX_FAKE_ACCESS_LOG, and answers every result
// code with VX_FAKE_ACCESS_ANSWER (0 when unset). Metadata reads fill the
// record from VX_FAKE_ACCESS_METADATA ("key=value;..."); exports log the
// settings and the record they were handed. A test may hold the next call
// of one method at its start (FakeAccess_Hold) until it lets it go, and
// have each content enumeration raise its object as new on the enumerating
// thread (FakeAccess_RaiseOnEnumerate).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>

#include "codec/VxImageCodec.h"
#include "ingest/MasterAccess.h"
#include "platform/VxExport.h"

namespace {

// The method whose next call is held (empty: none), and whether one is.
struct Hold {
  // Guards the other fields; both waits on changed give it up while they sleep, so FakeAccess_Let
  // can get in.
  std::mutex mutex;
  // Serves two waits, the held call's and FakeAccess_AwaitHeld's, so signals go to all and each
  // waiter tests its own flag.
  std::condition_variable changed;
  std::string name;
  bool bHeld = false;
  bool bLet = false;
};
// Shared by the whole library: a call on any FakeAccess object can take the hold.
Hold g_hold;

// Every call logs a line that starts with its method's name first: the
// held one waits there.
void HoldIfAsked(const std::string& line) {
  // Waits with only this lock, which the wait releases, so other calls still log and pass while
  // one is held.
  std::unique_lock<std::mutex> lock(g_hold.mutex);
  // The name ends at the first space, or at the line's end when there is none:
  // "SetDeviceListCallback set" matches a hold on "SetDeviceListCallback", and "create" matches as
  // a whole line.
  if (g_hold.name.empty() || line.compare(0, line.find(' '), g_hold.name) != 0) return;
  // Cleared before the wait, so a hold catches one call and later calls of the same method run
  // through.
  g_hold.name.clear();
  g_hold.bHeld = true;
  // Drops a let that came before the call was held; only one given after this point frees it.
  g_hold.bLet = false;
  g_hold.changed.notify_all();
  g_hold.changed.wait(lock, [] { return g_hold.bLet; });
  // Set back as the call goes on, so a later FakeAccess_AwaitHeld doesn't take this hold for a new
  // one.
  g_hold.bHeld = false;
}

void Log(const std::string& line) {
  // The hold comes before the write, so a held call has no line in the log until it is let go. It
  // works without a log file too.
  HoldIfAsked(line);
  const char* path = getenv("VX_FAKE_ACCESS_LOG");
  if (!path) return;
  // Opened for appending and closed for each line, so a reader sees the line as soon as the call
  // has gone past its logging.
  if (FILE* f = fopen(path, "a")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
}

std::string Narrow(const wchar_t* text) {
  if (!text) return "(null)";
  std::string out;
  for (; *text; ++text) out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
  return out;
}

// The device-list callback last registered, for FakeAccess_RaiseDevice,
// and the content callback, for FakeAccess_RaiseContent; registered and
// read on any thread.
std::mutex g_callbackMutex;
// Callback and context are set and copied as a pair under g_callbackMutex, so a raise never joins
// one registration's function with another's context.
DeviceListCallback g_deviceCallback = nullptr;
void* g_deviceContext = nullptr;
WPDContentCallback g_contentCallback = nullptr;
void* g_contentContext = nullptr;
// Atomic because FakeAccess_RaiseOnEnumerate may set it while another thread enumerates; it isn't
// covered by g_callbackMutex.
std::atomic<bool> g_raiseOnEnumerate{false};

// The content callback as registered, called outside the lock; -1 when none.
int RaiseContent(WPDObjectMsg message, const wchar_t* itemId) {
  WPDContentCallback callback;
  void* context;
  {
    // The lock covers only the copy. The callback may then register or clear a callback itself
    // without deadlocking on this non-recursive mutex; the price is that one cleared just after
    // the copy can still run once.
    const std::lock_guard<std::mutex> lock(g_callbackMutex);
    callback = g_contentCallback;
    context = g_contentContext;
  }
  return callback ? callback(context, message, itemId) : -1;
}

// Reads the environment at each call, so the answer can change between two calls on one object.
// Base 0 takes decimal or 0x-prefixed hex, and text that is no number gives 0.
HRESULT Answer() {
  const char* value = getenv("VX_FAKE_ACCESS_ANSWER");
  return value ? static_cast<HRESULT>(strtol(value, nullptr, 0)) : S_OK;
}

// Returns a new[] array that the record's field takes over; the extra element is the terminator.
char* NarrowCopy(const std::string& text) {
  char* copy = new char[text.size() + 1];
  memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

wchar_t* WideCopy(const std::string& text) {
  wchar_t* copy = new wchar_t[text.size() + 1];
  // Runs up to and including size(), which copies the terminator. Going through unsigned char
  // keeps bytes from 128 up positive; UTF-8 isn't decoded, so a two-byte letter becomes two wide
  // characters.
  for (size_t i = 0; i <= text.size(); ++i) copy[i] = static_cast<unsigned char>(text[i]);
  return copy;
}

// Fills the fields the script tests look at; "iso" is a comma list.
void FillRecord(Metadata& m) {
  const char* spec = getenv("VX_FAKE_ACCESS_METADATA");
  std::string rest = spec ? spec : "";
  // Takes one item off the front per round. "iso=100,200;width=6000" gives "iso=100,200" first,
  // then "width=6000", after which rest is empty and the loop ends.
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string item = rest.substr(0, end);
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
    const size_t eq = item.find('=');
    // Skips items without '=', among them the empty one between two semicolons. Only the first '='
    // splits, so a value may contain more.
    if (eq == std::string::npos) continue;
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    ExifInfo& e = m.stExifInfo;
    // One number goes into both rating fields unconverted, so "rating=4" also makes the percentage
    // 4.
    if (key == "rating") e.nRating = e.nRatingPercent = atoi(value.c_str());
    if (key == "makernote") e.nMakerNoteISO = atoi(value.c_str());
    if (key == "exposureindex") e.nRecommendedExposureIndex = atoi(value.c_str());
    if (key == "width") m.stFileInfo.nWidth = atoi(value.c_str());
    if (key == "whitex") m.stFileInfo.dRAWWhitePointX = atof(value.c_str());
    if (key == "make") e.pszMake = NarrowCopy(value);
    // An array inside the record, not a pointer: longer text is cut to fit and stays terminated.
    if (key == "software") snprintf(e.pszSoftwareUsed, sizeof(e.pszSoftwareUsed), "%s", value.c_str());
    if (key == "lens") e.pszLensModel = WideCopy(value);
    if (key == "unit") e.nResolutionUnit = static_cast<uint16_t>(atoi(value.c_str()));
    if (key == "city") m.stIPTCInfo.pszCity = WideCopy(value);
    if (key == "coded") m.stIPTCInfo.bContainCodedCharacterSet = static_cast<int8_t>(atoi(value.c_str()));
    // Writes three characters whatever the length, with nulls after a short value: "5" gives '5',
    // 0, 0.
    if (key == "xmprating")
      for (size_t i = 0; i < 3; ++i) m.stXMPInfo.pszRating[i] = i < value.size() ? value[i] : L'\0';
    if (key == "iso") {
      std::string list = value;
      // Frees the list the record already holds before its pointer is replaced, as when "iso"
      // comes twice.
      FreeOwned(e.pISOSpeedRating);
      // Room for 16 values; the loop below stops at that count and drops the rest.
      e.pISOSpeedRating = new int32_t[16];
      e.nISOSpeedRatingCount = 0;
      for (char* p = &list[0]; *p && e.nISOSpeedRatingCount < 16; ++p) {
        // strtol moves p to the first character after the number and the loop's ++p steps over the
        // comma. "100,200" stores 100, stops at the comma, then stores 200 with a count of 2.
        e.pISOSpeedRating[e.nISOSpeedRatingCount++] = static_cast<int32_t>(strtol(p, &p, 10));
        // After the last number p is on the terminator; without this break ++p would step past the
        // end of the string.
        if (!*p) break;
      }
    }
  }
}

// Writes each line feed as a backslash and an n, so a caption of several lines still takes one
// line in the log.
std::string Escaped(const wchar_t* text) {
  std::string out = text ? Narrow(text) : "(null)";
  for (size_t i = 0; (i = out.find('\n', i)) != std::string::npos;) out.replace(i, 1, "\\n");
  return out;
}

// Gives width x height / bytes per pixel / stride / size, as in "60x40/3/180/7200", with "/nodata"
// added when the pixel pointer is null. The pixels aren't read.
std::string Describe(const tagImageData* image) {
  if (!image) return "null";
  const tagImageBaseInfo& b = image->stBaseInfo;
  return std::to_string(b.nWidth) + "x" + std::to_string(b.nHeight) + "/" + std::to_string(b.nBytesPerPixel) +
         "/" + std::to_string(b.nStride) + "/" + std::to_string(image->nSize) + (image->pData ? "" : "/nodata");
}

// One line of what an export was handed.
void LogExport(const char* name, tagImageData* image, tagEncodeSetting* s, const wchar_t* target, int reserved,
               unsigned int flags, Metadata* m, const wchar_t* source, int orientation, BOOL skip, BOOL configure) {
  // snprintf cuts the line at 511 characters, so very long paths can cost it the fields at the
  // end. The settings must not be null here, while the image, thumbnail and paths may be.
  char line[512];
  snprintf(line, sizeof(line),
           "%s image=%s format=%d quality=%d tiff=%d space=%d bpp=%d threads=%d thumb=%s target=%s int=%d "
           "flags=%u source=%s orientation=%d skip=%d configure=%d",
           name, Describe(image).c_str(), s->nFormat, s->nQuality, s->nTiffCompression, s->nColorSpace,
           s->nBytesPerPixel, s->nThreadCount, Describe(s->pThumbnail).c_str(), Narrow(target).c_str(), reserved,
           flags, Narrow(source).c_str(), orientation, skip, configure);
  Log(line);
  // A null record is logged as such, so an export gives a line for the record either way.
  if (!m) {
    Log("record null");
    return;
  }
  std::string date;
  // Goes over the whole array, past any terminator, so the log shows the raw bytes: '2' is "32"
  // and a zero byte "00".
  for (char c : m->stExifInfo.pszDateTimeOriginal) {
    char hex[4];
    // The unsigned char cast keeps a byte from 128 up at two digits; a sign-extended one would
    // print as eight and be cut.
    snprintf(hex, sizeof(hex), "%02x", static_cast<unsigned char>(c));
    date += hex;
  }
  // Built as a string, so it isn't bound by the 512 characters of the line above. It is a call to
  // Log of its own, starting with "record", and can be held by that word.
  Log("record keywords=" + Escaped(m->stIPTCInfo.pszKeywords) + " rating=" + std::to_string(m->nExportRating) +
      " percent=" + std::to_string(m->nExportRatingPercent) + " text=" + Escaped(m->stXMPInfo.pszRating) +
      " date=" + date + " resolution=" + std::to_string(m->stExifInfo.nResolution) +
      " unit=" + std::to_string(m->stExifInfo.nResolutionUnit) + " lens=" + Escaped(m->stExifInfo.pszLensModel) +
      " copyright=" + Escaped(m->stIPTCInfo.pszCopyrightNotice) + " caption=" +
      Escaped(m->stIPTCInfo.pszDescription) + " email=" + Escaped(m->stXMPInfo.pszEmail) +
      " dcrights=" + Escaped(m->stXMPInfo.pszDCRights));
}

// Keeps no state of its own: answers come from the environment, and callbacks and the hold are
// shared by all objects. Methods that don't log, such as InitMetadata and those that return
// E_NOTIMPL, can't be held.
class FakeAccess final : public IMasterAccess {
 public:
  // Logged during construction, so a hold on "create" stops CreateInstance before it hands out the
  // object.
  FakeAccess() { Log("create"); }
  ~FakeAccess() override { Log("delete"); }
  HRESULT GetMetadata(const wchar_t* path, int format, int mask, Metadata* m) override {
    Log("GetMetadata " + Narrow(path) + " " + std::to_string(format) + " " + std::to_string(mask));
    // Filled whatever Answer() gives, so a record can come back together with a failure code.
    if (m) FillRecord(*m);
    return Answer();
  }
  HRESULT GetMetadata(void*, int, int, Metadata*) override { return Answer(); }
  HRESULT InitMetadata(Metadata** m) override {
    if (m) *m = new (std::nothrow) Metadata();
    return S_OK;
  }
  // Takes a record made by InitMetadata with new; null is accepted, as delete ignores it.
  HRESULT ReleaseMetadata(Metadata* m) override {
    delete m;
    return S_OK;
  }
  int GetFileFormat(const wchar_t* path) override {
    Log("GetFileFormat " + Narrow(path));
    return 7;
  }
  HRESULT TerminateImport(int) override { return E_NOTIMPL; }
  HRESULT ExportFile(tagImageData* image, tagEncodeSetting* s, const wchar_t* target, int reserved,
                     unsigned int flags, Metadata* m, const wchar_t* source, int orientation, BOOL skip,
                     BOOL configure) override {
    LogExport("ExportFile", image, s, target, reserved, flags, m, source, orientation, skip, configure);
    return Answer();
  }
  HRESULT GetPredictEncodeSize(tagImageData* image, tagEncodeSetting* s, const wchar_t* target, int reserved,
                               unsigned int flags, Metadata* m, const wchar_t* source, int orientation, BOOL skip,
                               BOOL configure, int width, int height, unsigned long* size) override {
    LogExport("GetPredictEncodeSize", image, s, target, reserved, flags, m, source, orientation, skip, configure);
    // A third line, after the export line and the record line; ExportFile logs just those two.
    Log("size " + std::to_string(width) + "x" + std::to_string(height));
    *size = 0x100000123ul;  // beyond 32 bits
    return Answer();
  }
  HRESULT GetDeviceList(_devInfo*, unsigned long*) override { return E_NOTIMPL; }
  HRESULT GetStorageList(const wchar_t*, _devStorage*, unsigned long*) override { return E_NOTIMPL; }
  HRESULT GetFolderList(const wchar_t*, const wchar_t*, const wchar_t* folder, _devFolder* list,
                        unsigned long* count) override {
    Log("GetFolderList " + Narrow(folder) + (list ? " list" : " count"));
    // A null list asks for the count, which is 0. With a list, neither it nor the count is
    // touched.
    if (count && !list) *count = 0;
    return Answer();
  }
  HRESULT GetFileList(const wchar_t*, const wchar_t*, const wchar_t* folder, _devFile* list,
                      unsigned long* count) override {
    Log("GetFileList " + Narrow(folder) + (list ? " list" : " count"));
    if (count && !list) *count = 0;
    return Answer();
  }
  HRESULT GetFileStream(const wchar_t*, const wchar_t*, unsigned char**, uint64_t, unsigned long*) override {
    return E_NOTIMPL;
  }
  HRESULT GetAvailableDiskSpaceMB(const wchar_t* path, int64_t* megabytes) override {
    Log("GetAvailableDiskSpaceMB " + Narrow(path));
    // Set even when the answer is a failure code.
    if (megabytes) *megabytes = 123;
    return Answer();
  }
  BOOL CheckDeviceWritable(const wchar_t* path) override {
    Log("CheckDeviceWritable " + Narrow(path));
    return 1;
  }
  HRESULT GetVolumeName(const wchar_t* path, wchar_t* name) override {
    Log("GetVolumeName " + Narrow(path));
    // Needs a buffer of at least five wide characters; unlike megabytes above, it isn't checked
    // for null.
    wcscpy(name, L"FAKE");
    return Answer();
  }
  HRESULT BackDoor(long, void*) override { return E_NOTIMPL; }
  HRESULT SetEvent() override { return E_NOTIMPL; }
  HRESULT SetImportCallback() override { return E_NOTIMPL; }
  HRESULT SetExportCallback() override { return E_NOTIMPL; }
  // VX_FAKE_ACCESS_DEVICES devices "dev0", "dev1", ... named "Cam0", ...
  HRESULT EnumerateAllDevices(WPDeviceNode* devices, unsigned long& count, BOOL wia) override {
    const char* value = getenv("VX_FAKE_ACCESS_DEVICES");
    const unsigned long n = value ? strtoul(value, nullptr, 10) : 0;
    // Logs count as it came in, also for a count query, so the caller must have given it a value.
    Log(std::string("EnumerateAllDevices ") + (devices ? "list " : "count ") + std::to_string(count) + " " +
        std::to_string(wia));
    if (!devices) {
      count = n;
      return S_OK;
    }
    // count is the list's capacity going in and the number filled coming out: with three devices,
    // 5 becomes 3, while 2 stays 2 and dev2 is left out.
    if (count > n) count = n;
    for (unsigned long i = 0; i < count; ++i) {
      devices[i].nDeviceIndex = i;
      swprintf(devices[i].szDeviceID, 512, L"dev%lu", i);
      swprintf(devices[i].szDeviceName, 32, L"Cam%lu", i);
    }
    return S_OK;
  }
  HRESULT EnumerateContent(const wchar_t* device, const wchar_t* object) override {
    Log("EnumerateContent " + Narrow(device) + " " + Narrow(object));
    // Runs on the caller's thread before the answer, with the enumerated object's identifier as
    // the item. A caller that holds a lock its callback also takes would deadlock here.
    if (g_raiseOnEnumerate) RaiseContent(WPD_OBJECT_NEW, object);
    return Answer();
  }
  HRESULT StopEnumerateContent(const wchar_t* device) override {
    Log("StopEnumerateContent " + Narrow(device));
    return S_OK;
  }
  HRESULT OpenDevice(const wchar_t* device) override {
    Log("OpenDevice " + Narrow(device));
    return Answer();
  }
  HRESULT CloseDevice(const wchar_t* device) override {
    Log("CloseDevice " + Narrow(device));
    return Answer();
  }
  HRESULT GetContentInfo(const wchar_t*, const wchar_t* item, WPDObjectContent& c) override {
    Log("GetContentInfo " + Narrow(item));
    wcscpy(c.NAME, L"IMG_1.JPG");
    strcpy(c.FORMAT, "JFIF");
    wcscpy(c.CONTENT_TYPE, L"FILE");
    // Beyond 32 bits: cut to 32 it would read 705032704.
    c.SIZE = 5000000000ull;
    wcscpy(c.ORIGINAL_FILE_NAME, L"IMG_1.JPG");
    // Negative, so a reader that drops the sign shows up.
    c.DATE_CREATED = -5;
    c.DATE_MODIFIED = 1700000000;
    return Answer();
  }
  // Only logs; no file appears at the target, even when the answer is success.
  HRESULT TransferContent(const wchar_t*, const wchar_t* item, const wchar_t* target) override {
    Log("TransferContent " + Narrow(item) + " " + Narrow(target));
    return Answer();
  }
  HRESULT SetDeviceListCallback(DeviceListCallback callback, void* context) override {
    // Logged before the lock is taken: while this call is held, FakeAccess_RaiseDevice can still
    // run and reaches the earlier callback.
    Log(callback ? "SetDeviceListCallback set" : "SetDeviceListCallback clear");
    const std::lock_guard<std::mutex> lock(g_callbackMutex);
    g_deviceCallback = callback;
    g_deviceContext = context;
    return S_OK;
  }
  HRESULT SetWPDContentCallback(const wchar_t* device, WPDContentCallback callback, void* context) override {
    Log("SetWPDContentCallback " + Narrow(device) + (callback ? " set" : " clear"));
    const std::lock_guard<std::mutex> lock(g_callbackMutex);
    // One slot for all devices: the last registration wins, and clearing it for one device clears
    // it for all. The device's name is only logged.
    g_contentCallback = callback;
    g_contentContext = context;
    return S_OK;
  }
  // The same fixed answer as CMasterAccess gives.
  HRESULT SetWIAContentCallback(WIAContentCBFunc, void*) override { return E_POINTER; }
  HRESULT GetImageFileList(const wchar_t*, const wchar_t*, const wchar_t* folder, _devFile**,
                           unsigned long*) override {
    // Leaves the list and the count untouched, so the caller must set both beforehand.
    Log("GetImageFileList " + Narrow(folder));
    return Answer();
  }
  HRESULT FreeDevFile(_devFile* list) override {
    Log(list ? "FreeDevFile list" : "FreeDevFile null");
    // The list must come from new[]; null is logged as such and does nothing here.
    delete[] list;
    return S_OK;
  }
  HRESULT SetSupportedImageExtension(wchar_t** extensions, int count) override {
    std::string line = "SetSupportedImageExtension " + std::to_string(count);
    // A null array logs the count alone; otherwise two entries give a line such as
    // "SetSupportedImageExtension 2 JPG PNG".
    for (int i = 0; extensions && i < count; ++i) line += " " + Narrow(extensions[i]);
    Log(line);
    return Answer();
  }
};

}  // namespace

extern "C" {

// Stores the object as an IMasterAccess pointer. QueryInterface and DeleteInstance rely on that
// exact type, because a void pointer must be cast back to what it was made from.
VX_EXPORT int CreateInstance(void** instance) {
  if (!instance) return E_POINTER;
  *instance = static_cast<IMasterAccess*>(new (std::nothrow) FakeAccess());
  return *instance ? S_OK : E_FAIL;
}

// Hands back the same pointer without counting a reference, so the result ends with
// DeleteInstance. Another name or a null argument gives null.
VX_EXPORT void* QueryInterface(const char* name, void* instance) {
  return instance && name && strcmp(name, "IMasterAccess") == 0 ? instance : nullptr;
}

VX_EXPORT int DeleteInstance(void** instance) {
  // Deleting nothing counts as success, and as the pointer is set to null below, a second call
  // with the same variable does nothing.
  if (!instance || !*instance) return S_OK;
  delete static_cast<IMasterAccess*>(*instance);
  *instance = nullptr;
  return S_OK;
}

// Calls the registered content callback as the camera layer would.
VX_EXPORT int FakeAccess_RaiseContent(int message, const wchar_t* itemId) {
  return RaiseContent(static_cast<WPDObjectMsg>(message), itemId);
}

// Whether each content enumeration raises its object as new (message 0)
// through the content callback, on the enumerating thread, before it ends.
VX_EXPORT void FakeAccess_RaiseOnEnumerate(int on) { g_raiseOnEnumerate = on != 0; }

// The next call of the method `name` is held at its start.
VX_EXPORT void FakeAccess_Hold(const char* name) {
  const std::lock_guard<std::mutex> lock(g_hold.mutex);
  // Replaces a request not yet met; null withdraws it. A call already held stays held until
  // FakeAccess_Let.
  g_hold.name = name ? name : "";
}

// 1 once the call asked for is held, 0 when none was within `seconds`.
VX_EXPORT int FakeAccess_AwaitHeld(double seconds) {
  std::unique_lock<std::mutex> lock(g_hold.mutex);
  // The flag is tested before sleeping, so a call held before this one began is found at once.
  return g_hold.changed.wait_for(lock, std::chrono::duration<double>(seconds), [] { return g_hold.bHeld; }) ? 1 : 0;
}

// Lets the held call go on.
VX_EXPORT void FakeAccess_Let() {
  const std::lock_guard<std::mutex> lock(g_hold.mutex);
  // Has an effect only on a call already held, so wait for FakeAccess_AwaitHeld to return 1 first.
  g_hold.bLet = true;
  g_hold.changed.notify_all();
}

// Calls the registered device-list callback as the camera layer would.
VX_EXPORT int FakeAccess_RaiseDevice(int message, const wchar_t* deviceId) {
  DeviceListCallback callback;
  void* context;
  {
    // Copies the pair and calls outside the lock, as RaiseContent does, so the callback may change
    // its own registration. The result is the callback's, or -1 after a clear.
    const std::lock_guard<std::mutex> lock(g_callbackMutex);
    callback = g_deviceCallback;
    context = g_deviceContext;
  }
  return callback ? callback(context, static_cast<DeviceMsg>(message), deviceId) : -1;
}

}  // extern "C"
