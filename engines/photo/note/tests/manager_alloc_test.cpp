// Allocation failures in document capture: whichever block of a capture
// (the photograph copy, the reduced copy, the detector's planes, the cache,
// the board decision's copy, the enhancer's planes) fails, the operation
// ends with std::bad_alloc, nothing is left allocated once the buffers are
// released, and the capture then runs as it would have (FailingAlloc puts
// its own posix_memalign in front of the C library's).
#include <gtest/gtest.h>

#include <vector>

#include "HoughFixture.h"
#include "NoteAllocation.h"
#include "photo/engine/Ambrel.h"
#include "photo/note/AutoNoteManager.h"

namespace {

using namespace photo;

// The working planes and pictures; the small records of the workers and
// the resampler are another test's.
bool LargeBlock(size_t size) { return size >= 16384; }

// Set, detect, size, rectify twice (the second from the cache), through
// the manager or the engine's slots: the first result other than S_OK, and
// the last output's bytes.
template <class Note>
HRESULT Capture(Note& note, BgraPicture& photo, std::vector<uint8_t>& bytes) {
  HRESULT result = note.SetAutoNoteImage({photo.width, photo.height, photo.stride, 0, photo.bytes.data()});
  AutoNoteCorners corners{};
  if (result == S_OK) result = note.GetAutoNoteCorners(1, corners);
  int32_t w = 0, h = 0;
  if (result == S_OK) result = note.SetAutoNoteCorners(corners, w, h);
  bytes.assign(size_t(w) * size_t(h) * 4, 0);
  AutoNoteImage output{w, h, w * 4, 0, bytes.data()};
  if (result == S_OK) result = note.GetAutoNoteImage(output, {1, 50, 50});
  if (result == S_OK) result = note.GetAutoNoteImage(output, {2, 40, 60});
  return result;
}

// Wide enough for a reduced detection copy.
BgraPicture Sheet() {
  BgraPicture photo(900, 600);
  photo.Paint([](int x, int y) {
    const bool sheet = x > 150 && x < 760 && y > 90 && y < 520;
    const bool text = sheet && y % 40 < 4 && x > 200 && x < 700;
    return uint8_t(text ? 40 : sheet ? 235 : 90);
  });
  return photo;
}

TEST(AutoNoteManagerAllocation, EveryFailureLeavesAWorkingManager) {
  BgraPicture photo = Sheet();
  AutoNoteManager manager;
  std::vector<uint8_t> expected, bytes;
  ASSERT_EQ(Capture(manager, photo, expected), S_OK);
  manager.ReleaseBuffer();
  int failures = 0;
  for (int n = 0; n < 4000; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    engutil::g_memory_manager.FreeUnused();  // no spare block: every large block is a new one
    const size_t before = BlocksInUse();
    const FailingRun run = RunFailingAt(n, LargeBlock, [&] { EXPECT_EQ(Capture(manager, photo, bytes), S_OK); });
    EXPECT_EQ(run.threw, run.failed);
    manager.ReleaseBuffer();
    EXPECT_EQ(BlocksInUse(), before);
    if (!run.failed) break;
    ++failures;
    EXPECT_EQ(Capture(manager, photo, bytes), S_OK);
    EXPECT_EQ(bytes, expected);
    manager.ReleaseBuffer();
  }
  EXPECT_GT(failures, 10);
}

// Through the engine's slots the same failures answer E_OUTOFMEMORY and
// nothing is thrown; the next capture works.
TEST(AutoNoteManagerAllocation, TheEngineSlotsAnswerOutOfMemory) {
  IAmbrel2* made = nullptr;
  photo::AmbrelCreateInstance(&made);
  ASSERT_NE(made, nullptr);
  INote& note = *static_cast<photo::Ambrel*>(made);
  BgraPicture photo = Sheet();
  std::vector<uint8_t> expected, bytes;
  ASSERT_EQ(Capture(note, photo, expected), S_OK);
  int failures = 0;
  for (int n = 0; n < 4000; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    EXPECT_EQ(note.ReleaseAutoNoteBuffers(), S_OK);  // frees the spare blocks too
    HRESULT result = S_OK;
    const FailingRun run = RunFailingAt(n, LargeBlock, [&] { result = Capture(note, photo, bytes); });
    EXPECT_FALSE(run.threw);
    EXPECT_EQ(result, run.failed ? E_OUTOFMEMORY : S_OK);
    if (!run.failed) break;
    ++failures;
    EXPECT_EQ(Capture(note, photo, bytes), S_OK);
    EXPECT_EQ(bytes, expected);
  }
  EXPECT_GT(failures, 10);
  EXPECT_EQ(note.ReleaseAutoNoteBuffers(), S_OK);
  photo::AmbrelDeleteInstance(&made);
}

}  // namespace
