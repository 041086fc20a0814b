#include <cmath>
#include <cstdlib>
#include <exception>

#include "ColorManagerImpl.h"
#include "ocl/OclDevice.h"
#include "ocl/OclKernel.h"
#include "support/EntryGuard.h"

namespace vxcolour {

namespace {

// The library's own switch, read once at load after the module-wide one
// (QEL_DumpMsg, read by the support library's constructor of priority 101).
__attribute__((constructor(102))) void ReadColorManagerSwitchAtLoad() {
  if (const char* value = getenv("QEL_VxColorManager"))
    if (atoi(value) != 0) _check_reg.m_bEnable = true;
}

constexpr double kStep = 1.0 / 65535;

}  // namespace

void CMMPerfProfiler::StartCounter() { m_profiler.StartCounter(); }

void CMMPerfProfiler::EndCounter(double* pNanoseconds, double* pMilliseconds) {
  const double ms = m_profiler.EndCounter();
  if (pNanoseconds) *pNanoseconds = ms * 1e6;
  if (pMilliseconds) *pMilliseconds = ms;
}

VxColorManagerImpl::VxColorManagerImpl() {
  m_bEnableOpenCL = false;
  d_initEx("VxColorManager", L"VxColorManager");
  FunctionLines lines("VxColorManager::VxColorManager");
  m_fnInitSRGBTables();
  m_fnInitGammaTables();
}

VxColorManagerImpl::~VxColorManagerImpl() {
  FunctionLines lines("VxColorManager::~VxColorManager");
  if (m_bHoldsOpenCL) ocl::ReleaseOCLResource();
}

void VxColorManagerImpl::m_fnInitSRGBTables() {
  for (int i = 0; i < kTableSize; ++i) {
    const double x = i * kStep;
    const double encoded = x > 0.0031308 ? 1.055 * std::pow(x, 1.0 / 2.4) - 0.055 : 12.92 * x;
    const double decoded = x > 0.04045 ? std::pow((x + 0.055) / 1.055, 2.4) : x / 12.92;
    m_vecSRGB64FastGamma22Encode[i] = static_cast<float>(encoded * 65535);
    m_vecSRGB64FastGamma22Decode[i] = static_cast<float>(decoded * 65535);
  }
}

void VxColorManagerImpl::m_fnInitGammaTables() {
  for (int i = 0; i < kTableSize; ++i) {
    const double x = i * kStep;
    m_vecG18RGB16GammaEncode[i] = static_cast<float>(std::pow(x, 0.5555555555555556) * 65535);
    m_vecG22RGB16GammaEncode[i] = static_cast<float>(std::pow(x, 0.45454545454545453) * 65535);
    m_vecG18RGB16GammaDecode[i] = static_cast<float>(std::pow(x, 1.8) * 65535);
    m_vecG22RGB16GammaDecode[i] = static_cast<float>(std::pow(x, 2.2) * 65535);
  }
}

int VxColorManagerImpl::m_fnGetSSEInfo() { return GetSSEInfo(); }

// The OpenCL layer reports a missing device by throwing; nothing thrown may
// leave the library, so a failed selection is answered here. Switching on
// without a GPU fails and leaves the switch off; switching off always
// succeeds.
HRESULT VxColorManagerImpl::SetEnableOpenCL(bool bEnable) {
  FunctionLines lines("VxColorManager::SetEnableOpenCL");
  std::unique_lock<std::shared_mutex> hold(m_csOpenCL);
  m_bEnableOpenCL = bEnable;
  const HRESULT hr = vxsupport::GuardEntry(__func__, [] {
    ocl::oclManager::Instance().SelDevice(CL_DEVICE_TYPE_GPU, 0);
    return S_OK;
  });
  if (hr != S_OK && bEnable) {
    m_bEnableOpenCL = false;
    return E_FAIL;
  }
  // The layer's programs and queues are kept while a manager uses them.
  if (m_bEnableOpenCL && !m_bHoldsOpenCL) {
    ocl::AcquireOCLResource();
    m_bHoldsOpenCL = true;
  } else if (!m_bEnableOpenCL && m_bHoldsOpenCL) {
    ocl::ReleaseOCLResource();
    m_bHoldsOpenCL = false;
  }
  return S_OK;
}

HRESULT VxColorManagerImpl::EnumPrinterColorProfiles(BYTE*, uint32_t, uint32_t*) { return E_NOTIMPL; }

HRESULT VxColorManagerImpl::EnumMonitorCustomColorProfileInfo(std::vector<std::wstring>*,
                                                              std::vector<std::wstring>*,
                                                              std::vector<uint16_t>*,
                                                              std::vector<uint16_t>*) {
  return E_NOTIMPL;
}

bool VxColorManagerImpl::GetSystemColorProfile(wchar_t*, uint32_t) { return false; }

bool VxColorManagerImpl::GetSystemColorProfileDirectory(wchar_t*, uint32_t) { return false; }

HRESULT VxColorManagerImpl::GetColorContextByProfilePath(const wchar_t*, VxColorProfile*) {
  return E_NOTIMPL;
}

}  // namespace vxcolour
