/*
 * Fits face landmarks in an image by running a cascade of regression stages on several start
 * shapes and taking their median. Adopting a model cuts its stages into blocks and lists one task
 * per block and shape. AlignFace then makes the image grey, places the start shapes in the face
 * rectangle and wakes the workers, which share the task list and the working shapes. As these
 * belong to the object, calls to AlignFace on one object must not overlap, nor run while its
 * threads or model change.
 */
#include "engutil/regaligner/RegFaceShapeAligner.h"

#include <algorithm>
#include <new>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/regaligner/InitShape.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

RegFaceShapeAligner::RegFaceShapeAligner(const char* /*unused*/) : m_nModelLoaded(0), m_nThreadAmount(0) {
  if constexpr (kRegFaceHasBuiltInModel) {
    if (m_model.LoadBinaryFromArray()) AdoptModel();
  }
  CreateActiveThreads(std::min(GetHardwareThreadCount(), kMaxThreads));
}

RegFaceShapeAligner::~RegFaceShapeAligner() {
  // Workers are joined first, because they use the events that ClearTasks closes.
  CloseActiveThreads();
  ClearTasks();
}

void RegFaceShapeAligner::CreateActiveThreads(int32_t n) {
  CloseActiveThreads();
  if (n < 1) return;
  // Without the controls or their records there are no workers: a fit then
  // runs no stage and gives the median of the placed start shapes.
  std::unique_ptr<PThreadControl[]> controls(new (std::nothrow) PThreadControl[size_t(n)]);
  std::unique_ptr<TParam_ShapeRegression[]> params(new (std::nothrow) TParam_ShapeRegression[size_t(n)]);
  if (!controls || !params) return;
  // Stored before any thread starts, since each worker finds its control through the owner's array
  // as its first act.
  m_pThreadControls = std::move(controls);
  m_pThreadParams = std::move(params);
  // The walk's stride is the number of workers that run: a worker missing
  // from it would leave the next blocks of its shapes waiting for ever.
  int32_t started = 0;
  for (; started < n; ++started) {
    m_pThreadParams[started] = {started, this, nullptr};
    if (m_pThreadControls[started].CreateThreadRun(&RegFaceShapeAligner::Thread_ShapeRegression,
                                                   &m_pThreadParams[started]) != 0)
      break;
  }
  m_nThreadAmount = started;
}

void RegFaceShapeAligner::CloseActiveThreads() {
  // Joined before the array goes: a worker reaches its control through it.
  for (int32_t t = 0; t < m_nThreadAmount; ++t) m_pThreadControls[t].CloseThread();
  m_pThreadControls.reset();
  m_pThreadParams.reset();
  m_nThreadAmount = 0;
}

void RegFaceShapeAligner::SetThreadAmount(int32_t n) { CreateActiveThreads(n); }

void* RegFaceShapeAligner::Thread_ShapeRegression(void* param) {
  TParam_ShapeRegression* p = static_cast<TParam_ShapeRegression*>(param);
  PThreadControl& control = p->pOwner->m_pThreadControls[p->nThreadIndex];
  while (control.WaitForStart()) {
    try {
      p->pOwner->Proc_ShapeRegression(p);
    } catch (...) {
      // The cycle still completes; the caller is waiting for it.
    }
    control.SignalComplete();
  }
  return nullptr;
}

// With N workers, worker t takes tasks t, t + N, t + 2N and so on: of 4, worker 1 takes 1, 5, 9.
// No lock guards the shapes; a task past the first block is released only when the same shape's
// previous block has ended. The waits cannot form a circle, as a task depends only on a lower
// index and each worker goes through its own in rising order.
void RegFaceShapeAligner::Proc_ShapeRegression(TParam_ShapeRegression* param) {
  const size_t count = m_vTasks.size();
  for (size_t idx = size_t(param->nThreadIndex); idx < count; idx += size_t(m_nThreadAmount)) {
    const RegressionTaskInfo& task = m_vTasks[idx];
    WaitForSingleObject(task.pReadyEvent, -1);
    try {
      RegFaceShape32f& shape = m_vWorkingShapes[size_t(task.nShapeIndex)];
      for (int32_t stage = task.nFirstStage; stage <= task.nLastStage; ++stage)
        m_model.m_vStages[size_t(stage)].UpdateShape(shape, param->pImage, m_model.m_meanShape);
    } catch (...) {
      // A failed block leaves its shape where it got to; the shape's next
      // block must still be released, or its worker would never finish.
    }
    if (idx + kShapeCount < count) SetPEvent(m_vTasks[idx + kShapeCount].pReadyEvent);
  }
}

