// The extension interface's render request: the same delivery as the
// plain request, optionally step by step with a picture of each rendering
// stage written into a folder the host names. Unlike the plain request it
// does not look at the panorama's memory flag.
#include <sys/stat.h>

#include <string>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

// The stage pictures, in the order the settings are relaxed.
constexpr const char* kStraighteningPicture = "2_Straightening.png";
constexpr const char* kGainCompensationPicture = "3_GainCompensation.png";
constexpr const char* kGraphCutPicture = "4_GraphCut.png";
constexpr const char* kFinalPicture = "5_Final.png";

}  // namespace

HRESULT PanoramaProcess::Render(int32_t index, PA_Image& target, const char* debugTag) {
  if (!target.p_data) return E_FAIL;
  // The folder's pictures are named inside it: a folder past any path's
  // length is refused before anything runs.
  if (debugTag && !IsHostPathUsable(debugTag)) return E_FAIL;
  return StartRender(index, target, false, debugTag);
}

void PanoramaProcess::GetPanoramaImageByStep(PA_Image& target, const char* folder) {
  if (IsCancelled()) {
    ReleasePanoramaImage();
    return;
  }
  // `folder` may be m_strDebugFolder's own characters.
  const std::string directory = folder ? folder : "";
  m_strDebugFolder = directory;
  DeliverPanorama(target, &directory);
}

void PanoramaProcess::RenderStagesIntoFolder(const std::string& folder) {
  // An existing folder is used as it is.
  (void)mkdir(folder.c_str(), 0755);
  // The stages relax the settings one by one; the host's come back however
  // the run ends.
  struct SettingsKept {
    PanoramaSetting& live;
    const PanoramaSetting saved;
    ~SettingsKept() { live = saved; }
  } kept{m_setting, m_setting};
  auto stage = [this, &folder](const char* picture) {
    if (IsCancelled()) return false;
    (void)RenderSphericalPanorama();
    if (IsCancelled()) return false;
    engutil::qvSaveImage((folder + "/" + picture).c_str(), m_pPanoramaImage);
    return true;
  };
  m_setting.bNoToneMapping = true;
  m_setting.bNoCutNoBlend = true;
  m_setting.bNoBlend = true;
  RenderBundleAdjustResult(folder);
  if (!stage(kStraighteningPicture)) return;
  m_setting.bNoToneMapping = false;
  if (!stage(kGainCompensationPicture)) return;
  m_setting.bNoCutNoBlend = false;
  if (!stage(kGraphCutPicture)) return;
  m_setting.bNoBlend = false;
  m_setting.bSaveStepImages = true;
  // The masks go however the last stage ends.
  struct DebugMasksKept {
    PanoramaProcess& engine;
    ~DebugMasksKept() { engine.ReleaseDebugMask(); }
  } masks{*this};
  CreateDebugMask();
  if (IsCancelled()) return;
  (void)RenderSphericalPanorama();
  if (IsCancelled()) return;
  (void)GetDebugMaskBoundary();
  SaveDebugMask(folder);
  ReleaseDebugMask();
  engutil::qvSaveImage((folder + "/" + kFinalPicture).c_str(), m_pPanoramaImage);
}

}  // namespace panorama
