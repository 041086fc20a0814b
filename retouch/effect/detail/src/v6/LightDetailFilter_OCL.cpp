// The device form of the light-detail filter: the luminance, the remapping
// and the colours run as kernels of "HL.cl" over host planes lent to the
// device; the pyramid steps stay on the host. Every OpenCL failure, also a
// failed launch or map, answers 0x81000001.
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "../LightDetailCommon.h"
#include "LightDetailFilterJobs.h"
#include "imaging/common/RetouchAssert.h"
#include "imaging/common/RetouchDebug.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclLaunch.h"

namespace {

// The device works on the caller's own memory, so a wrapped plane must outlive its buffer. Inputs
// are lent under the same read-write flag, which is why const planes are cast before wrapping.
constexpr cl_mem_flags kLent = CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR;

// Buffers of one step, released when it ends.
struct Lent {
  std::vector<cl_mem> mems;
  // Runs on the exception path too, so a step that throws halfway still releases the buffers it
  // had wrapped.
  ~Lent() {
    for (cl_mem m : mems)
      if (m) clReleaseMemObject(m);
  }
  template <class T>
  cl_mem Wrap(T* p, size_t nCount) {
    // nCount is in elements of T, whereas Sync takes bytes.
    cl_mem m = ocl::oclBuf::create<T>(p, static_cast<cl_uint>(nCount), kLent);
    if (!m) throw std::runtime_error("buffer creation failed");
    mems.push_back(m);
    return m;
  }
};

// The global size is rounded up to whole 16 x 4 work groups: a 1001 x 501 image launches 1008 x
// 504 items. The launches below therefore also pass the true width and height as kernel arguments.
// The arguments must follow the kernel's parameter order.
template <class... TArgs>
void Run(const char* szKernel, int nWidth, int nHeight, TArgs... args) {
  ocl::RunKernel("HL.cl", szKernel, {ocl::RoundUp(nWidth, 16), ocl::RoundUp(nHeight, 4)}, {16, 4}, args...);
}

// Brings the device's writes into the host plane under a lent buffer. A
// failed map or finish is the step's failure: passed over, the host steps
// that follow would read planes the device never wrote and the render would
// report success.
void Sync(cl_mem mem, size_t nBytes) {
  // Null beforehand, so that a map which yields no pointer can be told from one that worked.
  void* p = nullptr;
  ocl::oclBuf::map(mem, p, CL_MAP_READ, 0, nBytes);
  if (!p) throw std::runtime_error("map failed");
  ocl::oclMem::unmap(mem, p);
  // Unmapping is a queued command; the finish waits for it, and for the kernel before it, so the
  // host doesn't touch the plane while the device still holds it.
  if (clFinish(ocl::oclGetCommandQueue()) != CL_SUCCESS) throw std::runtime_error("unmap failed");
}

}  // namespace

HRESULT CLightDetailFilter::ApplyEffect_OCL(const tagPixelBuffer& pixelBufferSrc,
                                            tagPixelBuffer& pixelBufferDst) const {
  return WithPlanes(pixelBufferSrc, pixelBufferDst,
                    [&](Planes& planes) { return m_fnLightDetailFilter_OCL(pixelBufferSrc, pixelBufferDst, planes); });
}

