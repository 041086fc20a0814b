// The tag writer object over the recording FaceEmbedImage, reached through
// the plug-in's exports and called by slot position as the face engine
// calls it: the factory and both views, the initialised flag, and every
// operation's sequence of steps (each through both tables), with each step
// failing or throwing in turn.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RecordingFaceEmbedImage.h"
#include "TagWriterTestSupport.h"
#include "face/include/FaceEmbedInterfaces.h"
#include "SlotCall.h"

// Makes the tag writer through its two exported functions, calls it by slot number and compares
// the steps logged by recordembed with expected lists. CenterTest gives each test a fresh object
// with its editing view, and checks at the end that no toolkit user is left. CenterOperations adds
// the records and a list of calls, and its Run sends an editing call through both tables. The
// script and the log live outside the object and are shared by the tests, so a script has to be
// set before the call it steers, and the log cleared before the steps that are compared.
extern "C" HRESULT CreateFaceEmbedObject(const VxInterfaceId* iid, void** ppObject);
extern "C" HRESULT ReleaseFaceEmbedObject(IFaceEmbed** ppObject);

namespace centertest {

// One string for each logged step, in call order: the step's name, then its arguments after
// spaces, as in "Commit 1 8".
typedef std::vector<std::string> Lines;

using namespace tagwritertest;

// All eight coordinates of the two rectangles differ, so a swapped field or a swapped pair of
// arguments shows in the log: SetFaceRect has to log "1,2,3,4 5,6,7,8".
const FE_Rect kRect = {1, 2, 3, 4};
const FE_Rect kNewRect = {5, 6, 7, 8};

class CenterTest : public testing::Test {
 protected:
  // The script and log are reset before the object is made, since an earlier test may have left
  // either changed. The object is not initialised here, so that tests can also call it in that
  // state.
  void SetUp() override {
    recordembed::SetScript({});
    recordembed::ClearLog();
    void* out = nullptr;
    ASSERT_EQ(CreateFaceEmbedObject(&IID_FACEEMBED, &out), S_OK);
    object_ = static_cast<IFaceEmbed*>(out);
    ASSERT_EQ(CallSlot(object_, kQueryInterface, &IID_FACEEMBED_EX, &ex_), S_OK);
    ASSERT_NE(ex_, nullptr);
  }
  void TearDown() override {
    // This also holds when the test has released the object itself: object_ is null then, and
    // releasing null succeeds. The editing view belongs to the same object and has no release of
    // its own. The user count is read afterwards because the release shuts down an object still
    // initialised.
    ReleaseFaceEmbedObject(&object_);
    EXPECT_EQ(recordembed::ToolkitUsers(), 0);
  }
  void Start() {
    ASSERT_EQ(CallSlot(object_, kInitialize), S_OK);
    // Drops the "Initialize" line, so that logs compared later hold the steps of the operation
    // alone.
    recordembed::ClearLog();
  }

