/*
 * Builds the band-pass side of a pyramid and blends weighted frames into a float result. A 16-bit
 * source pyramid keeps Gaussian levels expanded to the next finer size, and WeightedAndAccumulate
 * subtracts, weights and adds these levels into the result's band-pass and Gaussian planes. The
 * result has to be initialized and then zeroed with ResetAccumulatedLaplacianBuffer before its
 * first frame, because the accumulation adds to what the planes hold. Workers reach a pass through
 * members of the object, m_laplacian_job and m_accumulation, so one object can run one pass at a
 * time.
 */
#include "photo/hdr/multiframe/LaplacianPyramidPlanar.h"

#include <algorithm>
#include <cstring>

#include "photo/colour/ColorConvert.h"
#include "engutil/memory/MemoryManager.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr int32_t kJobAccumulate = 1;

// The up-scaled store's slot of a colour (single is the fourth).
int ShortSlot(PlanarColor color) {
  if (color >= PlanarColorRed && color <= PlanarColorBlue) return color;
  return color == PlanarColorSingle ? 3 : -1;
}

// Scratch rows that are freed when the scope ends, on early returns too. Copying is deleted
// because two owners would free the same block.
template <typename T>
struct BandBuffer {
  BandBuffer(int rows, int stride)
      : data(static_cast<T*>(engutil::g_memory_manager.AlignedMalloc(uint64_t(rows) * uint64_t(stride) * sizeof(T), 32))) {}
  ~BandBuffer() { engutil::g_memory_manager.AlignedFree(data); }
  BandBuffer(const BandBuffer&) = delete;
  BandBuffer& operator=(const BandBuffer&) = delete;
  T* data;
};

}  // namespace

LaplacianPyramidPlanar::LaplacianPyramidPlanar() {
  MakeWorkers(m_thread_number, &LaplacianPyramidPlanar::LaplacianPyramidMultiCore,
              [this](LaplacianThreadParam& param, int32_t k) {
                param.index = k;
                param.owner = this;
              },
              m_laplacian_params, m_laplacian_shells);
}

LaplacianPyramidPlanar::~LaplacianPyramidPlanar() {
  m_laplacian_shells.reset();
  m_laplacian_params.reset();
  Uninitialize();
}

void LaplacianPyramidPlanar::SetThreadPool(PThreadPool* pool) {
  GaussianPyramidPlanar::SetThreadPool(pool);
  for (int32_t k = 0; k < m_thread_number; ++k) m_laplacian_shells[k].SetThreadPool(pool);
}

void LaplacianPyramidPlanar::FreeBands() {
  // The vectors are emptied as well as freed: a second call then finds nothing to free, and the
  // getters return null instead of a dangling pointer.
  for (auto& planes : m_laplacian) {
    for (float* plane : planes) engutil::g_memory_manager.AlignedFree(plane);
    planes.clear();
  }
  for (auto& planes : m_upscaled) {
    for (uint16_t* plane : planes) engutil::g_memory_manager.AlignedFree(plane);
    planes.clear();
  }
}

void LaplacianPyramidPlanar::Uninitialize() {
  FreeBands();
  GaussianPyramidPlanar::Uninitialize();
}

bool LaplacianPyramidPlanar::Initialize(int width, int height, int levels, bool allocateLevel0,
                                        bool borrowLevel0) {
  // The old bands go first, so a refused size leaves the object without bands rather than with
  // planes of the former size.
  FreeBands();
  if (!GaussianPyramidPlanar::Initialize(width, height, levels, allocateLevel0, false, borrowLevel0)) return false;
  for (auto& planes : m_laplacian) {
    planes.assign(size_t(m_level), nullptr);
    // The coarsest level gets a plane too, although the accumulation writes no band there;
    // RestorePyramid refuses a pyramid in which one is null.
    for (int i = 0; i < m_level; ++i) planes[size_t(i)] = AllocateFloat(i);
  }
  m_first_adjusted_level = 1;
  m_preview_level = 0;
  m_restored = false;
  return true;
}

bool LaplacianPyramidPlanar::InitializeShort(int width, int height, int levels, bool singlePlane,
                                             bool borrowLevel0) {
  FreeBands();
  if (!GaussianPyramidPlanar::InitializeShort(width, height, levels, singlePlane, borrowLevel0)) return false;
  const int first = singlePlane ? 3 : 0;
  const int last = singlePlane ? 3 : 2;
  for (int c = first; c <= last; ++c) {
    m_upscaled[c].assign(size_t(m_level - 1), nullptr);
    for (int i = 0; i + 1 < m_level; ++i) m_upscaled[c][size_t(i)] = AllocateShort(i);
  }
  return true;
}

