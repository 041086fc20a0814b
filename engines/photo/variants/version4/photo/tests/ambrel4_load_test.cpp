// The version-4 engine's globals as a plug-in loads and unloads: the
// processor probe reads ThreadNumber before the switches read DumpMask, and
// unloading releases the blocks the memory manager still tracks. This
// program answers getenv itself, noting the names the plug-in asks for.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The names of interest in the order asked, written while the plug-in
// loads (no allocation; other callers' names may be temporaries).
constexpr int kMaxNames = 16;
const char* const kNoted[] = {"ThreadNumber", "DumpMask"};
const char* g_names[kMaxNames];
int g_nameCount = 0;
bool g_noting = false;

void Note(const char* name) {
  for (const char* noted : kNoted)
    if (std::strcmp(name, noted) == 0 && g_nameCount < kMaxNames) g_names[g_nameCount++] = noted;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) char* getenv(const char* name) {
  if (g_noting) Note(name);
  const size_t length = std::strlen(name);
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
  return nullptr;
}

namespace {

TEST(Ambrel4Load, GlobalsComeInOrderAndUnloadReleasesTheBlocks) {
  g_noting = true;
  void* module = dlopen(VX_AMBREL4_LOAD_PROBE, RTLD_NOW | RTLD_LOCAL);
  g_noting = false;
  ASSERT_NE(module, nullptr) << dlerror();

  std::vector<std::string> asked;
  for (int i = 0; i < g_nameCount; ++i) asked.push_back(g_names[i]);
  EXPECT_EQ(asked, (std::vector<std::string>{"ThreadNumber", "DumpMask"}));

  using Hold = void* (*)(uint64_t);
  const Hold hold = reinterpret_cast<Hold>(dlsym(module, "Ambrel4LoadProbe_Hold"));
  ASSERT_NE(hold, nullptr);
  constexpr uint64_t kBytes = 16 << 20;  // mapped by the C library on its own
  const size_t before = mallinfo2().hblkhd;
  void* block = hold(kBytes);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, kBytes);
  const size_t held = mallinfo2().hblkhd;

  ASSERT_EQ(dlclose(module), 0);
  EXPECT_EQ(dlopen(VX_AMBREL4_LOAD_PROBE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the plug-in stayed loaded";
  // Where the C library counts its mapped blocks (not under a sanitizer's
  // allocator, whose leak check sees the block instead), the unload gave
  // the block back.
  if (held >= before + kBytes) {
    EXPECT_LT(mallinfo2().hblkhd, held - kBytes / 2);
  }
}

}  // namespace
