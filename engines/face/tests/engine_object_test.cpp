// The engine object from the engine's source set with the plug-in's exports
// linked in and the family's fake tag writer installed: the interface tables,
// the factory, construction and destruction, and the host callbacks set
// through the exports.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "FakeFaceEmbedEntries.h"
#include "FakeHost.h"
#include "RecordingFaceRecog.h"
#include "SlotCall.h"
#include "face/base/HostCallbacks.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/EnginePath.h"

extern "C" {
// Declared by hand with C linkage, so the linker matches them by name alone. A parameter or return
// type that differs from the plug-in's definition still links and only goes wrong when the call
// runs.
HRESULT SV_CreateObject(const VxInterfaceId* clsid, void** object);
HRESULT SV_ReleaseObject(const VxInterfaceId* clsid, void** object);
void* SV_QueryInterface(const VxInterfaceId* iid, void** object);
HRESULT SV_SetRequestImageSizeCallback(SV_FuncRequestImageSizeType callback);
HRESULT SV_SetRequestImageBufferCallback(SV_FuncRequestImageBufferType callback);
HRESULT SV_SetCallbackContext(void* context);
HRESULT SV_SetRequestImageSizeCallbackEx(SV_FuncRequestImageSizeExType callback);
HRESULT SV_SetRequestImageBufferCallbackEx(SV_FuncRequestImageBufferExType callback);
}

namespace faceobjecttest {

using face::CFaceRecog;

// An id the engine has no object or view for: the tests expect creating, releasing and querying by
// it to fail.
constexpr VxInterfaceId kOtherId = {0x7CDBADBBu, 0xA1E6, 0x4740, {0xAC, 0x90, 0x38, 0xCC, 0xCC, 0xD4, 0xBC, 0x24}, 0};

class FaceObjectTest : public testing::Test {
 protected:
  // The fake's call log, controls and live count outlast a test, so they are cleared on both
  // sides. Without this the exact log, the counts of 20 and the changed controls would leak from
  // one test into another.
  void SetUp() override { fakeembed::Reset(); }
  void TearDown() override { fakeembed::Reset(); }
};

// Each position of both views reaches its own entry; IFaceRecog's table ends
// with the two destructor entries, the deleting one last.
TEST_F(FaceObjectTest, EveryPositionReachesItsEntry) {
  int destroyed = 0;
  // On the heap because position 108 at the end deletes it.
  auto* recog = new facerecording::RecordingFaceRecog(destroyed);
  // Stops at 106: positions 107 and 108 are the destructor entries, and calling either here would
  // end the object in the middle of the loop.
  for (int slot = 0; slot < 107; ++slot) {
    EXPECT_EQ(CallSlot<int32_t>(static_cast<IFaceRecog*>(recog), slot), slot);
    EXPECT_EQ(recog->last, slot);
  }
  facerecording::RecordingFaceRecogEx ex;
  for (int slot = 0; slot < 27; ++slot) {
    EXPECT_EQ(CallSlot<int32_t>(static_cast<IFaceRecogEx*>(&ex), slot), slot);
    EXPECT_EQ(ex.last, slot);
  }
  // The deleting entry both destroys and frees, so recog must not be used or deleted after this.
  // The count going from 0 to 1 shows that the destructor ran once.
  CallSlot<void>(static_cast<IFaceRecog*>(recog), 108);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(FaceObjectTest, FactoryAndViews) {
  // Starts as its own address, which is not null, so the null seen after the refused id must have
  // been written by the factory.
  void* object = &object;
  EXPECT_EQ(SV_CreateObject(&CLSID_FaceRecog, nullptr), static_cast<HRESULT>(0x80000008u));
  EXPECT_EQ(SV_CreateObject(&kOtherId, &object), static_cast<HRESULT>(0x80000008u));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(fakeembed::LiveObjects(), 0);

  // Has to exist before the object is created, since the processor count is read during
  // construction.
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 7}});
  ASSERT_EQ(SV_CreateObject(&CLSID_FaceRecog, &object), S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(fakeembed::LiveObjects(), 1);
  EXPECT_EQ(SV_QueryInterface(&IID_IFaceRecog, &object), object);
  // The second view is another base subobject with its own table pointer, hence an address
  // different from the first. The void pointer may only be cast back to the exact interface that
  // was asked for.
  void* const ex = SV_QueryInterface(&IID_IFaceRecogEx, &object);
  ASSERT_NE(ex, nullptr);
  EXPECT_NE(ex, object);
  int count = 0;
  EXPECT_EQ(CallSlot(static_cast<IFaceRecogEx*>(ex), 20, &count), S_OK);
  EXPECT_EQ(count, 7);
  // The factory hands out the IFaceRecog view, so the void pointer goes back through that type
  // before the downcast; the compiler can then apply any offset between base and object.
  EXPECT_EQ(static_cast<CFaceRecog*>(static_cast<IFaceRecog*>(object))->GetCPUCount(), 7);
  EXPECT_EQ(CallSlot<int32_t>(static_cast<IFaceRecog*>(object), 0), 0);
  EXPECT_EQ(CallSlot<int32_t>(static_cast<IFaceRecogEx*>(ex), 1), 0);
  // A known interface id is still refused when the engine object does not offer that view itself.
  EXPECT_EQ(SV_QueryInterface(&IID_FACEEMBED, &object), nullptr);
  EXPECT_EQ(SV_QueryInterface(&kOtherId, &object), nullptr);

  // Releasing through a null pointer counts as success, while a foreign id is an error. Neither
  // touches the object, so the live count stays 1.
  EXPECT_EQ(SV_ReleaseObject(&CLSID_FaceRecog, nullptr), S_OK);
  EXPECT_EQ(SV_ReleaseObject(&kOtherId, &object), static_cast<HRESULT>(0x80000008u));
  EXPECT_EQ(fakeembed::LiveObjects(), 1);
  void* const old = object;
  EXPECT_EQ(SV_ReleaseObject(&CLSID_FaceRecog, &object), S_OK);
  // Release leaves the caller's pointer as it was. It now dangles, and only the live count tells
  // that the object is gone.
  EXPECT_EQ(object, old);
  EXPECT_EQ(fakeembed::LiveObjects(), 0);
}

