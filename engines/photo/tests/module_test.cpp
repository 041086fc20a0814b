#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "photo/include/AmbrelExports.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "TestHarness.h"

namespace {

// The module exports the three entry points and nothing else.
TEST(AmbrelModule, ExportsExactlyThreeSymbols) {
  const vxtest::ProcessResult r =
      vxtest::RunProcess("/usr/bin/nm", {"nm", "-D", "--defined-only", VX_AMBREL6_MODULE}, "/");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::set<std::string> names;
  std::istringstream lines(r.out);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"CreateInstance", "DeleteInstance", "QueryInterface"})) << r.out;
}

// Until the engine object is built the module makes nothing, as a loader
// sees it: a null instance, a null interface, and a delete that clears.
TEST(AmbrelModule, StubExportsMakeNothing) {
  void* handle = dlopen(VX_AMBREL6_MODULE, RTLD_LOCAL | RTLD_NOW);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto create = reinterpret_cast<AmbrelCreateInstanceFn>(dlsym(handle, "CreateInstance"));
  auto query = reinterpret_cast<AmbrelQueryInterfaceFn>(dlsym(handle, "QueryInterface"));
  auto destroy = reinterpret_cast<AmbrelDeleteInstanceFn>(dlsym(handle, "DeleteInstance"));
  ASSERT_TRUE(create && query && destroy);
  IAmbrel2* instance = reinterpret_cast<IAmbrel2*>(&handle);
  create(&instance);
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(query(&IID_IAMBREL, nullptr), nullptr);
  instance = reinterpret_cast<IAmbrel2*>(&handle);
  destroy(&instance);
  EXPECT_EQ(instance, nullptr);
  dlclose(handle);
}

}  // namespace
