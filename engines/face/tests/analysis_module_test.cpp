// A whole analysis through the built plug-in, as a host runs one: Selvan.so
// staged with its cascade beside the fake tag writer, opened with dlopen,
// photos queued whose pixels the host hands over (copies of the test-set
// portrait and a photo of a cup), a run started, the end awaited
// through the notification; the photos and their faces read back from the
// database file and a progress pack with both images per photo. Then runs
// in child processes: killed at points they report themselves, and with
// every file limited in size, from the start or once the engine runs; the
// photos recorded keep their faces.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SlotCall.h"
#include "TempFolder.h"
#include "TestHarness.h"
#include "face/include/FaceRecog.h"
#include "platform/PngJpeg.h"

namespace faceanalysismoduletest {

namespace fs = std::filesystem;

typedef HRESULT (*CreateFn)(const VxInterfaceId*, void**);
typedef HRESULT (*ReleaseFn)(const VxInterfaceId*, void**);
typedef HRESULT (*SetContextFn)(void*);
typedef HRESULT (*SetSizeExFn)(SV_FuncRequestImageSizeExType);
typedef HRESULT (*SetBufferExFn)(SV_FuncRequestImageBufferExType);

// The host: the decoded photos by path, the notifications and the progress
// packs it received.
struct Host {
  struct Photo {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgr;  // rows of (3 x width + 3) & ~3 bytes
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Photo>> photos;
  std::vector<int32_t> commands;
  std::vector<std::string> progress;  // "path faces image thumbnail"
  // The process kills itself after this many progress packs (0: never), or
  // at the run's notification.
  int killAfterPack = 0;
  bool killAtNotify = false;