TEST_F(FaceObjectTest, NonDelegatingQueryInterface) {
  CFaceRecog recog;
  // Not null at the start, so that the null after the failed query below proves a write.
  void* out = &out;
  EXPECT_EQ(recog.NonDelegatingQueryInterface(IID_IFaceRecog, nullptr), static_cast<HRESULT>(0x80004003u));
  EXPECT_EQ(recog.NonDelegatingQueryInterface(IID_IFaceRecog, &out), S_OK);
  EXPECT_EQ(out, static_cast<IFaceRecog*>(&recog));
  EXPECT_EQ(recog.NonDelegatingQueryInterface(IID_IFaceRecogEx, &out), S_OK);
  EXPECT_EQ(out, static_cast<IFaceRecogEx*>(&recog));
  EXPECT_EQ(recog.NonDelegatingQueryInterface(kOtherId, &out), static_cast<HRESULT>(0x80000008u));
  EXPECT_EQ(out, nullptr);
  // A marker value: creation leaves it alone, so success is told by the returned pointer and not
  // by this result.
  int result = 12345;
  CFaceRecog* made = CFaceRecog::CreateInstance(nullptr, &result);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(result, 12345);
  // The caller owns what CreateInstance returns.
  delete made;
}

// The processor count read at construction, 1 when it cannot be read.
TEST_F(FaceObjectTest, ThreadCountFromTheSystem) {
  struct Case {
    std::vector<fakehost::Answer> answers;
    int32_t expected;
  };
  const Case cases[] = {
      {{{"machdep.cpu.thread_count", 12}}, 12},
      {{{"machdep.cpu.thread_count", 1}}, 1},
      {{}, 1},
  };
  for (const Case& c : cases) {
    // Declared before the engine object, so it is destroyed after it and its answers are in place
    // for the object's whole life.
    fakehost::FakeHost host(c.answers);
    CFaceRecog recog;
    EXPECT_EQ(recog.GetCPUCount(), c.expected);
    int count = 0;
    EXPECT_EQ(recog.GetThreadCount(count), S_OK);
    EXPECT_EQ(count, c.expected);
  }
}

