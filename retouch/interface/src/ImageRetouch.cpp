// The retouch core object's life: construction, destruction, its holders,
// and its configuration (environment switches, properties, OpenCL devices and
// kernel parameters).
#include "retouch/interface/ImageRetouch.h"

#include <dlfcn.h>
#include <libgen.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ocl/OclDevice.h"
#include "retouch/pipeline/PictureBlocks.h"
#include "ocl/OclKernel.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/common/RetouchRegisterKey.h"

namespace vxretouch {
// A reference to a heap object that is never deleted: no destructor runs on it at process exit, so
// code that runs late, such as a static destructor, can still use the holder.
RetouchConfigHolder& g_RetouchConfig = *new RetouchConfigHolder();
}  // namespace vxretouch

using namespace vxretouch;

namespace {

// The top bit is set, so the value is negative as an HRESULT and is caught by tests of the form hr
// < 0.
constexpr HRESULT kOclFailure = static_cast<HRESULT>(0x81000001);
// Marks a switch that holds no decision. With 0 the flag is forced off, with 1 it is forced on,
// and with 2 the default stays and ConfigProperty may change it.
constexpr int64_t kNotSet = 2;

// The folder of the file that holds this function, or "".
std::string GetCallerDirectory() {
  // The lookup uses the address of this very function, so it finds the module that contains this
  // code and not the host program.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&GetCallerDirectory), &info) || !info.dli_fname) return std::string();
  // dirname may change the text it is given and return a pointer into it, so it gets a private
  // copy with its terminating zero. The returned string is built before that copy is freed.
  std::vector<char> path(info.dli_fname, info.dli_fname + std::strlen(info.dli_fname) + 1);
  return dirname(path.data());
}

// Does nothing while there is no configuration object. It serves both as the callback of the key
// reader and as a step of the OpenCL property in ConfigProperty.
void SetThreadOCL(bool bEnable) {
  if (std::shared_ptr<RetouchConfig> config = g_RetouchConfig.Get()) config->bEnableOCL = bEnable;
}

// Just the low eight bits count: 256 gives false, while 257 and -1 give true.
bool LowByte(int64_t value) { return static_cast<BYTE>(value) != 0; }

// The process-wide switches are read by the renders of every object: one
// object's setting writes them only when it changes them.
template <typename T, typename V>
void WriteChanged(T& field, V value) {
  if (field != static_cast<T>(value)) field = static_cast<T>(value);
}

// The OpenCL version level of a device's version text ("OpenCL 1.2 ..."), or
// -1 for a number outside the known ones.
int VersionLevel(const std::string& text) {
  // "OpenCL 1.2 xyz" yields "1.2", found at index 2, so the level is 2; "OpenCL 3.0" is not in the
  // table and yields -1. The length test keeps substr from throwing on a text shorter than seven
  // characters.
  const std::string number = text.size() >= 10 ? text.substr(7, 3) : std::string();
  static const char* const kNumbers[] = {"1.0", "1.1", "1.2", "2.0", "2.1"};
  for (int i = 0; i < 5; ++i)
    if (number == kNumbers[i]) return i;
  return -1;
}

}  // namespace

namespace {
// The switch table, the module folder and the image-dump folder are shared
// by every object; objects are made and destroyed on several threads at
// once, so the steps that write them take turns.
std::mutex g_mutexProcessSettings;
}  // namespace

