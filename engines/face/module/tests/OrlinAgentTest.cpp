// The agent's engine path and the class identifier it hands the engine.
#include <gtest/gtest.h>

#include <cstring>

#include "OrlinAgent.h"

namespace orlin_agent_test {

// The identifier as the engine compares it, all 24 bytes.
static_assert(CLSID_FaceRecog.Data1 == 0x7CDBADBBu && CLSID_FaceRecog.Data2 == 0xA1E6 &&
                  CLSID_FaceRecog.Data3 == 0x4740 && CLSID_FaceRecog.Data4[0] == 0xAC &&
                  CLSID_FaceRecog.Data4[7] == 0x23 && CLSID_FaceRecog.Reserved == 0,
              "the face-recognition class");

TEST(OrlinAgentBinding, ClassIdentifierBytes) {
  const unsigned char expected[24] = {0xbb, 0xad, 0xdb, 0x7c, 0x00, 0x00, 0x00, 0x00, 0xe6, 0xa1, 0x40, 0x47,
                                      0xac, 0x90, 0x38, 0xcc, 0xcc, 0xd4, 0xbc, 0x23, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(&CLSID_FaceRecog, expected, sizeof expected));
}

TEST(OrlinAgentBinding, EnginePathFromModuleFolder) {
  // A module whose folder the loader cannot tell.
  EXPECT_EQ("/../Kernel/Orlin/Selvan.so", orlin::SelvanLibraryPath(""));
  EXPECT_EQ("/app/Contents/Modules/../Kernel/Orlin/Selvan.so", orlin::SelvanLibraryPath("/app/Contents/Modules"));
}

}  // namespace orlin_agent_test
