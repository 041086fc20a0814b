// Answers the host settings from a table for its lifetime, then puts the
// previous reader back.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/HostInfo.h"

namespace fakehost {

struct Answer {
  const char* name;
  int32_t value;
};

class FakeHost {
 public:
  // Names missing from `answers` cannot be read.
  explicit FakeHost(std::vector<Answer> answers);
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

 private:
  vxsys::HostSettingReader m_previous;
};

}  // namespace fakehost