int RegFaceShapeAligner::SetModelPath(const char* path) {
  // A model already adopted stays: later paths are ignored and still return 1.
  if (m_nModelLoaded) return 1;
  CascadeFaceShapeRegressor model;
  if (!model.LoadBinaryFromFile(path)) return 0;
  m_model = std::move(model);
  return AdoptModel();
}

int RegFaceShapeAligner::AdoptModel() {
  bool usable = !m_model.m_vStages.empty();
  if (usable) {
    PrepareTasks();
    for (const RegressionTaskInfo& task : m_vTasks) usable = usable && task.pReadyEvent;
  }
  // Without stages, or with an event missing, everything is undone, so the object counts as not
  // loaded and SetModelPath can be tried again.
  if (!usable) {
    ClearTasks();
    m_model = CascadeFaceShapeRegressor();
    return 0;
  }
  m_nModelLoaded = 1;
  return 1;
}

int RegFaceShapeAligner::LoadModel(const char* /*path*/) { return m_model.LoadBinaryFromArray(); }

void RegFaceShapeAligner::ClearTasks() {
  for (RegressionTaskInfo& task : m_vTasks) ClosePEvent(task.pReadyEvent);
  m_vTasks.clear();
}

// Consecutive stages join a block until it holds at least kBlockWeakRegressors weak regressors or
// the stages run out; a stage that reaches the limit alone is a block of its own. Each block
// pushes its tasks in shape order, so task idx + kShapeCount is the same shape's next block, which
// Proc_ShapeRegression relies on.
void RegFaceShapeAligner::PrepareTasks() {
  ClearTasks();
  const int32_t stages = int32_t(m_model.m_vStages.size());
  for (int32_t first = 0; first < stages;) {
    int32_t last = first;
    for (size_t weak = m_model.m_vStages[size_t(first)].m_vWeakRegressors.size();
         weak < size_t(kBlockWeakRegressors) && last + 1 < stages;)
      weak += m_model.m_vStages[size_t(++last)].m_vWeakRegressors.size();
    for (int32_t k = 0; k < kShapeCount; ++k) m_vTasks.push_back({k, first, last, CreatePEvent(false, false)});
    first = last + 1;
  }
  m_vWorkingShapes.resize(kShapeCount, RegFaceShape32f());
}

void RegFaceShapeAligner::InitShape(RegFaceShape32f& shape, int32_t k) const {
  if (k < 0 || k >= g_init_shape_amount) return;
  const float* start = g_init_shape_selector[k];
  for (int j = 0; j < kRegFaceLandmarkCount; ++j) {
    const int32_t from = g_landmark_index_mapping_used_to_all[j];
    shape.pt[j] = {start[2 * from], start[2 * from + 1]};
  }
}

// Scales the start shape to the rectangle and moves its origin to the rectangle's centre. For x =
// 40 and width = 200, sx is 2 and cx is 140, so a start x of -25 lands at 90.
void RegFaceShapeAligner::AdjustShape(RegFaceShape32f& shape, const QvRect& rect, int32_t width,
                                      int32_t height) const {
  const float sx = float(rect.width) / float(g_init_shape_base_size);
  const float sy = float(rect.height) / float(g_init_shape_base_size);
  const float cx = float(rect.width + 2 * rect.x) * 0.5f;
  const float cy = float(rect.height + 2 * rect.y) * 0.5f;
  for (QvPoint2D32f& p : shape.pt) p = {p.x * sx + cx, p.y * sy + cy};
  RelocateShapeOutOfBoundary(width, height, shape);
}

// The outer max decides last: a NaN coordinate becomes 0, and so does every coordinate when the
// width or height is below 1.
void RegFaceShapeAligner::RelocateShapeOutOfBoundary(int32_t width, int32_t height, RegFaceShape32f& shape) const {
  const float right = float(width - 1), bottom = float(height - 1);
  for (QvPoint2D32f& p : shape.pt) {
    p.x = std::max(0.0f, std::min(p.x, right));
    p.y = std::max(0.0f, std::min(p.y, bottom));
  }
}

