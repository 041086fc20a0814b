// Tiles equal the whole image: one task list rendered under every
// configuration must give the reference within the effect's tolerance.
// Header-only, as the kit itself does not link the test framework.
#pragma once

#include <gtest/gtest.h>

#include "PipelineKit.h"

namespace pipelinekit {

// The largest channel difference a render may show: on the host, and with
// OpenCL on (the device may round the last unit differently).
struct Tolerance {
  Tolerance(int nBoth = 0) : host(nBoth), device(nBoth) {}  // NOLINT: an int is the common case
  Tolerance(int nHost, int nDevice) : host(nHost), device(nDevice) {}
  int host, device;
};

inline void ExpectTilesEqual(const Image16& source, const TaskInfoList& tasks, const Image16& reference,
                             Tolerance tolerance, const RenderOptions& options = {},
                             const std::vector<Config>& configs = EveryConfiguration()) {
  ScopedSwitches restore;
  for (const Config& cfg : configs) {
    SCOPED_TRACE(::testing::Message() << cfg);
    HRESULT hr = E_FAIL;
    const Image16 out = RenderConfig(source, tasks, cfg, hr, options);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(out.width, reference.width);
    ASSERT_EQ(out.height, reference.height);
    EXPECT_LE(MaxDifference(reference, out), cfg.ocl ? tolerance.device : tolerance.host);
  }
}

}  // namespace pipelinekit
