// The OpenCL forms of the version-6 and version-8 masked exposure: the
// global exposure alone runs as one kernel over the tile's device memory;
// with masks the host pass works on the device memory mapped in place.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "retouch/effect/masks/ExposureData.h"
#include "retouch/effect/masks/MaskExposureAdjuster.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"
#include "ocl/OclLaunch.h"
#include "imaging/common/RetouchAssert.h"
#include "definitions/SharedConstants.h"

namespace {

constexpr const char* kKernelFile = "AdjustMaskExposure12.cl";

void ReleaseMem(cl_mem& mem) {
  if (mem) clReleaseMemObject(mem);
  mem = nullptr;
}

// The weighted pass of an effect on the output's device memory, mapped for
// the pass: the output tile is source and destination (the processors hand
// these effects one tile, as they work in place).
template <class Fn>
HRESULT RunOnMappedOutput(const tagPixelBuffer& output, Fn fnPass) {
  tagPixelBuffer mapped = output;
  void* pHost = nullptr;
  try {
    // Mapped for reading too: the pass reads the pixels of the tile it
    // writes, and a write-only mapping need not hold them.
    ocl::oclBuf::map(output.pOclMem, pHost, CL_MAP_READ | CL_MAP_WRITE, 0,
                     static_cast<size_t>(std::max(output.nHeight, 0)) * std::max(output.nStride, 0) * sizeof(PIXEL));
  } catch (const std::runtime_error& e) {
    DebugMsg("[AdjustExposure_OCL] runtime_error (%s)", e.what());
    return kOclFailure;
  }
  mapped.pBuffer = static_cast<PIXEL*>(pHost);
  const HRESULT hr = fnPass(mapped);
  if (pHost) {
    try {
      ocl::oclMem::unmap(output.pOclMem, pHost);
    } catch (const std::runtime_error& e) {
      DebugMsg("[AdjustExposure_OCL] runtime_error (%s)", e.what());
      return kOclFailure;
    }
  }
  return hr;
}

// One launch of an exposure kernel over the tile; the two tables are the
// caller's device buffers and are released here.
template <class TSetArgs>
HRESULT RunKernel(const char* szLabel, const char* szKernel, const tagPixelBuffer& input,
                  const tagPixelBuffer& output, cl_mem table0, cl_mem table1, TSetArgs fnSetArgs) {
  HRESULT hr = S_OK;
  if (!table0 || !table1 || !input.pOclMem || !output.pOclMem) {
    hr = kOclFailure;
  } else {
    try {
      ocl::oclKernel* kernel = ocl::oclGetKernel(kKernelFile, szKernel);
      std::lock_guard<std::recursive_mutex> lock(kernel->Mutex());
      cl_mem in = input.pOclMem, out = output.pOclMem;
      kernel->SetArg(0, &in);
      kernel->SetArg(1, &out);
      kernel->SetArg(2, &table0);
      kernel->SetArg(3, &table1);
      fnSetArgs(*kernel);
      const size_t global[2] = {ocl::RoundUp(input.nWidth, 16), ocl::RoundUp(input.nHeight, 4)};
      const size_t local[2] = {16, 4};
      kernel->SetDimensionAndSize(2, global, local);
      kernel->Run(true, true);
    } catch (const std::runtime_error& e) {
      DebugMsg("[%s::AdjustMaskExposureProPhoto_OCL] runtime_error (%s)", szLabel, e.what());
      hr = kOclFailure;
    }
  }
  ReleaseMem(table0);
  ReleaseMem(table1);
  return hr;
}

// The OpenCL entry of versions 6 and 8: the kernel run without masks, the
// host pass on the mapped output with them.
template <class TEffect, class TData>
HRESULT AdjustOnDevice(const TEffect* pEffect, const tagPixelBuffer& input, tagPixelBuffer& output,
                       double dExposure, const tagBufferData* pMaskArray, const std::vector<double>& vecExposure,
                       TData* pExposureData) {
  _ChkPtrRtn_(input.pOclMem);
  _ChkPtrRtn_(output.pOclMem);
  if (input.eColorSpace != ROMMRGB_SPACE) return E_FAIL;
  if (!pMaskArray) return pEffect->AdjustMaskExposureProPhoto_OCL(input, output, dExposure, pExposureData);
  return RunOnMappedOutput(output, [&](tagPixelBuffer& tile) {
    return pEffect->m_fnAdjustMaskExposureProPhoto_Fast(tile, tile, pMaskArray, dExposure, vecExposure,
                                                        pExposureData);
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Version 6

HRESULT CMaskExposureAdjuster6::AdjustExposure_OCL(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                   double dExposure, const tagBufferData* pMaskArray,
                                                   const std::vector<double>& vecExposure,
                                                   CExposureData* pExposureData) {
  return AdjustOnDevice(this, input, output, dExposure, pMaskArray, vecExposure, pExposureData);
}

HRESULT CMaskExposureAdjuster6::AdjustMaskExposureProPhoto_OCL(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                              double dExposure,
                                                              const CExposureData* pExposureData) const {
  const HRESULT hrTables = CheckFormulaTables(pExposureData);
  if (hrTables != S_OK) return hrTables;
  const double e = std::isnan(dExposure) ? 0.0 : std::clamp(dExposure, -13.0, 13.0);
  const int a = std::clamp(static_cast<int>(1000.0 * e + 0.5), -12000, 12000);
  const FormulaWeight weight = FormulaWeightOf(*pExposureData, a);
  float G = weight.fGain;
  int w = weight.nWeight;
  cl_mem growth = ocl::oclBuf::R(pExposureData->pfExpGrowthTable, CExposureData::kLevels);
  cl_mem dist = ocl::oclBuf::R(pExposureData->pnExpDistTable, CExposureData::kLevels);
  const int nInStride = input.nStride / 4, nOutStride = output.nStride / 4;
  return RunKernel("CMaskExposureAdjuster6",
                   a >= 0 ? "ApplyWeightExposure_pos_AvoidHueShift" : "ApplyWeightExposure_neg_AvoidHueShift",
                   input, output, growth, dist, [&](ocl::oclKernel& kernel) {
                     kernel.SetArg(4, &G);
                     kernel.SetArg(5, &input.nWidth);
                     kernel.SetArg(6, &input.nHeight);
                     kernel.SetArg(7, &nInStride);
                     kernel.SetArg(8, &nOutStride);
                     kernel.SetArg(9, &w);
                   });
}

// ---------------------------------------------------------------------------
// Version 8

HRESULT CMaskExposureAdjuster8::AdjustExposure_OCL(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                   double dExposure, const tagBufferData* pMaskArray,
                                                   const std::vector<double>& vecExposure,
                                                   CExposureData8* pExposureData) {
  return AdjustOnDevice(this, input, output, dExposure, pMaskArray, vecExposure, pExposureData);
}

HRESULT CMaskExposureAdjuster8::AdjustMaskExposureProPhoto_OCL(const tagPixelBuffer& input, tagPixelBuffer& output,
                                                              double dExposure,
                                                              const CExposureData8* pExposureData) const {
  _ChkPtrRtn_(pExposureData);
  // Data whose curves were never built holds no tables to copy.
  if (!pExposureData->m_bInitialized) return E_POINTER;
  // An exposure that is not a number would pass the limits and give no
  // curve index (its conversion to int is undefined): it counts as 0.
  const float x = std::clamp(static_cast<float>(std::isnan(dExposure) ? 0.0 : dExposure),
                             static_cast<float>(TONE_MIN_EXPOSURE_V8), static_cast<float>(TONE_MAX_EXPOSURE_V8));
  const float a = std::fabs(x);
  const int n = static_cast<int>(a);
  const int* const* side = x >= 0 ? pExposureData->pnExpCurve_Pos : pExposureData->pnExpCurve_Neg;
  const int* L = n == 0 ? pExposureData->pnIdentityTable : side[n - 1];
  const int* U = n == 5 ? side[4] : side[n];
  const float wU = a - static_cast<float>(n), wL = static_cast<float>(n + 1) - a;
  cl_mem lower = ocl::oclBuf::R(L, CExposureData8::kLevels);
  cl_mem upper = ocl::oclBuf::R(U, CExposureData8::kLevels);
  const int nInStride = input.nStride / 4, nOutStride = output.nStride / 4;
  return RunKernel("CMaskExposureAdjuster8", "ApplyWeightExposure_AvoidHueShift", input, output, lower, upper,
                   [&](ocl::oclKernel& kernel) {
                     kernel.SetArg(4, &input.nWidth);
                     kernel.SetArg(5, &input.nHeight);
                     kernel.SetArg(6, &nInStride);
                     kernel.SetArg(7, &nOutStride);
                     kernel.SetArg(8, &wL);
                     kernel.SetArg(9, &wU);
                   });
}
