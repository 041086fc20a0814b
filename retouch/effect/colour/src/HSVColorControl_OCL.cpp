// The device form of the HSL band adjustment: the record's tables on the
// device and the one kernel that maps the pixels.
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "retouch/effect/colour/BWSetting.h"
#include "retouch/effect/colour/HSVColorControl.h"
#include "imaging/common/RetouchAssert.h"
#include "ocl/OclBuffer.h"
#include "ocl/OclKernel.h"

namespace {

// The curves of the adjuster's three rows, in the order of its device tables.
struct CurveRows {
  // Indexed as rows[r][b]: the row first, then the hue band. The pointers are borrowed from the
  // adjuster, which must outlive this view.
  CBasicAdjuster* const* rows[3];
};

// The low, high, cross order here has to match the order in which m_fnUpdateColorAdjuster_OCL
// lists its device tables. Swapping two entries would fill one row's table from another row's
// points.
CurveRows RowsOf(const ColorAdjuster& a) { return {{a.pCurveLow, a.pCurveHigh, a.pCurveCross}}; }

// Releases a point buffer when the fill ends.
struct PointBuffer {
  // Takes over the caller's reference. A null buffer is accepted, because the destructor tests for
  // it and the fill checks mem itself.
  explicit PointBuffer(cl_mem m) : mem(m) {}
  ~PointBuffer() {
    if (mem) clReleaseMemObject(mem);
  }
  // A copy would hold the same cl_mem, and the two destructors would release one reference twice.
  PointBuffer(const PointBuffer&) = delete;
  PointBuffer& operator=(const PointBuffer&) = delete;
  cl_mem mem;
};

}  // namespace

// Builds the host tables, then the device copies in turn: shared weights, hue map, and three curve
// tables for each of the three adjusters. It has to run before ApplyHSVMapping_OCL, which refuses
// a record whose device tables are missing.
HRESULT CHSVColorControl::m_fnGenerateHSVData_OCL(const CHSVSetting* pHSVSetting, CHSVData* pHSVData) {
  _ChkPtrRtn_(pHSVSetting);
  _ChkPtrRtn_(pHSVData);
  // The host tables first: the record is the host processor's too, and its
  // per-band cache must describe the tables it holds.
  const HRESULT hr = m_fnGenerateHSVData(pHSVSetting, pHSVData);
  if (hr < 0) return hr;
  _ChkHrRtn_(pHSVData->InitEffectData_OCL());
  _ChkHrRtn_(m_fnUpdateWeightTable_OCL());
  _ChkHrRtn_(m_fnUpdateHAdjuster_OCL(pHSVData));
  // The position in this array is the first index of pOclCurves. The apply routine binds index 0
  // with the saturation flag, 1 with the luminance flag and 2 with the vibrancy flag, so both
  // places must keep the same order.
  const ColorAdjuster* adjusters[3] = {&pHSVData->satAdjuster, &pHSVData->valueAdjuster,
                                       &pHSVData->vibrancyAdjuster};
  for (int n = 0; n < 3; ++n)
    _ChkHrRtn_(m_fnUpdateColorAdjuster_OCL(*adjusters[n], pHSVData->pOclCurves[n][0], pHSVData->pOclCurves[n][1],
                                           pHSVData->pOclCurves[n][2]));
  // Hands back the host generator's own code, so a success value other than S_OK still reaches the
  // caller.
  return hr;
}

