// The plug-in's tag writer loader: at load, opens Tagweaver.so from the
// engine's own folder and stores its two exports for the engine objects and
// the feature extractors; closes it when the plug-in is unloaded. A missing
// library or export is the fatal check. Only the plug-in carries it: unit
// tests install their tag writer themselves.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "face/base/FaceEmbedEntries.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/EnginePath.h"
#include "face/include/TagweaverPlugin.h"
#include "support/PluginLoader.h"

namespace face {
inline namespace VX_FACE_NS {

class FaceEmbedDllLoader {
 public:
  FaceEmbedDllLoader() { LoadFaceEmbedDll(); }
  ~FaceEmbedDllLoader() { tagweaverplugin::Close(m_hDll); }
  FaceEmbedDllLoader(const FaceEmbedDllLoader&) = delete;
  FaceEmbedDllLoader& operator=(const FaceEmbedDllLoader&) = delete;

 private:
  void LoadFaceEmbedDll();

  void* m_hDll = nullptr;
  FE_CreateFaceEmbedObjectFn m_pCreate = nullptr;
  FE_ReleaseFaceEmbedObjectFn m_pRelease = nullptr;
};

namespace {
// The item whose address tells the dynamic loader which file is the engine.
const char kEngineItem = 0;
}  // namespace

void FaceEmbedDllLoader::LoadFaceEmbedDll() {
  m_hDll = nullptr;
  m_pCreate = nullptr;
  m_pRelease = nullptr;

  std::string folder = "./";
  Dl_info info{};
  if (dladdr(&kEngineItem, &info) != 0 && info.dli_fname) {
    char path[1024] = {};
    std::strncpy(path, info.dli_fname, sizeof(path) - 1);
    folder = EngineFolderOf(path);
  }
  const std::string library = folder + tagweaverplugin::kFile;
  // The fatal check names this file; the load itself writes nothing.
  static constexpr MacUtil::PluginLines kSilent{};
  const MacUtil::PluginStep step = tagweaverplugin::Load(library.c_str(), kSilent, m_hDll, m_pCreate, m_pRelease);
  VX_FACE_FATAL_CHECK(step != MacUtil::PluginStep::kNoLibrary);
  VX_FACE_FATAL_CHECK(step != MacUtil::PluginStep::kNoFactory);
  VX_FACE_FATAL_CHECK(step == MacUtil::PluginStep::kLoaded);
  SetFaceEmbedEntries(m_pCreate, m_pRelease);
}

FaceEmbedDllLoader g_face_embed_dll_loader;

}  // namespace VX_FACE_NS
}  // namespace face
