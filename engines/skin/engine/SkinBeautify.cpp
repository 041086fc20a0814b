// The engine object: construction and destruction, QueryInterface and the
// model loading on its own thread.
#include "skin/engine/SkinBeautify.h"

#include <algorithm>
#include <cstdio>
#include <new>


namespace skin {
inline namespace VX_SKIN_NS {

namespace {

bool CanRead(const char* path) {
  if (path == nullptr) return false;
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

SkinBeautify::SkinBeautify() {
  m_face_detector.SetRotateDegree(30.0f);
  for (int pose : {0, 4})
    m_face_detector.SetParameters(20, 9, 1.1f, engutil::BoostOrientation(1), engutil::BoostPose(pose));
  for (int pose : {1, 2, 3})
    m_face_detector.SetParameters(20, 0, 1.1f, engutil::BoostOrientation(1), engutil::BoostPose(pose));

  m_thread_count = HostThreadCount();
  InitWorkThreads();

  m_worker_clone_count = m_thread_count;
  m_worker_clones = new (std::nothrow) MeanValueClone*[size_t(m_worker_clone_count)]();
  if (m_worker_clones == nullptr) {
    m_worker_clone_count = 0;
    m_construction_failed = true;
  } else {
    for (int32_t i = 0; i < m_worker_clone_count; ++i) {
      m_worker_clones[i] = new (std::nothrow) MeanValueClone(1);
      if (m_worker_clones[i] == nullptr) m_construction_failed = true;
    }
  }

  // A fresh detector and aligner have nothing loaded: the state is 0.
  m_model_state.store(m_face_detector.m_bCascadeLoaded && m_shape_aligner.m_nModelLoaded ? kModelLoaded
                                                                                          : kModelNotLoaded);
  FillSRGBTransferTables();
}

SkinBeautify::~SkinBeautify() {
  // A running collage search finishes first: it reads the detector, the
  // backlight compensator and its parameter record.
  m_collage_thread.CloseThread();
  // The clones are counted by the workers that were asked for.
  const int32_t clones = m_worker_clone_count;
  UnInitWorkThreads();

  m_fnReleaseFaceImages();
  engutil::qvReleaseImage(&m_grey_image);

  if (m_worker_clones != nullptr)
    for (int32_t i = 0; i < clones; ++i) delete m_worker_clones[i];
  delete[] m_worker_clones;
  m_worker_clones = nullptr;

  // A running load ends before the members it reads (its parameters are
  // declared after its thread) go away.
  m_load_thread.CloseThread();
}

void SkinBeautify::m_fnReleaseFaceImages() {
  engutil::qvReleaseImage(&m_src_image);
  // The operations' destination is either their own image or a header
  // over caller pixels: the release frees only what the image owns.
  engutil::qvReleaseImage(&m_dst_image);
  engutil::qvReleaseImageHeader(&m_spot_mask_image);
  engutil::qvReleaseImage(&m_smooth_cache_image);
  engutil::qvReleaseImage(&m_work_ycbcr_image);
  ReleaseSkinMaps();
  engutil::qvReleaseImage(&m_smooth_blend_map);
  ReleaseSmoothWorkBuffers();
  engutil::qvReleaseImage(&m_whitening_scratch);
  m_facial_mask.Release();
  m_work_buffer.Free();
  m_beautify_ready = false;
  m_prepared_size = QvSize{};
  m_skin_map_rect = QvRect{};
}

HRESULT SkinBeautify::QueryInterface(const VxInterfaceId& iid, void** out) {
  if (out == nullptr) return E_FAIL;
  *out = nullptr;
  if (IsEqualInterfaceId(iid, IID_SKIN_BEAUTIFY)) {
    *out = static_cast<ISkinBeautify*>(this);
    return S_OK;
  }
  if (IsEqualInterfaceId(iid, IID_SKIN_BEAUTIFY_EX)) {
    *out = static_cast<ISkinBeautifyEx*>(this);
    return S_OK;
  }
  return E_FAIL;
}

// ---- model loading ----

HRESULT SkinBeautify::SetInternalModelPaths(const char* cascadePath, const char* regressorPath) {
  if (m_model_state.load() == kModelLoaded) return S_OK;
  // Without its workers' clones the engine serves no face operation: the
  // models stay unloaded.
  if (m_construction_failed) return E_FAIL;
  if (!CanRead(cascadePath) || !CanRead(regressorPath)) return E_FAIL;
  try {
    m_load_thread.CloseThread();
    m_model_state.store(kModelNotLoaded);
    m_load_param.owner = this;
    m_load_param.cascadePath = cascadePath;
    m_load_param.regressorPath = regressorPath;
  } catch (...) {
    return E_FAIL;
  }
  if (m_load_thread.CreateThreadRun(&SkinBeautify::Thread_LoadModel, &m_load_param) != 0) {
    // Without a thread nothing would ever leave state 0 for the poller.
    m_model_state.store(kModelLoadFailed);
    return E_FAIL;
  }
  m_load_thread.SignalStart();
  return S_OK;
}

void* SkinBeautify::Thread_LoadModel(void* param) {
  auto* load = static_cast<LoadModelThreadParamter*>(param);
  SkinBeautify* self = load->owner;
  while (self->m_load_thread.WaitForStart()) {
    // The detector answers at once, without reading, when its cascades
    // are in: a retry after a failed regressor loads only the regressor.
    bool loaded = false;
    try {
      loaded = self->m_face_detector.SetCascadePath(load->cascadePath.c_str()) != 0 &&
               self->m_shape_aligner.SetModelPath(load->regressorPath.c_str()) != 0;
    } catch (...) {
      loaded = false;
    }
    self->m_model_state.store(loaded ? kModelLoaded : kModelLoadFailed);
    self->m_load_thread.SignalComplete();
  }
  return nullptr;
}

HRESULT SkinBeautify::GetInternalModelState(SB_InternalModelState& state) {
  state = m_model_state.load();
  return S_OK;
}


}  // namespace VX_SKIN_NS
}  // namespace skin
