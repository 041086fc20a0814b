// A temporary folder that stands for the retouch core's own folder: fake
// engine files are copied into it under the engines' names, and the core's
// module path points at it while the tree lives.
#pragma once

#include <string>

#include "TestHarness.h"

class FakeEngineTree {
 public:
  FakeEngineTree();
  ~FakeEngineTree();

  // Copies the built fake at `from` to the engine name (e.g. "Ambrel5.so").
  void Place(const std::string& from, const std::string& name);
  std::string PathOf(const std::string& name) const { return m_dir / name; }
  // Whether the copy under the engine name is loaded.
  bool Loaded(const std::string& name) const;
  // A counter the fake exports, read from the copy the loader opened; -1
  // when that copy is not loaded.
  int Counter(const std::string& name, const char* pszSymbol) const;
  // Runs a function without arguments that the fake exports, when loaded.
  void Call(const std::string& name, const char* pszSymbol) const;
  // The text a `const char* ()` export answers, or empty when not loaded.
  std::string Text(const std::string& name, const char* pszSymbol) const;

 private:
  vxtest::TempDir m_dir;
  std::wstring m_wstrSaved;
};