// The values after construction that the engine services report.
TEST_F(FaceObjectTest, InitialSettings) {
  CFaceRecog recog;
  int32_t level = 0, strength = 0, minimum = 0, maximum = 0;
  // The cast to const selects the const overload of the getter.
  EXPECT_EQ(static_cast<const CFaceRecog&>(recog).GetAnalyzePriority(level), 0);
  EXPECT_EQ(level, -15);
  EXPECT_EQ(recog.GetGroupMaxFaceCnt(), 16);
  EXPECT_EQ(recog.GetClusterType(), 1);
  EXPECT_EQ(static_cast<const CFaceRecog&>(recog).GetClusterMergeStrength(strength), 0);
  EXPECT_EQ(strength, 5);
  EXPECT_EQ(static_cast<const CFaceRecog&>(recog).GetBatchGroupCnt(minimum, maximum), 0);
  EXPECT_EQ(minimum, 6);
  EXPECT_EQ(maximum, 10);
  EXPECT_EQ(recog.GetAnalyzeStatus(), FR_AnalyzeNone);
  recog.SetAnalyzeStatus(FR_AnalyzeDiskFull);
  EXPECT_EQ(recog.GetAnalyzeStatus(), FR_AnalyzeDiskFull);
}

// The tag writer object: made, its editing view asked for and initialised
// at construction; uninitialised and released once at destruction.
TEST_F(FaceObjectTest, TagWriterOverTheObjectsLife) {
  { CFaceRecog recog; }
  // The braces above end the object before the log is read, so the log holds construction and
  // destruction. The order matters: the writer is uninitialised before it is released.
  const std::vector<std::string> expected = {"CreateFaceEmbedObject", "QueryInterface", "Initialize",
                                             "UnInitialize", "ReleaseFaceEmbedObject"};
  EXPECT_EQ(fakeembed::CallLog(), expected);
  EXPECT_EQ(fakeembed::LiveObjects(), 0);
}

TEST_F(FaceObjectTest, NoEditingViewIsFatal) {
  fakeembed::SetControls({true, false});
  // The exit happens in a child process, so the test program goes on. The pattern leaves the line
  // number open but names the source file, so renaming that file breaks the match.
  EXPECT_EXIT({ CFaceRecog recog; }, testing::ExitedWithCode(255),
              "\n!!!Abnormal Exit on .*CFaceRecog\\.cpp line [0-9]+!!!\n\n");
}

TEST_F(FaceObjectTest, IntPointerToFaceVector) {
  const int source[] = {4, 9, 2};
  std::vector<int32_t> ids = {1}, flags = {1};
  // Counts of 0 and -1 add nothing and leave both vectors at their one old element.
  CFaceRecog::IntPointerToFaceVector(ids, flags, source, 0);
  CFaceRecog::IntPointerToFaceVector(ids, source, -1);
  EXPECT_EQ(ids, std::vector<int32_t>({1}));
  EXPECT_EQ(flags, std::vector<int32_t>({1}));
  // Appends rather than replaces, with one zero flag for each id: three ids after the existing 1
  // give four entries in both vectors.
  CFaceRecog::IntPointerToFaceVector(ids, flags, source, 3);
  EXPECT_EQ(ids, std::vector<int32_t>({1, 4, 9, 2}));
  EXPECT_EQ(flags, std::vector<int32_t>({1, 0, 0, 0}));
  CFaceRecog::IntPointerToFaceVector(ids, source, 2);
  EXPECT_EQ(ids, std::vector<int32_t>({1, 4, 9, 2, 4, 9}));
  // A null source ends the process once there is something to copy.
  EXPECT_EXIT(CFaceRecog::IntPointerToFaceVector(ids, nullptr, 1), testing::ExitedWithCode(255), "Abnormal Exit");
}

// Releasing the object while its threads run a cycle: they are joined
// before the tag writer goes, and it is released once.
class StartedRecog : public CFaceRecog {
 public:
  // The thread members are out of reach for a test body, so a derived class signals them directly,
  // without a whole analysis.
  void StartThreads() {
    m_analyzeThread.SignalStart();
    m_saveThread.SignalStart();
  }
};

TEST_F(FaceObjectTest, DestroyedWhileItsThreadsRun) {
  // Repeated because the moment at which the threads are stopped differs from round to round.
  for (int round = 0; round < 20; ++round) {
    auto* recog = new StartedRecog();
    recog->StartThreads();
    recog->StopThreads();  // as the release path does before the object goes
    // Deleted through the interface, so the virtual destructor has to lead to the whole object.
    delete static_cast<IFaceRecog*>(recog);
  }
  EXPECT_EQ(fakeembed::LiveObjects(), 0);
  EXPECT_EQ(fakeembed::CallCount("ReleaseFaceEmbedObject"), 20);
  EXPECT_EQ(fakeembed::CallCount("UnInitialize"), 20);
}