CImageRetouch::CImageRetouch(const TCHAR*, void*, const TCHAR*)
    : CSelectionToolSlots(m_SelectionHandler, m_EffectHandler) {
  // Held to the end of the constructor, so that two objects made at once do not mix their key
  // reading, folder setting and holder creation.
  std::lock_guard<std::mutex> settings(g_mutexProcessSettings);
  m_fnReadRegisterKey();
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() entry");
  m_fnGetModulePath();
  // Must come before the switches are applied: the multi-thread switch below asks the holder for
  // this object's pool.
  m_fnCreateResource();

  // Copies a switch over the default only when it holds a decision: 0 clears the field, 1 sets it,
  // 2 leaves it alone.
  auto apply = [](int64_t value, bool& field) {
    if (value != kNotSet) field = LowByte(value);
  };
  apply(RetouchDebug::s_lEnableCacheImage, m_Setting.bEnableCacheImage);
  apply(RetouchDebug::s_lEnableCacheData, m_Setting.bEnableCacheData);
  apply(RetouchDebug::s_bEnableSBMT, m_Setting.bEnableSBMT);
  apply(RetouchDebug::s_bEnableOCL, m_Setting.bEnableOCL);
  // This switch goes to the thread pool and not to m_Setting; the setting's bEnableMultiThread
  // comes from s_lEnableBlockMultiThread further down.
  if (RetouchDebug::s_lEnableMultiThread != kNotSet) {
    std::shared_ptr<CThreadPool> pool;
    if (g_ThreadPoolPtr.QueryInstance(pool, OwnerKey()) && pool)
      pool->SetEnable(static_cast<signed char>(RetouchDebug::s_lEnableMultiThread));
  }
  apply(RetouchDebug::s_lEnableFastMask, m_Setting.bEnableFastMask);
  apply(RetouchDebug::s_lEnableVideoMode, m_Setting.bVideoMode);
  apply(RetouchDebug::s_lEnableBlockMultiThread, m_Setting.bEnableMultiThread);
  apply(RetouchDebug::s_lEnableBlockProcessing, m_Setting.bEnableBlock);
  apply(RetouchDebug::s_lEnablePerf, m_Setting.bEnablePerf);
  apply(RetouchDebug::s_lEnableForceGenerateEffectData, m_Setting.bFGEEffectData);
  // Here the switch is a number and not a flag. Its low 32 bits are taken as they are, so 4
  // becomes a divide size of 4, but 2 cannot be asked for this way because it means not set.
  if (RetouchDebug::s_lPerformanceMode != kNotSet)
    m_Setting.nBlockDivideSize = static_cast<unsigned>(static_cast<int32_t>(RetouchDebug::s_lPerformanceMode));
  apply(RetouchDebug::s_lEnable360Mode, m_b360Mode);
  // Comes after the overrides, so the OpenCL layer is taken only if the final setting wants it.
  m_fnSetOCL(m_Setting.bEnableOCL);
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
}

// Takes things down from the users to what they use: first the images, then the effects, the
// loaders and the pool, and the OpenCL layer at the end. No other call on this object may still be
// running.
CImageRetouch::~CImageRetouch() {
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() entry");
  {
    std::lock_guard<std::mutex> settings(g_mutexProcessSettings);
    FreeRetouchDebugImagePath();
  }
  // The destructor may run on another thread than the constructor, and it queries the holders
  // below with this object's key.
  m_fnRegisterThread();
  std::map<long, MasterImagePtr> images;
  {
    std::lock_guard<std::mutex> lock(m_mutexTable);
    // The table is emptied under its lock, but the images are destroyed after the lock is gone, so
    // image destructors do not run while it is held.
    images.swap(m_mapImage);
  }
  images.clear();
  // The images keep one freed picture block for the next render; with the
  // last of them gone it would stay held by the process for nothing.
  picture_blocks::Release();
  // Images were given pointers to m_EffectHandler and m_ImageAnalyzer when they were set up, so
  // the handler gives up its resources only after the table's images are gone.
  m_EffectHandler.ReleaseResource();
  std::shared_ptr<AmbrelLoader> pAmbrel;
  if (g_AmbrelLoaderPtr.QueryInstance(pAmbrel, OwnerKey()) && pAmbrel) pAmbrel->ReleaseAmbrel();
  std::shared_ptr<GosmerLoaderImp> pGosmer;
  if (g_GosmerLoaderPtr.QueryInstance(pGosmer, OwnerKey()) && pGosmer) pGosmer->ReleaseGosmer();
  std::shared_ptr<CThreadPool> pPool;
  if (g_ThreadPoolPtr.QueryInstance(pPool, OwnerKey()) && pPool) pPool->ReleaseThreadPool();
  // These local references would keep the loaders and the pool alive past the release in the
  // holders, so they are dropped first.
  pAmbrel.reset();
  pGosmer.reset();
  pPool.reset();
  m_fnReleaseResource();
  // Comes last, once the images and effects that may use OpenCL are released. Without an earlier
  // acquire it does nothing.
  m_fnSetOCL(false);
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
}