// The weight tables belong to the control, not to a record, so they are uploaded once and kept
// until the device changes. The call costs only a comparison when both tables exist and the device
// is the same.
HRESULT CHSVColorControl::m_fnUpdateWeightTable_OCL() {
  _ChkPtrRtn_(m_dSaturationWeightTable);
  _ChkPtrRtn_(m_dValueWeightTable);
  ocl::oclDevice* pDevice = ocl::oclGetDevice();
  if (!pDevice) return ocl::kDeviceFailure;
  const ocl::oclDeviceInfo& info = pDevice->m_info;
  // Device type, name, vendor and driver version together stand for the device. If one of them
  // differs, the kept buffers are taken to belong to another device and are made again.
  const bool bSameDevice = m_nOclWeightDeviceType == static_cast<unsigned long long>(info.oCL_DEVICE_TYPE) &&
                           m_strOclWeightDevice[0] == info.oCL_DEVICE_NAME &&
                           m_strOclWeightDevice[1] == info.oCL_DEVICE_VENDOR &&
                           m_strOclWeightDevice[2] == info.oCL_DRIVER_VERSION;
  // Addresses of the members, so that the loop can release and replace the buffers in place.
  void** tables[2] = {&m_pOclSaturationWeightTable, &m_pOclValueWeightTable};
  const double* hosts[2] = {m_dSaturationWeightTable, m_dValueWeightTable};
  for (int k = 0; k < 2; ++k) {
    if (*tables[k] && bSameDevice) continue;
    // The member is cleared right after the release, so a failed upload leaves null, which the
    // apply routine detects, rather than a handle already given up.
    if (*tables[k]) clReleaseMemObject(static_cast<cl_mem>(*tables[k]));
    *tables[k] = nullptr;
    // The host tables are double and the device copies are float, so the values are narrowed here
    // first.
    const std::vector<float> values(hosts[k], hosts[k] + kWeightEntries);
    *tables[k] = ocl::oclBuf::R(values.data(), kWeightEntries);
    if (!*tables[k]) return ocl::kDeviceFailure;
  }
  // The identity is stored only once both tables exist. After a failed upload on a changed device,
  // the comparison still fails there and the next call makes both tables again.
  m_nOclWeightDeviceType = static_cast<unsigned long long>(info.oCL_DEVICE_TYPE);
  m_strOclWeightDevice[0] = info.oCL_DEVICE_NAME;
  m_strOclWeightDevice[1] = info.oCL_DEVICE_VENDOR;
  m_strOclWeightDevice[2] = info.oCL_DRIVER_VERSION;
  return S_OK;
}

// The hue map depends on the record's setting, so it is uploaded anew on each call, unlike the
// weight tables. The host table is checked before the old buffer is released, so a missing one
// leaves the previous map in place.
HRESULT CHSVColorControl::m_fnUpdateHAdjuster_OCL(CHSVData* pHSVData) const {
  _ChkPtrRtn_(pHSVData);
  const int nCount = pHSVData->hueAdjuster.GetBoundary();
  _ChkPtrRtn_(pHSVData->hueAdjuster.GetTable());
  if (pHSVData->pOclHueMap) clReleaseMemObject(static_cast<cl_mem>(pHSVData->pOclHueMap));
  pHSVData->pOclHueMap = ocl::oclBuf::R(static_cast<const int32_t*>(pHSVData->hueAdjuster.GetTable()),
                                        static_cast<cl_uint>(nCount));
  return pHSVData->pOclHueMap ? S_OK : ocl::kDeviceFailure;
}

// Fills three device tables, one kernel run for each band of each row. The table pointers come in
// by reference and are only written through; they must have been allocated beforehand.
HRESULT CHSVColorControl::m_fnUpdateColorAdjuster_OCL(const ColorAdjuster& a, void*& pLow, void*& pHigh,
                                                       void*& pCross) const {
  void** tables[3] = {&pLow, &pHigh, &pCross};
  const CurveRows curves = RowsOf(a);
  HRESULT hr = S_OK;
  for (int b = 0; b < Hue_COLOR_COUNT; ++b)
    for (int r = 0; r < 3; ++r) {
      _ChkPtrRtn_(curves.rows[r][b]);
      // A curve without points (new or reset) is the identity.
      std::vector<int> x, y;
      // The lists are emptied on any result but S_OK, so that points left half filled can't reach
      // the kernel. The count then becomes 0.
      if (curves.rows[r][b]->GetControlPoints(x, y) != S_OK) x.clear(), y.clear();
      const HRESULT hrFill =
          m_fnUpdateMappingTable_OCL(*tables[r], b, CHSVData::kCurveEntries, std::move(x), std::move(y));
      // Keeps the first failure and goes on with the remaining curves, so one failed fill doesn't
      // stop the others. A null curve, by contrast, ends the call at once.
      if (hrFill < 0 && hr >= 0) hr = hrFill;
    }
  return hr;
}

