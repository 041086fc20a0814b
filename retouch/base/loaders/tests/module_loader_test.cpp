// The staged engine file as the retouch core opens it: through its loader,
// from the application tree, for the blur effects.
#include <gtest/gtest.h>

#include <string>

#include "photo/include/IBlur.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/loaders/ModuleInfo.h"

namespace {

class StagedEngineFolder {
 public:
  StagedEngineFolder() : saved_(RetouchModuleInfo::s_wstrModulePath) {
    const std::string folder = VX_AMBREL6_FOLDER "/";
    RetouchModuleInfo::s_wstrModulePath = std::wstring(folder.begin(), folder.end());
  }
  ~StagedEngineFolder() { RetouchModuleInfo::s_wstrModulePath = saved_; }

 private:
  std::wstring saved_;
};

// A blur request gets the engine's blur interface; an instance is lent,
// given back and pooled, and the loader's release destroys it. An empty
// source is refused; a release answers S_OK with nothing set.
TEST(AmbrelLoaderWithEngine, BlurRequestGetsItsInterface) {
  StagedEngineFolder folder;
  AmbrelLoader loader;
  IBlur* blur = nullptr;
  ASSERT_EQ(loader.CreateBlur(&blur, 6), S_OK);
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(loader.GetInstanceCount(AMBREL_BLUR, 6), 1u);
  EXPECT_EQ(blur->AddRef(), 0u);
  EXPECT_NE(blur->SetBokehImage(BokehImage{}), S_OK);
  EXPECT_EQ(blur->ReleaseBokehBuffers(), S_OK);
  loader.ReleaseBlur(&blur);
  IBlur* again = nullptr;
  ASSERT_EQ(loader.CreateBlur(&again, 6), S_OK);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(loader.GetInstanceCount(AMBREL_BLUR, 6), 1u);
  loader.ReleaseBlur(&again);
  EXPECT_EQ(loader.ReleaseAmbrel(), S_OK);
}

}  // namespace