void CImageRetouch::m_fnSetOCL(bool bEnable) {
  // The OpenCL layer is shared by every object that has OpenCL on; each
  // takes it once and gives it back once.
  if (bEnable && !m_bOCLAcquired) {
    ocl::AcquireOCLResource();
    // Set only after the acquire has returned: if that call throws, no release is owed. Enabling
    // twice and then disabling once therefore makes one acquire and one release.
    m_bOCLAcquired = true;
  } else if (!bEnable && m_bOCLAcquired) {
    ocl::ReleaseOCLResource();
    m_bOCLAcquired = false;
  }
}

// Calls that go on to use the holders run this first. The same six holders appear here, in
// m_fnCreateResource and in m_fnReleaseResource, so a holder added to one list belongs in the
// other two as well.
void CImageRetouch::m_fnRegisterThread() {
  const long long owner = OwnerKey();
  g_ThreadPoolPtr.Register(owner);
  g_AsyncThreadPoolPtr.Register(owner);
  g_AmbrelLoaderPtr.Register(owner);
  g_KeltoLoaderPtr.Register(owner);
  g_GosmerLoaderPtr.Register(owner);
  g_RetouchConfig.Register(owner);
}

// The result is always 0, which is why the constructor does not look at it; a failure could only
// show as an exception.
HRESULT CImageRetouch::m_fnCreateResource() {
  const long long owner = OwnerKey();
  g_ThreadPoolPtr.CreateObject(owner);
  g_AsyncThreadPoolPtr.CreateObject(owner);
  g_AmbrelLoaderPtr.CreateObject(owner);
  g_KeltoLoaderPtr.CreateObject(owner);
  g_GosmerLoaderPtr.CreateObject(owner);
  g_RetouchConfig.CreateObject(owner);
  return 0;
}

// Undoes m_fnCreateResource under the same owner key. The caller must have dropped its own
// references to the held objects, or they live on after this call.
HRESULT CImageRetouch::m_fnReleaseResource() {
  const long long owner = OwnerKey();
  g_ThreadPoolPtr.ReleaseObject(owner);
  g_AsyncThreadPoolPtr.ReleaseObject(owner);
  g_AmbrelLoaderPtr.ReleaseObject(owner);
  g_KeltoLoaderPtr.ReleaseObject(owner);
  g_GosmerLoaderPtr.ReleaseObject(owner);
  g_RetouchConfig.ReleaseObject(owner);
  return 0;
}

HRESULT CImageRetouch::m_fnGetModulePath() {
  // dirname leaves no slash at the end, so one is added: a module at /opt/x/lib.so gives /opt/x/.
  const std::string folder = GetCallerDirectory() + "/";
  std::vector<wchar_t> wide(1024, L'\0');
  // At most 1023 characters are converted, so the last element of the zero-filled buffer stays as
  // the terminator and a longer path is cut. A byte sequence that is invalid in the current C
  // locale gives -1 and thus an empty path.
  const size_t n = std::mbstowcs(wide.data(), folder.c_str(), wide.size() - 1);
  const std::wstring path = n == static_cast<size_t>(-1) ? std::wstring() : std::wstring(wide.data());
  // Every object finds the same folder; the loaders of running objects read
  // it, so it is written only when it changes.
  if (RetouchModuleInfo::s_wstrModulePath != path) RetouchModuleInfo::s_wstrModulePath = path;
  return 0;
}

// Runs in the constructor before the RetouchDebug switches are copied into the settings, and under
// the process-wide lock held there.
HRESULT CImageRetouch::m_fnReadRegisterKey() { return ReadRetouchRegisterKeys(&SetThreadOCL); }

// Counts an image as soon as m_fnSetImage has entered it, even while its Initialize is still
// running.
size_t CImageRetouch::GetImageCount() {
  std::lock_guard<std::mutex> lock(m_mutexTable);
  return m_mapImage.size();
}

// Returns a copy taken under the lock, so the fields belong together. The mutex is not recursive:
// calling this while holding m_mutexSetting would deadlock.
ImageRetouchSetting CImageRetouch::GetSetting() const {
  std::lock_guard<std::mutex> settings(m_mutexSetting);
  return m_Setting;
}