// The order matters: the luminance must exist before it is copied and remapped, the blend needs
// both the copy and the remapped images, and the colours need the rebuilt level 0. m_pfLumi has to
// keep the original luminance to the end, because the last step compares the new one with it.
HRESULT CLightDetailFilter::m_fnLightDetailFilter_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                      tagPixelBuffer& pixelBufferDst, Planes& planes) const {
  _ChkPtrRtn_(pixelBufferSrc.pOclMem);
  _ChkPtrRtn_(pixelBufferDst.pOclMem);
  float* m_pfLumi = planes.pfLumi.get();
  float* m_pfImg = planes.pfImg.get();
  CPyramidFloatBuffer* m_pPyrLDF = &planes.pyramid;
  const int w = pixelBufferSrc.nWidth, h = pixelBufferSrc.nHeight, N = m_nIntensity;
  // The first failing step ends the filter with its message and code.
  lightdetail::FirstFailure failed;
  HRESULT& hr = failed.hr;
  if (failed(GetLumi_OCL(pixelBufferSrc, m_pfLumi), "GetLumi_OCL( pixelBufferSrc, m_pfLumi )")) return hr;
  // The size comes from the pyramid's level 0, so m_pfLumi must hold at least that many floats.
  std::memcpy(m_pPyrLDF->m_pfPyr[0], m_pfLumi,
              sizeof(float) * static_cast<size_t>(m_pPyrLDF->m_nWidth[0]) * m_pPyrLDF->m_nHeight[0] *
                  m_pPyrLDF->m_nChannel);
  // The remapped plane interleaves N floats per pixel, so a row takes w * N floats.
  if (failed(ProcessImg_OCL(m_pfLumi, w, 1, m_pfImg, w * N, N, w, h, pixelBufferSrc.nChannelBoundary),
             "ProcessImg_OCL( m_pfLumi, pixelBufferSrc.nWidth, 1, m_pfImg, pixelBufferSrc.nWidth*m_nIntensity, "
             "m_nIntensity, pixelBufferSrc.nWidth, pixelBufferSrc.nHeight, pixelBufferSrc.nChannelBoundary )") ||
      failed(PyrBlending(m_pPyrLDF, m_pfImg, w, h),
             "PyrBlending( m_pPyrLDF, m_pfImg, pixelBufferSrc.nWidth, pixelBufferSrc.nHeight )") ||
      failed(ContructImgFromPyr(m_pPyrLDF), "ContructImgFromPyr( m_pPyrLDF )") ||
      failed(ReintroduceColor_OCL(pixelBufferSrc, m_pPyrLDF, m_pfLumi, pixelBufferDst),
             "ReintroduceColor_OCL(pixelBufferSrc, m_pPyrLDF, m_pfLumi, pixelBufferDst)"))
    return hr;
  return S_OK;
}

HRESULT CLightDetailFilter::GetLumi_OCL(const tagPixelBuffer& pixelBufferSrc, float* pfLumi) const {
  _ChkPtrRtn_(pfLumi);
  _ChkPtrRtn_(pixelBufferSrc.pOclMem);
  const int w = pixelBufferSrc.nWidth, h = pixelBufferSrc.nHeight;
  // Lent lives inside the try, so its buffers are gone before the handler runs. The handler turns
  // the exception into a result code, which is what the caller tests.
  try {
    Lent lent;
    cl_mem lumi = lent.Wrap(pfLumi, static_cast<size_t>(w) * h);
    Run("GetLumi", w, h, pixelBufferSrc.pOclMem, lumi, w, h, pixelBufferSrc.nStride / 4,
        pixelBufferSrc.nChannelNumber, pixelBufferSrc.nChannelBoundary);
    // sizeof comes first so that the whole product is computed in size_t, not in int.
    Sync(lumi, sizeof(float) * w * h);
  } catch (const std::exception& e) {
    DebugMsg("[CLightDetailFilter::GetLumi_OCL] runtime_error (%s)", e.what());
    return ocl::kDeviceFailure;
  }
  return S_OK;
}

