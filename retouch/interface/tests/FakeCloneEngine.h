// A fresh engine loader for a test, pointed at a tree holding the fake
// version-5 engine (or none), with the calls its clone interface logged.
#pragma once

#include <memory>
#include <string>

#include "FakeEngineTree.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/loaders/ModuleInfo.h"

struct FakeCloneEngine {
  explicit FakeCloneEngine(bool bWithEngine = true) {
    if (bWithEngine) tree.Place(FAKE_AMBREL5, "Ambrel5.so");
  }
  std::string Calls() const { return tree.Text("Ambrel5.so", "FakeAmbrel_Calls"); }
  FakeEngineTree tree;
  std::shared_ptr<AmbrelLoader> pLoader = std::make_shared<AmbrelLoader>();
  vxretouch::EngineLoaderScope scope{pLoader, nullptr, nullptr};
};