// Expands level i + 1 to the size of level i for one plane. The Gaussian levels are the source
// throughout, so no step depends on another, and one scratch buffer sized for level 0 serves them
// all.
void LaplacianPyramidPlanar::ExpandUpscaled(int plane, uint16_t* buffer) {
  for (int i = 0; i + 1 < m_level; ++i)
    ComputePyramidUp(m_short_planes[plane][size_t(i + 1)], GetWidth(i + 1), GetHeight(i + 1),
                     GetGaussianStride(i + 1), m_upscaled[plane][size_t(i)], GetWidth(i), GetHeight(i),
                     m_stride_of[size_t(i)], 0, buffer);
}

bool LaplacianPyramidPlanar::ConstructLaplacianPyramid(uint16_t* plane, int byteStride) {
  if (!ConstructGaussianPyramid(plane, byteStride)) return false;
  if (m_level > 1) {
    BandBuffer<uint16_t> buffer(GetHeight(1) + 2, m_stride_of[0]);
    ExpandUpscaled(3, buffer.data);
  }
  return true;
}

bool LaplacianPyramidPlanar::ConstructLaplacianPyramid(uint16_t* red, uint16_t* green, uint16_t* blue,
                                                       int byteStride) {
  if (!ConstructGaussianPyramid(red, green, blue, byteStride)) return false;
  if (m_level < 2) return true;
  if (m_is_short) {
    BandBuffer<uint16_t> buffer(GetHeight(1) + 2, m_stride_of[0]);
    for (int c = 0; c < 3; ++c) ExpandUpscaled(c, buffer.data);
    return true;
  }
  // The float form has no up-scaled store: the level's own Gaussian plane is subtracted at once
  // and the signed band kept, for example 520 - 500 = 20.
  BandBuffer<float> buffer(m_height + 2, m_stride_of[0]);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i + 1 < m_level; ++i)
      ComputePyramidUpAndSub(m_float_planes[c][size_t(i + 1)], GetWidth(i + 1), GetHeight(i + 1),
                             GetGaussianStride(i + 1), m_laplacian[c][size_t(i)], GetWidth(i), GetHeight(i),
                             m_stride_of[size_t(i)], m_float_planes[c][size_t(i)], GetGaussianStride(i), buffer.data,
                             m_stride_of[0]);
  return true;
}

// Touches rows first to end - 1, so shares can run side by side without a lock. With an expanded
// value of 520, a Gaussian of 500 and a weight of 0.25, the band gains 5 and the Gaussian sum 125.
// The sums are not divided by the weights, so a pixel's weights over the frames must add up to 1
// for the result to be an average.
void LaplacianPyramidPlanar::ComputeAccumulateWeight(const Accumulation& p, int first, int end) {
  for (int y = first; y < end; ++y) {
    const uint16_t* g = p.gaussian + int64_t(y) * p.gaussianStride;
    const float* w = p.weight + int64_t(y) * p.weightStride;
    if (p.upscaled) {
      const uint16_t* up = p.upscaled + int64_t(y) * p.upscaledStride;
      float* band = p.targetLaplacian + int64_t(y) * p.targetLaplacianStride;
      for (int x = 0; x < p.width; ++x) band[x] += float(int32_t(up[x]) - int32_t(g[x])) * w[x];
    }
    if (p.accumulateGaussian) {
      float* sum = p.targetGaussian + int64_t(y) * p.targetGaussianStride;
      for (int x = 0; x < p.width; ++x) sum[x] += float(g[x]) * w[x];
    }
  }
}

