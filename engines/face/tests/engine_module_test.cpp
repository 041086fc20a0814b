// The built plug-in Selvan.so as the face module opens it: staged in a test
// tree of its own as Kernel/Orlin/Selvan.so beside the fake tag writer
// (Tagweaver.so), its exports listed, the module's calling order run, every
// position called by index; and loads that end the process (in child
// processes).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestHarness.h"
#include "SlotCall.h"
#include "TempFolder.h"
#include "face/include/FaceRecog.h"

namespace facemoduletest {

namespace fs = std::filesystem;

// Drives the built engine through the functions dlsym finds and through numbered positions of its
// objects, so a moved interface position shows up as a failing call. The fixture stages the engine
// with a tag writer, loads it and keeps the handle and the three object functions. The database
// tests then open a folder through position 2, which creates the file and its tables, and seed or
// read rows over a second SQLite connection. Position calls and direct SQL check one another that
// way. Objects are released before the module is closed, because their code lives in it.
typedef HRESULT (*CreateFn)(const VxInterfaceId*, void**);
typedef HRESULT (*ReleaseFn)(const VxInterfaceId*, void**);
typedef void* (*QueryFn)(const VxInterfaceId*, void**);
typedef HRESULT (*SetContextFn)(void*);
typedef HRESULT (*SetSizeExFn)(SV_FuncRequestImageSizeExType);
typedef HRESULT (*SetBufferExFn)(SV_FuncRequestImageBufferExType);

// Open has to succeed before a test uses the function pointers. The fixture does not close handle_
// itself: a test that wants the module unloaded calls dlclose after releasing its object, and the
// others leave it loaded on purpose.
class FaceModuleTest : public TempFolderTest {
 protected:
  // Stages the engine, and the tag writer when given, in <folder>/Kernel/Orlin.
  std::string Stage(const char* tagWriter) {
    const fs::path orlin = fs::path(folder_) / "Kernel" / "Orlin";
    fs::create_directories(orlin);
    // copy_file without options throws when the target exists, so a test can stage once in its
    // folder.
    fs::copy_file(SELVAN_MODULE, orlin / "Selvan.so");
    // The engine loads this file during its own dlopen. Leaving it out makes that dlopen end the
    // process, so passing null here belongs in a test that loads in a child process.
    if (tagWriter) fs::copy_file(tagWriter, orlin / "Tagweaver.so");
    return (orlin / "Selvan.so").string();
  }
  // Opens the staged engine beside the fake tag writer and finds the three
  // object exports; false when one is missing.
  bool Open() {
    // RTLD_LOCAL keeps the engine's symbols out of the global scope, so its functions have to be
    // fetched through this handle.
    handle_ = dlopen(Stage(FAKE_TAGWEAVER).c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle_) {
      ADD_FAILURE() << dlerror();
      return false;
    }
    create_ = reinterpret_cast<CreateFn>(dlsym(handle_, "SV_CreateObject"));
    release_ = reinterpret_cast<ReleaseFn>(dlsym(handle_, "SV_ReleaseObject"));
    query_ = reinterpret_cast<QueryFn>(dlsym(handle_, "SV_QueryInterface"));
    // A missing export gives false without a message of its own; the caller's ASSERT_TRUE turns it
    // into a failure.
    return create_ && release_ && query_;
  }
  // Opens a database in <folder>/db with position 2 and a second connection
  // on its file; null (the failure reported) when either fails.
  sqlite3* OpenDatabase(IFaceRecog* recog) {
    const std::string database = folder_ + "/db";
    fs::create_directories(database);
    // Position 2 takes a folder, not a file name, and has to run before sqlite3_open: SQLite would
    // quietly create an empty file without the engine's tables, and the seeding statements would
    // then fail.
    if (CallSlot(recog, 2, static_cast<const char*>(database.c_str())) != S_OK) {
      ADD_FAILURE() << "position 2 refused " << database;
      return nullptr;
    }
    sqlite3* peek = nullptr;
    if (sqlite3_open((database + "/Selvan.fdb").c_str(), &peek) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(peek);
      // sqlite3_open normally sets the handle even when it fails. The message is read from it
      // first, and it still has to be closed.
      sqlite3_close(peek);
      return nullptr;
    }
    // The caller owns this connection and closes it with sqlite3_close.
    return peek;
  }
  // The three function pointers below come from this handle and are valid only while the module
  // stays loaded.
  void* handle_ = nullptr;
  CreateFn create_ = nullptr;
  ReleaseFn release_ = nullptr;
  QueryFn query_ = nullptr;
};

TEST(FaceModuleExports, ExactlyTheEight) {
  const vxtest::DynamicExports e = vxtest::DefinedDynamicSymbols(SELVAN_MODULE);
  ASSERT_EQ(e.exitStatus, 0) << e.err;
  const std::set<std::string>& names = e.names;
  const std::set<std::string> expected = {"SV_CreateObject",
                                          "SV_ReleaseObject",
                                          "SV_QueryInterface",
                                          "SV_SetRequestImageSizeCallback",
                                          "SV_SetRequestImageBufferCallback",
                                          "SV_SetCallbackContext",
                                          "SV_SetRequestImageSizeCallbackEx",
                                          "SV_SetRequestImageBufferCallbackEx"};
  // The sets are compared whole, so an extra export fails the test just as a missing one does.
  EXPECT_EQ(names, expected);
}

namespace host {
// Callbacks that do nothing, with the signatures the setters take. The calling-order test checks
// that they can be registered, not what they receive.
int SizeEx(void*, const char*, uint32_t*, uint32_t*) { return 0; }
int BufferEx(void*, const char*, unsigned char*, uint32_t, uint32_t, uint32_t) { return 0; }
void Notify(void*, const FR_NotifyCommand&) {}
void Progress(void*, const FR_AnalysisPack&) {}
}  // namespace host

// The face module's order: create, its callbacks, the database, any
// operation, release, close.
TEST_F(FaceModuleTest, ModuleCallingOrder) {
  ASSERT_TRUE(Open());
  void* const handle = handle_;
  const CreateFn create = create_;
  const ReleaseFn release = release_;
  const QueryFn query = query_;
  auto setContext = reinterpret_cast<SetContextFn>(dlsym(handle, "SV_SetCallbackContext"));
  auto setSizeEx = reinterpret_cast<SetSizeExFn>(dlsym(handle, "SV_SetRequestImageSizeCallbackEx"));
  auto setBufferEx = reinterpret_cast<SetBufferExFn>(dlsym(handle, "SV_SetRequestImageBufferCallbackEx"));
  ASSERT_TRUE(setContext && setSizeEx && setBufferEx);

  void* object = nullptr;
  ASSERT_EQ(create(&CLSID_FaceRecog, &object), S_OK);
  ASSERT_NE(object, nullptr);
  auto* recog = static_cast<IFaceRecog*>(object);
  // Only the address of agent matters: it is the opaque context pointer handed to the object
  // through positions 10 and 11 and to the module through SV_SetCallbackContext.
  int agent = 0;
  EXPECT_EQ(CallSlot(recog, 15, &host::Notify), S_OK);
  EXPECT_EQ(CallSlot(recog, 10, static_cast<void*>(&agent)), S_OK);
  EXPECT_EQ(setContext(&agent), S_OK);
  EXPECT_EQ(setBufferEx(&host::BufferEx), S_OK);
  EXPECT_EQ(setSizeEx(&host::SizeEx), S_OK);
  EXPECT_EQ(CallSlot(recog, 11, static_cast<void*>(&agent)), S_OK);
  EXPECT_EQ(CallSlot(recog, 12, &host::Progress), S_OK);
  const std::string database = folder_ + "/db";
  fs::create_directories(database);
  EXPECT_EQ(CallSlot(recog, 2, static_cast<const char*>(database.c_str())), S_OK);
  EXPECT_TRUE(fs::exists(database + "/Selvan.fdb"));
  EXPECT_TRUE(fs::exists(database + "/SV-cache.fdb"));

  // The query function takes the address of the object pointer and returns the interface itself
  // rather than an HRESULT. The first interface has the object's own address; IFaceRecogEx lies at
  // another address in the same object and has its own numbering, so position 19 of ex is
  // unrelated to position 19 of recog.
  EXPECT_EQ(query(&IID_IFaceRecog, &object), object);
  auto* ex = static_cast<IFaceRecogEx*>(query(&IID_IFaceRecogEx, &object));
  ASSERT_NE(ex, nullptr);
  EXPECT_NE(static_cast<void*>(ex), object);
  int count = 0;
  EXPECT_EQ(CallSlot(ex, 19, 3), S_OK);
  EXPECT_EQ(CallSlot(ex, 20, &count), S_OK);
  EXPECT_EQ(count, 3);
  // 17 is out of range for the setting that took 3 above. The refusal comes back as 0x80000008,
  // the failure code most positions in these tests use.
  EXPECT_EQ(CallSlot(ex, 19, 17), static_cast<HRESULT>(0x80000008u));
  // These two positions return a plain 32-bit number, hence the explicit result type, and it is 0
  // on both interfaces.
  EXPECT_EQ(CallSlot<int32_t>(recog, 0), 0);
  EXPECT_EQ(CallSlot<int32_t>(recog, 1), 0);
  EXPECT_EQ(CallSlot<int32_t>(ex, 0), 0);
  EXPECT_EQ(CallSlot<int32_t>(ex, 1), 0);
  // The engine does not answer for the tag writer's interface: an id it does not serve gives null.
  EXPECT_EQ(query(&IID_FACEEMBED_EX, &object), nullptr);

  // Settings round-trip by position.
  FR_EmbedDataAccessMode mode{false, true};
  EXPECT_EQ(CallSlot(recog, 3, static_cast<const FR_EmbedDataAccessMode*>(&mode)), S_OK);
  // Both flags are flipped before the read. The false and true stored through position 3 can
  // therefore come back only if position 4 really writes them.
  mode = FR_EmbedDataAccessMode{true, false};
  EXPECT_EQ(CallSlot(recog, 4, &mode), S_OK);
  EXPECT_FALSE(mode.is_read);
  EXPECT_TRUE(mode.is_write);
  EXPECT_EQ(CallSlot(recog, 7, 24), S_OK);
  EXPECT_EQ(CallSlot(recog, 8, &count), S_OK);
  EXPECT_EQ(count, 24);
  // The value 11 is refused while 8 is accepted and read back through position 5.
  EXPECT_EQ(CallSlot(ex, 4, 11), static_cast<HRESULT>(0x80000008u));
  EXPECT_EQ(CallSlot(ex, 4, 8), S_OK);
  EXPECT_EQ(CallSlot(ex, 5, &count), S_OK);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(CallSlot(recog, 22, 1), S_OK);
  EXPECT_EQ(CallSlot(recog, 23, &count), S_OK);
  EXPECT_EQ(count, 1);
  SV_String* strings = nullptr;
  // Position 25 hands out an array of the requested size whose strings start with length 0.
  // Position 26 takes the array back and also clears the caller's pointer.
  EXPECT_EQ(CallSlot(recog, 25, &strings, 2), S_OK);
  ASSERT_NE(strings, nullptr);
  EXPECT_EQ(strings[1].length, 0);
  EXPECT_EQ(CallSlot(recog, 26, &strings), S_OK);
  EXPECT_EQ(strings, nullptr);

  // Photos queued and counted; a run started on an empty queue ends with
  // the running flag clear.
  FR_AnalysisFile file{};
  std::snprintf(file.path, sizeof file.path, "%s", "/p/a.jpg");
  EXPECT_EQ(CallSlot(recog, 16, static_cast<const FR_AnalysisFile*>(&file)), S_OK);
  std::snprintf(file.path, sizeof file.path, "%s", "/q/b.jpg");
  EXPECT_EQ(CallSlot(recog, 16, static_cast<const FR_AnalysisFile*>(&file)), S_OK);
  EXPECT_EQ(CallSlot(recog, 20, &count), S_OK);
  EXPECT_EQ(count, 2);
  // Position 21 empties the queue, so the count falls from 2 to 0 and the run started below has no
  // photo to work on.
  EXPECT_EQ(CallSlot(recog, 21), S_OK);
  EXPECT_EQ(CallSlot(recog, 20, &count), S_OK);
  EXPECT_EQ(count, 0);
  // With no run started yet, position 19 reports failure; position 17 then starts one.
  EXPECT_EQ(CallSlot(recog, 19), static_cast<HRESULT>(0x80000008u));
  EXPECT_EQ(CallSlot(recog, 17), S_OK);
  // The start raises the running flag; the run's end lowers it.
  bool running = true;
  // The flag begins as true so that position 24 is asked at least once. Polling goes on every 5 ms
  // until the flag drops; a run that does not end leaves it true after two minutes, and the check
  // below fails instead of the test hanging.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       running && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(5)))
    EXPECT_EQ(CallSlot(recog, 24, &running), S_OK);
  EXPECT_FALSE(running);
  EXPECT_EQ(CallSlot(recog, 18, &count), S_OK);
  EXPECT_EQ(count, 0);

  // These three setters take no object: they belong to the module. They are cleared while agent,
  // whose address the module was given, is still in scope.
  EXPECT_EQ(setContext(nullptr), S_OK);
  EXPECT_EQ(setBufferEx(nullptr), S_OK);
  EXPECT_EQ(setSizeEx(nullptr), S_OK);
  void* const old = object;
  EXPECT_EQ(release(&CLSID_FaceRecog, &object), S_OK);
  // Release leaves the caller's pointer as it was, unlike position 26, so the pointer must not be
  // used again afterwards.
  EXPECT_EQ(object, old);
  EXPECT_EQ(dlclose(handle), 0);
}

// A new object's undo positions: nothing to undo or redo, the clear
// succeeds, and the element forms fail without touching the element.
TEST_F(FaceModuleTest, UndoPositionsOfANewObject) {
  ASSERT_TRUE(Open());
  void* object = nullptr;
  ASSERT_EQ(create_(&CLSID_FaceRecog, &object), S_OK);
  auto* recog = static_cast<IFaceRecog*>(object);
  auto* ex = static_cast<IFaceRecogEx*>(query_(&IID_IFaceRecogEx, &object));
  ASSERT_NE(ex, nullptr);

  const HRESULT fail = static_cast<HRESULT>(0x80000008u);
  // Preset to true, here and before the second call, so a position that returns S_OK without
  // writing its answer is caught.
  bool can = true;
  EXPECT_EQ(CallSlot(recog, 101, &can), S_OK);
  EXPECT_FALSE(can);
  can = true;
  EXPECT_EQ(CallSlot(recog, 102, &can), S_OK);
  EXPECT_FALSE(can);
  // Undo (99) and redo (100) report an empty history as a failure, whereas clearing that same
  // empty history counts as success.
  EXPECT_EQ(CallSlot(recog, 99), fail);
  EXPECT_EQ(CallSlot(recog, 100), fail);
  EXPECT_EQ(CallSlot(ex, 10), S_OK);
  AM_UserActionElement element{99, 99, 99};
  EXPECT_EQ(CallSlot(ex, 16, &element), fail);
  EXPECT_EQ(CallSlot(ex, 17, &element), fail);
  EXPECT_EQ(element.nType, 99);
  EXPECT_EQ(element.nPersonID, 99);
  EXPECT_EQ(element.nSrcPersonID, 99);

  EXPECT_EQ(release_(&CLSID_FaceRecog, &object), S_OK);
  EXPECT_EQ(dlclose(handle_), 0);
}

// The maintenance positions on a database opened by position 2 and filled
// on a second connection: the checks, a photo moved to a new folder, one
// photo and then its folder removed.
TEST_F(FaceModuleTest, MaintenancePositionsChangeTheFile) {
  ASSERT_TRUE(Open());
  void* object = nullptr;
  ASSERT_EQ(create_(&CLSID_FaceRecog, &object), S_OK);
  auto* recog = static_cast<IFaceRecog*>(object);
  sqlite3* peek = OpenDatabase(recog);
  ASSERT_NE(peek, nullptr);
  auto run = [peek](const char* sql) { EXPECT_EQ(sqlite3_exec(peek, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
  // Gives the first column of the first row, or -1 when the statement cannot be prepared or yields
  // no row, a value no count(*) can have. sqlite3_finalize accepts null, so a failed prepare needs
  // no branch of its own.
  auto count = [peek](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(peek, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return value;
  };
  // Folder names are stored with their closing slash, so folder 1 and photo 1 together make
  // /p/a.jpg. Photos a and b lie in /p/ and c alone in /q/; group 1 holds one face on a.jpg and
  // one on c.jpg.
  run("INSERT INTO SV_folder (id, folder_name) VALUES (1, '/p/'), (2, '/q/')");
  run("INSERT INTO SV_photo (id, folder_id, photo_name) VALUES (1, 1, 'a.jpg'), (2, 1, 'b.jpg'), (3, 2, 'c.jpg')");
  run("INSERT INTO SV_group (id, face_cnt) VALUES (1, 2)");
  run("INSERT INTO SV_face (id, folder_id, photo_id, group_id) VALUES (1, 1, 1, 1), (2, 2, 3, 1)");

  const HRESULT fail = static_cast<HRESULT>(0x80000008u);
  bool exists = false;
  EXPECT_EQ(CallSlot(recog, 30, static_cast<const char*>("/p/"), &exists), S_OK);
  EXPECT_TRUE(exists);
  // Position 30 compares the stored name exactly: /p/ is found, /p without the slash is not.
  EXPECT_EQ(CallSlot(recog, 30, static_cast<const char*>("/p"), &exists), S_OK);
  EXPECT_FALSE(exists);
  EXPECT_EQ(CallSlot(recog, 31, static_cast<const char*>("/q/c.jpg"), &exists), S_OK);
  EXPECT_TRUE(exists);
  // The new path comes first and the old one second. c.jpg was the last photo in /q/, so that
  // folder row disappears, a row for /r/ takes its place and face 2 follows the photo to the new
  // folder id.
  EXPECT_EQ(CallSlot(recog, 32, static_cast<const char*>("/r/c.jpg"), static_cast<const char*>("/q/c.jpg")), S_OK);
  EXPECT_EQ(count("SELECT count(*) FROM SV_folder WHERE folder_name='/q/'"), 0);
  EXPECT_EQ(count("SELECT folder_id FROM SV_face WHERE id=2"),
            count("SELECT id FROM SV_folder WHERE folder_name='/r/'"));
  // The old path was moved away by the call above and is no longer stored, so a second move from
  // it fails.
  EXPECT_EQ(CallSlot(recog, 32, static_cast<const char*>("/x/y.jpg"), static_cast<const char*>("/q/c.jpg")), fail);

  SV_String* strings = nullptr;
  ASSERT_EQ(CallSlot(recog, 25, &strings, 1), S_OK);
  // The string's text is replaced by a buffer of 9 bytes, the 8 characters of /p/a.jpg and the
  // closing null. It has to come from new[] like the one it replaces, because position 26 takes it
  // back with the array.
  delete[] strings[0].text;
  strings[0].text = new char[9];
  std::snprintf(strings[0].text, 9, "%s", "/p/a.jpg");
  EXPECT_EQ(CallSlot(recog, 33, static_cast<const SV_String*>(strings), 1), S_OK);
  // Photo a.jpg goes, so 3 photos become 2, and its face goes with it, so 2 faces become 1. The
  // group's face_cnt still reads 2: removing a photo does not recount the group.
  EXPECT_EQ(count("SELECT count(*) FROM SV_photo"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM SV_face"), 1);
  EXPECT_EQ(count("SELECT face_cnt FROM SV_group WHERE id=1"), 2);
  // Position 34 accepts the folder without its closing slash, although position 30 did not. Photo
  // b.jpg goes with the folder, which leaves c.jpg as the one photo.
  std::snprintf(strings[0].text, 9, "%s", "/p");
  EXPECT_EQ(CallSlot(recog, 34, static_cast<const SV_String*>(strings), 1), S_OK);
  EXPECT_EQ(count("SELECT count(*) FROM SV_folder WHERE folder_name='/p/'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM SV_photo"), 1);
  // An array of length zero is refused rather than treated as nothing to do.
  EXPECT_EQ(CallSlot(recog, 34, static_cast<const SV_String*>(strings), 0), fail);
  EXPECT_EQ(CallSlot(recog, 26, &strings), S_OK);
  sqlite3_close(peek);

  EXPECT_EQ(release_(&CLSID_FaceRecog, &object), S_OK);
  EXPECT_EQ(dlclose(handle_), 0);
}

// The tagging positions on a database opened by position 2: a person added
// (27), a face drawn on a stored photo (77) and another removed (81), both
// undone (99) and the drawn face redone (100), with the tag-writing queue.
TEST_F(FaceModuleTest, TaggingPositionsChangeTheFile) {
  ASSERT_TRUE(Open());
  void* object = nullptr;
  ASSERT_EQ(create_(&CLSID_FaceRecog, &object), S_OK);
  auto* recog = static_cast<IFaceRecog*>(object);
  sqlite3* peek = OpenDatabase(recog);
  ASSERT_NE(peek, nullptr);
  // The stored face spans 200 to 300 across the photo and the one drawn below 10 to 110, so the
  // two do not overlap. face_count starts at 1 to match the single stored face.
  for (const char* sql : {"INSERT INTO SV_folder (id, folder_name) VALUES (1, '/p/')",
                          "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height, face_count) "
                          "VALUES (1, 1, 'a.jpg', 400, 300, 1)",
                          "INSERT INTO SV_group (id) VALUES (1)",
                          "INSERT INTO SV_face (id, folder_id, photo_id, group_id, face_left, face_top, face_right, "
                          "face_bottom) VALUES (1, 1, 1, 1, 200, 0, 300, 100)"})
    EXPECT_EQ(sqlite3_exec(peek, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  // Failure gives -9 rather than -1, because -1 is a value these columns really hold: a removed
  // face has photo_id -1.
  auto value = [peek](const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    int result = -9;
    if (sqlite3_prepare_v2(peek, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      result = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return result;
  };

  int person = -1;
  ASSERT_EQ(CallSlot(recog, 27, static_cast<const char*>("Ann"), &person), S_OK);
  const SV_Rect rect{10, 20, 110, 140};
  int drawn = -1;
  // Position 77 takes the photo's path, the rectangle and the person, and returns the new face's
  // id, which the queries below need to find its row.
  ASSERT_EQ(CallSlot(recog, 77, static_cast<const char*>("/p/a.jpg"), &rect, person, &drawn), S_OK);
  const std::string drawnRow = " FROM SV_face WHERE id=" + std::to_string(drawn);
  EXPECT_EQ(value("SELECT person_id" + drawnRow), person);
  EXPECT_EQ(value("SELECT face_right" + drawnRow), 110);
  EXPECT_EQ(value("SELECT face_count FROM SV_photo"), 2);
  int queued = 0;
  // Drawing a face for a named person also queues one face for tag writing.
  EXPECT_EQ(CallSlot(recog, 103, &queued), S_OK);
  EXPECT_EQ(queued, 1);

  const int removed[] = {1};
  ASSERT_EQ(CallSlot(recog, 81, static_cast<const int*>(removed), 1), S_OK);
  // Removing a face keeps its row and sets photo_id to -1, which leaves undo something to restore.
  // The photo's face_count falls from 2 to 1.
  EXPECT_EQ(value("SELECT photo_id FROM SV_face WHERE id=1"), -1);
  EXPECT_EQ(value("SELECT face_count FROM SV_photo"), 1);
  // Undo goes backwards through the steps. The first call brings the removed face 1 back into
  // group 1; the second takes away the drawn face, whose row stays with photo_id -1, and
  // face_count is 1 again.
  EXPECT_EQ(CallSlot(recog, 99), S_OK);
  EXPECT_EQ(value("SELECT group_id FROM SV_face WHERE id=1"), 1);
  EXPECT_EQ(CallSlot(recog, 99), S_OK);
  EXPECT_EQ(value("SELECT photo_id" + drawnRow), -1);
  EXPECT_EQ(value("SELECT face_count FROM SV_photo"), 1);
  // One redo repeats the step undone last, the drawing, and not the removal. Face 1 and the drawn
  // face are then both on the photo, which gives 2.
  EXPECT_EQ(CallSlot(recog, 100), S_OK);
  EXPECT_EQ(value("SELECT person_id" + drawnRow), person);
  EXPECT_EQ(value("SELECT face_count FROM SV_photo"), 2);
  sqlite3_close(peek);

  EXPECT_EQ(release_(&CLSID_FaceRecog, &object), S_OK);
  // The module stays loaded, as a host keeps it: the features computed here
  // leave the engine's process-wide caches filled for the module's life.
}

// The query, metadata and tag-writing positions on a database opened by
// position 2: a photo's regions planted through the staged tag writer's
// own object, reconciled by IFaceRecogEx 7 and 8, then the lists read back
// and a queued face popped.
TEST_F(FaceModuleTest, QueryAndMetadataPositions) {
  ASSERT_TRUE(Open());
  const std::string tagWriter = (fs::path(folder_) / "Kernel" / "Orlin" / "Tagweaver.so").string();
  // RTLD_NOLOAD succeeds only for a library that is already loaded. It proves that the engine
  // loaded the staged tag writer and gives the test that same copy, so regions planted here are
  // the ones the engine reads.
  void* writerHandle = dlopen(tagWriter.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(writerHandle, nullptr);
  auto createWriter = reinterpret_cast<FE_CreateFaceEmbedObjectFn>(dlsym(writerHandle, "CreateFaceEmbedObject"));
  auto releaseWriter = reinterpret_cast<FE_ReleaseFaceEmbedObjectFn>(dlsym(writerHandle, "ReleaseFaceEmbedObject"));
  ASSERT_TRUE(createWriter && releaseWriter);
  void* view = nullptr;
  ASSERT_EQ(createWriter(&IID_FACEEMBED, &view), S_OK);
  auto* writer = static_cast<IFaceEmbed*>(view);
  writer->Initialize();
  void* editing = nullptr;
  ASSERT_EQ(writer->QueryInterface(IID_FACEEMBED_EX, &editing), S_OK);
  // Region 0 runs from 0 to 100 both ways and carries the person name Ann; region 1 runs from 200
  // to 300 across and has no name. Fields not set here keep the type's defaults.
  FE_FaceEx regions[2];
  regions[0].right = regions[0].bottom = 100;
  regions[0].tagType = FE_TAG_PERSON;
  std::snprintf(regions[0].name, sizeof regions[0].name, "%s", "Ann");
  regions[1].left = 200;
  regions[1].right = 300;
  regions[1].bottom = 100;
  ASSERT_EQ(static_cast<IFaceEmbedEx*>(editing)->NewFaceInfoEx("/p/a.jpg", regions, 2, 1000, 800, 1000, 800), S_OK);

  void* object = nullptr;
  ASSERT_EQ(create_(&CLSID_FaceRecog, &object), S_OK);
  auto* recog = static_cast<IFaceRecog*>(object);
  auto* ex = static_cast<IFaceRecogEx*>(query_(&IID_IFaceRecogEx, &object));
  ASSERT_NE(ex, nullptr);
  sqlite3* peek = OpenDatabase(recog);
  ASSERT_NE(peek, nullptr);
  // The stored face lies one pixel to the right of Ann's region, 1 to 101 against 0 to 100, so
  // reconciling should match it instead of adding a face. Region 1 has no stored face near it and
  // becomes a new row.
  for (const char* sql : {"INSERT INTO SV_folder (id, folder_name) VALUES (1, '/p/')",
                          "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height, photo_time) "
                          "VALUES (1, 1, 'a.jpg', 1000, 800, 751659)",
                          "INSERT INTO SV_face (id, folder_id, photo_id, group_id, face_left, face_top, face_right, "
                          "face_bottom) VALUES (1, 1, 1, -1, 1, 0, 101, 100)"})
    EXPECT_EQ(sqlite3_exec(peek, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(peek);

  int count = -1;
  EXPECT_EQ(CallSlot(ex, 7, static_cast<const char*>("/p/a.jpg"), &count), S_OK);
  // Position 8 is given a bare array without a size, so the count has to be exactly 2 before faces
  // is passed.
  ASSERT_EQ(count, 2);
  FR_FaceInfo faces[2];
  EXPECT_EQ(CallSlot(ex, 8, static_cast<const char*>("/p/a.jpg"), static_cast<FR_FaceInfo*>(faces)), S_OK);
  EXPECT_EQ(faces[0].id, 1);  // moved 1 px onto the region, tagged with the new person
  EXPECT_EQ(faces[0].tag_type, FR_TagAsPerson);
  const int ann = faces[0].person_id;
  EXPECT_GT(ann, 0);
  EXPECT_GT(faces[1].id, 1);

  int photoId = -1;
  EXPECT_EQ(CallSlot(recog, 35, static_cast<const char*>("/p/a.jpg"), &photoId), S_OK);
  EXPECT_EQ(photoId, 1);
  FR_Status status;
  EXPECT_EQ(CallSlot(recog, 38, &status), S_OK);
  EXPECT_EQ(status.nNumFace, 2);
  EXPECT_EQ(status.nNumGroup, 1);  // the new face's own group
  EXPECT_EQ(CallSlot(recog, 43, static_cast<const char*>("/p/a.jpg"), &count), S_OK);
  EXPECT_EQ(count, 2);
  FR_FaceInfo stored[2];
  EXPECT_EQ(CallSlot(recog, 44, static_cast<const char*>("/p/a.jpg"), static_cast<FR_FaceInfo*>(stored)), S_OK);
  EXPECT_EQ(stored[0].org_rect.left, 0);
  EXPECT_EQ(CallSlot(recog, 50, static_cast<const char*>("Ann"), &photoId), S_OK);
  EXPECT_EQ(photoId, ann);
  FR_Date date;
  EXPECT_EQ(CallSlot(recog, 56, static_cast<const char*>("/p/a.jpg"), &date), S_OK);
  EXPECT_EQ(date.nYear, 2015);
  FR_GroupRecvParam param;
  param.type = FR_UnGrouped;
  // Position 41 sets which groups are wanted, and positions 59 and 60 then count and deliver them,
  // so the filter has to come first. The tagged face 1 is not listed, which leaves the new face's
  // group.
  EXPECT_EQ(CallSlot(recog, 41, static_cast<const FR_GroupRecvParam*>(&param)), S_OK);
  EXPECT_EQ(CallSlot(recog, 59, &count), S_OK);
  EXPECT_EQ(count, 1);
  FR_GroupInfo group;
  EXPECT_EQ(CallSlot(recog, 60, &group), S_OK);
  EXPECT_EQ(group.type, FR_UnGroup);
  FR_GroupSize size;
  EXPECT_EQ(CallSlot(ex, 9, &size), S_OK);
  EXPECT_EQ(size.face_cnt, 1);
  int groupId = -1;
  // Preset to another kind, so the check below shows that position 12 wrote it. Looking up the new
  // face by id has to lead to the same group as the list above.
  FR_RecvGroupType kind = FR_GroupAll;
  EXPECT_EQ(CallSlot(ex, 12, faces[1].id, &groupId, &kind), S_OK);
  EXPECT_EQ(groupId, group.id);
  EXPECT_EQ(kind, FR_UnGrouped);
  FR_FaceInfoEx more[2];
  EXPECT_EQ(CallSlot(ex, 6, static_cast<const char*>("/p/a.jpg"), static_cast<FR_FaceInfoEx*>(more)), S_OK);
  EXPECT_EQ(more[1].face_pose, 1);

  // Nothing was queued by the reconciliation.
  EXPECT_EQ(CallSlot(recog, 103, &count), S_OK);
  EXPECT_EQ(count, 0);
  // With an empty queue, positions 104 and 105 both fail instead of returning an empty result.
  EXPECT_EQ(CallSlot(recog, 104), static_cast<HRESULT>(0x80000008u));
  const char* popped = nullptr;
  EXPECT_EQ(CallSlot(recog, 105, &popped), static_cast<HRESULT>(0x80000008u));

  EXPECT_EQ(release_(&CLSID_FaceRecog, &object), S_OK);
  // The writer is shut down and released through its own library first. The dlclose after that
  // gives back the reference the RTLD_NOLOAD call took.
  writer->UnInitialize();
  releaseWriter(&writer);
  dlclose(writerHandle);
  // The module stays loaded, as a host keeps it: the features computed here
  // leave the engine's process-wide caches filled for the module's life.
}

// What the notify callback of the loaded engine received.
struct FindNotified {
  // Guards commands, since the engine may call back on a thread of its own while the test waits.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> commands;
};

// The context is the pointer registered through position 10. The command is stored before the
// wake-up, so the waiting test finds the list filled.
void OnFindNotify(void* context, const FR_NotifyCommand& command) {
  FindNotified* const notified = static_cast<FindNotified*>(context);
  std::lock_guard<std::mutex> hold(notified->lock);
  notified->commands.push_back(command.nCommand);
  notified->changed.notify_all();
}

// The search positions on a database opened by position 2 and filled on a
// second connection: a tagged search, a batch guess (no person features
// yet: the Others guess) listed with kind 5, applied with position 95 and
// undone with 99, and a person-group search ending in its notification.
TEST_F(FaceModuleTest, SearchAndGuessPositions) {
  ASSERT_TRUE(Open());
  void* object = nullptr;
  ASSERT_EQ(create_(&CLSID_FaceRecog, &object), S_OK);
  auto* recog = static_cast<IFaceRecog*>(object);
  sqlite3* peek = OpenDatabase(recog);
  ASSERT_NE(peek, nullptr);
  // Ann and Bob are both on a.jpg. On b.jpg, face 3 in group 1 and face 4 in group 2 have no
  // person, while face 5 in group 2 is already Ann. Person 3 exists but is marked unused.
  for (const char* sql :
       {"INSERT INTO SV_folder (id, folder_name) VALUES (1, '/p/')",
        "INSERT INTO SV_photo (id, folder_id, photo_name, face_count) VALUES (1, 1, 'a.jpg', 2), (2, 1, 'b.jpg', 3)",
        "INSERT INTO SV_person (id, person_name, is_used) VALUES (1, 'Ann', 1), (2, 'Bob', 1), (3, 'Old', 0)",
        "INSERT INTO SV_group (id, group_order, is_used, group_start_date) VALUES (1, 0, 1, 1), (2, 1, 1, 1)",
        "INSERT INTO SV_face (id, folder_id, photo_id, group_id, person_id) VALUES (1, 1, 1, -1, 1), "
        "(2, 1, 1, -1, 2), (3, 1, 2, 1, -1), (4, 1, 2, 2, -1), (5, 1, 2, 2, 1)"})
    EXPECT_EQ(sqlite3_exec(peek, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  // Failure gives -100, because -1 (no person) and -2 (Others) are real values of this column.
  auto person = [peek](int face) {
    sqlite3_stmt* statement = nullptr;
    int value = -100;
    if (sqlite3_prepare_v2(peek, "SELECT person_id FROM SV_face WHERE id=?1", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_int(statement, 1, face) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return value;
  };

  FR_SearchOption option;
  // The threshold is clamped, not refused: 250 is stored as 100, and 0 further down as 1.
  option.nThreshold = 250;
  EXPECT_EQ(CallSlot(recog, 85, option), S_OK);
  EXPECT_EQ(CallSlot(recog, 86, &option), S_OK);
  EXPECT_EQ(option.nThreshold, 100);
  option.nThreshold = 0;
  EXPECT_EQ(CallSlot(recog, 85, option), S_OK);
  EXPECT_EQ(CallSlot(recog, 86, &option), S_OK);
  EXPECT_EQ(option.nThreshold, 1);
  // Position 87 adds a person to the search. Id 9 is not stored and is refused; with 1 and 2
  // added, the one result is a.jpg, since b.jpg shows Ann without Bob.
  EXPECT_EQ(CallSlot(recog, 87, 9), static_cast<HRESULT>(0x80000008u));
  EXPECT_EQ(CallSlot(recog, 87, 1), S_OK);
  EXPECT_EQ(CallSlot(recog, 87, 2), S_OK);
  int count = -1;
  EXPECT_EQ(CallSlot(recog, 88, &count), S_OK);
  ASSERT_EQ(count, 1);
  FR_SearchItem item;
  EXPECT_EQ(CallSlot(recog, 89, &item), S_OK);
  EXPECT_STREQ(item.szPhoto, "/p/a.jpg");
  EXPECT_EQ(item.type, FR_Search_Label);

  bool found = false;
  EXPECT_EQ(CallSlot(recog, 94, &found), S_OK);
  EXPECT_TRUE(found);
  FR_GroupRecvParam param;
  param.type = FR_BatchGroup;
  EXPECT_EQ(CallSlot(recog, 41, static_cast<const FR_GroupRecvParam*>(&param)), S_OK);
  EXPECT_EQ(CallSlot(recog, 59, &count), S_OK);
  // The arrays below have room for two groups, so the count has to be right before position 60
  // fills them.
  ASSERT_EQ(count, 2);
  FR_GroupInfo groups[2];
  EXPECT_EQ(CallSlot(recog, 60, static_cast<FR_GroupInfo*>(groups)), S_OK);
  // Ids and guesses are parallel arrays taken from the same list entry, so the pairing holds
  // whichever group is listed first.
  const int ids[2] = {groups[0].id, groups[1].id};
  const FR_GuessItem guesses[2] = {groups[0].guess[0], groups[1].guess[0]};
  EXPECT_EQ(guesses[0].tag_type, FR_TagAsOthers);
  EXPECT_EQ(CallSlot(recog, 95, static_cast<const int*>(ids), static_cast<const FR_GuessItem*>(guesses), 2), S_OK);
  // Both untagged faces become Others. Face 5 shares group 2 with face 4 but already has a person,
  // and applying the guess leaves it as Ann.
  EXPECT_EQ(person(3), -2);
  EXPECT_EQ(person(4), -2);
  EXPECT_EQ(person(5), 1);
  // A single undo reverts the whole call, both groups together.
  EXPECT_EQ(CallSlot(recog, 99), S_OK);
  EXPECT_EQ(person(3), -1);
  EXPECT_EQ(person(4), -1);
  sqlite3_close(peek);

  // The engine holds this object's address during the search, so it has to outlive it; the engine
  // object is released before it goes out of scope.
  FindNotified notified;
  EXPECT_EQ(CallSlot(recog, 10, static_cast<void*>(&notified)), S_OK);
  EXPECT_EQ(CallSlot(recog, 15, static_cast<FR_FuncNotifyType>(&OnFindNotify)), S_OK);
  // Person 3, marked unused, is refused with 0x80070057, the standard code for an invalid
  // argument. The same call with person 1 starts the search.
  EXPECT_EQ(CallSlot(recog, 96, 3, 5), static_cast<HRESULT>(0x80070057u));
  EXPECT_EQ(CallSlot(recog, 96, 1, 5), S_OK);
  {
    std::unique_lock<std::mutex> hold(notified.lock);
    // The predicate covers a notification that came before the wait began. Waiting lets go of the
    // lock so the callback can store its command, and a search that does not end fails after 120
    // seconds.
    EXPECT_TRUE(notified.changed.wait_for(hold, std::chrono::seconds(120), [&] { return !notified.commands.empty(); }));
    EXPECT_EQ(notified.commands, std::vector<int>{FR_CMD_FINDPERSON_FINISH});
  }
  int progress = -1;
  EXPECT_EQ(CallSlot(recog, 97, &progress), S_OK);
  EXPECT_GE(progress, 0);  // no person features: nothing was guessed
  EXPECT_LE(progress, 100);
  EXPECT_EQ(CallSlot(recog, 98), S_OK);

  EXPECT_EQ(release_(&CLSID_FaceRecog, &object), S_OK);
  EXPECT_EQ(dlclose(handle_), 0);
}

// Loads that end the process before SV_CreateObject can be called.
TEST_F(FaceModuleTest, NoTagWriterEndsTheProcess) {
  const std::string engine = Stage(nullptr);
  // EXPECT_EXIT does the load in a child process, so the exit leaves the test runner alive. Both
  // the exit code 255 and the text on stderr have to match.
  EXPECT_EXIT(dlopen(engine.c_str(), RTLD_LAZY | RTLD_LOCAL), testing::ExitedWithCode(255),
              "\n!!!Abnormal Exit on .*FaceEmbedDllLoader\\.cpp line [0-9]+!!!\n\n");
}

// A tag writer that is there but incomplete is treated like a missing one: the load ends with the
// same exit code and the same form of message.
TEST_F(FaceModuleTest, TagWriterWithoutReleaseEndsTheProcess) {
  const std::string engine = Stage(FAKE_TAGWEAVER_NO_RELEASE);
  EXPECT_EXIT(dlopen(engine.c_str(), RTLD_LAZY | RTLD_LOCAL), testing::ExitedWithCode(255),
              "\n!!!Abnormal Exit on .*FaceEmbedDllLoader\\.cpp line [0-9]+!!!\n\n");
}

}  // namespace facemoduletest
