// A test-only object of the factory (compiled in with VX_KELTO_THROWING_PROBE):
// its constructor takes memory for a member and then throws, as a real
// object's constructor does when a later member cannot be had.
#pragma once

#include <memory>
#include <stdexcept>

#include "selection/include/KeltoInterfaces.h"

inline constexpr VxInterfaceId IID_KELTO_THROWING_PROBE = {
    0x7E57AB1Eu, 0x0001, 0x0002, {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}, 0};

namespace kelto {

class ThrowingProbe : public IKeltoBase {
 public:
  ThrowingProbe() : m_block(new int[64]) { throw std::runtime_error("probe construction fails"); }
  HRESULT QueryInterface(const VxInterfaceId&, void**) override { return E_FAIL; }

 private:
  std::unique_ptr<int[]> m_block;
};

}  // namespace kelto
