#include "ocl/OclKernel.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace ocl {

// ---------------------------------------------------------------------------
// Kernel files

std::string KernelFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&OpenKernelFile), &info) || !info.dli_fname)
    return std::string();
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

FILE* OpenKernelFile(const std::string& name, std::string* pFolder) {
  std::string path = KernelFolder();
  FILE* file = nullptr;
  if (!path.empty()) {
    path += "/OCLKernels/";
    const size_t nFolder = path.size();
    path += name;
    file = fopen(path.c_str(), "rb");
    if (file && pFolder) pFolder->assign(path, 0, nFolder);
  }
  if (!file) dprintf("[ERROR][OpenKernelFile] Could not find kernel file: %s\n", path.c_str());
  return file;
}

std::string KernelIncludeOption(const std::string& folder) {
  // The compiler splits its options at white space, quoted or not: such a
  // folder would fail every build, and could not be searched anyway.
  if (folder.empty() || folder.find_first_of(" \t\n\r\f\v") != std::string::npos) return std::string();
  return "-I" + folder;
}

bool oclKernelSource::Open(const std::string& requested) {
  std::string name = requested;
  if (m_bScrambled) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    name += ".ecl";
  }
  m_strFolder.clear();
  FILE* file = OpenKernelFile(name, &m_strFolder);
  if (!file) return false;
  bool ok = false;
  long size = 0;
  if (fseek(file, 0, SEEK_END) == 0 && (size = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
    m_vSource.assign(static_cast<size_t>(size) + 1, 0);
    const size_t got = fread(m_vSource.data(), 1, static_cast<size_t>(size), file);
    ok = got == static_cast<size_t>(size) || !ferror(file);
    if (ok && m_bScrambled)
      for (size_t i = 0; i < got; ++i) m_vSource[i] = static_cast<char>(m_vSource[i] ^ kKernelFileKey);
    if (ok) m_vSource[got] = '\0';
  }
  fclose(file);
  if (!ok) m_vSource.clear();
  return ok;
}

// ---------------------------------------------------------------------------
// Kernels

void oclKernelInfo::Init(cl_kernel krl, cl_device_id dID) {
  char name[kNameMax] = {};
  VX_OCL_CHECK_RAISE(
      clGetKernelInfo(krl, CL_KERNEL_FUNCTION_NAME, kNameMax, name, nullptr),
      "oclGetKernelInfo(krl, CL_KERNEL_FUNCTION_NAME, OCL_NAME_MAX, oCL_KERNEL_FUNCTION_NAME, 0)");
  oCL_KERNEL_FUNCTION_NAME.assign(name, strnlen(name, kNameMax));
  VX_OCL_CHECK_RAISE(
      clGetKernelInfo(krl, CL_KERNEL_NUM_ARGS, sizeof(cl_uint), &oCL_KERNEL_NUM_ARGS, nullptr),
      "oclGetKernelInfo(krl, CL_KERNEL_NUM_ARGS, sizeof(cl_uint), &oCL_KERNEL_NUM_ARGS, 0)");
  VX_OCL_CHECK_RAISE(
      clGetKernelWorkGroupInfo(krl, dID, CL_KERNEL_WORK_GROUP_SIZE, sizeof(size_t),
                               &oCL_KERNEL_WORK_GROUP_SIZE, nullptr),
      "oclGetKernelWorkGroupInfo(krl, dID, CL_KERNEL_WORK_GROUP_SIZE, sizeof(size_t), "
      "&oCL_KERNEL_WORK_GROUP_SIZE, 0)");
  VX_OCL_CHECK_RAISE(
      clGetKernelWorkGroupInfo(krl, dID, CL_KERNEL_COMPILE_WORK_GROUP_SIZE, sizeof(size_t) * 3,
                               oCL_KERNEL_COMPILE_WORK_GROUP_SIZE, nullptr),
      "oclGetKernelWorkGroupInfo(krl, dID, CL_KERNEL_COMPILE_WORK_GROUP_SIZE, sizeof(size_t)*3, "
      "oCL_KERNEL_COMPILE_WORK_GROUP_SIZE, 0)");
  VX_OCL_CHECK_RAISE(
      clGetKernelWorkGroupInfo(krl, dID, CL_KERNEL_LOCAL_MEM_SIZE, sizeof(cl_ulong),
                               &oCL_KERNEL_LOCAL_MEM_SIZE, nullptr),
      "oclGetKernelWorkGroupInfo(krl, dID, CL_KERNEL_LOCAL_MEM_SIZE, sizeof(cl_ulong), "
      "&oCL_KERNEL_LOCAL_MEM_SIZE, 0)");
}