// Writes one band's section of a curve table on the device from its control points. The vectors
// are taken by value because an empty pair is replaced below.
HRESULT CHSVColorControl::m_fnUpdateMappingTable_OCL(void*& pTable, int nBand, int nEntries, std::vector<int> vecX,
                                                     std::vector<int> vecY) const {
  // Only complete pairs count: with 5 x values and 4 y values the kernel is told 4.
  const int nCount = static_cast<int>(std::min(vecX.size(), vecY.size()));
  // The kernel takes two buffers whatever the count.
  if (nCount == 0) {
    // nCount was taken before this and stays 0, so the kernel can tell the single (0, 0) entry
    // from a real point.
    vecX.assign(1, 0);
    vecY.assign(1, 0);
  }
  // Both holders live outside the try block, so the point buffers are released on every way out,
  // including when only one of them could be made.
  PointBuffer px(ocl::oclBuf::R(vecX.data(), static_cast<cl_uint>(vecX.size())));
  PointBuffer py(ocl::oclBuf::R(vecY.data(), static_cast<cl_uint>(vecY.size())));
  if (!px.mem || !py.mem) return ocl::kDeviceFailure;
  try {
    // Thrown rather than returned, so that a missing table is logged and reported like a failing
    // kernel call.
    if (!pTable) throw std::runtime_error("no device table");
    ocl::oclKernel* kernel = ocl::oclGetKernel("CalcMappingTable.cl", "UpdateMappingTable");
    // Arguments are state of the kernel object, which other callers may share. The lock is held
    // from the first SetArg through Run; otherwise another thread could swap in its own buffers
    // between the two.
    std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
    cl_mem table = static_cast<cl_mem>(pTable);
    const int nBoundary = nEntries - 1;
    kernel->SetArg(0, &table);
    kernel->SetArg(1, &nBand);
    kernel->SetArg(2, &px.mem);
    kernel->SetArg(3, &py.mem);
    kernel->SetArg(4, &nCount);
    kernel->SetArg(5, &nBoundary);
    // The global size is rounded up to a multiple of the local size of 16: 100 entries would give
    // 115 / 16 * 16 = 112 work items. The unrounded size reaches the kernel as the last index in
    // argument 5.
    const size_t global[1] = {static_cast<size_t>((nEntries + 15) / 16 * 16)};
    const size_t local[1] = {16};
    kernel->SetDimensionAndSize(1, global, local);
    kernel->Run(true, true);
  } catch (const std::runtime_error& e) {
    DebugMsg("[CHSVColorControl::m_fnUpdateMappingTable_OCL] runtime_error (%s)", e.what());
    return ocl::kDeviceFailure;
  }
  return S_OK;
}

HRESULT CHSVColorControl::ApplyHSVMapping_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                              CHSVData* pHSVData) const {
  // Buffers with an 8-bit range are turned away before anything is touched, so E_NOTIMPL means
  // that no pixel was written.
  if (pixelBufferSrc.nChannelBoundary == 255) return E_NOTIMPL;
  return m_fnApplyHSVMappingFast_ProPhotoRGB_Block_OCL(pixelBufferSrc, pixelBufferDst, pHSVData);
}