void RegFaceShapeAligner::ShapeToCoordinateArray(const std::vector<RegFaceShape32f>& shapes,
                                                 std::vector<std::vector<float>>& coordinates) const {
  coordinates.assign(size_t(2 * kRegFaceLandmarkCount), std::vector<float>());
  for (std::vector<float>& list : coordinates) list.reserve(shapes.size());
  for (const RegFaceShape32f& shape : shapes)
    for (int j = 0; j < kRegFaceLandmarkCount; ++j) {
      coordinates[size_t(2 * j)].push_back(shape.pt[j].x);
      coordinates[size_t(2 * j + 1)].push_back(shape.pt[j].y);
    }
}

RegFaceShape32f RegFaceShapeAligner::GetMedianShape(const std::vector<RegFaceShape32f>& shapes) const {
  if (shapes.empty()) return RegFaceShape32f();
  if (shapes.size() < 3) return shapes.front();
  std::vector<std::vector<float>> coordinates;
  ShapeToCoordinateArray(shapes, coordinates);
  // For an even count this is the upper of the two middle values: of 12 shapes, the seventh
  // smallest. Each coordinate is chosen by itself, so the median need not equal any one fitted
  // shape.
  const size_t middle = shapes.size() / 2;
  RegFaceShape32f median;
  for (int j = 0; j < kRegFaceLandmarkCount; ++j)
    for (int axis = 0; axis < 2; ++axis) {
      std::vector<float>& list = coordinates[size_t(2 * j + axis)];
      std::nth_element(list.begin(), list.begin() + std::ptrdiff_t(middle), list.end());
      (axis ? median.pt[j].y : median.pt[j].x) = list[middle];
    }
  return median;
}

RegFaceShape32f RegFaceShapeAligner::ShapeRegression(const QvImage* grey, const QvRect& rect) {
  for (int32_t i = 0; i < kShapeCount; ++i) {
    RegFaceShape32f& shape = m_vWorkingShapes[size_t(i)];
    // When there are fewer start shapes than kShapeCount, the last one fills the remaining places
    // and so weighs more in the median.
    InitShape(shape, std::min(i, g_init_shape_amount - 1));
    AdjustShape(shape, rect, grey->width, grey->height);
  }
  for (int32_t t = 0; t < m_nThreadAmount; ++t) m_pThreadParams[t].pImage = grey;
  // Only the first block's tasks are released here; the workers release each later one. The image
  // pointers above must be set before SignalStart, as workers read them once running.
  for (int32_t k = 0; k < kShapeCount && size_t(k) < m_vTasks.size(); ++k) SetPEvent(m_vTasks[size_t(k)].pReadyEvent);
  for (int32_t t = 0; t < m_nThreadAmount; ++t) m_pThreadControls[t].SignalStart();
  // Every worker must finish before the median is read and before AlignFace frees its grey copy.
  for (int32_t t = 0; t < m_nThreadAmount; ++t)
    if (m_pThreadControls[t].m_bThreadCreated) m_pThreadControls[t].WaitCycleComplete();
  return GetMedianShape(m_vWorkingShapes);
}

// Returns 1 with the fitted landmarks in image pixels, or 0 with the caller's shape untouched. A
// one-channel image is fitted in place; three or four channels go through a temporary grey copy,
// and other counts are refused.
int RegFaceShapeAligner::AlignFace(const QvImage* image, const QvRect& rect, RegFaceShape32f& shape) {
  // The fern samples the grey pixels directly: a header without them is no
  // image to fit in.
  if (!m_nModelLoaded || !image || !image->imageData) return 0;
  QvImagePtr converted;
  const QvImage* grey = image;
  if (image->channels == 3 || image->channels == 4) {
    converted.reset(qvCreateImage(QvSize{image->width, image->height}, 8, 1));
    if (!converted) return 0;
    const int rc = image->channels == 3 ? ippiBGRToGray(image, converted.get()) : ippiBGRAToGray(image, converted.get());
    // A grey copy left unfilled would be fitted all the same and answered
    // as a face: the failure is the answer.
    if (rc != 0) return 0;
    grey = converted.get();
  } else if (image->channels != 1) {
    return 0;
  }
  RegFaceShape32f fitted = ShapeRegression(grey, rect);
  // The stages may have moved points off the image since AdjustShape clamped them.
  RelocateShapeOutOfBoundary(image->width, image->height, fitted);
  shape = fitted;
  return 1;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