// Locks separately from GetSetting. A caller that needs both to match must hold m_mutexInstance,
// as m_fnSetImage does, because ConfigProperty changes them under that lock.
bool CImageRetouch::Is360Mode() const {
  std::lock_guard<std::mutex> settings(m_mutexSetting);
  return m_b360Mode;
}

bool CImageRetouch::IsInternalInPlace() const {
  std::lock_guard<std::mutex> settings(m_mutexSetting);
  return m_bInternalInPlace;
}

// Passes one snapshot of the settings to every registered image. The shared pointers are copied
// first, so the table lock is not held during ConfigSetting and no image can vanish in the middle
// of its call.
void CImageRetouch::m_fnConfigImages() {
  const ImageRetouchSetting setting = GetSetting();
  std::vector<MasterImagePtr> images;
  {
    std::lock_guard<std::mutex> lock(m_mutexTable);
    for (auto& entry : m_mapImage) images.push_back(entry.second);
  }
  for (auto& image : images) image->ConfigSetting(setting);
}

// ---- configuration properties ----

HRESULT CImageRetouch::ConfigProperty(unsigned long ulPropertyID, unsigned long ulSize, void* pValue) {
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() entry");
  _ChkPtrRtn_(pValue);
  // A render of this object uses the caches and switches a setting frees or
  // changes: the setting waits for the running render and the next one
  // starts with it.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  // Taken after the instance lock. The settings lock is a separate one so that the getters need
  // not wait for a whole render.
  std::unique_lock<std::mutex> settings(m_mutexSetting);
  m_fnRegisterThread();
  // Read before the identifier and the size are checked, so pValue must point to at least one
  // readable byte for every property.
  const signed char byte = *static_cast<const signed char*>(pValue);
  HRESULT hr = S_OK;
  // A flag gated by its switch: applied only while the switch is not set.
  auto flag = [&](int64_t gate, bool& field, const char* szLine) {
    // The result tells the caller whether the value was applied. Follow-up steps, such as
    // switching the pool or taking OpenCL, run only on true, so a switch that holds a decision
    // blocks them too.
    if (gate != kNotSet) return false;
    field = byte != 0;
    DebugMsg(szLine, static_cast<int>(byte));
    return true;
  };
  // A wrong size only sets hr to E_FAIL. Most cases then go on to the common end, where the images
  // are configured again with unchanged settings.
  auto sized = [&](unsigned long ulExpected) {
    if (ulSize == ulExpected) return true;
    hr = E_FAIL;
    return false;
  };
  switch (ulPropertyID) {
    // This one has no switch in RetouchDebug, so the caller's value is applied whenever the size
    // is right.
    case RETOUCH_PROPERTY_SET_INTERNAL_INPLACE:
      if (sized(1)) m_bInternalInPlace = byte != 0;
      break;
    case RETOUCH_PROPERTY_SET_ENABLE_CACHEIMAGE:
      if (sized(1)) flag(RetouchDebug::s_lEnableCacheImage, m_Setting.bEnableCacheImage, "Set cache image enable (%d)");
      break;
    case RETOUCH_PROPERTY_SET_ENABLE_BLOCK:
      if (sized(1))
        flag(RetouchDebug::s_lEnableBlockProcessing, m_Setting.bEnableBlock, "Set block processing enable (%d)");
      break;
    case RETOUCH_PROPERTY_SET_ENABLE_MULTITHREAD:
      if (sized(1) &&
          flag(RetouchDebug::s_lEnableMultiThread, m_Setting.bEnableMultiThread, "Set multi thread enable (%d)")) {
        // The setting alone does not reach the pool, so the pool is switched here as well.
        std::shared_ptr<CThreadPool> pool;
        if (g_ThreadPoolPtr.QueryInstance(pool, OwnerKey()) && pool) pool->SetEnable(byte);
      }
      break;
    case RETOUCH_PROPERTY_SET_ENABLE_CACHEDATA:
      if (sized(1)) flag(RetouchDebug::s_lEnableCacheData, m_Setting.bEnableCacheData, "Set cache data enable (%d)");
      break;
    case RETOUCH_PROPERTY_SET_ENABLE_FASTMASK:
      if (sized(1)) flag(RetouchDebug::s_lEnableFastMask, m_Setting.bEnableFastMask, "Set fast mask enable (%d)");
      break;
    case RETOUCH_PROPERTY_SET_PREVIEW_MODE:
      // One byte drives three flags, each behind its own switch: if only the cache image switch is
      // set, the other two still follow the byte.
      if (sized(1)) {
        flag(RetouchDebug::s_lEnableCacheImage, m_Setting.bEnableCacheImage, "Set cache image enable (%d)");
        flag(RetouchDebug::s_lEnableCacheData, m_Setting.bEnableCacheData, "Set cache data enable (%d)");
        flag(RetouchDebug::s_lEnableFastMask, m_Setting.bEnableFastMask, "Set fast mask enable (%d)");
      }
      break;
    case RETOUCH_PROPERTY_SET_VIDEO_MODE:
      if (sized(1)) flag(RetouchDebug::s_lEnableVideoMode, m_Setting.bVideoMode, "Set video mode enable (%d)");
      break;
    case RETOUCH_PROPERTY_SET_ENABLE_SBMT:
      if (sized(1) && flag(RetouchDebug::s_bEnableSBMT, m_Setting.bEnableSBMT, "Set block processing enable (%d)"))
        WriteChanged(RetouchModuleInfo::s_bEnableSBMT, byte != 0);
      break;
    case RETOUCH_PROPERTY_SET_ENABLE_OCL:
      if (sized(1) && flag(RetouchDebug::s_bEnableOCL, m_Setting.bEnableOCL, "Set ocl enable (%d)")) {
        // Three places must agree: the object's setting, the shared configuration object, and this
        // object's hold on the OpenCL layer.
        SetThreadOCL(byte != 0);
        m_fnSetOCL(m_Setting.bEnableOCL);
      }
      break;
    case RETOUCH_PROPERTY_SET_ENABLE_PERF:
      if (sized(1) && flag(RetouchDebug::s_lEnablePerf, m_Setting.bEnablePerf, "Set perf enable (%d)"))
        WriteChanged(RetouchModuleInfo::s_bEnablePerf, byte != 0);
      break;
    case RETOUCH_PROPERTY_SET_FGE_EFFECT_DATA:
      if (sized(1))
        flag(RetouchDebug::s_lEnableForceGenerateEffectData, m_Setting.bFGEEffectData,
             "Set force regen effect data enable (%d)");
      break;
    case RETOUCH_PROPERTY_SET_PERFORMANCE_MODE:
      // The helper for flags stores a bool, so the switch is tested here directly. A negative
      // value is stored as a large unsigned number: -1 becomes 4294967295.
      if (sized(4) && RetouchDebug::s_lPerformanceMode == kNotSet) {
        const int32_t value = *static_cast<const int32_t*>(pValue);
        m_Setting.nBlockDivideSize = static_cast<unsigned>(value);
        DebugMsg("Set block divide size (%d)", value);
      }
      break;
    // The two thread-pool properties answer at once, a wrong size too: the
    // images are not configured again and no end line is written.
    case RETOUCH_PROPERTY_SET_THREAD_AFFINITYMASK: {
      // On a wrong size, sized has already set hr to E_FAIL, and that is what is returned.
      if (!sized(8)) return hr;
      const uint64_t mask = *static_cast<const uint64_t*>(pValue);
      DebugMsg("[ThreadPool] Set Thread Affinity Mask (%d)", static_cast<int>(mask));
      std::shared_ptr<CThreadPool> pool;
      if (g_ThreadPoolPtr.QueryInstance(pool, OwnerKey()) && pool) {
        // A mask of 0 means back to the default. Bits 0 and 2 set, for example, give the mask 5,
        // which is passed on as it is.
        const HRESULT hrPool = mask ? pool->SetThreadPoolAffinityMask(mask) : pool->ResetThreadPoolAffinityMask();
        if (hrPool < 0) {
          DebugMsg("[Assert] hr , Error! hr=%x", static_cast<unsigned>(hrPool));
          return hrPool;
        }
      }
      DebugMsg("Set Affinity Mask OK!!");
      return S_OK;
    }
    case RETOUCH_PROPERTY_SET_MAX_EFFECTTHREAD: {
      if (!sized(4)) return hr;
      const int32_t count = *static_cast<const int32_t*>(pValue);
      DebugMsg("[ThreadPool] Set ThreadPool Max Count (%d)", count);
      std::shared_ptr<CThreadPool> pool;
      if (g_ThreadPoolPtr.QueryInstance(pool, OwnerKey()) && pool) {
        // Any count below 1 resets the pool's thread count, so 0 and -3 act alike, while 4 asks
        // for four threads.
        const HRESULT hrPool = count < 1 ? pool->ResetThreadCount() : pool->SetThreadCount(count);
        if (hrPool < 0) {
          DebugMsg("[Assert] hr , Error! hr=%x", static_cast<unsigned>(hrPool));
          return hrPool;
        }
      }
      return S_OK;
    }
    case RETOUCH_PROPERTY_SET_OCL_DEVICE_VERION:
      // Not final: a later SelectDevice may replace this value through m_fnUpdateOCLDevVersion.
      if (sized(4)) WriteChanged(RetouchModuleInfo::s_nOCLDevVersion, *static_cast<const int32_t*>(pValue));
      break;
    case RETOUCH_PROPERTY_SET_360_MODE:
      if (sized(1)) flag(RetouchDebug::s_lEnable360Mode, m_b360Mode, "Set 360 mode enable (%d)");
      break;
    case RETOUCH_PROPERTY_SET_DUMP_IMAGE:
      if (sized(1)) {
        // The byte is widened with its sign, so 0xFF is stored as -1. The value lands in the
        // process-wide table and so affects other objects too.
        WriteChanged(RetouchDebug::s_lEnableDumpImage, static_cast<int64_t>(byte));
        DebugMsg("Set dump image (%d)", static_cast<int>(byte));
      }
      break;
    case 0x10000001:
      if (sized(1)) {
        WriteChanged(RetouchDebug::s_lDumpDebugMsg, static_cast<int64_t>(byte));
        DebugMsg("Set dump msg (%d)", static_cast<int>(byte));
      }
      break;
    default:
      // RETOUCH_PROPERTY_SET_ENABLE_AVX2 among them: not handled.
      hr = E_INVALIDARG;
      break;
  }
  // Needed before m_fnConfigImages, whose GetSetting locks the same mutex and would otherwise
  // deadlock. The instance lock stays held, so no render starts between the change and its arrival
  // at the images.
  settings.unlock();
  m_fnConfigImages();
  DebugMsg("INTERFACE: %s%s", __PRETTY_FUNCTION__, "() end");
  return hr;
}