// Binds the record's tables and the control's weight tables to the mapping kernel and runs it over
// the whole buffer as one line of pixels. Null arguments return before the try block; failures
// inside it are logged and become kDeviceFailure.
HRESULT CHSVColorControl::m_fnApplyHSVMappingFast_ProPhotoRGB_Block_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                                        tagPixelBuffer& pixelBufferDst,
                                                                        CHSVData* pHSVData) const {
  _ChkPtrRtn_(pHSVData);
  _ChkPtrRtn_(pixelBufferSrc.pOclMem);
  _ChkPtrRtn_(pixelBufferDst.pOclMem);
  try {
    // These exist only after a successful m_fnGenerateHSVData_OCL. The test comes before the pixel
    // count, so even an empty image fails without them.
    if (!pHSVData->IsOclReady() || !pHSVData->pOclHueMap || !m_pOclSaturationWeightTable || !m_pOclValueWeightTable)
      throw std::runtime_error("the device tables were not generated");
    // Widened before the multiplication, since width times height can exceed 32 bits.
    const int64_t nPixels = static_cast<int64_t>(pixelBufferSrc.nWidth) * pixelBufferSrc.nHeight;
    if (nPixels <= 0) return S_OK;
    // The margin keeps count + 15 below within int: the largest accepted count is 2147483631, and
    // 15 more is 2147483646.
    if (nPixels > INT32_MAX - 16) throw std::runtime_error("too many pixels");
    ocl::oclKernel* kernel = ocl::oclGetKernel("HSVMapping.cl", "DoMappingHSV");
    std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
    cl_mem src = pixelBufferSrc.pOclMem, dst = pixelBufferDst.pOclMem;
    cl_mem satWeight = static_cast<cl_mem>(m_pOclSaturationWeightTable);
    cl_mem valueWeight = static_cast<cl_mem>(m_pOclValueWeightTable);
    cl_mem hueMap = static_cast<cl_mem>(pHSVData->pOclHueMap);
    const int count = static_cast<int>(nPixels);
    // Copied into ints so that SetArg gets the address of an int whatever type the record uses for
    // its flags.
    const int flags[4] = {pHSVData->bHueChanged, pHSVData->bSaturationChanged, pHSVData->bLuminanceChanged,
                          pHSVData->bVibrancyChanged};
    kernel->SetArg(0, &src);
    kernel->SetArg(1, &dst);
    kernel->SetArg(2, &count);
    kernel->SetArg(3, &satWeight);
    kernel->SetArg(4, &valueWeight);
    kernel->SetArg(5, &flags[0]);
    kernel->SetArg(6, &hueMap);
    // Saturation, value and vibrancy, each a flag and its low, high and
    // cross tables.
    const int flagOf[3] = {flags[1], flags[2], flags[3]};
    cl_mem curves[3][3];
    for (int n = 0; n < 3; ++n) {
      // Each adjuster takes four consecutive arguments. For n = 0 the flag is 7 and the tables 8
      // to 10, for n = 1 they are 11 and 12 to 14, for n = 2 they are 15 and 16 to 18.
      kernel->SetArg(static_cast<cl_uint>(7 + 4 * n), &flagOf[n]);
      for (int r = 0; r < 3; ++r) {
        curves[n][r] = static_cast<cl_mem>(pHSVData->pOclCurves[n][r]);
        kernel->SetArg(static_cast<cl_uint>(8 + 4 * n + r), &curves[n][r]);
      }
    }
    // 1000 pixels give 1015 / 16 * 16 = 1008 work items; argument 2 still carries the true count
    // of 1000.
    const size_t global[1] = {static_cast<size_t>((count + 15) / 16 * 16)};
    const size_t local[1] = {16};
    kernel->SetDimensionAndSize(1, global, local);
    kernel->Run(true, true);
  } catch (const std::runtime_error& e) {
    DebugMsg("[CHSVColorControl::m_fnApplyHSVMappingFast_ProPhotoRGB_Block_OCL] runtime_error (%s)", e.what());
    return ocl::kDeviceFailure;
  }
  return S_OK;
}

// ---- black and white ----

HRESULT CHSVColorControl::ApplyBWMapping_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                                             CBWData* pBWData) const {
  return m_fnApplyBWMappingFastINT_ProPhotoRGB_Block_OCL(pixelBufferSrc, pixelBufferDst, pBWData);
}

