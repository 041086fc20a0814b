#include "ocl/OclBuffer.h"

#include <cstdint>

namespace ocl {

template <typename T>
cl_mem oclBuf::create(T* host, cl_uint count, cl_mem_flags flags) {
  cl_context context = oclGetContext();
  if (!context) return nullptr;
  cl_int err = CL_SUCCESS;
  cl_mem buffer = clCreateBuffer(context, flags, static_cast<size_t>(count) * sizeof(T), host, &err);
  if (err != CL_SUCCESS) {
    Report(err, "oclCreateBuffer(context, flags, sizeof(T)*count, host, &err)", false);
    return nullptr;
  }
  return buffer;
}

template <typename T>
cl_mem oclBuf::R(const T* host, cl_uint count) {
  return create(const_cast<T*>(host), count, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR);
}

template <typename T>
void oclBuf::read(cl_mem src, T* dst, cl_uint len, cl_uint off) {
  cl_command_queue queue = oclGetCommandQueue();
  if (!queue) return;
  VX_OCL_CHECK_RAISE(clEnqueueReadBuffer(queue, src, CL_TRUE, sizeof(T) * static_cast<size_t>(off),
                                         sizeof(T) * static_cast<size_t>(len), dst, 0, nullptr,
                                         nullptr),
                     "oclEnqueueReadBuffer(cmdque, src, CL_TRUE, sizeof(T)*off, sizeof(T)*len, dst, "
                     "0, 0, 0)");
}

void oclBuf::map(cl_mem src, void*& pOut, cl_map_flags flags, size_t offset, size_t size) {
  cl_command_queue queue = oclGetCommandQueue();
  if (!queue) return;
  cl_int err = CL_SUCCESS;
  pOut = clEnqueueMapBuffer(queue, src, CL_TRUE, flags, offset, size, 0, nullptr, nullptr, &err);
  if (err != CL_SUCCESS) {
    pOut = nullptr;
    // Logged, not raised: callers test the address.
    Report(err, "oclEnqueueMapBuffer(cmdque, src, CL_TRUE, flags, offset, size, 0, 0, 0, &err)",
           false);
  }
}

void oclMem::unmap(cl_mem src, void* dst) {
  cl_command_queue queue = oclGetCommandQueue();
  if (!queue) return;
  VX_OCL_CHECK_RAISE(clEnqueueUnmapMemObject(queue, src, dst, 0, nullptr, nullptr),
                     "oclEnqueueUnmapMemObject(cmdque, src, dst, 0, 0, 0)");
}

template cl_mem oclBuf::create<uint8_t>(uint8_t*, cl_uint, cl_mem_flags);
template cl_mem oclBuf::create<uint16_t>(uint16_t*, cl_uint, cl_mem_flags);
template cl_mem oclBuf::create<int32_t>(int32_t*, cl_uint, cl_mem_flags);
template cl_mem oclBuf::create<float>(float*, cl_uint, cl_mem_flags);
template cl_mem oclBuf::R<uint16_t>(const uint16_t*, cl_uint);
template cl_mem oclBuf::R<int32_t>(const int32_t*, cl_uint);
template cl_mem oclBuf::R<float>(const float*, cl_uint);
template void oclBuf::read<float>(cl_mem, float*, cl_uint, cl_uint);

}  // namespace ocl