oclKernel::oclKernel(cl_kernel kernel, oclDevice* device) : m_kernel(kernel), m_device(device) {
  if (!kernel) return;
  VX_OCL_CHECK_RAISE(clRetainKernel(kernel), "oclRetainKernel(m_kernel)");
  try {
    m_info.Init(kernel, device ? device->m_devID : nullptr);
  } catch (...) {
    clReleaseKernel(kernel);
    throw;
  }
}

// A destructor cannot raise (the process would end): a failed release is
// reported only.
oclKernel::~oclKernel() {
  if (m_kernel) VX_OCL_CHECK_LOG(clReleaseKernel(m_kernel), "oclReleaseKernel(m_kernel)");
}

void oclKernel::SetArgBytes(cl_uint idx, size_t size, const void* arg) {
  std::lock_guard<std::recursive_mutex> lock(m_use);
  if (idx >= m_info.oCL_KERNEL_NUM_ARGS)
    throw std::runtime_error("Argument index exceed the kernel function range!");
  VX_OCL_CHECK_RAISE(clSetKernelArg(m_kernel, idx, size, arg),
                     "oclSetKernelArg(m_kernel, idx, sizeof(T), (void *)arg)");
}

void oclKernel::SetArg(cl_uint idx, const long long* arg) { SetArgBytes(idx, sizeof *arg, arg); }
void oclKernel::SetArg(cl_uint idx, const int* arg) { SetArgBytes(idx, sizeof *arg, arg); }
void oclKernel::SetArg(cl_uint idx, const float* arg) { SetArgBytes(idx, sizeof *arg, arg); }
void oclKernel::SetArg(cl_uint idx, const cl_mem* arg) { SetArgBytes(idx, sizeof *arg, arg); }

void oclKernel::SetDimensionAndSize(cl_uint nDim, const size_t* pGlobal, const size_t* pLocal) {
  std::lock_guard<std::recursive_mutex> lock(m_use);
  m_nDim = nDim;
  m_vGlobal.clear();
  m_vLocal.clear();
  for (cl_uint i = 0; i < nDim; ++i) {
    if (pGlobal[i] == 0) throw std::runtime_error("pGlobal[i]<=0");
    if (pLocal[i] == 0) throw std::runtime_error("pLocal[i]<=0");
    m_vGlobal.push_back(pGlobal[i]);
    m_vLocal.push_back(pLocal[i]);
  }
}

void oclKernel::Run(bool bWait, bool bNoLocal) {
  std::lock_guard<std::recursive_mutex> lock(m_use);
  cl_command_queue queue = m_device ? m_device->m_cmdque : nullptr;
  if (!m_kernel || !queue) throw std::runtime_error("Device not available");
  cl_event done = nullptr;
  VX_OCL_CHECK_RAISE(
      clEnqueueNDRangeKernel(queue, m_kernel, m_nDim, nullptr, m_vGlobal.data(),
                             bNoLocal ? nullptr : m_vLocal.data(), 0, nullptr,
                             bWait ? &done : nullptr),
      "oclEnqueueNDRangeKernel(cmdque, m_kernel, m_nDim, 0, &m_vGlobal[0], pLocal, 0, 0, pEvent)");
  if (done) {
    const cl_int err = clWaitForEvents(1, &done);
    clReleaseEvent(done);
    VX_OCL_CHECK_RAISE(err, "oclWaitForEvents(1, &event)");
  }
}

// ---------------------------------------------------------------------------
// Programs