// Maps a 16-bit image to black and white on the device. Unlike the HSL path, it keeps nothing
// there: the two weight tables and the band table are uploaded for this call and released at its
// end.
HRESULT CHSVColorControl::m_fnApplyBWMappingFastINT_ProPhotoRGB_Block_OCL(const tagPixelBuffer& pixelBufferSrc,
                                                                          tagPixelBuffer& pixelBufferDst,
                                                                          CBWData* pBWData) const {
  if (pixelBufferSrc.nChannelBoundary != 65535) return E_INVALIDARG;
  _ChkPtrRtn_(pBWData);
  _ChkPtrRtn_(pixelBufferSrc.pOclMem);
  _ChkPtrRtn_(pixelBufferDst.pOclMem);
  _ChkPtrRtn_(m_nBWSaturationWeightTable);
  _ChkPtrRtn_(m_nBWSkinSaturationWeightTable);
  const int64_t nPixels = static_cast<int64_t>(pixelBufferSrc.nWidth) * pixelBufferSrc.nHeight;
  if (nPixels <= 0) return S_OK;
  // The eight band values of each level side by side.
  std::vector<int32_t> bands(static_cast<size_t>(Hue_COLOR_COUNT) * CBasicAdjuster::kTableSize);
  for (int b = 0; b < Hue_COLOR_COUNT; ++b) {
    const int* t = pBWData->bwAdjuster.bandAdjusters[b].GetTable();
    // Returning directly is fine here because no device buffer has been made yet.
    _ChkPtrRtn_(t);
    // Interleaved by level, so one pixel's lookup finds its bands next to each other: level 100,
    // band 3 is at 100 * 8 + 3 = 803.
    for (int x = 0; x < CBasicAdjuster::kTableSize; ++x) bands[static_cast<size_t>(x) * Hue_COLOR_COUNT + b] = t[x];
  }
  // Starts as all null, so release() can run after any number of successful uploads.
  cl_mem mems[3] = {};
  auto release = [&] {
    for (cl_mem& m : mems) {
      if (m) clReleaseMemObject(m);
      m = nullptr;
    }
  };
  HRESULT hr = S_OK;
  try {
    if (nPixels > INT32_MAX - 16) throw std::runtime_error("too many pixels");
    mems[0] = ocl::oclBuf::R(static_cast<const int32_t*>(m_nBWSaturationWeightTable), kWeightEntries);
    mems[1] = ocl::oclBuf::R(static_cast<const int32_t*>(m_nBWSkinSaturationWeightTable), kWeightEntries);
    mems[2] = ocl::oclBuf::R(bands.data(), static_cast<cl_uint>(bands.size()));
    // Throwing takes a partial set of tables to the common exit, where release() frees those that
    // were made.
    if (!mems[0] || !mems[1] || !mems[2]) throw std::runtime_error("a device table could not be made");
    ocl::oclKernel* kernel = ocl::oclGetKernel("HSVMapping.cl", "DoMappingBW");
    std::lock_guard<std::recursive_mutex> use(kernel->Mutex());
    cl_mem src = pixelBufferSrc.pOclMem, dst = pixelBufferDst.pOclMem;
    const int count = static_cast<int>(nPixels);
    kernel->SetArg(0, &src);
    kernel->SetArg(1, &dst);
    kernel->SetArg(2, &count);
    // The band table is made last but bound first; the two weight tables follow as arguments 4 and
    // 5.
    kernel->SetArg(3, &mems[2]);
    kernel->SetArg(4, &mems[0]);
    kernel->SetArg(5, &mems[1]);
    // The work-group size is the runtime's.
    const size_t global[1] = {static_cast<size_t>((count + 15) / 16 * 16)};
    const size_t local[1] = {16};
    kernel->SetDimensionAndSize(1, global, local);
    kernel->Run(true, true);
  } catch (const std::runtime_error& e) {
    DebugMsg("[CHSVColorControl::m_fnApplyBWMappingFastINT_ProPhotoRGB_Block_OCL] runtime_error (%s)", e.what());
    hr = ocl::kDeviceFailure;
  }
  release();
  return hr;
}
