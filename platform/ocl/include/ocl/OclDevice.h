// The device side of the OpenCL layer (carried by the retouch core and the
// colour manager): one process-wide manager that lists every platform and
// device once, selects the current device and creates its context and
// queue on first selection.
//
// Failures of OpenCL calls are reported as std::runtime_error whose message
// is the text of the failed call; every caller in the core catches them and
// answers 0x81000001.
#pragma once

#include <CL/cl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ocl {

// The result (an HRESULT) of an effect step whose OpenCL call failed.
constexpr int32_t kDeviceFailure = static_cast<int32_t>(0x81000001u);

// Size of the buffer every text property is read into.
constexpr size_t kNameMax = 1024;

// The device properties, in the order Init queries them. Three kinds:
// S(query, type, field) a scalar, T(query, field) a text, A(query, field) the
// three work-item sizes.
#define VX_OCL_DEVICE_FIELDS(S, T, A)                                                        \
  S(CL_DEVICE_TYPE, cl_device_type, oCL_DEVICE_TYPE)                                         \
  S(CL_DEVICE_ADDRESS_BITS, cl_uint, oCL_DEVICE_ADDRESS_BITS)                                \
  S(CL_DEVICE_AVAILABLE, cl_bool, oCL_DEVICE_AVAILABLE)                                      \
  S(CL_DEVICE_COMPILER_AVAILABLE, cl_bool, oCL_DEVICE_COMPILER_AVAILABLE)                    \
  S(CL_DEVICE_ENDIAN_LITTLE, cl_bool, oCL_DEVICE_ENDIAN_LITTLE)                              \
  S(CL_DEVICE_ERROR_CORRECTION_SUPPORT, cl_bool, oCL_DEVICE_ERROR_CORRECTION_SUPPORT)        \
  T(CL_DEVICE_EXTENSIONS, oCL_DEVICE_EXTENSIONS)                                             \
  S(CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, cl_ulong, oCL_DEVICE_GLOBAL_MEM_CACHE_SIZE)             \
  S(CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, cl_device_mem_cache_type,                               \
    oCL_DEVICE_GLOBAL_MEM_CACHE_TYPE)                                                        \
  S(CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, cl_uint, oCL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE)      \
  S(CL_DEVICE_GLOBAL_MEM_SIZE, cl_ulong, oCL_DEVICE_GLOBAL_MEM_SIZE)                         \
  S(CL_DEVICE_IMAGE_SUPPORT, cl_bool, oCL_DEVICE_IMAGE_SUPPORT)                              \
  S(CL_DEVICE_IMAGE2D_MAX_HEIGHT, size_t, oCL_DEVICE_IMAGE2D_MAX_HEIGHT)                     \
  S(CL_DEVICE_IMAGE2D_MAX_WIDTH, size_t, oCL_DEVICE_IMAGE2D_MAX_WIDTH)                       \
  S(CL_DEVICE_IMAGE3D_MAX_DEPTH, size_t, oCL_DEVICE_IMAGE3D_MAX_DEPTH)                       \
  S(CL_DEVICE_IMAGE3D_MAX_HEIGHT, size_t, oCL_DEVICE_IMAGE3D_MAX_HEIGHT)                     \
  S(CL_DEVICE_IMAGE3D_MAX_WIDTH, size_t, oCL_DEVICE_IMAGE3D_MAX_WIDTH)                       \
  S(CL_DEVICE_LOCAL_MEM_SIZE, cl_ulong, oCL_DEVICE_LOCAL_MEM_SIZE)                           \
  S(CL_DEVICE_LOCAL_MEM_TYPE, cl_device_local_mem_type, oCL_DEVICE_LOCAL_MEM_TYPE)           \
  S(CL_DEVICE_MAX_CLOCK_FREQUENCY, cl_uint, oCL_DEVICE_MAX_CLOCK_FREQUENCY)                  \
  S(CL_DEVICE_MAX_COMPUTE_UNITS, cl_uint, oCL_DEVICE_MAX_COMPUTE_UNITS)                      \
  S(CL_DEVICE_MAX_CONSTANT_ARGS, cl_uint, oCL_DEVICE_MAX_CONSTANT_ARGS)                      \
  S(CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, cl_ulong, oCL_DEVICE_MAX_CONSTANT_BUFFER_SIZE)       \
  S(CL_DEVICE_MAX_MEM_ALLOC_SIZE, cl_ulong, oCL_DEVICE_MAX_MEM_ALLOC_SIZE)                   \
  S(CL_DEVICE_MAX_PARAMETER_SIZE, size_t, oCL_DEVICE_MAX_PARAMETER_SIZE)                     \
  S(CL_DEVICE_MAX_READ_IMAGE_ARGS, cl_uint, oCL_DEVICE_MAX_READ_IMAGE_ARGS)                  \
  S(CL_DEVICE_MAX_SAMPLERS, cl_uint, oCL_DEVICE_MAX_SAMPLERS)                                \
  S(CL_DEVICE_MAX_WORK_GROUP_SIZE, size_t, oCL_DEVICE_MAX_WORK_GROUP_SIZE)                   \
  S(CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, cl_uint, oCL_DEVICE_MAX_WORK_ITEM_DIMENSIONS)        \
  A(CL_DEVICE_MAX_WORK_ITEM_SIZES, oCL_DEVICE_MAX_WORK_ITEM_SIZES)                           \
  S(CL_DEVICE_MAX_WRITE_IMAGE_ARGS, cl_uint, oCL_DEVICE_MAX_WRITE_IMAGE_ARGS)                \
  S(CL_DEVICE_MEM_BASE_ADDR_ALIGN, cl_uint, oCL_DEVICE_MEM_BASE_ADDR_ALIGN)                  \
  S(CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE, cl_uint, oCL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE)        \
  T(CL_DEVICE_NAME, oCL_DEVICE_NAME)                                                         \
  S(CL_DEVICE_PLATFORM, cl_platform_id, oCL_DEVICE_PLATFORM)                                 \
  S(CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR, cl_uint, oCL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR)  \
  S(CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT, cl_uint, oCL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT) \
  S(CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, cl_uint, oCL_DEVICE_PREFERRED_VECTOR_WIDTH_INT)    \
  S(CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG, cl_uint, oCL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG)  \
  S(CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, cl_uint, oCL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT) \
  S(CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, cl_uint,                                        \
    oCL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE)                                                \
  T(CL_DEVICE_PROFILE, oCL_DEVICE_PROFILE)                                                   \
  S(CL_DEVICE_PROFILING_TIMER_RESOLUTION, size_t, oCL_DEVICE_PROFILING_TIMER_RESOLUTION)     \
  T(CL_DEVICE_VENDOR, oCL_DEVICE_VENDOR)                                                     \
  S(CL_DEVICE_VENDOR_ID, cl_uint, oCL_DEVICE_VENDOR_ID)                                      \
  T(CL_DEVICE_VERSION, oCL_DEVICE_VERSION)                                                   \
  T(CL_DRIVER_VERSION, oCL_DRIVER_VERSION)                                                   \
  S(CL_DEVICE_SINGLE_FP_CONFIG, cl_device_fp_config, oCL_DEVICE_SINGLE_FP_CONFIG)            \
  S(CL_DEVICE_QUEUE_PROPERTIES, cl_command_queue_properties, oCL_DEVICE_QUEUE_PROPERTIES)

