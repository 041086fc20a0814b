// The staged Dorvik.so opened as the layer module opens it: by the plug-in
// loader from <working folder>/Kernel/Photo/, the application folder being
// the working folder for the load only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "layer/include/DorvikInterfaces.h"
#include "support/PluginLoader.h"

namespace dorvik_staged {

// Makes `loader` (its search path is read from the working folder when it
// is made), loads the plug-in and sets `engine` to its IDorvik2 view (null,
// with a test failure, when it cannot be had).
inline void LoadStagedDorvik(std::unique_ptr<MacUtil::Soloader>& loader, ::IDorvik2*& engine) {
  engine = nullptr;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(VX_DORVIK_APP_DIR), 0);
  loader = std::make_unique<MacUtil::Soloader>();
  const int loaded = loader->Load("Dorvik.so");
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(loaded, MacUtil::Soloader::kLoaded);
  engine = static_cast<::IDorvik2*>(loader->Query("IDorvik2"));
  ASSERT_NE(engine, nullptr);
}

}  // namespace dorvik_staged
