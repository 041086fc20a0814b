// The engine object as the panorama tests hold it: made through the
// exported factory, given back through it when the handle goes.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "panorama/engine/PanoramaProcess.h"

namespace panotest {

struct Released {
  void operator()(IPanorama* p) const { panorama::ReleasePanoramaObject(&p); }
};
using Engine = std::unique_ptr<IPanorama, Released>;

inline Engine Make() {
  IPanorama* p = nullptr;
  EXPECT_EQ(panorama::CreatePanoramaObject(&p), S_OK);
  return Engine(p);
}

inline panorama::PanoramaProcess& Of(const Engine& e) { return *static_cast<panorama::PanoramaProcess*>(e.get()); }

}  // namespace panotest