// ---- OpenCL devices ----

HRESULT CImageRetouch::GetDeviceCount(unsigned int& nCount) {
  nCount = 0;
  try {
    nCount = ocl::oclGetDevCount();
    DebugMsg("[CImageRetouch::GetDeviceCount] nDevCount (%d)", static_cast<int>(nCount));
    return S_OK;
  } catch (...) {
    // An exception stops here and becomes a result code, and the caller sees a count of zero and
    // not a half-made one.
    nCount = 0;
    DebugMsg("[CImageRetouch::GetDeviceCount] Exception!!! nDevCount (%d)", 0);
    return kOclFailure;
  }
}

HRESULT CImageRetouch::GetDeviceInfo(unsigned int nCount, tagoclDevInfo* poclDevInfo) {
  _ChkPtrRtn_(poclDevInfo);
  try {
    // Only the caller's records are written, and only for devices that
    // exist: a count above the device count leaves the rest untouched.
    for (unsigned i = 0; i < nCount; ++i) {
      ocl::oclDeviceInfo info;
      // Stops at the first index without a device and still returns S_OK. The caller learns from
      // GetDeviceCount how many records are valid.
      if (!ocl::oclGetDevInfo(i, info)) break;
      tagoclDevInfo& record = poclDevInfo[i];
      record.nDeviceIdx = i;
      record.llDeviceType = static_cast<unsigned long long>(info.oCL_DEVICE_TYPE);
      // A name longer than the field is cut to its size less one; strncpy then adds no terminator,
      // so the next line writes it.
      std::strncpy(record.szDeviceName, info.oCL_DEVICE_NAME.c_str(), sizeof(record.szDeviceName) - 1);
      record.szDeviceName[sizeof(record.szDeviceName) - 1] = '\0';
      const int level = VersionLevel(info.oCL_DEVICE_VERSION);
      // An unknown version leaves the caller's value in place. The level is not capped here:
      // "OpenCL 2.1" gives 4, whereas m_fnUpdateOCLDevVersion would store 2.
      if (level >= 0) record.nDeviceVer = level;
    }
    return S_OK;
  } catch (...) {
    DebugMsg("[CImageRetouch::GetDeviceInfo] Exception!!!");
    return kOclFailure;
  }
}

