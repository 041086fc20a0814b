// Output scale and render states: the ratio of the working images to their
// sources decides whether the output canvas gets a scale of its own; one
// step of the memory check's reduction; the state of each panorama saved
// at the end of the stitch and restored by a render, with the registration
// copies it owns; the delivery of one panorama into the host's rows.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

// Above this ratio (percent) a reduction step takes 5 off, at or below it
// the ratio halves.
constexpr float kLinearReductionFloor = 10.0f;
constexpr float kReductionStep = 5.0f;

bool Lists(const std::vector<ImageInfo*>& list, const ImageInfo* image) {
  return std::find(list.begin(), list.end(), image) != list.end();
}

}  // namespace

void PanoramaProcess::ComputeNeedScaleRatio(const std::vector<ImageInfo*>& images) {
  if (IsCancelled()) return;
  int working = INT_MAX;
  for (const ImageInfo* image : images) {
    if (!image || image->nWidth <= 0) continue;
    const float percent = static_cast<float>(image->nScaledWidth) / static_cast<float>(image->nWidth) * 100.0f;
    // A source over 200 times wider than its working copy would round to 0,
    // by which the output scale is divided: 1 at least.
    working = std::min(working, std::max(1, static_cast<int>(std::lround(percent))));
  }
  m_fMinWorkingPercent = static_cast<float>(working);
  if (!m_setting.bNoOutputScale && !m_setting.bKeepSequenceImages && m_fMinWorkingPercent < m_fOutputSizeRatio) {
    m_bOutputScaled = true;
    m_fOutputRatio = m_fOutputSizeRatio / m_fMinWorkingPercent;
    return;
  }
  // The output is never smaller than the working size.
  m_bOutputScaled = false;
  m_fOutputRatio = 1.0f;
  m_fOutputSizeRatio = m_fMinWorkingPercent;
}

void PanoramaProcess::ReduceCurrentOutputScale(float& ratio, float& scale) {
  ratio = ratio > kLinearReductionFloor ? ratio - kReductionStep : ratio * 0.5f;
  scale = ratio / m_fMinWorkingPercent * m_fScale;
}

void PanoramaProcess::SaveRenderInfo(int) {
  if (IsCancelled()) return;
  auto state = std::make_unique<PanoramaRenderState>();
  m_vecRenderState.push_back(state.get());
  state.release();
  UpdateRenderInfo(static_cast<int>(m_vecRenderState.size()) - 1);
}

void PanoramaProcess::UpdateRenderInfo(int index) {
  // An index outside the states would be written past them.
  if (index < 0 || static_cast<size_t>(index) >= m_vecRenderState.size()) return;
  PanoramaRenderState& state = *m_vecRenderState[static_cast<size_t>(index)];
  state.fRenderScale = m_fScale;
  state.fOutputScale = m_fOutputScale;
  state.vecRenderInfo = m_vecRenderInfo;
  state.sizePanorama = m_sizeInfo;
  state.sizeOutput = m_outputSizeInfo;
  state.bMemoryEnough = m_bMemoryFits;
  state.bOutputScaled = m_bOutputScaled;
  state.fOutputRatio = m_fOutputRatio;
  if (!m_setting.bKeepSequenceImages || m_setting.bSkipVerification) return;
  std::vector<ImageInfo*> previous = std::move(state.vecRegistrationImages);
  state.vecRegistrationImages = m_vRegisteredImageCopies;
  // A copy the state lets go that nothing else lists has no owner left.
  for (ImageInfo* copy : previous) {
    bool listed = Lists(m_vRegisteredImageCopies, copy);
    for (const PanoramaRenderState* other : m_vecRenderState)
      listed = listed || Lists(other->vecRegistrationImages, copy);
    if (!listed) delete copy;
  }
}

void PanoramaProcess::LoadRenderInfo(int index) {
  // An index outside the states would be read past them.
  if (IsCancelled() || index < 0 || static_cast<size_t>(index) >= m_vecRenderState.size()) return;
  const PanoramaRenderState& state = *m_vecRenderState[static_cast<size_t>(index)];
  m_bMemoryFits = state.bMemoryEnough;
  m_vecRenderInfo = state.vecRenderInfo;
  m_fScale = state.fRenderScale;
  m_sizeInfo = state.sizePanorama;
  m_fOutputScale = state.fOutputScale;
  m_outputSizeInfo = state.sizeOutput;
  m_bOutputScaled = state.bOutputScaled;
  m_fOutputRatio = state.fOutputRatio;
  if (!m_setting.bKeepSequenceImages || m_setting.bSkipVerification) return;
  FreeUnsavedRegistrationCopies();
  m_vRegisteredImageCopies = state.vecRegistrationImages;
}

void PanoramaProcess::ReleasePanoramaImage() { engutil::qvReleaseImageHeader(&m_pPanoramaImage); }

void PanoramaProcess::GetPanoramaImage(PA_Image& target) { DeliverPanorama(target, nullptr); }

void PanoramaProcess::DeliverPanorama(PA_Image& target, const std::string* folder) {
  // A header left by a render that ended early describes other rows.
  ReleasePanoramaImage();
  if (m_nImageCount.load(std::memory_order_relaxed) < 1) return;
  if (m_eState.load(std::memory_order_relaxed) == POST_PROCESSING) SetState(BLENDING);
  if (IsCancelled()) return;
  LoadRenderInfo(m_nRenderIndex);
  if (IsCancelled()) return;
  // The request was checked for 3 channels at the panorama's size.
  m_pPanoramaImage = WrapHostPicture(target);
  if (!m_pPanoramaImage) return;
  // The header goes however the drawing ends (a throw included): the rows
  // are the host's, and the next render makes its own.
  const std::unique_ptr<PanoramaProcess, void (*)(PanoramaProcess*)> release(
      this, [](PanoramaProcess* engine) { engine->ReleasePanoramaImage(); });
  const size_t index = static_cast<size_t>(m_nRenderIndex);
  if (index >= m_vSequenceImageLists.size() || IsCancelled()) return;
  const std::vector<ImageInfo*>& group = m_vSequenceImageLists[index];
  if (group.size() == 1) {
    if (group.front()) CopySingleImage(*group.front());
  } else if (group.size() > 1) {
    // A composition that fails still ends as a render: its result is not
    // read.
    if (folder)
      RenderStagesIntoFolder(*folder);
    else
      (void)RenderSphericalPanorama();
  }
}

void PanoramaProcess::FreeUnsavedRegistrationCopies() {
  for (ImageInfo* copy : m_vRegisteredImageCopies) {
    bool saved = false;
    for (const PanoramaRenderState* state : m_vecRenderState)
      saved = saved || Lists(state->vecRegistrationImages, copy);
    if (!saved) delete copy;
  }
  m_vRegisteredImageCopies.clear();
}

void PanoramaProcess::FreeRenderStates() {
  std::unordered_set<ImageInfo*> copies(m_vRegisteredImageCopies.begin(), m_vRegisteredImageCopies.end());
  m_vRegisteredImageCopies.clear();
  for (PanoramaRenderState* state : m_vecRenderState) {
    copies.insert(state->vecRegistrationImages.begin(), state->vecRegistrationImages.end());
    delete state;
  }
  m_vecRenderState.clear();
  for (ImageInfo* copy : copies) delete copy;
}

}  // namespace panorama
