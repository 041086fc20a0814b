// Kernel files, programs and kernels of the retouch core's OpenCL layer.
//
// A kernel is asked for by file and function ("GradientMask.cl",
// "GetLuminance"). The file is read, descrambled, from "OCLKernels/" beside
// the library that holds this layer, built for the current device and kept in
// a process-wide cache. Kernel objects are shared by every caller of the same
// file and function: hold the kernel's Mutex() across SetArg, SetDimensionAndSize
// and Run so that launches from several threads do not interleave.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ocl/OclDevice.h"

namespace ocl {

// The one-byte key the build step and the reader share.
constexpr unsigned char kKernelFileKey = 0x5A;

struct oclKernelInfo {
  std::string oCL_KERNEL_FUNCTION_NAME;
  cl_uint oCL_KERNEL_NUM_ARGS = 0;
  size_t oCL_KERNEL_WORK_GROUP_SIZE = 0;
  size_t oCL_KERNEL_COMPILE_WORK_GROUP_SIZE[3] = {0, 0, 0};
  cl_ulong oCL_KERNEL_LOCAL_MEM_SIZE = 0;

  void Init(cl_kernel krl, cl_device_id dID);
};

class oclKernel {
 public:
  oclKernel(cl_kernel kernel, oclDevice* device);
  ~oclKernel();
  oclKernel(const oclKernel&) = delete;
  oclKernel& operator=(const oclKernel&) = delete;

  // One form per argument type the kernels take: 64- and 32-bit integers,
  // floats and memory objects.
  void SetArg(cl_uint idx, const long long* arg);
  void SetArg(cl_uint idx, const int* arg);
  void SetArg(cl_uint idx, const float* arg);
  void SetArg(cl_uint idx, const cl_mem* arg);
  void SetDimensionAndSize(cl_uint nDim, const size_t* pGlobal, const size_t* pLocal);
  // Enqueues on the queue of the device the kernel was built for. A failed
  // enqueue or wait raises, so the render reports it.
  void Run(bool bWait, bool bNoLocal);

  std::recursive_mutex& Mutex() { return m_use; }

  cl_kernel m_kernel = nullptr;
  oclDevice* m_device = nullptr;
  oclKernelInfo m_info;
  cl_uint m_nDim = 0;
  std::vector<size_t> m_vGlobal;
  std::vector<size_t> m_vLocal;

 private:
  void SetArgBytes(cl_uint idx, size_t size, const void* arg);
  std::recursive_mutex m_use;
};

class oclProgram {
 public:
  oclProgram(oclDevice* device, const char* source, const char* options);
  ~oclProgram();
  oclProgram(const oclProgram&) = delete;
  oclProgram& operator=(const oclProgram&) = delete;

  // The kernel of that name, or the "OCL_NULL_KERNEL" object.
  oclKernel* operator[](const std::string& name);

  cl_program m_progrm = nullptr;
  oclDevice* m_device = nullptr;
  // Copy of the device's identity, compared when the program is looked up.
  oclDeviceInfo m_deviceInfo;
  std::map<std::string, std::unique_ptr<oclKernel>> m_mapKernel;
};

class oclKernelSource {
 public:
  bool Open(const std::string& name);
  const char* Text() const { return m_vSource.data(); }

  std::vector<char> m_vSource;
  std::string m_strFolder;  // the folder the file was read from
  bool m_bScrambled = true;
};

class oclKernelLoader {
 public:
  static oclKernelLoader& Instance();
  oclKernel* GetKernel(const std::string& file, const std::string& function);
  void clean();

  // Programs by file name, one per device they were built for. A program
  // built for another device stays until the layer is released, because
  // another owner may still use its kernels.
  std::map<std::string, std::vector<std::unique_ptr<oclProgram>>> m_mapProgram;

 private:
  oclKernelLoader() = default;
  ~oclKernelLoader();
};

oclKernel* oclGetKernel(const std::string& file, const std::string& function);

// An owner (a retouch object with OpenCL switched on) takes the layer at its
// start and gives it back when it ends; the programs, contexts and queues are
// released with the last owner. A release with no owner left releases at once.
void AcquireOCLResource();
void ReleaseOCLResource();

// The kernel file in "OCLKernels/" beside this library, opened for binary
// reading, or null; when it opens, *pFolder (if given) becomes that folder
// with its trailing slash.
FILE* OpenKernelFile(const std::string& name, std::string* pFolder = nullptr);
// Folder of the library that holds this layer, without a trailing slash.
std::string KernelFolder();
// The build option that lets a kernel include headers from its folder: "-I"
// and the folder, or nothing for a folder with white space in it.
std::string KernelIncludeOption(const std::string& folder);

}  // namespace ocl
