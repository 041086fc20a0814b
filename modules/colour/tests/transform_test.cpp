// Image and pixel transforms through the manager: reference pixels, the two
// processor loops, curve kinds, shortcuts and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ColorManagerImpl.h"
#include "HostInfo.h"

namespace {

using vxcolour::VxColorManagerImpl;
using vxcolour::VxTransformParams;

// An image of `width` x `height` pixels of `bytesPerPixel` bytes, rows one
// after the other, with its row table.
struct Image {
  Image(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const VxColorProfile& profile)
      : bytes(size_t{width} * height * bytesPerPixel), rows(height) {
    for (uint32_t y = 0; y < height; ++y) rows[y] = bytes.data() + size_t{y} * width * bytesPerPixel;
    context.nWidth = width;
    context.nHeight = height;
    context.nBytesPerPixel = bytesPerPixel;
    context.nStride = width * bytesPerPixel;
    context.ppRows = rows.data();
    context.profile = profile;
  }
  // Words of a 16-bit image.
  void Set16(uint32_t k, uint16_t b, uint16_t g, uint16_t r, uint16_t a) {
    const uint16_t w[4] = {b, g, r, a};
    memcpy(bytes.data() + size_t{k} * 8, w, 8);
  }
  std::vector<uint16_t> Get16(uint32_t k) const {
    std::vector<uint16_t> w(4);
    memcpy(w.data(), bytes.data() + size_t{k} * 8, 8);
    return w;
  }
  std::vector<BYTE> bytes;
  std::vector<BYTE*> rows;
  VxImageContext context;
};

VxColorProfile Space(int space, bool gamma = true) {
  VxColorProfile p;
  p.nSpaceType = space;
  p.bGamma = gamma;
  return p;
}

// A processor without SSE2 (the portable loop), or the machine's own.
bool NoSse(const char*, int32_t* value) {
  *value = 0;
  return true;
}
struct PortableOnly {
  PortableOnly() : previous(vxsys::SetHostSettingReader(NoSse)) {}
  ~PortableOnly() { vxsys::SetHostSettingReader(previous); }
  vxsys::HostSettingReader previous;
};

class ColourTransform : public testing::Test {
 protected:
  void SetUp() override {
    m_pManager.reset(new (std::nothrow) VxColorManagerImpl());
    ASSERT_NE(m_pManager, nullptr);
  }
  // One 16-bit pixel R, G, B through the manager; the destination's words.
  std::vector<uint16_t> Convert16(const VxColorProfile& in, const VxColorProfile& out, uint16_t r, uint16_t g,
                                  uint16_t b) {
    Image src(1, 1, 8, in), dst(1, 1, 8, out);
    src.Set16(0, b, g, r, 65535);
    EXPECT_EQ(m_pManager->ApplyColorTransform(&src.context, &dst.context, false, false), S_OK);
    return dst.Get16(0);
  }
  std::vector<BYTE> Convert8(const VxColorProfile& in, const VxColorProfile& out, BYTE r, BYTE g, BYTE b) {
    Image src(1, 1, 4, in), dst(1, 1, 4, out);
    src.bytes = {b, g, r, 255};
    EXPECT_EQ(m_pManager->ApplyColorTransform(&src.context, &dst.context, false, false), S_OK);
    return {dst.bytes[2], dst.bytes[1], dst.bytes[0]};
  }
  std::unique_ptr<VxColorManagerImpl> m_pManager;
};

TEST_F(ColourTransform, ReferencePixelsSRGBToProPhoto) {
  for (bool portable : {true, false}) {
    SCOPED_TRACE(portable ? "portable loop" : "machine's loop");
    std::unique_ptr<PortableOnly> limit(portable ? new PortableOnly : nullptr);
    EXPECT_EQ(Convert16(Space(1), Space(2), 65535, 0, 0), (std::vector<uint16_t>{6786, 18070, 46025, 0}));
    EXPECT_EQ(Convert16(Space(1), Space(2, false), 65535, 0, 0), (std::vector<uint16_t>{1106, 6447, 34691, 0}));
    EXPECT_EQ(Convert16(Space(1), Space(2), 32768, 32768, 32768), (std::vector<uint16_t>{27832, 27832, 27832, 0}));
    EXPECT_EQ(Convert8(Space(1), Space(2), 255, 0, 0), (std::vector<BYTE>{178, 70, 26}));
    EXPECT_EQ(Convert8(Space(1), Space(2), 255, 255, 255), (std::vector<BYTE>{254, 254, 254}));
  }
}

}  // namespace
