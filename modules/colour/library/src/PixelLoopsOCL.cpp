// The OpenCL pixel loop: the rows used in place by two buffers, the tables
// and the mixed matrix copied to the device, one work item a pixel.
#include <cstring>
#include <exception>
#include <mutex>

#include "ColorManagerImpl.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"
#include "ocl/OclLaunch.h"

namespace vxcolour {

HRESULT VxColorManagerImpl::m_fnRGBBaseTransform_OCL(BYTE* const* ppIn, BYTE* const* ppOut, uint32_t nWidth,
                                                     uint32_t nHeight, uint32_t nStride, uint32_t nBytesPerPixel,
                                                     const double (*S2U)[3], const double (*U2D)[3],
                                                     const VxTransformParams& params) {
  FunctionLines lines("VxColorManager::m_fnRGBBaseTransform_OCL");
  const char* missing = !ppIn ? "pBufferIn" : !ppOut ? "pBufferOut" : !S2U ? "S2UMat" : !U2D ? "U2DMat" : nullptr;
  if (missing) {
    dprintfcmm("[Assert]FUNCTION : %s , Null Pointer : %s", "m_fnRGBBaseTransform_OCL", missing);
    return E_POINTER;
  }
  // No pixel to convert: OpenCL refuses buffers of zero bytes, so the device
  // path would fail an empty image that the processor loops convert with S_OK.
  if (nWidth == 0 || nHeight == 0) return S_OK;
  CMMPerfProfiler timer;
  timer.StartCounter();
  double M[3][3];
  MixMatrix(S2U, U2D, M);
  float m[9];
  for (int i = 0; i < 9; ++i) m[i] = static_cast<float>(M[i / 3][i % 3]);
  const size_t nBytes = size_t{nHeight} * nStride;
  const char* name = params.bDecode && params.bEncode ? "DoBaseGammaIO"
                     : params.bDecode                 ? "DoBaseGammaI"
                     : params.bEncode                 ? "DoBaseGammaO"
                                                      : "DoBase";
  try {
    ocl::ScopedMem src(ocl::oclBuf::create(ppIn[0], static_cast<cl_uint>(nBytes), CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR));
    ocl::ScopedMem dst(ocl::oclBuf::create(ppOut[0], static_cast<cl_uint>(nBytes), CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR));
    ocl::ScopedMem matrix(ocl::oclBuf::R(m, 9));
    // A buffer that could not be made is no memory object: launched on it,
    // the kernel would read and write through null on the device.
    if (!src.mem || !dst.mem || !matrix.mem) return E_FAIL;
    ocl::ScopedMem tables[6];
    const float* host[6] = {params.pDecodeR, params.pDecodeG, params.pDecodeB,
                            params.pEncodeR, params.pEncodeG, params.pEncodeB};
    std::vector<cl_mem> args;
    for (int t = 0; t < 6; ++t) {
      if ((t < 3 && !params.bDecode) || (t >= 3 && !params.bEncode)) continue;
      // A step that is on without its table has nothing to copy to the device.
      if (!host[t]) return E_POINTER;
      tables[t].mem = ocl::oclBuf::R(host[t], kTableSize);
      if (!tables[t].mem) return E_FAIL;
      args.push_back(tables[t].mem);
    }
    {
      ocl::oclKernel* kernel = ocl::oclGetKernel("RGBTransform.cl", name);
      std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
      const int width = static_cast<int>(nWidth), height = static_cast<int>(nHeight);
      const int bpp = static_cast<int>(nBytesPerPixel), stride = static_cast<int>(nStride);
      cl_uint idx = 0;
      kernel->SetArg(idx++, &src.mem);
      kernel->SetArg(idx++, &dst.mem);
      kernel->SetArg(idx++, &width);
      kernel->SetArg(idx++, &height);
      kernel->SetArg(idx++, &matrix.mem);
      for (cl_mem& table : args) kernel->SetArg(idx++, &table);
      kernel->SetArg(idx++, &bpp);
      kernel->SetArg(idx++, &stride);
      const size_t global = ocl::RoundUp(width * height, 16);
      const size_t local = 1;
      kernel->SetDimensionAndSize(1, &global, &local);
      double ms = 0.0;
      timer.EndCounter(nullptr, &ms);
      dprintfcmm("[Jy] %s Upload: %f (ms)", name, ms);
      timer.StartCounter();
      kernel->Run(true, true);
    }
    double ms = 0.0;
    timer.EndCounter(nullptr, &ms);
    dprintfcmm("[Jy] Excecute OCL : %f (ms)", ms);
    timer.StartCounter();
    void* mapped = nullptr;
    ocl::oclBuf::map(dst.mem, mapped, CL_MAP_READ, 0, nBytes);
    if (!mapped) return E_FAIL;
    if (mapped != ppOut[0]) memcpy(ppOut[0], mapped, nBytes);
    ocl::oclMem::unmap(dst.mem, mapped);
    clFinish(ocl::oclGetCommandQueue());
    timer.EndCounter(nullptr, &ms);
    dprintfcmm("[Jy] Readback : %f (ms)", ms);
    return S_OK;
  } catch (const std::exception& e) {
    dprintfcmm("[m_fnRGBBaseTransform_OCL] %s", e.what());
    return E_FAIL;
  }
}

}  // namespace vxcolour