  IFaceEmbed* object_ = nullptr;
  void* ex_ = nullptr;
};

TEST(CenterFactory, ExportsAndViews) {
  // The pointer starts non-null so that the null expected after a failure must have been written
  // by the factory.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateFaceEmbedObject(&IID_FACEEMBED_EX, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateFaceEmbedObject(nullptr, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CreateFaceEmbedObject(&IID_FACEEMBED, nullptr), E_FAIL);
  ASSERT_EQ(CreateFaceEmbedObject(&IID_FACEEMBED, &out), S_OK);
  ASSERT_NE(out, nullptr);

  void* ex = nullptr;
  EXPECT_EQ(CallSlot(out, kQueryInterface, &IID_FACEEMBED_EX, &ex), S_OK);
  EXPECT_NE(ex, nullptr);
  EXPECT_NE(ex, out);
  // Asked through either view, the query gives the same editing view. It refuses the primary
  // identifier, which only the factory accepts, and nulls the caller's pointer.
  for (void* view : {out, ex}) {
    void* again = nullptr;
    EXPECT_EQ(CallSlot(view, kQueryInterface, &IID_FACEEMBED_EX, &again), S_OK);
    EXPECT_EQ(again, ex);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(CallSlot(view, kQueryInterface, &IID_FACEEMBED, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CallSlot(view, kQueryInterface, &IID_FACEEMBED_EX, static_cast<void**>(nullptr)), E_FAIL);
  }
  IFaceEmbed* object = static_cast<IFaceEmbed*>(out);
  EXPECT_EQ(ReleaseFaceEmbedObject(&object), S_OK);
  EXPECT_EQ(object, nullptr);
  // The first release nulled the variable, so this one passes a null object, and the next a null
  // address; both count as success.
  EXPECT_EQ(ReleaseFaceEmbedObject(&object), S_OK);
  EXPECT_EQ(ReleaseFaceEmbedObject(nullptr), S_OK);
}

// Calls of every operation that needs the flag, by slot of the view given.
struct Call {
  const char* name;
  int exSlot;  // in the editing view's table; -1 for the reading view's
  // Editing calls use the slot passed in, so one function serves both tables. The two reading
  // calls name their own slot and ignore the argument.
  std::function<HRESULT(void* view, int slot)> run;
};

// The functions keep references to the caller's count, vectors and record, which must outlive the
// returned list. They ask for data() when run, so the vectors may be resized later. The order
// matters: Sequences pairs these entries with its expected logs by position, and other tests pick
// calls_[0] to calls_[2].
std::vector<Call> EveryOperation(int& count, std::vector<FE_Face>& faces, std::vector<FE_FaceEx>& facesEx,
                                 FE_FaceEx& single) {
  const char* p = "p.jpg";
  return {
      {"QueryEmbedFaceCount", -1,
       [&, p](void* v, int) { return CallSlot(v, kQueryEmbedFaceCount, p, &count, 100, 50); }},
      {"QueryEmbedFaces", -1,
       [&, p](void* v, int) { return CallSlot(v, kQueryEmbedFaces, p, faces.data(), 2, 100, 50); }},
      {"QueryEmbedFacesEx", kQueryEmbedFacesEx,
       [&, p](void* v, int s) { return CallSlot(v, s, p, facesEx.data(), 2, 100, 50, 20, 10); }},
      {"QueryEmbedFaceExInfo", kQueryEmbedFaceExInfo,
       [&, p](void* v, int s) { return CallSlot(v, s, p, &single, &kRect, 100, 50); }},
      {"NewFaceInfo", kNewFaceInfo,
       [&, p](void* v, int s) { return CallSlot(v, s, p, static_cast<const FE_Face*>(faces.data()), 2, 100, 50); }},
      {"NewFaceInfoEx", kNewFaceInfoEx,
       [&, p](void* v, int s) {
         return CallSlot(v, s, p, static_cast<const FE_FaceEx*>(facesEx.data()), 2, 100, 50, 20, 10);
       }},
      {"AddFace", kAddFace,
       [&, p](void* v, int s) { return CallSlot(v, s, p, static_cast<const FE_Face*>(&faces[0]), 100, 50); }},
      {"RemoveFace", kRemoveFace, [p](void* v, int s) { return CallSlot(v, s, p, &kRect, 100, 50); }},
      {"SetFaceName", kSetFaceName, [p](void* v, int s) { return CallSlot(v, s, p, &kRect, "Ann", 100, 50); }},
      {"SetFaceAsOthers", kSetFaceAsOthers, [p](void* v, int s) { return CallSlot(v, s, p, &kRect, 100, 50); }},
      {"SetFaceAsNotFace", kSetFaceAsNotFace, [p](void* v, int s) { return CallSlot(v, s, p, &kRect, 100, 50); }},
      {"SetFaceRect", kSetFaceRect, [p](void* v, int s) { return CallSlot(v, s, p, &kRect, &kNewRect, 100, 50); }},
      {"SetFaceRepresentative", kSetFaceRepresentative,
       [p](void* v, int s) { return CallSlot(v, s, p, &kRect, true, 100, 50); }},
      {"RemoveFaceName", kRemoveFaceName, [p](void* v, int s) { return CallSlot(v, s, p, &kRect, 100, 50); }},
  };
}

class CenterOperations : public CenterTest {
 protected:
  void SetUp() override {
    CenterTest::SetUp();
    // Sized before Refill, which writes to elements 0 and 1 of both vectors.
    faces_.resize(2);
    facesEx_.resize(2);
    Refill();
  }
  // The records the writing operations hand over ("x", "y"); the reading
  // ones overwrite them.
  void Refill() {
    faces_[0].name[0] = facesEx_[0].name[0] = 'x';
    faces_[1].name[0] = facesEx_[1].name[0] = 'y';
    // A marker that the plain query must leave alone; CountsCapacitiesAndRecords looks for it
    // after a read.
    for (FE_Face& f : faces_) f.faceIndex = 99;
  }
  // The call through each table it is in: the results and logs agree.
  HRESULT Run(const Call& call, Lines& log) {
    Refill();
    recordembed::ClearLog();
    // A negative exSlot selects the primary view. Otherwise the editing view is called first, and
    // then the primary table four slots further on: SetFaceName is slot 9 in one and 13 in the
    // other. The result and log handed back are those of the first call.
    const HRESULT first = call.run(call.exSlot < 0 ? static_cast<void*>(object_) : ex_, call.exSlot);
    log = recordembed::Log();
    if (call.exSlot >= 0) {
      Refill();
      recordembed::ClearLog();
      EXPECT_EQ(call.run(object_, call.exSlot + kExInPrimary), first) << call.name;
      EXPECT_EQ(recordembed::Log(), log) << call.name << " through the primary table";
    }
    return first;
  }

  int count_ = -5;
  std::vector<FE_Face> faces_;
  std::vector<FE_FaceEx> facesEx_;
  FE_FaceEx single_;
  // Holds references to the four members above, so the calls read and write this fixture's own
  // storage.
  std::vector<Call> calls_ = EveryOperation(count_, faces_, facesEx_, single_);
};

TEST_F(CenterOperations, NothingBeforeInitializeOrAfterUnInitialize) {
  // Round 0 runs on an object never initialised, round 1 after it has been initialised and shut
  // down again.
  for (int round = 0; round < 2; ++round) {
    for (const Call& call : calls_) {
      Lines log;
      EXPECT_EQ(Run(call, log), E_FAIL) << call.name;
      EXPECT_TRUE(log.empty()) << call.name;
    }
    // A refused call does not even reset its output; compare the failed Load in
    // CountsCapacitiesAndRecords, which sets the count to 0.
    EXPECT_EQ(count_, -5);
    if (round == 0) {
      EXPECT_EQ(CallSlot(object_, kInitialize), S_OK);
      // The second Initialize answers S_FALSE and adds no toolkit user, so one UnInitialize is
      // enough and the second has nothing left to do. The log therefore shows a single pair.
      EXPECT_EQ(CallSlot(object_, kInitialize), S_FALSE);
      EXPECT_EQ(recordembed::ToolkitUsers(), 1);
      EXPECT_EQ(CallSlot(object_, kUnInitialize), S_OK);
      EXPECT_EQ(CallSlot(object_, kUnInitialize), S_OK);
      EXPECT_EQ(recordembed::ToolkitUsers(), 0);
      EXPECT_EQ(recordembed::Log(), (Lines{"Initialize", "UnInitialize"}));
    }
  }
}

TEST_F(CenterOperations, InitializeFailingOrThrowing) {
  recordembed::Script script;
  script.initialize = false;
  recordembed::SetScript(script);
  EXPECT_EQ(CallSlot(object_, kInitialize), E_FAIL);
  script = {};
  script.throwAt = "Initialize";
  recordembed::SetScript(script);
  EXPECT_EQ(CallSlot(object_, kInitialize), E_FAIL);
  Lines log;
  EXPECT_EQ(Run(calls_[0], log), E_FAIL);
  EXPECT_TRUE(log.empty());
  recordembed::SetScript({});
  // S_OK and not S_FALSE: neither the failure nor the exception left the object marked as
  // initialised.
  EXPECT_EQ(CallSlot(object_, kInitialize), S_OK);
}

TEST_F(CenterOperations, DestructionShutsTheToolkitDown) {
  Start();
  EXPECT_EQ(recordembed::ToolkitUsers(), 1);
  ReleaseFaceEmbedObject(&object_);
  EXPECT_EQ(recordembed::Log(), Lines{"UnInitialize"});
  EXPECT_EQ(recordembed::ToolkitUsers(), 0);
}

TEST_F(CenterOperations, Sequences) {
  Start();
  const std::string setup = "Setup p.jpg 100 50 -1 -1";
  const std::string setupAlt = "Setup p.jpg 100 50 20 10";
  // Operations without an alternate size log -1 -1 in its place. After Commit come the face's id
  // and the mask of fields to write: 1 for a rectangle, 4 for the representative mark, 8 for the
  // tag, 15 for a face added or removed. Writing a whole list commits without either and skips
  // Load.
  const std::vector<Lines> expected = {
      {setup, "Load"},
      {setup, "Load", "GetFaces 2"},
      {setupAlt, "Load", "GetFacesEx 2"},
      {setup, "Load", "GetSingleFaceEx 1,2,3,4"},
      {setup, "AddFace x", "AddFace y", "Commit"},
      {setupAlt, "AddFaceEx x", "AddFaceEx y", "Commit"},
      {setup, "Load", "AddFace x", "Commit 3 15"},
      {setup, "Load", "RemoveFace 1,2,3,4", "Commit 1 15"},
      {setup, "Load", "SetFaceName 1,2,3,4 Ann", "Commit 1 8"},
      {setup, "Load", "SetFaceAsOthers 1,2,3,4", "Commit 1 8"},
      {setup, "Load", "SetFaceAsNotFace 1,2,3,4", "Commit 1 8"},
      {setup, "Load", "SetFaceRect 1,2,3,4 5,6,7,8", "Commit 1 1"},
      {setup, "Load", "SetFaceRepresentative 1,2,3,4 1", "Commit 1 4"},
      {setup, "Load", "RemoveFaceName 1,2,3,4", "Commit 1 8"},
  };
  // Rows and calls are paired by index, so a new operation needs its row at the same position. The
  // check stops the test before the loop could read past the shorter list.
  ASSERT_EQ(expected.size(), calls_.size());
  for (size_t i = 0; i < calls_.size(); ++i) {
    Lines log;
    EXPECT_EQ(Run(calls_[i], log), S_OK) << calls_[i].name;
    EXPECT_EQ(log, expected[i]) << calls_[i].name;

    // Each step failing in turn ends the operation there; so does each
    // step throwing.
    for (size_t step = 0; step < expected[i].size(); ++step) {
      // The step's name without its arguments. For "Load" there is no space, find gives npos and
      // substr keeps the whole word.
      const std::string word = expected[i][step].substr(0, expected[i][step].find(' '));
      recordembed::Script failing;
      if (word == "Setup") failing.setup = false;
      if (word == "Load") failing.load = false;
      if (word == "Commit") failing.commit = false;
      if (word == "RemoveFace") failing.removedId = -1;
      // The prefix test matches "Setup" as well, which changes nothing, as the sequence already
      // ends there before any edit.
      if (word.rfind("Set", 0) == 0 || word == "RemoveFaceName" || word == "GetSingleFaceEx") failing.edit = false;
      // The adding steps and the list reads get no failing setting here, so they are tried only
      // with an exception.
      const bool canFail = word != "AddFace" && word != "AddFaceEx" && word.rfind("GetFaces", 0) != 0;
      if (canFail) {
        recordembed::SetScript(failing);
        EXPECT_EQ(Run(calls_[i], log), E_FAIL) << calls_[i].name << " at " << word;
        // The log must be the expected one cut off after the failing step: with Load failing,
        // RemoveFace logs Setup and Load but no Commit.
        EXPECT_EQ(log, Lines(expected[i].begin(), expected[i].begin() + long(step) + 1)) << calls_[i].name;
      }
      recordembed::Script throwing;
      throwing.throwAt = word;
      recordembed::SetScript(throwing);
      EXPECT_EQ(Run(calls_[i], log), E_FAIL) << calls_[i].name << " throwing at " << word;
      // Back to a script without failures, because the next operation's first run must succeed.
      recordembed::SetScript({});
    }
  }
}

TEST_F(CenterOperations, CountsCapacitiesAndRecords) {
  Start();
  Lines log;
  EXPECT_EQ(Run(calls_[0], log), S_OK);
  EXPECT_EQ(count_, 3);
  recordembed::Script script;
  script.load = false;
  recordembed::SetScript(script);
  EXPECT_EQ(Run(calls_[0], log), E_FAIL);
  // The count was 3 from the call before, so the 0 was written by the failing call.
  EXPECT_EQ(count_, 0);
  recordembed::SetScript({});

  // The records' ids are left as they were; whole records give theirs.
  EXPECT_EQ(Run(calls_[1], log), S_OK);
  // Refill had put 'y' here, so the 'b' shows that the record was filled by the query.
  EXPECT_EQ(faces_[1].name[0], 'b');
  EXPECT_EQ(faces_[1].faceIndex, 99);
  EXPECT_EQ(Run(calls_[2], log), S_OK);
  EXPECT_EQ(facesEx_[1].faceIndex, 1);
  EXPECT_EQ(facesEx_[1].pose, 7);

  const char* p = "p.jpg";
  // A negative capacity copies nothing; a missing array with a positive
  // capacity, or a negative count, fails before any step.
  EXPECT_EQ(CallSlot(object_, kQueryEmbedFaces, p, faces_.data(), -1, 100, 50), S_OK);
  recordembed::ClearLog();
  EXPECT_EQ(CallSlot(object_, kQueryEmbedFaces, p, static_cast<FE_Face*>(nullptr), 2, 100, 50), E_FAIL);
  EXPECT_EQ(CallSlot(ex_, kQueryEmbedFacesEx, p, static_cast<FE_FaceEx*>(nullptr), 2, 100, 50, 0, 0), E_FAIL);
  EXPECT_EQ(CallSlot(ex_, kNewFaceInfo, p, static_cast<const FE_Face*>(nullptr), 2, 100, 50), E_FAIL);
  EXPECT_EQ(CallSlot(ex_, kNewFaceInfo, p, static_cast<const FE_Face*>(faces_.data()), -1, 100, 50), E_FAIL);
  EXPECT_EQ(CallSlot(ex_, kNewFaceInfoEx, p, static_cast<const FE_FaceEx*>(nullptr), 1, 100, 50, 0, 0), E_FAIL);
  EXPECT_TRUE(recordembed::Log().empty());
  // No faces: the list written empty.
  EXPECT_EQ(CallSlot(ex_, kNewFaceInfo, p, static_cast<const FE_Face*>(nullptr), 0, 100, 50), S_OK);
  EXPECT_EQ(recordembed::Log(), (Lines{"Setup p.jpg 100 50 -1 -1", "Commit"}));
}

}  // namespace centertest