bool LaplacianPyramidPlanar::WeightedAndAccumulate(LaplacianPyramidPlanar* source, GaussianPyramidPlanar* weights,
                                                   PlanarColor sourceColor, PlanarColor targetColor) {
  const int L = m_level;
  // A single-level result has no Gaussian planes at level 0 to add into; a
  // source or weight pyramid with fewer levels, another size or a missing
  // plane would be read through null or past its planes.
  if (L < 2 || !source || !weights || targetColor < PlanarColorRed || targetColor > PlanarColorBlue) return false;
  if (source->GetPyramidLevel() < L || weights->GetPyramidLevel() < L) return false;
  if (source->GetWidth(0) != m_width || source->GetHeight(0) != m_height || weights->GetWidth(0) != m_width ||
      weights->GetHeight(0) != m_height)
    return false;
  // Every level is checked before the first write, so a refusal leaves the result as it was
  // instead of with part of a frame added.
  for (int i = 0; i < L; ++i) {
    if (!source->GetGaussianPyramidShort(i, sourceColor) || !weights->GetGaussianPyramid(i, PlanarColorWeight))
      return false;
    if (i + 1 < L && (!source->GetGaussianUpScalePyramidShort(i, sourceColor) || !GetLaplacian(i, targetColor)))
      return false;
    if (i >= 1 && !GetGaussianPyramid(i, targetColor)) return false;
  }

  for (int i = 0; i < L; ++i) {
    Accumulation pass;
    pass.gaussian = source->GetGaussianPyramidShort(i, sourceColor);
    pass.gaussianStride = source->GetGaussianStride(i);
    pass.weight = weights->GetGaussianPyramid(i, PlanarColorWeight);
    pass.weightStride = weights->GetGaussianStride(i);
    pass.width = GetWidth(i);
    pass.rows = GetHeight(i);
    // Level 0 needs no Gaussian sum, because the collapse rebuilds it from level 1 and its band.
    pass.accumulateGaussian = i >= 1;
    pass.targetGaussian = i >= 1 ? GetGaussianPyramid(i, targetColor) : nullptr;
    pass.targetGaussianStride = GetGaussianStride(i);
    if (i + 1 < L) {
      pass.upscaled = source->GetGaussianUpScalePyramidShort(i, sourceColor);
      pass.upscaledStride = source->GetUpscaleStride(i);
      pass.targetLaplacian = GetLaplacian(i, targetColor);
      pass.targetLaplacianStride = GetLaplacianStride(i);
    }
    // With 4 workers, a level of 256 rows goes to them and one of 255 stays here, as does the
    // coarsest level whatever its size.
    const bool onWorkers = i + 1 < L && m_thread_number > 1 && pass.rows >= std::max(m_thread_number, 256);
    if (!onWorkers) {
      ComputeAccumulateWeight(pass, 0, pass.rows);
      continue;
    }
    m_laplacian_job = kJobAccumulate;
    // The worker entry reads the pass from the member, so it is stored before the fork. The lambda
    // below and LaplacianPyramidMultiCore cut and run the same share, and a change to one has to
    // be made in the other.
    m_accumulation = pass;
    ++m_worker_accumulations;
    ForkJoinShares(m_laplacian_shells.get(), m_thread_number, [this](int32_t k) {
      int first = 0, end = 0;
      PyramidSlice(m_accumulation.rows, m_thread_number, k, first, end);
      ComputeAccumulateWeight(m_accumulation, first, end);
    });
  }
  return true;
}

void* LaplacianPyramidPlanar::LaplacianPyramidMultiCore(void* param) {
  if (!param) return nullptr;
  const auto& p = *static_cast<const LaplacianThreadParam*>(param);
  LaplacianPyramidPlanar& owner = *p.owner;
  int first = 0, end = 0;
  // Job numbers other than 1 share one path, since RunRestoreRows has already put the work in
  // m_restore_rows.
  if (owner.m_laplacian_job == kJobAccumulate) {
    PyramidSlice(owner.m_accumulation.rows, owner.m_thread_number, p.index, first, end);
    ComputeAccumulateWeight(owner.m_accumulation, first, end);
  } else if (owner.m_restore_rows) {
    // Jobs 2 to 4: the restore's cue, blend weight and blend rows.
    PyramidSlice(owner.m_restore_count, owner.m_thread_number, p.index, first, end);
    owner.m_restore_rows(first, end);
  }
  return nullptr;
}

void LaplacianPyramidPlanar::ResetAccumulatedLaplacianBuffer() {
  ResetAccumulatedGaussianBuffer();
  // The level-0 bands may hold the last picture and are about to be cleared; without this, the
  // next restore would write out raw bands instead of collapsing the new pyramid.
  m_restored = false;
  for (auto& planes : m_laplacian)
    for (size_t i = 0; i < planes.size(); ++i)
      std::memset(planes[i], 0, size_t(m_stride_of[i]) * size_t(m_height_of[i]) * sizeof(float));
}

float* LaplacianPyramidPlanar::GetLaplacian(int level, PlanarColor color) const {
  if (!InLevels(level) || color < PlanarColorRed || color > PlanarColorBlue) return nullptr;
  const auto& planes = m_laplacian[color];
  return planes.empty() ? nullptr : planes[size_t(level)];
}

uint16_t* LaplacianPyramidPlanar::GetGaussianUpScalePyramidShort(int level, PlanarColor color) const {
  const int slot = ShortSlot(color);
  // The coarsest level has nothing above it to expand: with 5 levels, 0 to 3 have an up-scaled
  // plane.
  if (slot < 0 || level < 0 || level + 1 >= m_level) return nullptr;
  const auto& planes = m_upscaled[slot];
  return planes.empty() ? nullptr : planes[size_t(level)];
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