struct oclPlatformInfo {
  cl_platform_id pID = nullptr;
  std::string oCL_PLATFORM_PROFILE;
  std::string oCL_PLATFORM_VERSION;
  std::string oCL_PLATFORM_NAME;
  std::string oCL_PLATFORM_VENDOR;
  std::string oCL_PLATFORM_EXTENSIONS;

  void Init(cl_platform_id id);
};

struct oclDeviceInfo {
  cl_device_id dID = nullptr;
#define VX_OCL_DECLARE_SCALAR(query, type, field) type field{};
#define VX_OCL_DECLARE_TEXT(query, field) std::string field;
#define VX_OCL_DECLARE_SIZES(query, field) std::array<size_t, 3> field{};
  VX_OCL_DEVICE_FIELDS(VX_OCL_DECLARE_SCALAR, VX_OCL_DECLARE_TEXT, VX_OCL_DECLARE_SIZES)
#undef VX_OCL_DECLARE_SCALAR
#undef VX_OCL_DECLARE_TEXT
#undef VX_OCL_DECLARE_SIZES
  // Never set by this layer; read with the vendor id by the device-version rule.
  bool bOCL2Ready = false;

  void Init(cl_device_id id);
};

// Two records name one device when type, name, vendor and driver version
// agree; handles are not compared.
bool IsSameDevice(const oclDeviceInfo& a, const oclDeviceInfo& b);