oclProgram::oclProgram(oclDevice* device, const char* source, const char* options)
    : m_device(device) {
  if (device) m_deviceInfo = device->m_info;
  cl_int err = CL_SUCCESS;
  m_progrm = clCreateProgramWithSource(device ? device->m_context : nullptr, 1, &source, nullptr,
                                       &err);
  if (err != CL_SUCCESS) {
    Report(err, "oclCreateProgramWithSource(context, 1, &source, 0, &err)", false);
    m_progrm = nullptr;
  }
  const cl_device_id dID = device ? device->m_devID : nullptr;
  if (!m_progrm || clBuildProgram(m_progrm, 0, nullptr, options, nullptr, nullptr) != CL_SUCCESS) {
    // OpenCL terminates the log it hands out; a log longer than the buffer
    // is refused whole and the line stays empty.
    char log[2048] = {};
    if (m_progrm) clGetProgramBuildInfo(m_progrm, dID, CL_PROGRAM_BUILD_LOG, sizeof log, log, nullptr);
    dprintf("clGetProgramBuildInfo=%s\n", log);
    if (m_progrm) clReleaseProgram(m_progrm);
    m_progrm = nullptr;
    throw std::runtime_error("[ERROR] clBuildProgram FAILED\n");
  }
  try {
    cl_uint kerlCnt = 0;
    VX_OCL_CHECK_RAISE(clCreateKernelsInProgram(m_progrm, 0, nullptr, &kerlCnt),
                       "oclCreateKernelsInProgram(m_progrm, 0, 0, &kerlCnt)");
    std::vector<cl_kernel> kernels(kerlCnt);
    if (kerlCnt)
      VX_OCL_CHECK_RAISE(clCreateKernelsInProgram(m_progrm, kerlCnt, kernels.data(), nullptr),
                         "oclCreateKernelsInProgram(m_progrm, kerlCnt, &kernels[0], 0)");
    try {
      for (cl_uint i = 0; i < kerlCnt; ++i) {
        char kerlName[kNameMax] = {};
        VX_OCL_CHECK_RAISE(
            clGetKernelInfo(kernels[i], CL_KERNEL_FUNCTION_NAME, kNameMax, kerlName, nullptr),
            "oclGetKernelInfo(kernels[i], CL_KERNEL_FUNCTION_NAME, OCL_NAME_MAX, kerlName, 0)");
        m_mapKernel[std::string(kerlName, strnlen(kerlName, kNameMax))] =
            std::make_unique<oclKernel>(kernels[i], device);
      }
    } catch (...) {
      for (cl_kernel k : kernels) clReleaseKernel(k);
      throw;
    }
    // Each kernel object holds its own reference.
    for (cl_kernel k : kernels) clReleaseKernel(k);
    m_mapKernel["OCL_NULL_KERNEL"] = std::make_unique<oclKernel>(nullptr, device);
  } catch (...) {
    m_mapKernel.clear();
    clReleaseProgram(m_progrm);
    m_progrm = nullptr;
    throw;
  }
}

oclProgram::~oclProgram() {
  m_mapKernel.clear();
  // Reported only, as for the kernels: a destructor cannot raise.
  if (m_progrm) VX_OCL_CHECK_LOG(clReleaseProgram(m_progrm), "oclReleaseProgram(m_progrm)");
}

oclKernel* oclProgram::operator[](const std::string& name) {
  auto it = m_mapKernel.find(name);
  if (it == m_mapKernel.end()) it = m_mapKernel.find("OCL_NULL_KERNEL");
  return it->second.get();
}

// ---------------------------------------------------------------------------
// The loader

oclKernelLoader& oclKernelLoader::Instance() {
  static oclKernelLoader loader;
  return loader;
}

oclKernelLoader::~oclKernelLoader() { clean(); }

oclKernel* oclKernelLoader::GetKernel(const std::string& file, const std::string& function) {
  oclManager& manager = oclManager::Instance();
  std::lock_guard<std::recursive_mutex> lock(manager.Mutex());
  oclDevice* current = manager.m_pCurDev;
  auto& programs = m_mapProgram[file];
  if (current) {
    for (auto& program : programs)
      if (IsSameDevice(program->m_deviceInfo, current->m_info)) return (*program)[function];
  }
  oclKernelSource source;
  if (!source.Open(file)) {
    if (programs.empty()) m_mapProgram.erase(file);
    throw std::runtime_error("File not found: " + file);
  }
  if (!current || !current->m_context || !current->m_cmdque) {
    if (programs.empty()) m_mapProgram.erase(file);
    throw std::runtime_error("Device not available");
  }
  try {
    // A kernel's includes are looked up in its own folder.
    const std::string options = KernelIncludeOption(source.m_strFolder);
    programs.push_back(std::make_unique<oclProgram>(current, source.Text(), options.c_str()));
  } catch (...) {
    if (programs.empty()) m_mapProgram.erase(file);
    throw;
  }
  return (*programs.back())[function];
}

void oclKernelLoader::clean() {
  std::lock_guard<std::recursive_mutex> lock(oclManager::Instance().Mutex());
  m_mapProgram.clear();
}

oclKernel* oclGetKernel(const std::string& file, const std::string& function) {
  return oclKernelLoader::Instance().GetKernel(file, function);
}

namespace {
int g_nOwners = 0;  // guarded by the manager's mutex
}

void AcquireOCLResource() {
  oclManager& manager = oclManager::Instance();
  std::lock_guard<std::recursive_mutex> lock(manager.Mutex());
  if (g_nOwners++ == 0) manager.Reenumerate();
}

void ReleaseOCLResource() {
  // Releasing for one owner while another is still rendering would free the
  // programs, kernel objects and devices that owner's launches use: the
  // layer goes only with its last owner.
  oclKernelLoader& loader = oclKernelLoader::Instance();
  oclManager& manager = oclManager::Instance();
  std::lock_guard<std::recursive_mutex> lock(manager.Mutex());
  if (g_nOwners > 0 && --g_nOwners > 0) return;
  loader.clean();
  manager.clean();
}

}  // namespace ocl
