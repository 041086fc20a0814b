#include "ocl/OclDevice.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/LogLine.h"

// The OpenCL loader (and the vendor libraries it opens) stays mapped once a
// library carrying this layer is: closing that library would otherwise
// unload them with their start-up allocations still held, which the leak
// checker reports.
__attribute__((constructor)) static void KeepOpenCLLoaderResident() {
  dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

namespace ocl {

const char* const errmap[65] = {
    "CL_SUCCESS",
    "CL_DEVICE_NOT_FOUND",
    "CL_DEVICE_NOT_AVAILABLE",
    "CL_COMPILER_NOT_AVAILABLE",
    "CL_MEM_OBJECT_ALLOCATION_FAILURE",
    "CL_OUT_OF_RESOURCES",
    "CL_OUT_OF_HOST_MEMORY",
    "CL_PROFILING_INFO_NOT_AVAILABLE",
    "CL_MEM_COPY_OVERLAP",
    "CL_IMAGE_FORMAT_MISMATCH",
    "CL_IMAGE_FORMAT_NOT_SUPPORTED",
    "CL_BUILD_PROGRAM_FAILURE",
    "CL_MAP_FAILURE",
    "CL_MISALIGNED_SUB_BUFFER_OFFSET",
    "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST",
    "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A",
    "N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A",
    "CL_INVALID_VALUE",
    "CL_INVALID_DEVICE_TYPE",
    "CL_INVALID_PLATFORM",
    "CL_INVALID_DEVICE",
    "CL_INVALID_CONTEXT",
    "CL_INVALID_QUEUE_PROPERTIES",
    "CL_INVALID_COMMAND_QUEUE",
    "CL_INVALID_HOST_PTR",
    "CL_INVALID_MEM_OBJECT",
    "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR",
    "CL_INVALID_IMAGE_SIZE",
    "CL_INVALID_SAMPLER",
    "CL_INVALID_BINARY",
    "CL_INVALID_BUILD_OPTIONS",
    "CL_INVALID_PROGRAM",
    "CL_INVALID_PROGRAM_EXECUTABLE",
    "CL_INVALID_KERNEL_NAME",
    "CL_INVALID_KERNEL_DEFINITION",
    "CL_INVALID_KERNEL",
    "CL_INVALID_ARG_INDEX",
    "CL_INVALID_ARG_VALUE",
    "CL_INVALID_ARG_SIZE",
    "CL_INVALID_KERNEL_ARGS",
    "CL_INVALID_WORK_DIMENSION",
    "CL_INVALID_WORK_GROUP_SIZE",
    "CL_INVALID_WORK_ITEM_SIZE",
    "CL_INVALID_GLOBAL_OFFSET",
    "CL_INVALID_EVENT_WAIT_LIST",
    "CL_INVALID_EVENT",
    "CL_INVALID_OPERATION",
    "CL_INVALID_GL_OBJECT",
    "CL_INVALID_BUFFER_SIZE",
    "CL_INVALID_MIP_LEVEL",
    "CL_INVALID_GLOBAL_WORK_SIZE",
    "CL_INVALID_PROPERTY",
};

void dprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = vxsys::FormatLogText(1024, format, args);
  va_end(args);
  // Every layer message goes to standard output as formatted, line ends
  // included, whatever the debug switches say.
  fputs(line.c_str(), stdout);
  fflush(stdout);
}

void Report(cl_int code, const char* call, bool raise) {
  const int k = (code < 0 ? -code : code) <= 64 ? (code < 0 ? -code : code) : 15;
  if (raise) dprintf("[ERROR](num,expr)=(%d, %s)\n", code, call);
  dprintf("[ERROR](num,expr)=(%d, %s)\n", code, errmap[k]);
  if (raise) throw std::runtime_error(call);
}

bool supports_avx2() { return false; }

// ---------------------------------------------------------------------------
// Records

namespace {

// One text property through the shared zeroed buffer; a text that does not
// fit fails like any other query.
template <typename Query, typename Handle, typename Param>
std::string ReadText(Query query, Handle handle, Param param, char* buf, const char* text) {
  memset(buf, 0, kNameMax);
  VX_OCL_CHECK_RAISE(query(handle, param, kNameMax, buf, nullptr), text);
  return std::string(buf, strnlen(buf, kNameMax));
}

}  // namespace

void oclPlatformInfo::Init(cl_platform_id id) {
  pID = id;
  char buf[kNameMax];
#define VX_OCL_PLATFORM_TEXT(param, field)                                                   \
  field = ReadText(clGetPlatformInfo, id, param, buf,                                        \
                   "oclGetPlatformInfo(pID, " #param ", OCL_NAME_MAX, buf, 0)");
  VX_OCL_PLATFORM_TEXT(CL_PLATFORM_PROFILE, oCL_PLATFORM_PROFILE)
  VX_OCL_PLATFORM_TEXT(CL_PLATFORM_VERSION, oCL_PLATFORM_VERSION)
  VX_OCL_PLATFORM_TEXT(CL_PLATFORM_NAME, oCL_PLATFORM_NAME)
  VX_OCL_PLATFORM_TEXT(CL_PLATFORM_VENDOR, oCL_PLATFORM_VENDOR)
  VX_OCL_PLATFORM_TEXT(CL_PLATFORM_EXTENSIONS, oCL_PLATFORM_EXTENSIONS)
#undef VX_OCL_PLATFORM_TEXT
}

void oclDeviceInfo::Init(cl_device_id id) {
  dID = id;
  char buf[kNameMax];
#define VX_OCL_READ_SCALAR(query, type, field)                                               \
  VX_OCL_CHECK_RAISE(clGetDeviceInfo(id, query, sizeof(type), &field, nullptr),              \
                     "oclGetDeviceInfo(dID, " #query ", sizeof(" #type "), &" #field ", 0)");
#define VX_OCL_READ_TEXT(query, field)                                                       \
  field = ReadText(clGetDeviceInfo, id, query, buf,                                          \
                   "oclGetDeviceInfo(dID, " #query ", OCL_NAME_MAX, buf, 0)");
#define VX_OCL_READ_SIZES(query, field)                                                      \
  VX_OCL_CHECK_RAISE(clGetDeviceInfo(id, query, sizeof(size_t) * 3, field.data(), nullptr),  \
                     "oclGetDeviceInfo(dID, " #query ", sizeof(size_t)*3, " #field ", 0)");
  VX_OCL_DEVICE_FIELDS(VX_OCL_READ_SCALAR, VX_OCL_READ_TEXT, VX_OCL_READ_SIZES)
#undef VX_OCL_READ_SCALAR
#undef VX_OCL_READ_TEXT
#undef VX_OCL_READ_SIZES
  bOCL2Ready = false;
}

bool IsSameDevice(const oclDeviceInfo& a, const oclDeviceInfo& b) {
  return a.oCL_DEVICE_TYPE == b.oCL_DEVICE_TYPE && a.oCL_DEVICE_NAME == b.oCL_DEVICE_NAME &&
         a.oCL_DEVICE_VENDOR == b.oCL_DEVICE_VENDOR &&
         a.oCL_DRIVER_VERSION == b.oCL_DRIVER_VERSION;
}

// ---------------------------------------------------------------------------
// Devices

oclDevice::oclDevice(cl_platform_id platform, cl_device_id device) {
  if (platform && device) {
    m_pfmID = platform;
    m_devID = device;
    m_info.Init(device);
  }
}

oclDevice::~oclDevice() {
  try {
    Clean();
  } catch (...) {
    // Reported by Clean; a destructor goes on.
  }
}

void oclDevice::Setup() {
  cl_int err = CL_SUCCESS;
  m_context = clCreateContext(nullptr, 1, &m_devID, nullptr, nullptr, &err);
  if (err != CL_SUCCESS) {
    Report(err, "oclCreateContext(0, 1, &m_devID, 0, 0, &err)", false);
    m_context = nullptr;
  }
  err = CL_SUCCESS;
  // The queue is still attempted after a failed context, but not through
  // the loader: ocl-icd dispatches through the context it is given and would
  // read the null one. OpenCL's answer for it, CL_INVALID_CONTEXT, is
  // reported as the call would have reported it.
  m_cmdque = m_context ? clCreateCommandQueue(m_context, m_devID, 0, &err) : nullptr;
  if (!m_context) err = CL_INVALID_CONTEXT;
  if (err != CL_SUCCESS) {
    Report(err, "oclCreateCommandQueue(m_context, m_devID, 0, &err)", false);
    m_cmdque = nullptr;
  }
}

void oclDevice::Clean() {
  if (m_cmdque) {
    cl_command_queue queue = m_cmdque;
    m_cmdque = nullptr;
    VX_OCL_CHECK_RAISE(clReleaseCommandQueue(queue), "oclReleaseCommandQueue(m_cmdque)");
  }
  if (m_context) {
    cl_context context = m_context;
    m_context = nullptr;
    VX_OCL_CHECK_RAISE(clReleaseContext(context), "oclReleaseContext(m_context)");
  }
  m_pfmID = nullptr;
  m_devID = nullptr;
}

// ---------------------------------------------------------------------------
// Manager

oclManager& oclManager::Instance() {
  // A constructor that raises leaves the object unmade, so the next call
  // tries the enumeration again.
  static oclManager manager;
  return manager;
}

oclManager::oclManager() { setup(); }

oclManager::~oclManager() {
  try {
    clean();
  } catch (...) {
  }
}

void oclManager::setup() {
  cl_uint count = 0;
  cl_int err = clGetPlatformIDs(0, nullptr, &count);
  // ocl-icd answers "no platform" with CL_PLATFORM_NOT_FOUND_KHR.
  if (err == -1001 || (err == CL_SUCCESS && count == 0)) return;
  if (err != CL_SUCCESS) {
    fprintf(stderr, "ERROR: Calc pfmCnt by oclGetPlatformIDs()\n");
    return;
  }
  std::vector<cl_platform_id> platforms(count);
  m_vPfmInfo.assign(count, oclPlatformInfo{});
  if (clGetPlatformIDs(count, platforms.data(), nullptr) != CL_SUCCESS) {
    fprintf(stderr, "ERROR:oclGetPlatformIDs()\n");
    return;
  }
  for (cl_uint i = 0; i < count; ++i) {
    m_vPfmInfo[i].Init(platforms[i]);
    cl_uint devCnt = 0;
    err = clGetDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, 0, nullptr, &devCnt);
    // A platform without devices counts none and the others stay usable.
    if (err == CL_DEVICE_NOT_FOUND) continue;
    VX_OCL_CHECK_RAISE(err, "oclGetDeviceIDs(vPfmId[i], CL_DEVICE_TYPE_ALL, 0, 0, &devCnt)");
    if (devCnt == 0) continue;
    std::vector<cl_device_id> devices(devCnt);
    VX_OCL_CHECK_RAISE(
        clGetDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, devCnt, devices.data(), &devCnt),
        "oclGetDeviceIDs(vPfmId[i], CL_DEVICE_TYPE_ALL, devCnt, &vDev[0], &devCnt)");
    for (cl_uint d = 0; d < devCnt; ++d) {
      std::unique_ptr<oclDevice> device(new (std::nothrow) oclDevice(platforms[i], devices[d]));
      if (!device) continue;
      if (device->m_info.oCL_DEVICE_TYPE & CL_DEVICE_TYPE_GPU) ++m_nGPUCnt;
      if (device->m_info.oCL_DEVICE_TYPE & CL_DEVICE_TYPE_CPU) ++m_nCPUCnt;
      m_vDev.push_back(std::move(device));
    }
  }
}

// After the last owner let the layer go, the next owner enumerates again: a
// retouch object made then would otherwise find no device for the rest of
// the process, and every render it ran with OpenCL on would fail.
void oclManager::Reenumerate() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_bCleaned) return;
  m_bCleaned = false;
  m_vPfmInfo.clear();
  m_nGPUCnt = m_nCPUCnt = 0;
  setup();
}

oclDevice* oclManager::SelDevice(cl_ulong type, unsigned index) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_vDev.empty()) throw std::runtime_error("[ERROR] No available OpenCL device.");
  if (type == CL_DEVICE_TYPE_GPU) {
    if (m_nGPUCnt == 0) throw std::runtime_error("[ERROR] No available CL_DEVICE_TYPE_GPU device.");
    if (index >= m_nGPUCnt) index %= m_nGPUCnt;
  } else if (type == CL_DEVICE_TYPE_CPU) {
    if (m_nCPUCnt == 0) throw std::runtime_error("[ERROR] No available CL_DEVICE_TYPE_CPU device.");
    if (index >= m_nCPUCnt) index %= m_nCPUCnt;
  } else if (type == CL_DEVICE_TYPE_DEFAULT) {
    throw std::runtime_error("[ERROR] OCL only support CL_DEVICE_TYPE_[CPU | GPU | ALL].");
  } else if (type == CL_DEVICE_TYPE_ALL) {
    if (index >= m_vDev.size()) index %= static_cast<unsigned>(m_vDev.size());
  }
  unsigned position = 0;
  for (auto& device : m_vDev) {
    if (!(device->m_info.oCL_DEVICE_TYPE & type)) continue;
    if (position++ != index) continue;
    if (!device->m_context || !device->m_cmdque) device->Setup();
    m_pCurDev = device.get();
    return m_pCurDev;
  }
  return m_pCurDev;
}

