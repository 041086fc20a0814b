#include "FakeHost.h"

#include <cstring>

namespace fakehost {
namespace {

// Readers are plain functions, so the answers sit where the reader finds them.
std::vector<Answer> g_answers;

bool TableReader(const char* name, int32_t* value) {
  for (const Answer& a : g_answers) {
    if (std::strcmp(a.name, name) == 0) {
      *value = a.value;
      return true;
    }
  }
  return false;
}

}  // namespace

FakeHost::FakeHost(std::vector<Answer> answers) {
  g_answers = std::move(answers);
  m_previous = vxsys::SetHostSettingReader(TableReader);
}

FakeHost::~FakeHost() { vxsys::SetHostSettingReader(m_previous); }

}  // namespace fakehost
