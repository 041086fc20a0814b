#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/VxEntryGuard.h"

namespace {

constexpr int kBodyAnswer = 7;
constexpr int kOutOfMemory = -2;
constexpr int kFailure = -1;
constexpr vxplatform::GuardAnswers<int> kAnswers{kOutOfMemory, kFailure};

// An exception of a library's own that reports a failed allocation by a code
// of its own, not by std::bad_alloc.
struct LibraryError : std::runtime_error {
  explicit LibraryError(int c) : std::runtime_error("library"), code(c) {}
  int code;
};
constexpr int kLibraryNoMemory = 4;

struct ThrowCase {
  const char* name;
  std::function<int()> body;
  int answer;          // without a hook
  int refinedAnswer;   // with the hook that reads LibraryError's code
  bool hookTold;       // the hook runs (only for a throw)
  bool toldNull;       // ... and is told null (a throw of no std::exception kind)
};

// Each kind of throw answers by its kind; a hook is told what was thrown and
// its answer is the entry's.
TEST(EntryGuard, AnswersByWhatWasThrownAndTheHookRefines) {
  const ThrowCase cases[] = {
      {"no throw", [] { return kBodyAnswer; }, kBodyAnswer, kBodyAnswer, false, false},
      {"bad_alloc", []() -> int { throw std::bad_alloc(); }, kOutOfMemory, kOutOfMemory, true, false},
      {"bad_array_new_length", []() -> int { throw std::bad_array_new_length(); }, kOutOfMemory, kOutOfMemory, true,
       false},
      {"runtime_error", []() -> int { throw std::runtime_error("x"); }, kFailure, kFailure, true, false},
      {"system_error", []() -> int { throw std::system_error(std::make_error_code(std::errc::io_error)); },
       kFailure, kFailure, true, false},
      {"library, no memory", []() -> int { throw LibraryError(kLibraryNoMemory); }, kFailure, kOutOfMemory, true,
       false},
      {"library, other", []() -> int { throw LibraryError(1); }, kFailure, kFailure, true, false},
      {"int", []() -> int { throw 3; }, kFailure, kFailure, true, true},
      {"string", []() -> int { throw std::string("x"); }, kFailure, kFailure, true, true},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vxplatform::GuardCall(kAnswers, c.body), c.answer);

    bool told = false;
    bool toldNull = false;
    const int refined = vxplatform::GuardCall(kAnswers, c.body, [&](const std::exception* thrown, int answer) noexcept {
      told = true;
      toldNull = thrown == nullptr;
      const auto* library = dynamic_cast<const LibraryError*>(thrown);
      return library && library->code == kLibraryNoMemory ? kOutOfMemory : answer;
    });
    EXPECT_EQ(refined, c.refinedAnswer);
    EXPECT_EQ(told, c.hookTold);
    EXPECT_EQ(toldNull, c.toldNull);
  }
}

}  // namespace
