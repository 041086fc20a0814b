// Fits the landmarks to one face: the landmark model's cascade run from the
// built-in start shapes placed in the face rectangle, the results combined
// by a per-coordinate median. S below is the form's start shape count
// (kShapeCount: 12, or 5 in the face-swap engine's 7-point form).
//
// The stages of the S runs are cut into blocks of at least 250 weak
// regressors; a task is one block of one working shape, task S m + k being
// block m of shape k. Worker i walks tasks i, i + amount, i + 2 amount, ...
// and each task, once done, releases the same shape's next block (task
// idx + S) through its auto-reset ready event, so a shape is written by one
// task at a time and every worker's walk only ever waits on lower tasks.
//
// A form with a built-in model loads it, starts its workers and prepares
// its tasks when constructed; SetModelPath then answers 1 and reads nothing.
//
// One call at a time: SetModelPath, SetThreadAmount, AlignFace and
// ShapeRegression must not overlap on one aligner.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "engutil/regaligner/RegFaceShapeRegressor.h"
#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class RegFaceShapeAligner;

struct TParam_ShapeRegression {
  int32_t nThreadIndex;
  RegFaceShapeAligner* pOwner;
  const QvImage* pImage;  // the grey image of the call in progress; not owned
};

struct RegressionTaskInfo {
  int32_t nShapeIndex;
  int32_t nFirstStage;
  int32_t nLastStage;  // inclusive
  PEvent* pReadyEvent;  // auto-reset; owned by the task list
};

class RegFaceShapeAligner {
 public:
  // The number of start shapes a fit runs, and so the task stride between a
  // shape's blocks.
  static constexpr int kShapeCount = settings::kRegFaceStartShapeCount;
  static constexpr int kMaxThreads = settings::kRegFaceMaxThreads;
  // Weak regressors a block gathers before it is closed.
  static constexpr int kBlockWeakRegressors = 250;

  // The argument is not used (a model name; the built-in model, where there
  // is one, is read whatever it says). Starts one worker per hardware thread
  // ("machdep.cpu.thread_count", 1 when it cannot be read), at most
  // kMaxThreads.
  explicit RegFaceShapeAligner(const char* unused = nullptr);
  ~RegFaceShapeAligner();
  RegFaceShapeAligner(const RegFaceShapeAligner&) = delete;
  RegFaceShapeAligner& operator=(const RegFaceShapeAligner&) = delete;

  // 1 when a model is loaded, now or by an earlier call (which then stays in
  // use); 0 when this load failed, the aligner staying unloaded. A model
  // without stages is refused: it would give a fit with nothing to run.
  int SetModelPath(const char* path);
  // The built-in model read again (the path is not used); its result, the
  // load state and the tasks left as they were. 0 in a form without one.
  int LoadModel(const char* path);
  // 1 with the landmarks of the face in `rect`, in pixels of `image` and
  // inside it; 0, `shape` unchanged, without a model or image, for an image
  // header without pixels, for a channel count other than 1, 3 or 4, or when
  // the grey copy cannot be made. The
  // depth is not checked: the model reads 8-bit samples.
  int AlignFace(const QvImage* image, const QvRect& rect, RegFaceShape32f& shape);
  // Replaces the workers by n new ones; n < 1 leaves none, and a fit then
  // gives the median of the placed start shapes. Workers whose controls
  // cannot be allocated are none; a thread that does not start ends the set
  // before it.
  void SetThreadAmount(int32_t n);

  // Start shape k + 1, unscaled, for 0 <= k < g_init_shape_amount;
  // otherwise `shape` is left.
  void InitShape(RegFaceShape32f& shape, int32_t k) const;
  // A start shape from the face frame into `rect`, clamped to width x height.
  void AdjustShape(RegFaceShape32f& shape, const QvRect& rect, int32_t width, int32_t height) const;
  // Every point into 0 ... width - 1 by 0 ... height - 1.
  void RelocateShapeOutOfBoundary(int32_t width, int32_t height, RegFaceShape32f& shape) const;
  // The per-coordinate median (the value at c / 2 of each coordinate's
  // ascending order); the first shape for one or two, zeros for none.
  RegFaceShape32f GetMedianShape(const std::vector<RegFaceShape32f>& shapes) const;
  // 2n lists, the x then the y of each landmark, one value per shape.
  void ShapeToCoordinateArray(const std::vector<RegFaceShape32f>& shapes,
                              std::vector<std::vector<float>>& coordinates) const;
  // The fit on a grey image without the final clamp; only with a model.
  RegFaceShape32f ShapeRegression(const QvImage* grey, const QvRect& rect);

  void CreateActiveThreads(int32_t n);
  void CloseActiveThreads();
  void PrepareTasks();
  void ClearTasks();
  static void* Thread_ShapeRegression(void* param);
  void Proc_ShapeRegression(TParam_ShapeRegression* param);

  CascadeFaceShapeRegressor m_model;
  int32_t m_nModelLoaded;
  int32_t m_nThreadAmount;  // the workers running, and the stride of their walk
  std::unique_ptr<PThreadControl[]> m_pThreadControls;
  std::unique_ptr<TParam_ShapeRegression[]> m_pThreadParams;
  std::vector<RegressionTaskInfo> m_vTasks;
  std::vector<RegFaceShape32f> m_vWorkingShapes;  // kShapeCount once a model is loaded

 private:
  // Takes the model now in m_model: its tasks, then the load flag; 0 (the
  // model dropped) for one without stages or when an event cannot be made.
  int AdoptModel();
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
