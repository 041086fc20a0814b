// The colour manager's shell: the staged libraries' exports, the slots by
// position, the built-in tables, the processor level and the profile-text
// readers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ColorManagerImpl.h"
#include "platform/HostInfo.h"
#include "ocl/OclDevice.h"
#include "SlotCall.h"
#include "TestHarness.h"

namespace {

using vxcolour::VxColorManagerImpl;

std::string LibraryPath(const char* name) {
  return vxtest::AppDir() + "/Kernel/Photo/" + name + ".so";
}

// The parameter is a library's file name without its ending.
class ColourStagedLibrary : public testing::TestWithParam<const char*> {};

// Compares the whole set of exported names, so an extra symbol fails the test just as a lost one
// does.
TEST_P(ColourStagedLibrary, ExportsTheTwoFactoriesAndMakesManagersWithOpenCLOff) {
  const std::string path = LibraryPath(GetParam());
  const vxtest::DynamicExports e = vxtest::DefinedDynamicSymbols(path);
  ASSERT_EQ(e.exitStatus, 0) << e.err;
  EXPECT_EQ(e.names, (std::set<std::string>{"CreateColorMGRInstance", "DeleteColorMGRInstance"}));

  // RTLD_LOCAL keeps the library's names out of the global lookup; both builds export the same
  // two.
  void* hLib = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(hLib, nullptr) << dlerror();
  auto create = reinterpret_cast<CreateColorMGRInstanceFn>(dlsym(hLib, "CreateColorMGRInstance"));
  auto destroy = reinterpret_cast<DeleteColorMGRInstanceFn>(dlsym(hLib, "DeleteColorMGRInstance"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(destroy, nullptr);
  // Deleting a null manager has to be harmless.
  destroy(nullptr);

  // The factory's flag is not used: a default image to sRGB forced still
  // runs on the processor (no OpenCL device is asked for), and switching
  // off answers S_OK.
  VxColorManager* pManager = create(true);
  ASSERT_NE(pManager, nullptr);
  // Called by position in the method table, as a program built apart from the library would do; a
  // moved slot would show up here.
  EXPECT_EQ(CallSlot<HRESULT>(pManager, 4, false), S_OK);
  // The manager goes before dlclose, which may unmap the code that its deletion runs.
  destroy(pManager);
  dlclose(hLib);
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, ColourStagedLibrary,
                         testing::Values("VxColorManagement", "VxColorManagementSSE2"));

class ColourManager : public testing::Test {
 protected:
  // Gives each test a manager of its own, so a switch set in one does not reach another. The
  // non-throwing new turns a failed allocation into a null that the assertion reports.
  void SetUp() override {
    m_pManager.reset(new (std::nothrow) VxColorManagerImpl());
    ASSERT_NE(m_pManager, nullptr);
  }
  std::unique_ptr<VxColorManagerImpl> m_pManager;
};

TEST_F(ColourManager, SlotsThatHaveNothingOnThisPlatformWriteNothing) {
  VxColorManager* p = m_pManager.get();
  BYTE buffer[16];
  // The buffer, the count and the texts below start with known values, so that a slot that writes
  // something before it refuses is noticed.
  memset(buffer, 0x5a, sizeof buffer);
  uint32_t nCount = 7;
  EXPECT_EQ(CallSlot<HRESULT>(p, 5, buffer, uint32_t{sizeof buffer}, &nCount), E_NOTIMPL);
  EXPECT_EQ(nCount, 7u);
  EXPECT_EQ(buffer[0], 0x5a);

  std::vector<std::wstring> names, paths;
  std::vector<uint16_t> vendors, models;
  EXPECT_EQ(CallSlot<HRESULT>(p, 6, &names, &paths, &vendors, &models), E_NOTIMPL);
  EXPECT_TRUE(names.empty() && paths.empty() && vendors.empty() && models.empty());

  wchar_t path[8] = L"keep";
  EXPECT_FALSE(CallSlot<bool>(p, 7, path, uint32_t{8}));
  EXPECT_FALSE(CallSlot<bool>(p, 8, path, uint32_t{8}));
  EXPECT_STREQ(path, L"keep");

  VxColorProfile profile;
  // Set beforehand, so the record shows whether the slot touched it.
  profile.nSpaceType = COLOR_SPACE_AppleRGB;
  EXPECT_EQ(CallSlot<HRESULT>(p, 9, L"/tmp/any.icc", &profile), E_NOTIMPL);
  EXPECT_EQ(profile.nSpaceType, COLOR_SPACE_AppleRGB);
}

// This machine's OpenCL platform offers no GPU: switching on fails and the
// switch stays off; switching off succeeds.
TEST_F(ColourManager, OpenCLSwitchNeedsAGraphicsDevice) {
  EXPECT_FALSE(m_pManager->IsOpenCLEnabled());
  // With a GPU present the switch could succeed, so the refusal is tested just where the machine
  // has none.
  if (ocl::oclManager::Instance().m_nGPUCnt > 0) GTEST_SKIP() << "a GPU is present";
  EXPECT_EQ(m_pManager->SetEnableOpenCL(true), static_cast<HRESULT>(0x80000008));
  EXPECT_FALSE(m_pManager->IsOpenCLEnabled());
  // Switching off what is already off counts as success.
  EXPECT_EQ(m_pManager->SetEnableOpenCL(false), S_OK);
  EXPECT_FALSE(m_pManager->IsOpenCLEnabled());
}

TEST_F(ColourManager, BuiltInTables) {
  const VxColorManagerImpl& m = *m_pManager;
  // Index 32768 is just over half scale: (32768 / 65535)^2.2 * 65535 is about 14263.36.
  EXPECT_NEAR(m.m_vecG22RGB16GammaDecode[32768], 14263.361, 0.001);
  // Despite the 22 in its name this table follows the sRGB curve: ((0.5 + 0.055) / 1.055)^2.4 *
  // 65535 is about 14027.2, and the index just above half brings it to 14027.65.
  EXPECT_NEAR(m.m_vecSRGB64FastGamma22Decode[32768], 14027.649, 0.001);
  // Encoding uses the inverse power: (32768 / 65535)^(1 / 1.8) * 65535 is about 44590.06.
  EXPECT_NEAR(m.m_vecG18RGB16GammaEncode[32768], 44590.062, 0.001);
  const float* tables[] = {m.m_vecG18RGB16GammaEncode, m.m_vecG22RGB16GammaEncode,
                           m.m_vecSRGB64FastGamma22Encode, m.m_vecG18RGB16GammaDecode,
                           m.m_vecG22RGB16GammaDecode, m.m_vecSRGB64FastGamma22Decode};
  // Both ends are fixed points of the six tables, so black and full white come through unchanged.
  for (const float* table : tables) {
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_NEAR(table[65535], 65535.0f, 0.01f);
  }
}

// The reader is installed as a plain function and cannot carry a test case with it, so the case's
// features reach it through this pointer.
std::set<std::string>* g_features = nullptr;
// Answers that each setting could be read, with 0 for a feature not in the set.
bool FeatureReader(const char* name, int32_t* value) {
  *value = g_features->count(name) ? 1 : 0;
  return true;
}

// The level climbs feature by feature and stops at the first gap: the second case lacks SSE3 and
// stays at 2 although it lists SSE4.1.
TEST_F(ColourManager, ProcessorLevel) {
  struct Case {
    std::set<std::string> features;
    int level;
  } cases[] = {
      {{"hw.optional.sse", "hw.optional.sse2", "hw.optional.sse3", "hw.optional.supplementalsse3",
        "hw.optional.sse4_1"},
       5},
      {{"hw.optional.sse", "hw.optional.sse2", "hw.optional.supplementalsse3", "hw.optional.sse4_1"}, 2},
  };
  const vxsys::HostSettingReader previous = vxsys::SetHostSettingReader(FeatureReader);
  for (Case& c : cases) {
    // Has to be set before the level is read, since the reader follows this pointer without a test
    // for null.
    g_features = &c.features;
    EXPECT_EQ(m_pManager->m_fnGetSSEInfo(), c.level);
  }
  // The former reader is put back so that later tests see the real machine. The checks in the loop
  // are EXPECT, which carries on after a failure and so still gets here.
  vxsys::SetHostSettingReader(previous);
}

// The count's low byte alone is written, closing zero included, so the text may have at most 254
// characters. "sRGB IEC61966-2.1" has 17 and is stored as 18.
std::vector<BYTE> DescTag(const std::string& ascii) {
  std::vector<BYTE> tag(12, 0);
  memcpy(tag.data(), "desc", 4);
  tag[11] = static_cast<BYTE>(ascii.size() + 1);
  tag.insert(tag.end(), ascii.begin(), ascii.end());
  tag.push_back(0);
  return tag;
}

// An mluc tag with one record whose text is `text` in UTF-16BE; `extra`
// is added to the record's length.
std::vector<BYTE> MlucTag(const std::string& text, uint32_t extra = 0) {
  // 16 bytes of header and one record of 12: byte 11 gives one record, byte 15 its size, and the
  // text starts right after at byte 28.
  std::vector<BYTE> tag(28, 0);
  memcpy(tag.data(), "mluc", 4);
  tag[11] = 1;
  tag[15] = 12;
  const uint32_t length = static_cast<uint32_t>(text.size() * 2) + extra;
  const uint32_t offset = 28;
  for (int i = 0; i < 4; ++i) {
    tag[20 + i] = static_cast<BYTE>(length >> (24 - 8 * i));
    tag[24 + i] = static_cast<BYTE>(offset >> (24 - 8 * i));
  }
  // A zero high byte before each character is right for ASCII texts: 'A' becomes 00 41.
  for (char c : text) {
    tag.push_back(0);
    tag.push_back(static_cast<BYTE>(c));
  }
  return tag;
}

// Both tag forms lead to the same space numbers. In the last case the 16 characters take 32 bytes
// and the tag ends at 60, but the record claims 34 and would end at 62, so its text is not used
// and the answer is 0.
TEST_F(ColourManager, ColorSpaceFromDescriptionTag) {
  struct Case {
    std::vector<BYTE> tag;
    int space;
  } cases[] = {
      {DescTag("sRGB IEC61966-2.1"), 1},
      {DescTag("ProPhoto RGB"), 2},
      {DescTag("CIE RGB"), 5},
      {DescTag("Display"), 0},
      {MlucTag("Adobe RGB (1998)"), 3},
      {MlucTag("ROMM-RGB"), 2},
      {MlucTag("Adobe RGB (1998)", 2), 0},  // the record runs past the tag
  };
  for (const Case& c : cases)
    EXPECT_EQ(m_pManager->m_fnParseColorSpaceFromColorProfileBuffer(c.tag.data(),
                                                                    static_cast<uint32_t>(c.tag.size())),
              c.space);
  EXPECT_EQ(m_pManager->m_fnParseColorSpaceFromColorProfileBuffer(nullptr, 40), 0);
  // A tag too short for an mluc record header.
  const std::vector<BYTE> shortTag = DescTag("x");
  EXPECT_EQ(m_pManager->m_fnParseColorSpaceFromColorProfileBuffer(shortTag.data(), 15), 0);
}

TEST_F(ColourManager, MatrixAndWhitePointFromProfileText) {
  // Fields of six characters, one every eight, from two after the "[".
  const char* text =
      "rXYZ [ 0.4360  0.2225  0.0139 ] gXYZ [ 0.3851  0.7169  0.0971 ] wtpt [ 0.9642  1.0000  0.8249 ]";
  VxColorProfile profile;
  // With `true` the three numbers go down the matrix's first column, even for the green key; the
  // zero checked below shows that the next column is left alone. With `false` they go to the white
  // point.
  ASSERT_EQ(m_pManager->m_fnParseMatrixFromColorProfileBuffer(text, "gXYZ", &profile, true), S_OK);
  EXPECT_DOUBLE_EQ(profile.ColorMatrix[0][0], 0.3851);
  EXPECT_DOUBLE_EQ(profile.ColorMatrix[1][0], 0.7169);
  EXPECT_DOUBLE_EQ(profile.ColorMatrix[2][0], 0.0971);
  EXPECT_EQ(profile.ColorMatrix[0][1], 0.0);
  ASSERT_EQ(m_pManager->m_fnParseMatrixFromColorProfileBuffer(text, "wtpt", &profile, false), S_OK);
  EXPECT_DOUBLE_EQ(profile.WhiteColorX, 0.9642);
  EXPECT_DOUBLE_EQ(profile.WhiteColorY, 1.0);
  EXPECT_DOUBLE_EQ(profile.WhiteColorZ, 0.8249);
  // Fields are read until the position reaches the "]": a shorter last
  // field is read up to it, and none after it.
  VxColorProfile cut;
  // The "[" is at position 2, so fields start at 4 and 12. The second is cut short by the "]" at
  // 15, and a third would start at 20, so Z keeps its 0.
  ASSERT_EQ(m_pManager->m_fnParseMatrixFromColorProfileBuffer("k [ 0.5000  0.2]", "k", &cut, false), S_OK);
  EXPECT_DOUBLE_EQ(cut.WhiteColorX, 0.5);
  EXPECT_DOUBLE_EQ(cut.WhiteColorY, 0.2);
  EXPECT_EQ(cut.WhiteColorZ, 0.0);
  // In turn: the key is missing, the "[" is missing, and the "]" is missing.
  for (const char* bad : {"none here", "k 0.5", "k [ 0.5"})
    EXPECT_EQ(m_pManager->m_fnParseMatrixFromColorProfileBuffer(bad, "k", &cut, true), E_POINTER) << bad;
  EXPECT_EQ(m_pManager->m_fnParseMatrixFromColorProfileBuffer(nullptr, "k", &cut, true), E_POINTER);
}

TEST_F(ColourManager, IntentFromProfileText) {
  EXPECT_EQ(m_pManager->m_fnParseColorIntentFromColorProfileBuffer("Intent: Perceptual", "Intent"), 1);
  // The word is looked for after the key, so the "Absolute" before it does not count.
  EXPECT_EQ(m_pManager->m_fnParseColorIntentFromColorProfileBuffer("Absolute Intent: Relative", "Intent"), 2);
  EXPECT_EQ(m_pManager->m_fnParseColorIntentFromColorProfileBuffer("Intent: Absolute", "Intent"), 3);
  // An absent key gives 0, although the text does name an intent.
  EXPECT_EQ(m_pManager->m_fnParseColorIntentFromColorProfileBuffer("Intent: Absolute", "Key"), 0);
  EXPECT_EQ(m_pManager->m_fnParseColorIntentFromColorProfileBuffer(nullptr, "Intent"), 0);
}

}  // namespace