  const Photo* Find(const char* path) {
    for (const auto& entry : photos)
      if (entry.first == path) return &entry.second;
    return nullptr;
  }
};

int SizeEx(void* context, const char* path, uint32_t* width, uint32_t* height) {
  const Host::Photo* photo = static_cast<Host*>(context)->Find(path);
  if (!photo) return 0;
  *width = photo->width;
  *height = photo->height;
  return 1;
}

int BufferEx(void* context, const char* path, unsigned char* buffer, uint32_t width, uint32_t height,
             uint32_t stride) {
  const Host::Photo* photo = static_cast<Host*>(context)->Find(path);
  if (!photo || width != photo->width || height != photo->height) return 0;
  const size_t row = (3 * size_t{width} + 3) & ~size_t{3};
  for (uint32_t y = 0; y < height; ++y) std::memcpy(buffer + size_t{y} * stride, &photo->bgr[y * row], 3 * width);
  return 1;
}

void Notify(void* context, const FR_NotifyCommand& command) {
  Host* const host = static_cast<Host*>(context);
  std::lock_guard<std::mutex> hold(host->mutex);
  if (host->killAtNotify) kill(getpid(), SIGKILL);
  host->commands.push_back(command.nCommand);
  host->changed.notify_all();
}

void Progress(void* context, const FR_AnalysisPack& pack) {
  Host* const host = static_cast<Host*>(context);
  std::lock_guard<std::mutex> hold(host->mutex);
  host->progress.push_back(std::string(pack.szFilePath) + " " + std::to_string(pack.nFaceCnt) + " " +
                           (pack.imgSrc ? "image" : "-") + " " + (pack.imgTN ? "thumbnail" : "-"));
  if (static_cast<int>(host->progress.size()) == host->killAfterPack) kill(getpid(), SIGKILL);
}

bool DecodePng(const char* file, Host::Photo& photo) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vxpngjpeg::RgbaImage rgba;
  if (!vxpngjpeg::DecodePng(bytes.data(), bytes.size(), vxpngjpeg::DecodeLimits{}, &rgba)) return false;
  photo.width = rgba.width;
  photo.height = rgba.height;
  const size_t row = (3 * size_t{rgba.width} + 3) & ~size_t{3};
  photo.bgr.assign(row * rgba.height, 0);
  for (uint32_t y = 0; y < rgba.height; ++y)
    for (uint32_t x = 0; x < rgba.width; ++x) {
      const uint8_t* p = &rgba.pixels[y * rgba.RowBytes() + x * 4];
      uint8_t* q = &photo.bgr[y * row + x * 3];
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  return true;
}

std::vector<std::string> Rows(const std::string& database, const char* sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << database;
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
  while (statement && sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// The plug-in staged under `root` beside its cascade and the fake tag
// writer, opened as a host opens it.
struct Plugin {
  void* module = nullptr;
  CreateFn create = nullptr;
  ReleaseFn release = nullptr;
  SetContextFn setContext = nullptr;
  SetSizeExFn setSizeEx = nullptr;
  SetBufferExFn setBufferEx = nullptr;

  bool Open(const std::string& root) {
    const fs::path orlin = fs::path(root) / "Kernel" / "Orlin";
    std::error_code ignored;
    fs::create_directories(orlin);
    fs::copy_file(SELVAN_MODULE, orlin / "Selvan.so", fs::copy_options::skip_existing, ignored);
    fs::copy_file(SELVAN_CASCADE, orlin / "Selvan.cade", fs::copy_options::skip_existing, ignored);
    fs::copy_file(FAKE_TAGWEAVER, orlin / "Tagweaver.so", fs::copy_options::skip_existing, ignored);
    module = dlopen((orlin / "Selvan.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) return false;
    create = reinterpret_cast<CreateFn>(dlsym(module, "SV_CreateObject"));
    release = reinterpret_cast<ReleaseFn>(dlsym(module, "SV_ReleaseObject"));
    setContext = reinterpret_cast<SetContextFn>(dlsym(module, "SV_SetCallbackContext"));
    setSizeEx = reinterpret_cast<SetSizeExFn>(dlsym(module, "SV_SetRequestImageSizeCallbackEx"));
    setBufferEx = reinterpret_cast<SetBufferExFn>(dlsym(module, "SV_SetRequestImageBufferCallbackEx"));
    return create && release && setContext && setSizeEx && setBufferEx;
  }

  // An engine object with the host's callbacks, its database in `database`
  // (made when missing); null when it cannot be made or opened.
  IFaceRecog* Engine(Host& host, const std::string& database) {
    void* object = nullptr;
    if (create(&CLSID_FaceRecog, &object) != S_OK) return nullptr;
    auto* recog = static_cast<IFaceRecog*>(object);
    fs::create_directories(database);
    const bool ready =
        CallSlot(recog, 15, &Notify) == S_OK && CallSlot(recog, 10, static_cast<void*>(&host)) == S_OK &&
        setContext(&host) == S_OK && setSizeEx(&SizeEx) == S_OK && setBufferEx(&BufferEx) == S_OK &&
        CallSlot(recog, 11, static_cast<void*>(&host)) == S_OK && CallSlot(recog, 12, &Progress) == S_OK &&
        CallSlot(recog, 2, static_cast<const char*>(database.c_str())) == S_OK;
    if (!ready) Release(recog);
    return recog;
  }
  void Release(IFaceRecog*& recog) {
    void* object = recog;
    release(&CLSID_FaceRecog, &object);
    recog = nullptr;
  }
};

// The host's photos: copies of the portrait and the cup photo under
// `root`/photos, each named folder/file ("cup" in the name: the cup).
bool AddPhotos(Host& host, const std::string& root, const std::vector<std::string>& names) {
  Host::Photo portrait, cup;
  if (!DecodePng(VX_PORTRAIT, portrait) || !DecodePng(VX_FACELESS, cup)) return false;
  for (const std::string& name : names) {
    const fs::path path = fs::path(root) / "photos" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "the host holds the pixels";
    host.photos.emplace_back(path.string(), name.find("cup") != std::string::npos ? cup : portrait);
  }
  return true;
}

// Queues every photo of the host, starts a run and waits for its
// notification and for the running flag to drop (generous bounds); false
// when a step fails or a bound passes.
bool RunAll(IFaceRecog* recog, Host& host) {
  for (const auto& entry : host.photos) {
    FR_AnalysisFile file;
    std::strncpy(file.path, entry.first.c_str(), sizeof file.path - 1);
    if (CallSlot(recog, 16, static_cast<const FR_AnalysisFile*>(&file)) != S_OK) return false;
  }
  if (CallSlot(recog, 17) != S_OK) return false;
  {
    std::unique_lock<std::mutex> hold(host.mutex);
    if (!host.changed.wait_for(hold, std::chrono::minutes(5), [&] { return !host.commands.empty(); })) return false;
  }
  // The clean-up follows the notification; the run is over when IsRunning
  // says so.
  bool running = true;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       running && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    if (CallSlot(recog, 24, static_cast<bool*>(&running)) != S_OK) return false;
  return !running;
}

// The photos recorded as analysed whose stored faces are not the count
// their row gives: none may ever be seen.
constexpr char kPhotosWithoutTheirFaces[] =
    "SELECT photo_name FROM SV_photo AS p WHERE face_count<>(SELECT COUNT(*) FROM SV_face AS f WHERE "
    "f.photo_id=p.id) ORDER BY photo_name";

class FaceAnalysisModuleTest : public TempFolderTest {};

TEST_F(FaceAnalysisModuleTest, HostRunsAWholeAnalysis) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Open(folder_)) << dlerror();
  // Three copies of the portrait and a photo without a face, in one folder.
  Host host;
  ASSERT_TRUE(AddPhotos(host, folder_, {"a.png", "b.png", "c.png", "cup.png"}));
  const std::string folder = folder_ + "/db";
  IFaceRecog* recog = plugin.Engine(host, folder);
  ASSERT_NE(recog, nullptr);
  ASSERT_TRUE(RunAll(recog, host));
  EXPECT_EQ(host.commands, (std::vector<int32_t>{FR_CMD_ANALYZE_FINISH}));

  const std::string database = folder + "/Selvan.fdb";
  EXPECT_EQ(Rows(database, "SELECT photo_name FROM SV_photo ORDER BY photo_name"),
            (std::vector<std::string>{"a.png", "b.png", "c.png", "cup.png"}));
  // The portrait's face is found, aligned and described in every copy (the
  // plug-in reads its shape model itself). The cup photo is analysed too;
  // what the cascade takes for a face there is not judged here.
  EXPECT_EQ(Rows(database, "SELECT face_count FROM SV_photo WHERE photo_name<>'cup.png'"),
            (std::vector<std::string>{"1", "1", "1"}));
  EXPECT_EQ(Rows(database, "SELECT COUNT(*) FROM SV_face AS f, SV_photo AS p WHERE f.photo_id=p.id AND "
                           "p.photo_name<>'cup.png'"),
            (std::vector<std::string>{"3"}));
  EXPECT_EQ(Rows(database, "SELECT key_value FROM SV_status WHERE key_name='finish'"),
            (std::vector<std::string>{"1"}));
  {
    std::lock_guard<std::mutex> hold(host.mutex);
    ASSERT_EQ(host.progress.size(), 4u);
    for (const std::string& line : host.progress) EXPECT_NE(line.find("image thumbnail"), std::string::npos) << line;
  }
  int count = -1;
  EXPECT_EQ(CallSlot(recog, 20, static_cast<int*>(&count)), S_OK);
  EXPECT_EQ(count, 0) << "every queued photo was taken";

  plugin.Release(recog);
  // The module stays loaded, as a host keeps it: the process-wide state its
  // analysis set up lives as long as the module.
}

// Runs in a child process (the engine's threads and the module's
// process-wide state never in the test's own): `before` when given (false:
// the child answers -5), the plug-in opened under `root`, an engine object
// over `database`, the photos `names`, and `body` with both; its answer is
// the child's value, -1 when the plug-in or the object could not be had.
vxtest::BoundedResult InChild(const std::string& root, const std::string& database,
                              const std::vector<std::string>& names,
                              const std::function<int64_t(Host&, IFaceRecog*)>& body,
                              const std::function<bool()>& before = nullptr) {
  return vxtest::RunBounded(
      [&]() -> int64_t {
        if (before && !before()) return -5;
        Plugin plugin;
        Host host;
        if (!plugin.Open(root) || !AddPhotos(host, root, names)) return -1;
        IFaceRecog* recog = plugin.Engine(host, database);
        if (!recog) return -1;
        const int64_t value = body(host, recog);
        plugin.Release(recog);
        return value;
      },
      vxtest::MemoryBound(int64_t{2} << 30), 600);
}

// The photos of the kill and size tests: two folders, one face in each
// portrait, none in the cup.
const std::vector<std::string> kTwoFolders = {"a/1.png", "a/2.png", "a/3.png", "b/1.png", "b/2.png", "b/cup.png"};
constexpr int kPortraits = 5;

// The command of a child's one notification (-2 when its run did not end,
// -3 for another count of notifications).
int64_t OnlyCommand(Host& host, IFaceRecog* recog) {
  if (!RunAll(recog, host)) return -2;
  std::lock_guard<std::mutex> hold(host.mutex);
  return host.commands.size() == 1 ? host.commands[0] : -3;
}

// After the interruption: the object opened and released again (its
// clean-up runs), then a run over every photo; the photos recorded at each
// step keep their faces, and the second run leaves every photo recorded,
// every face stored and grouped.
void ExpectRecovery(const std::string& root, const std::string& database) {
  const std::string file = database + "/Selvan.fdb";
  EXPECT_EQ(Rows(file, kPhotosWithoutTheirFaces), std::vector<std::string>()) << "as the interruption left it";
  const vxtest::BoundedResult reopened = InChild(root, database, kTwoFolders, [](Host&, IFaceRecog*) { return 0; });
  EXPECT_TRUE(reopened.finished) << reopened.signal;
  EXPECT_EQ(Rows(file, kPhotosWithoutTheirFaces), std::vector<std::string>()) << "after the clean-up";
  const vxtest::BoundedResult rerun = InChild(root, database, kTwoFolders, OnlyCommand);
  ASSERT_TRUE(rerun.finished) << rerun.signal;
  EXPECT_EQ(rerun.value, FR_CMD_ANALYZE_FINISH);
  EXPECT_EQ(Rows(file, "SELECT COUNT(*) FROM SV_photo"), std::vector<std::string>{"6"});
  EXPECT_EQ(Rows(file, kPhotosWithoutTheirFaces), std::vector<std::string>());
  EXPECT_EQ(Rows(file, "SELECT COUNT(*) FROM SV_face AS f, SV_photo AS p WHERE f.photo_id=p.id AND "
                       "p.photo_name<>'cup.png'"),
            std::vector<std::string>{std::to_string(kPortraits)});
  EXPECT_EQ(Rows(file, "SELECT COUNT(*) FROM SV_face WHERE group_id=-1"), std::vector<std::string>{"0"})
      << "the faces a stopped run left are clustered by the next";
}

// The process killed at points of a run it reports itself (a stored photo,
// the notification), so that nothing depends on timing: the next opening
// and run lose no analysed photo.
TEST_F(FaceAnalysisModuleTest, RunKilledMidWayLosesNoAnalysedPhoto) {
  struct Case {
    const char* point;
    int afterPack;  // 0: at the notification
  } cases[] = {
      {"the first photo stored", 1},
      {"the first folder stored, not clustered", 3},
      {"the first folder clustered", 4},
      {"every clustering done, before the clean-up", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    const std::string database = folder_ + "/db" + std::to_string(n++);
    const vxtest::BoundedResult killed = InChild(folder_, database, kTwoFolders, [&c](Host& host, IFaceRecog* recog) {
      host.killAfterPack = c.afterPack;
      host.killAtNotify = c.afterPack == 0;
      RunAll(recog, host);
      return int64_t{0};
    });
    ASSERT_EQ(killed.signal, SIGKILL);
    ExpectRecovery(folder_, database);
  }
}

// A store that fails (every file of the child limited in size, the signal
// ignored) ends the run with the database error; the photos recorded have
// their faces, and the next run takes the others.
TEST_F(FaceAnalysisModuleTest, FailedStoreEndsTheRunWithTheDatabaseError) {
  // The file's size new and after a whole run.
  const std::string fresh = folder_ + "/fresh";
  ASSERT_TRUE(InChild(folder_, fresh, kTwoFolders, [](Host&, IFaceRecog*) { return 0; }).finished);
  const auto empty = fs::file_size(fresh + "/Selvan.fdb");
  const std::string whole = folder_ + "/whole";
  fs::create_directories(whole);
  fs::copy_file(fresh + "/Selvan.fdb", whole + "/Selvan.fdb");
  ASSERT_EQ(InChild(folder_, whole, kTwoFolders, OnlyCommand).value, FR_CMD_ANALYZE_FINISH);
  const auto full = fs::file_size(whole + "/Selvan.fdb");
  ASSERT_GT(full, empty);

  for (const int quarter : {1, 2, 3}) {
    SCOPED_TRACE(quarter);
    const std::string database = folder_ + "/limited" + std::to_string(quarter);
    fs::create_directories(database);
    fs::copy_file(fresh + "/Selvan.fdb", database + "/Selvan.fdb");
    const rlim_t limit = empty + (full - empty) * quarter / 4;
    const vxtest::BoundedResult limited =
        InChild(folder_, database, kTwoFolders, [limit](Host& host, IFaceRecog* recog) -> int64_t {
          signal(SIGXFSZ, SIG_IGN);
          const rlimit size{limit, limit};
          if (setrlimit(RLIMIT_FSIZE, &size) != 0) return -4;
          return OnlyCommand(host, recog);
        });
    ASSERT_TRUE(limited.finished) << limited.signal;
    EXPECT_EQ(limited.value, FR_CMD_ANALYZE_TERMINATE_DATABASE_ERROR);
    ExpectRecovery(folder_, database);
  }
}

// Every file limited in size (the signal ignored) before the plug-in is
// opened, below the size of the shape model's temporary file but above what
// the run stores: the model is read all the same and every portrait keeps
// its face.
TEST_F(FaceAnalysisModuleTest, ModelFileTheLimitRefusesStillGivesEveryFace) {
  const std::string whole = folder_ + "/whole";
  ASSERT_EQ(InChild(folder_, whole, kTwoFolders, OnlyCommand).value, FR_CMD_ANALYZE_FINISH);
  const rlim_t limit = fs::file_size(whole + "/Selvan.fdb") + (rlim_t{64} << 10);
  constexpr rlim_t kModelFileBytes = 1083753;  // the built-in text with its line ends
  ASSERT_LT(limit, kModelFileBytes);

  const std::string database = folder_ + "/limited";
  const vxtest::BoundedResult limited = InChild(folder_, database, kTwoFolders, OnlyCommand, [limit] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    return setrlimit(RLIMIT_FSIZE, &size) == 0;
  });
  ASSERT_TRUE(limited.finished) << limited.signal;
  EXPECT_EQ(limited.value, FR_CMD_ANALYZE_FINISH);
  const std::string file = database + "/Selvan.fdb";
  EXPECT_EQ(Rows(file, "SELECT COUNT(*) FROM SV_photo"), std::vector<std::string>{"6"});
  EXPECT_EQ(Rows(file, kPhotosWithoutTheirFaces), std::vector<std::string>());
  EXPECT_EQ(Rows(file, "SELECT COUNT(*) FROM SV_face AS f, SV_photo AS p WHERE f.photo_id=p.id AND "
                       "p.photo_name<>'cup.png'"),
            std::vector<std::string>{std::to_string(kPortraits)});
}

}  // namespace faceanalysismoduletest