TEST(FaceEnginePath, FolderOfTheEngine) {
  struct Case {
    const char* path;
    const char* folder;
  };
  // The cut comes after the last separator of either kind: "a\\b/c.so" keeps "a\\b/" because the
  // slash is later, "a/b\\c.so" keeps "a/b\\". A path with no separator gives an empty folder.
  const Case cases[] = {
      {"/opt/app/Kernel/Orlin/Selvan.so", "/opt/app/Kernel/Orlin/"},
      {"C:\\app\\Orlin\\Selvan.so", "C:\\app\\Orlin\\"},
      {"a\\b/c.so", "a\\b/"},
      {"a/b\\c.so", "a/b\\"},
      {"Selvan.so", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(face::EngineFolderOf(c.path), c.folder) << c.path;
}

// The host's image callbacks as the exports set them and the photo loading
// reads them.
namespace hostcalls {
// Never reset, so the totals checked below add up over the whole test.
std::atomic<int> plainCalls{0}, contextCalls{0};
void* seenContext = nullptr;
// Answers 3 by 2 where the context version answers 5 by 4, so the width alone tells which callback
// was used.
int PlainSize(const char*, uint32_t* width, uint32_t* height) {
  ++plainCalls;
  *width = 3;
  *height = 2;
  return 1;
}
int ContextSize(void* context, const char*, uint32_t* width, uint32_t* height) {
  ++contextCalls;
  seenContext = context;
  *width = 5;
  *height = 4;
  return 1;
}
int ContextBuffer(void* context, const char*, unsigned char* buffer, uint32_t, uint32_t, uint32_t) {
  ++contextCalls;
  buffer[0] = 7;
  return 1;
}
}  // namespace hostcalls

TEST(FaceEngineExports, HostCallbackPrecedence) {
  int agent = 0;
  EXPECT_EQ(SV_SetRequestImageSizeCallback(&hostcalls::PlainSize), S_OK);
  EXPECT_EQ(SV_SetCallbackContext(&agent), S_OK);
  EXPECT_EQ(SV_SetRequestImageSizeCallbackEx(&hostcalls::ContextSize), S_OK);
  EXPECT_EQ(SV_SetRequestImageBufferCallbackEx(&hostcalls::ContextBuffer), S_OK);
  uint32_t width = 0, height = 0;
  // With both kinds set and a context present, the plain callback wins and the context one is not
  // called at all.
  EXPECT_EQ(face::HostRequestImageSize("a.jpg", width, height), 1);
  EXPECT_EQ(width, 3u);
  EXPECT_EQ(hostcalls::plainCalls, 1);
  EXPECT_EQ(hostcalls::contextCalls, 0);

  // Context callbacks only: used with a context, not without.
  EXPECT_EQ(SV_SetRequestImageSizeCallback(nullptr), S_OK);
  EXPECT_EQ(face::HostRequestImageSize("a.jpg", width, height), 1);
  EXPECT_EQ(width, 5u);
  EXPECT_EQ(hostcalls::seenContext, &agent);
  unsigned char buffer[8] = {};
  EXPECT_EQ(face::HostRequestImageBuffer("a.jpg", buffer, 1, 1, 4), 1);
  EXPECT_EQ(buffer[0], 7);
  // One size request and one buffer request since the plain callback was removed.
  EXPECT_EQ(hostcalls::contextCalls, 2);
  // The context callbacks stay set, but without a context they count as absent: the request gives
  // 0 and the total stays at 2.
  EXPECT_EQ(SV_SetCallbackContext(nullptr), S_OK);
  EXPECT_FALSE(face::HostCanGiveImageSize());
  EXPECT_EQ(face::HostRequestImageSize("a.jpg", width, height), 0);
  EXPECT_EQ(hostcalls::contextCalls, 2);

  // The callbacks belong to the process and not to an object, so they are cleared to keep later
  // tests from calling into this one's functions.
  EXPECT_EQ(SV_SetRequestImageBufferCallback(nullptr), S_OK);
  EXPECT_EQ(SV_SetRequestImageSizeCallbackEx(nullptr), S_OK);
  EXPECT_EQ(SV_SetRequestImageBufferCallbackEx(nullptr), S_OK);
}

}  // namespace faceobjecttest
