// The committed inputs of the layer fuzz targets (engines/layer/fuzz/seeds,
// each one a finding once: a region far below its rows, a polygon of
// millions of sides, a stroke far past its output, a shadow into rows
// without pixels, an opacity past int), each run through its target's
// entry as the fuzzer runs it: every one answers, within the test's time,
// and the sanitizer trees watch their memory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LayerRecordsFuzzOne(const uint8_t* data, size_t size);
extern "C" int LayerImageRecordsFuzzOne(const uint8_t* data, size_t size);

namespace layer_fuzz_seeds_test {

// Every file of a seed folder through the entry; the count run.
int RunFolder(const std::string& folder, int (*entry)(const uint8_t*, size_t)) {
  int count = 0;
  for (const auto& file : std::filesystem::directory_iterator(std::string(VX_LAYER_FUZZ_SEEDS) + "/" + folder)) {
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(entry(bytes.data(), bytes.size()), 0) << file.path();
    ++count;
  }
  return count;
}

TEST(LayerFuzzSeeds, EveryCommittedInputRunsThroughItsTarget) {
  EXPECT_GE(RunFolder("layer-records", LayerRecordsFuzzOne), 4);
  EXPECT_GE(RunFolder("layer-image-records", LayerImageRecordsFuzzOne), 1);
}

}  // namespace layer_fuzz_seeds_test