void oclManager::clean() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_pCurDev = nullptr;
  m_bCleaned = true;
  std::vector<std::unique_ptr<oclDevice>> devices;
  devices.swap(m_vDev);
  m_nGPUCnt = m_nCPUCnt = 0;
  for (auto& device : devices) device->Clean();  // a failed release raises after the rest is gone
}

unsigned oclManager::DevCount() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return static_cast<unsigned>(m_vDev.size());
}

unsigned oclManager::PfmCount() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return static_cast<unsigned>(m_vPfmInfo.size());
}

bool oclManager::DevInfo(unsigned index, oclDeviceInfo& out) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (index >= m_vDev.size()) return false;
  out = m_vDev[index]->m_info;
  return true;
}

bool oclManager::PfmInfo(unsigned index, oclPlatformInfo& out) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (index >= m_vPfmInfo.size()) return false;
  out = m_vPfmInfo[index];
  return true;
}

oclDevice* oclManager::CurrentDevice() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_pCurDev;
}

cl_context oclManager::CurrentContext() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_pCurDev ? m_pCurDev->m_context : nullptr;
}

cl_command_queue oclManager::CurrentQueue() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_pCurDev ? m_pCurDev->m_cmdque : nullptr;
}

oclManager& oclGetManager() { return oclManager::Instance(); }
unsigned oclGetDevCount() { return oclManager::Instance().DevCount(); }
unsigned oclGetGPUCount() {
  oclManager& manager = oclManager::Instance();
  std::lock_guard<std::recursive_mutex> lock(manager.Mutex());
  return manager.m_nGPUCnt;
}
unsigned oclGetPfmCount() { return oclManager::Instance().PfmCount(); }
bool oclGetDevInfo(unsigned index, oclDeviceInfo& out) {
  return oclManager::Instance().DevInfo(index, out);
}
bool oclGetPfmInfo(unsigned index, oclPlatformInfo& out) {
  return oclManager::Instance().PfmInfo(index, out);
}
oclDevice* oclSelDevice(cl_ulong type, unsigned index) {
  return oclManager::Instance().SelDevice(type, index);
}
oclDevice* oclGetDevice() { return oclManager::Instance().CurrentDevice(); }
cl_context oclGetContext() { return oclManager::Instance().CurrentContext(); }
cl_command_queue oclGetCommandQueue() { return oclManager::Instance().CurrentQueue(); }

}  // namespace ocl