class oclDevice {
 public:
  oclDevice(cl_platform_id platform, cl_device_id device);
  ~oclDevice();
  oclDevice(const oclDevice&) = delete;
  oclDevice& operator=(const oclDevice&) = delete;

  // Context, then an in-order queue; a failure is logged and leaves the
  // handle null.
  void Setup();
  void Clean();

  cl_platform_id m_pfmID = nullptr;
  cl_device_id m_devID = nullptr;
  cl_context m_context = nullptr;
  cl_command_queue m_cmdque = nullptr;
  oclDeviceInfo m_info;
};

class oclManager {
 public:
  static oclManager& Instance();

  // Raises the selection errors; returns the current device (possibly none)
  // when no device of the type sits at the index.
  oclDevice* SelDevice(cl_ulong type, unsigned index);
  void clean();

  unsigned DevCount();
  unsigned PfmCount();
  bool DevInfo(unsigned index, oclDeviceInfo& out);
  bool PfmInfo(unsigned index, oclPlatformInfo& out);
  oclDevice* CurrentDevice();
  cl_context CurrentContext();
  cl_command_queue CurrentQueue();

  // Lists the platforms and devices again after a clean, so that an owner
  // that starts after the last one released finds the devices again.
  void Reenumerate();

  // Serialises the layer's own state: selection, release and the kernel cache.
  std::recursive_mutex& Mutex() { return m_mutex; }

  std::vector<oclPlatformInfo> m_vPfmInfo;
  std::vector<std::unique_ptr<oclDevice>> m_vDev;
  oclDevice* m_pCurDev = nullptr;
  unsigned m_nGPUCnt = 0;
  unsigned m_nCPUCnt = 0;

 private:
  oclManager();
  ~oclManager();
  void setup();

  std::recursive_mutex m_mutex;
  bool m_bCleaned = false;
};

oclManager& oclGetManager();
unsigned oclGetDevCount();
// The number of devices whose type has the GPU bit.
unsigned oclGetGPUCount();
unsigned oclGetPfmCount();
// False for an index at or beyond the count; the record is then untouched.
bool oclGetDevInfo(unsigned index, oclDeviceInfo& out);
bool oclGetPfmInfo(unsigned index, oclPlatformInfo& out);
oclDevice* oclSelDevice(cl_ulong type, unsigned index);
oclDevice* oclGetDevice();
cl_context oclGetContext();
cl_command_queue oclGetCommandQueue();

// Names of the OpenCL 1.1 error codes, indexed by the negated code.
extern const char* const errmap[65];

// One message of the layer, cut at 1023 characters.
void dprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a failed call: with `raise`, two lines (the code with the call's
// text, then the code's name) and a runtime_error carrying the text; without,
// only the name line.
void Report(cl_int code, const char* call, bool raise);

bool supports_avx2();

}  // namespace ocl

// Check and raise / check and log, for calls written with their text.
#define VX_OCL_CHECK_RAISE(call, text)            \
  do {                                            \
    const cl_int vx_ocl_err_ = (call);            \
    if (vx_ocl_err_ != CL_SUCCESS)                \
      ::ocl::Report(vx_ocl_err_, (text), true);   \
  } while (0)
#define VX_OCL_CHECK_LOG(call, text)              \
  do {                                            \
    const cl_int vx_ocl_err_ = (call);            \
    if (vx_ocl_err_ != CL_SUCCESS)                \
      ::ocl::Report(vx_ocl_err_, (text), false);  \
  } while (0)