HRESULT CImageRetouch::SelectDevice(const tagoclDevInfo& devInfo) {
  // The device a running render computes on is not changed under it.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  // With OpenCL off the call succeeds without selecting anything, and the choice is not
  // remembered.
  if (!GetSetting().bEnableOCL) return S_OK;
  try {
    const unsigned count = ocl::oclGetDevCount();
    // An index past the end wraps around: 5 with two devices selects device 1. The test for a zero
    // count avoids a division by zero.
    const unsigned index = count ? devInfo.nDeviceIdx % count : devInfo.nDeviceIdx;
    ocl::oclSelDevice(CL_DEVICE_TYPE_ALL, index);
    // Must follow the selection, since it reads the version from the device that is now current.
    m_fnUpdateOCLDevVersion();
    return S_OK;
  } catch (const std::runtime_error& e) {
    DebugMsg("[CImageRetouch::SelectDevice] runtime_error (%s)", e.what());
    return kOclFailure;
  } catch (...) {
    DebugMsg("[CImageRetouch::SelectDevice] Exception!!!");
    return kOclFailure;
  }
}

HRESULT CImageRetouch::m_fnUpdateOCLDevVersion() {
  ocl::oclDevice* pDevice = ocl::oclGetDevice();
  // Without a current device the text is empty, which is handled like an unknown version.
  const std::string text = pDevice ? pDevice->m_info.oCL_DEVICE_VERSION : std::string();
  const int level = VersionLevel(text);
  if (level >= 0) {
    // Levels above 2 are stored as 2: "OpenCL 2.0" has level 3 and is stored as 2, "OpenCL 1.1" is
    // stored as 1. For an unknown version the earlier value stays, under the same cap.
    RetouchModuleInfo::s_nOCLDevVersion = level > 2 ? 2 : level;
  } else if (RetouchModuleInfo::s_nOCLDevVersion > 2) {
    RetouchModuleInfo::s_nOCLDevVersion = 2;
  }
  // The temporary string behind substr lives until the whole call has finished, so its c_str stays
  // valid for the log.
  DebugMsg("[VxImageRetouch::m_fnUpdateOCLDevVersion] ocl device version (%s)(%d)",
           text.size() >= 10 ? text.substr(7, 3).c_str() : text.c_str(), RetouchModuleInfo::s_nOCLDevVersion);
  return 0;
}

// ---- kernel parameters ----

HRESULT CImageRetouch::QueryKernelParam(void*& pParam, _FUNCTION_ID eFunctionID, EFFECT_VERSION eVersion) {
  // If the handler knows no such effect, pParam keeps its old value and the result is still S_OK,
  // so the caller should set it to null beforehand to tell the cases apart.
  if (auto* pEffect = static_cast<CBaseEffect*>(m_EffectHandler.GetEffectByID(eFunctionID, eVersion)))
    pParam = pEffect->m_pKernelParam;
  return S_OK;
}

HRESULT CImageRetouch::SetKernelParam(void*& pParam, _FUNCTION_ID eFunctionID, EFFECT_VERSION eVersion) {
  // The effects of a running render read the parameter: a change waits for
  // it, so that one render never mixes the old value and the new.
  std::lock_guard<std::recursive_mutex> instance(m_mutexInstance);
  // Only the pointer is stored and nothing is copied, so the caller's parameter block must stay
  // alive as long as the effect may read it. An unknown effect is ignored with S_OK.
  if (auto* pEffect = static_cast<CBaseEffect*>(m_EffectHandler.GetEffectByID(eFunctionID, eVersion)))
    pEffect->m_pKernelParam = pParam;
  return S_OK;
}