// The two unnamed parameters, the luminance's stride and step, are ignored: the plane is taken as
// packed, nWidth floats a row.
HRESULT CLightDetailFilter::ProcessImg_OCL(const float* pfLumi, int, int, float* pfImg, int nImgStride, int nImgStep,
                                           int nWidth, int nHeight, int nBoundary) const {
  _ChkPtrRtn_(pfLumi);
  _ChkPtrRtn_(pfImg);
  const int N = m_nIntensity;
  // Checked before the reference arrays are sized and lent with N entries.
  if (N < 1) return E_INVALIDARG;
  // Declared outside the try so that they outlive the buffers wrapped over their storage.
  std::vector<float> gamma, weight;
  lightdetail::ReferenceArrays(N, gamma, weight);
  RemapParam tables{};
  TablesOf(tables);
  const bool bTables = tables.pnFillLight != nullptr;
  const char* szStep = bTables ? "[CLightDetailFilter::ProcessImgOCL_If]" : "[CLightDetailFilter::ProcessImgOCL_Else]";
  try {
    Lent lent;
    cl_mem memGamma = lent.Wrap(gamma.data(), N), memWeight = lent.Wrap(weight.data(), N);
    cl_mem lumi = lent.Wrap(const_cast<float*>(pfLumi), static_cast<size_t>(nWidth) * nHeight);
    cl_mem img = lent.Wrap(pfImg, static_cast<size_t>(nImgStride) * nHeight);
    if (bTables) {
      // Each curve must hold 65536 ints, as that many are lent whatever nTableLast says.
      cl_mem fill = lent.Wrap(const_cast<int*>(tables.pnFillLight), 65536);
      cl_mem recovery = lent.Wrap(const_cast<int*>(tables.pnRecovery), 65536);
      // The curves' last index goes last: the kernel limits its table index
      // to it as the host remapping does, never reading past the curves.
      Run("ProcessImage_If", nWidth, nHeight, img, lumi, nWidth, nHeight, nImgStride / 4, nImgStep, nBoundary, fill,
          recovery, N, m_fAlpha, memGamma, memWeight, tables.nTableLast);
    } else {
      // This kernel's parameters differ from the other's not just in number: N follows the step
      // directly, and neither boundary nor curves are passed.
      Run("ProcessImage_Else", nWidth, nHeight, img, lumi, nWidth, nHeight, nImgStride / 4, nImgStep, N, m_fAlpha,
          memGamma);
    }
    // The image plane is the one the host reads next, so it alone is brought back.
    Sync(img, sizeof(float) * static_cast<size_t>(nImgStride) * nHeight);
  } catch (const std::exception& e) {
    DebugMsg("%s runtime_error (%s)", szStep, e.what());
    return ocl::kDeviceFailure;
  }
  return S_OK;
}

// The result goes to the destination's device memory, so no host plane is mapped back here, unlike
// in the two steps before.
HRESULT CLightDetailFilter::ReintroduceColor_OCL(const tagPixelBuffer& pixelBufferSrc, const CPyramidFloatBuffer* pPyr,
                                                 const float* pfLumi, tagPixelBuffer& pixelBufferDst) const {
  _ChkPtrRtn_(pfLumi);
  const CPyramidFloatBuffer* pfResult = pPyr;
  _ChkPtrRtn_(pfResult);
  _ChkPtrRtn_(pPyr->m_pfPyr[0]);
  const int w = pixelBufferSrc.nWidth, h = pixelBufferSrc.nHeight;
  try {
    Lent lent;
    cl_mem old = lent.Wrap(const_cast<float*>(pfLumi), static_cast<size_t>(w) * h);
    // The new luminance is sized by the pyramid's own level 0, and its row width is handed to the
    // kernel separately from w.
    cl_mem fresh = lent.Wrap(pPyr->m_pfPyr[0], static_cast<size_t>(pPyr->m_nWidth[0]) * pPyr->m_nHeight[0]);
    Run("ReintroduceColor", w, h, pixelBufferSrc.pOclMem, pixelBufferDst.pOclMem, old, w, h,
        pixelBufferSrc.nStride / 4, pixelBufferSrc.nChannelNumber, pixelBufferSrc.nChannelBoundary, fresh,
        pPyr->m_nWidth[0]);
  } catch (const std::exception& e) {
    DebugMsg("[CLightDetailFilter::ReintroduceColorOCL_12] runtime_error (%s)", e.what());
    return ocl::kDeviceFailure;
  }
  return S_OK;
}
