// A whole analysis through the built plug-in, as a host runs one: Selvan.so
// staged with its cascade beside the fake tag writer, opened with dlopen,
// photos queued whose pixels the host hands over (copies of the test-set
// portrait and a photo of a cup), a run started, the end awaited
// through the notification; the photos and their faces read back from the
// database file and a progress pack with both images per photo.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SlotCall.h"
#include "TempFolder.h"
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
  host->commands.push_back(command.nCommand);
  host->changed.notify_all();
}

void Progress(void* context, const FR_AnalysisPack& pack) {
  Host* const host = static_cast<Host*>(context);
  std::lock_guard<std::mutex> hold(host->mutex);
  host->progress.push_back(std::string(pack.szFilePath) + " " + std::to_string(pack.nFaceCnt) + " " +
                           (pack.imgSrc ? "image" : "-") + " " + (pack.imgTN ? "thumbnail" : "-"));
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

class FaceAnalysisModuleTest : public TempFolderTest {};

TEST_F(FaceAnalysisModuleTest, HostRunsAWholeAnalysis) {
  const fs::path orlin = fs::path(folder_) / "Kernel" / "Orlin";
  fs::create_directories(orlin);
  fs::copy_file(SELVAN_MODULE, orlin / "Selvan.so");
  fs::copy_file(SELVAN_CASCADE, orlin / "Selvan.cade");
  fs::copy_file(FAKE_TAGWEAVER, orlin / "Tagweaver.so");
  void* const module = dlopen((orlin / "Selvan.so").c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto create = reinterpret_cast<CreateFn>(dlsym(module, "SV_CreateObject"));
  auto release = reinterpret_cast<ReleaseFn>(dlsym(module, "SV_ReleaseObject"));
  auto setContext = reinterpret_cast<SetContextFn>(dlsym(module, "SV_SetCallbackContext"));
  auto setSizeEx = reinterpret_cast<SetSizeExFn>(dlsym(module, "SV_SetRequestImageSizeCallbackEx"));
  auto setBufferEx = reinterpret_cast<SetBufferExFn>(dlsym(module, "SV_SetRequestImageBufferCallbackEx"));
  ASSERT_TRUE(create && release && setContext && setSizeEx && setBufferEx);

  // Three copies of the portrait and a photo without a face, in one folder.
  Host host;
  const fs::path photos = fs::path(folder_) / "photos";
  fs::create_directories(photos);
  Host::Photo portrait, cup;
  ASSERT_TRUE(DecodePng(VX_PORTRAIT, portrait)) << VX_PORTRAIT;
  ASSERT_TRUE(DecodePng(VX_FACELESS, cup)) << VX_FACELESS;
  for (const char* name : {"a.png", "b.png", "c.png", "cup.png"}) {
    const fs::path path = photos / name;
    std::ofstream(path) << "the host holds the pixels";
    host.photos.emplace_back(path.string(), std::strcmp(name, "cup.png") == 0 ? cup : portrait);
  }

  void* object = nullptr;
  ASSERT_EQ(create(&CLSID_FaceRecog, &object), S_OK);
  auto* recog = static_cast<IFaceRecog*>(object);
  EXPECT_EQ(CallSlot(recog, 15, &Notify), S_OK);
  EXPECT_EQ(CallSlot(recog, 10, static_cast<void*>(&host)), S_OK);
  EXPECT_EQ(setContext(&host), S_OK);
  EXPECT_EQ(setSizeEx(&SizeEx), S_OK);
  EXPECT_EQ(setBufferEx(&BufferEx), S_OK);
  EXPECT_EQ(CallSlot(recog, 11, static_cast<void*>(&host)), S_OK);
  EXPECT_EQ(CallSlot(recog, 12, &Progress), S_OK);
  const std::string folder = folder_ + "/db";
  fs::create_directories(folder);
  ASSERT_EQ(CallSlot(recog, 2, static_cast<const char*>(folder.c_str())), S_OK);

  for (const auto& entry : host.photos) {
    FR_AnalysisFile file;
    std::strncpy(file.path, entry.first.c_str(), sizeof file.path - 1);
    EXPECT_EQ(CallSlot(recog, 16, static_cast<const FR_AnalysisFile*>(&file)), S_OK);
  }
  ASSERT_EQ(CallSlot(recog, 17), S_OK);
  {
    std::unique_lock<std::mutex> hold(host.mutex);
    ASSERT_TRUE(host.changed.wait_for(hold, std::chrono::minutes(5), [&] { return !host.commands.empty(); }))
        << "no notification";
  }
  // The clean-up follows the notification; the run is over when IsRunning
  // says so.
  bool running = true;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       running && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    EXPECT_EQ(CallSlot(recog, 24, static_cast<bool*>(&running)), S_OK);
  EXPECT_FALSE(running);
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

  EXPECT_EQ(release(&CLSID_FaceRecog, &object), S_OK);
  // The module stays loaded, as a host keeps it: the process-wide state its
  // analysis set up lives as long as the module.
}

}  // namespace faceanalysismoduletest
