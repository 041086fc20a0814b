/*
 * Runs small, exactly predictable pixel tasks through the image pipeline under a chosen
 * configuration, and computes the same result by plain whole-image loops for comparison.
 * RenderConfig wraps a source image, copies the tasks, appends the output task and runs the list;
 * the processors put in the table by RegisterTestProcessors do the pixel work, and the output
 * processor copies the finished region into the returned image. ReferenceRender repeats the
 * arithmetic without blocks or threads, and MaxDifference compares the two. Register the
 * processors before a render and unregister them afterwards, since the table is shared.
 */
#include "PipelineKit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "retouch/common/BufferUtility.h"
#include "retouch/tasks/ProcessorKinds.h"
#include "retouch/tasks/RenderSteps.h"
#include "retouch/exec/RetouchHolders.h"
#include "retouch/common/RetouchModuleInfo.h"
#include "imaging/exec/ROIBufferThreadProc.h"

namespace pipelinekit {

// A view, not a copy: the buffer points into px, so the image must outlive it and px must not be
// resized meanwhile. The stride counts 16-bit elements here and bytes in the buffer, hence the
// doubling.
tagBufferData Image16::AsBuffer(COLOR_SPACE space) {
  tagBufferData b;
  b.pBuffer = reinterpret_cast<BYTE*>(px.data());
  b.nWidth = width;
  b.nHeight = height;
  b.nStride = stride * 2;
  b.nColorDepth = 16;
  b.nChannelBoundary = 65535;
  b.ePixelFormat = PIXEL_ARGB64;
  b.eColorSpace = space;
  return b;
}

Image16 MakeImage16(int width, int height, int padPixels, uint32_t seed) {
  Image16 img;
  img.width = width;
  img.height = height;
  img.stride = 4 * (width + padPixels);
  img.px.assign(static_cast<size_t>(img.stride) * height, 0xABCD);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint16_t* p = img.at(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(rng());
      p[3] = 0xFFF0;  // a sentinel alpha that no task may change
    }
  return img;
}

// The function ID selects the table row the task is processed by, so it must be the one
// RegisterTestProcessors uses for the matching processor.
CTestLutSetting::CTestLutSetting(uint32_t a_, uint32_t b_) : a(a_), b(b_) {
  eFunctionID = FUNCTION_SET_TONE;
  nSettingID = 9001;
}

bool CTestLutSetting::IsEqual(const CBaseTaskInfo* pOther) const {
  auto* o = dynamic_cast<const CTestLutSetting*>(pOther);
  return o && o->a == a && o->b == b;
}

HRESULT CTestLutSetting::Update(const CBaseEffectSetting* pOther) {
  auto* o = dynamic_cast<const CTestLutSetting*>(pOther);
  if (!o) return E_INVALIDARG;
  a = o->a, b = o->b;
  return S_OK;
}

// The radius must not be negative: the blur window would then hold no pixel and the mean would
// divide by zero.
CTestBlurSetting::CTestBlurSetting(int r) : radius(r) {
  eFunctionID = FUNCTION_SET_SHARP;
  nSettingID = 9002;
}

CTestShiftSetting::CTestShiftSetting(int dx_, int dy_) : dx(dx_), dy(dy_) {
  eFunctionID = FUNCTION_SET_LENSCORRECT;
  nSettingID = 9003;
}

namespace {

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// The region a processor works on: the fitting rectangle, or the whole buffer.
tagVxRECT Work(const tagVxRECT& rect, const tagPixelBuffer& buffer) {
  return IsEmptyVxRect(rect) ? tagVxRECT{0, 0, buffer.nWidth, buffer.nHeight} : rect;
}

struct LutTaskData : BaseTaskData {
  std::vector<uint16_t> table;
};

struct LutKernel {
  const uint16_t* table;
  HRESULT Apply(uint16_t* p, tagVxRECT r, int stride) const {
    for (int64_t y = r.top; y < r.bottom; ++y) {
      uint16_t* q = p + y * stride + 4 * r.left;
      uint16_t* const end = p + y * stride + 4 * r.right;
      for (; q < end; q += 4) {
        // The table has an entry for each 16-bit value, so no index needs a check. The fourth
        // channel, alpha, is skipped.
        const uint16_t b = table[q[0]], g = table[q[1]], rr = table[q[2]];
        q[0] = b, q[1] = g, q[2] = rr;
      }
    }
    return S_OK;
  }
};

class LutJob : public vxretouch::ROIBufferAccelerator<LutJob, LutKernel, uint16_t, uint16_t> {
 public:
  using ROIBufferAccelerator::ROIBufferAccelerator;
  // Each part writes only its own rectangle through the shared kernel; Apply adds the part's
  // offset itself, so pDst is taken as the buffer's origin.
  HRESULT m_fnProcess(const uint16_t*, uint16_t* pDst) override {
    return m_pAlgorithm->Apply(pDst, m_rectDstPart, m_nDstStride);
  }
};

class TestLutProcessor : public CBaseTaskProcessor {
 public:
  int IsSupportInPlace() override { return 1; }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    auto* a = dynamic_cast<const CTestLutSetting*>(pA);
    auto* b = dynamic_cast<const CTestLutSetting*>(pB);
    return a && b && a->a == b->a && a->b == b->b;
  }
  // v * 1 + 0 gives back each value, so this setting alone is reported as having no effect. a =
  // 65537 with b = 0 would also map each value to itself but is still processed.
  int IsNoEffect(const CBaseTaskInfo* t) override {
    auto* s = dynamic_cast<const CTestLutSetting*>(t);
    return s && s->a == 1 && s->b == 0;
  }
  HRESULT m_fnPrepareTask(const PrepareInfo&, const CBaseTaskInfo* t, const tagPixelBuffer&,
                          BaseTaskData** pp) override {
    auto* s = dynamic_cast<const CTestLutSetting*>(t);
    if (!s || !pp) return E_POINTER;
    auto* d = new LutTaskData;
    d->table.resize(65536);
    // The sum wraps, as the cast keeps the low 16 bits: a = 3, b = 10, v = 30000 gives 90010,
    // stored as 24474. ReferenceRender uses the same arithmetic, so the results can be compared
    // exactly.
    for (uint32_t v = 0; v < 65536; ++v) d->table[v] = static_cast<uint16_t>(s->a * v + s->b);
    *pp = d;
    return S_OK;
  }
  HRESULT DoTask(const ImageSourceInfo&, const tagVxRECT& rect, const CBaseTaskInfo*, BaseTaskData* data,
                 tagPixelBuffer& input, tagPixelBuffer& output, double*) override {
    auto* d = static_cast<LutTaskData*>(data);
    if (!d || !output.pBuffer) return E_POINTER;
    if (input.pBuffer != output.pBuffer) return E_INVALIDARG;
    const LutKernel kernel{d->table.data()};
    const tagVxRECT r = Work(rect, output);
    if (RetouchModuleInfo::s_bEnableSBMT) {
      // The job is given a pointer to the kernel, and both live on this stack frame, so
      // RunThreadTasks must not return before the last part is done.
      LutJob job(&kernel, output.pBuffer, output.pBuffer, output.nStride, output.nStride, 4, 4, r, r, nullptr, false);
      return vxretouch::g_ThreadPoolPtr.Get()->RunThreadTasks(&job);
    }
    return kernel.Apply(output.pBuffer, r, output.nStride);
  }
};

class TestBlurProcessor : public CBaseTaskProcessor {
 public:
  int IsSupportInPlace() override { return 1; }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    auto* a = dynamic_cast<const CTestBlurSetting*>(pA);
    auto* b = dynamic_cast<const CTestBlurSetting*>(pB);
    return a && b && a->radius == b->radius;
  }
  // A block needs this many pixels around its own area, or the means near a block's edge would
  // miss neighbours that the whole image has.
  int GetNeighborSize(const ImageSourceInfo&, const CBaseTaskInfo* t) override {
    auto* s = dynamic_cast<const CTestBlurSetting*>(t);
    return s ? s->radius : 0;
  }
  HRESULT DoTask(const ImageSourceInfo&, const tagVxRECT& rect, const CBaseTaskInfo* t, BaseTaskData*,
                 tagPixelBuffer& input, tagPixelBuffer& output, double*) override {
    auto* s = dynamic_cast<const CTestBlurSetting*>(t);
    if (!s || !output.pBuffer) return E_POINTER;
    const tagVxRECT r = Work(rect, output);
    const int w = output.nWidth, h = output.nHeight, rad = s->radius;
    // The blur writes in place, so it reads from a copy; otherwise a pixel's mean would include
    // neighbours already blurred. The whole buffer is copied, as the window reaches outside r.
    std::vector<uint16_t> copy(static_cast<size_t>(output.nStride) * h);
    std::memcpy(copy.data(), output.pBuffer, copy.size() * 2);
    for (int64_t y = r.top; y < r.bottom; ++y)
      for (int64_t x = r.left; x < r.right; ++x) {
        uint64_t sum[3] = {0, 0, 0};
        int n = 0;
        // The window is cut at the buffer's edges and n counts the pixels left in it: with radius
        // 1 a corner averages 4, an edge 6 and an inner pixel 9.
        for (int64_t yy = std::max<int64_t>(0, y - rad); yy <= std::min<int64_t>(h - 1, y + rad); ++yy)
          for (int64_t xx = std::max<int64_t>(0, x - rad); xx <= std::min<int64_t>(w - 1, x + rad); ++xx, ++n)
            for (int c = 0; c < 3; ++c) sum[c] += copy[yy * output.nStride + 4 * xx + c];
        for (int c = 0; c < 3; ++c) output.pBuffer[y * output.nStride + 4 * x + c] = static_cast<uint16_t>(sum[c] / n);
      }
    return S_OK;
  }
};

class TestShiftProcessor : public CBaseTaskProcessor {
 public:
  int IsSupportInPlace() override { return 0; }
  int IsEqualTask(const CBaseTaskInfo* pA, const CBaseTaskInfo* pB) override {
    auto* a = dynamic_cast<const CTestShiftSetting*>(pA);
    auto* b = dynamic_cast<const CTestShiftSetting*>(pB);
    return a && b && a->dx == b->dx && a->dy == b->dy;
  }
  HRESULT GetBoundRect(int W, int H, const CBaseTaskInfo* t, tagVxRECT out, tagVxRECT& in) override {
    auto* s = dynamic_cast<const CTestShiftSetting*>(t);
    if (!s) return E_POINTER;
    // The limits keep at least one column and row even when the shift leaves the image. For W =
    // 100, dx = 200 and an output of 0 to 50, left becomes 99 and right 100, the edge column that
    // the clamped reads repeat.
    in.left = Clamp(out.left + s->dx, 0, W - 1);
    in.right = Clamp(out.right + s->dx, 1, W);
    in.top = Clamp(out.top + s->dy, 0, H - 1);
    in.bottom = Clamp(out.bottom + s->dy, 1, H);
    return S_OK;
  }
  HRESULT DoTask(const ImageSourceInfo& src, const tagVxRECT&, const CBaseTaskInfo* t, BaseTaskData*,
                 tagPixelBuffer& input, tagPixelBuffer& output, double*) override {
    auto* s = dynamic_cast<const CTestShiftSetting*>(t);
    if (!s || !input.pBuffer || !output.pBuffer) return E_POINTER;
    const tagVxRECT& gi = src.rectGroupInput;
    const tagVxRECT& go = src.rectGroupOutput;
    const int64_t W = src.nSourceWidth, H = src.nSourceHeight;
    for (int y = 0; y < output.nHeight; ++y)
      for (int x = 0; x < output.nWidth; ++x) {
        // Clamping happens in image coordinates, before the input rectangle's origin is taken off.
        // With go.left = 40, x = 3, dx = 5 and gi.left = 45 in an image 100 wide, the source is
        // column 48, which is column 3 of the input.
        const int64_t sx = Clamp(go.left + x + s->dx, 0, W - 1) - gi.left;
        const int64_t sy = Clamp(go.top + y + s->dy, 0, H - 1) - gi.top;
        if (sx < 0 || sy < 0 || sx >= input.nWidth || sy >= input.nHeight) return E_INVALIDARG;
        std::memcpy(output.pBuffer + static_cast<int64_t>(y) * output.nStride + 4 * x,
                    input.pBuffer + sy * input.nStride + 4 * sx, 8);
      }
    return S_OK;
  }
};

// Rows of the fitting rectangle into the setting's buffer, 16-bit or narrowed.
struct OutputWriter {
  const COutputBufferSetting* s;
  const tagPixelBuffer* in;
  tagVxRECT r;
  HRESULT Write(tagVxRECT part) const {
    if (IsEmptyVxRect(part)) return S_OK;
    // The part counts rows from the top of r: with r.top = 16, rows 4 to 8 are read from input
    // rows 20 to 24 and written from output row 4.
    const int64_t t = r.top + part.top, b = r.top + part.bottom;
    // The setting's stride is in bytes, so it is halved for 16-bit elements and passed unchanged
    // for 8-bit ones.
    if (s->ePixelFormat == PIXEL_ARGB64)
      return ARGB_Transform_ROI<PIXEL, PIXEL>(r.left, t, r.right, b, in->nStride, in->pBuffer, 0, part.top,
                                             s->nWidth, s->nHeight, s->nStride / 2,
                                             reinterpret_cast<PIXEL*>(s->pBuffer));
    return ARGB_Transform_ROI<PIXEL, BYTE>(r.left, t, r.right, b, in->nStride, in->pBuffer, 0, part.top, s->nWidth,
                                          s->nHeight, s->nStride, s->pBuffer);
  }
};

class OutputJob : public vxretouch::ROIBufferAccelerator<OutputJob, OutputWriter, uint16_t, uint16_t> {
 public:
  using ROIBufferAccelerator::ROIBufferAccelerator;
  HRESULT m_fnProcess(const uint16_t*, uint16_t*) override { return m_pAlgorithm->Write(m_rectDstPart); }
};

class TestOutputProcessor : public CBaseTaskProcessor {
 public:
  int IsSupportInPlace() override { return 0; }
  HRESULT DoTask(const ImageSourceInfo&, const tagVxRECT& rect, const CBaseTaskInfo* t, BaseTaskData*,
                 tagPixelBuffer& input, tagPixelBuffer&, double*) override {
    auto* s = dynamic_cast<const COutputBufferSetting*>(t);
    if (!s || !input.pBuffer) return E_POINTER;
    // Write treats whatever isn't PIXEL_ARGB64 as 8-bit, so other formats have to be refused here.
    if (!s->pBuffer || (s->ePixelFormat != PIXEL_ARGB64 && s->ePixelFormat != PIXEL_ARGB32)) return E_NOTIMPL;
    const OutputWriter writer{s, &input, Work(rect, input)};
    // One column is enough: Write uses only top and bottom, while a width of zero would make the
    // rectangle empty and nothing would be written.
    const tagVxRECT rows{0, 0, 1, writer.r.bottom - writer.r.top};
    if (!RetouchModuleInfo::s_bEnableSBMT) return writer.Write(rows);
    OutputJob job(&writer, input.pBuffer, input.pBuffer, 0, 0, 0, 0, rows, rows, nullptr, false);
    return vxretouch::g_ThreadPoolPtr.Get()->RunThreadTasks(&job);
  }
};

}  // namespace

void RegisterTestProcessors() {
  // These rows replace whatever holds the same function IDs in this table, so until
  // UnregisterTestProcessors runs, other tests in the process get the test processors too.
  const int v3 = TableCode(PROCESSOR_TABLE_CPU, 3);
  CTaskProcessorTable::Register(FUNCTION_SET_TONE, v3, {&CreateProcessor<TestLutProcessor>});
  CTaskProcessorTable::Register(FUNCTION_SET_SHARP, v3, {&CreateProcessor<TestBlurProcessor>});
  CTaskProcessorTable::Register(FUNCTION_SET_LENSCORRECT, v3, {&CreateProcessor<TestShiftProcessor>});
  CTaskProcessorTable::Register(FUNCTION_GET_BUFFER, v3, {&CreateProcessor<TestOutputProcessor>, &Attach<Nothing>});
  // With OpenCL on the same test processors serve: a device row of these
  // identifiers would take their place.
  for (_FUNCTION_ID id : {FUNCTION_SET_TONE, FUNCTION_SET_SHARP, FUNCTION_SET_LENSCORRECT, FUNCTION_GET_BUFFER})
    CTaskProcessorTable::Unregister(id, TableCode(PROCESSOR_TABLE_OCL, 3));
}

void UnregisterTestProcessors() {
  const int v3 = TableCode(PROCESSOR_TABLE_CPU, 3);
  for (_FUNCTION_ID id : {FUNCTION_SET_TONE, FUNCTION_SET_SHARP, FUNCTION_SET_LENSCORRECT, FUNCTION_GET_BUFFER})
    CTaskProcessorTable::Unregister(id, v3);
  // The test rows stand in the places of real processors: put those back.
  CTaskProcessorTable::RegisterBuiltIn();
}

Image16 ReferenceRender(const Image16& source, const TaskInfoList& tasks) {
  Image16 cur = source;
  const int W = source.width, H = source.height;
  for (const auto& task : tasks) {
    // Starts as a copy, so alpha, padding and the whole picture of an unknown task type carry over
    // unchanged. Reading from cur and writing to next keeps a task from seeing its own output.
    Image16 next = cur;
    if (auto* lut = dynamic_cast<const CTestLutSetting*>(task.get())) {
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          for (int c = 0; c < 3; ++c) next.at(x, y)[c] = static_cast<uint16_t>(lut->a * cur.at(x, y)[c] + lut->b);
    } else if (auto* blur = dynamic_cast<const CTestBlurSetting*>(task.get())) {
      const int r = blur->radius;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          uint64_t sum[3] = {0, 0, 0};
          int n = 0;
          for (int yy = std::max(0, y - r); yy <= std::min(H - 1, y + r); ++yy)
            for (int xx = std::max(0, x - r); xx <= std::min(W - 1, x + r); ++xx, ++n)
              for (int c = 0; c < 3; ++c) sum[c] += cur.at(xx, yy)[c];
          for (int c = 0; c < 3; ++c) next.at(x, y)[c] = static_cast<uint16_t>(sum[c] / n);
        }
    } else if (auto* shift = dynamic_cast<const CTestShiftSetting*>(task.get())) {
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const int sx = static_cast<int>(Clamp(x + shift->dx, 0, W - 1));
          const int sy = static_cast<int>(Clamp(y + shift->dy, 0, H - 1));
          std::memcpy(next.at(x, y), cur.at(sx, sy), 8);
        }
    }
    cur = std::move(next);
  }
  return cur;
}

// The task borrows the pixels of out: out must outlive the run and its px must not be reallocated.
std::shared_ptr<COutputBufferSetting> MakeOutputTask(Image16& out) {
  auto task = std::make_shared<COutputBufferSetting>();
  task->eFunctionID = FUNCTION_GET_BUFFER;
  task->pBuffer = reinterpret_cast<BYTE*>(out.px.data());
  task->nWidth = out.width;
  task->nHeight = out.height;
  task->nStride = out.stride * 2;
  task->ePixelFormat = PIXEL_ARGB64;
  task->eColorSpace = ROMMRGB_SPACE;
  return task;
}

std::ostream& operator<<(std::ostream& out, const Config& cfg) {
  return out << cfg.blocks << " blocks, sbmt " << cfg.sbmt << ", threads "
             << (cfg.threads ? std::to_string(cfg.threads) : std::string("all")) << ", ocl " << cfg.ocl;
}

// Under the thread sanitizer a render runs about twenty times slower, and
// the block counts 4 to 7 split the picture as the others do: one block,
// two, an uneven three and the most (8) give every hand-over between the
// pool's threads, and the other passes still check every count.
#if defined(__SANITIZE_THREAD__)
constexpr int kBlockCounts[] = {1, 2, 3, 8};
#else
constexpr int kBlockCounts[] = {1, 2, 3, 4, 5, 6, 7, 8};
#endif

std::vector<Config> EveryConfiguration() {
  std::vector<Config> all;
  for (bool ocl : {false, true}) {
    if (ocl && !HaveOpenCL()) break;
    // Eight block counts, two stripe settings and three pool sizes give 48 configurations per
    // pass, or 24 with the four counts of the thread sanitizer build.
    for (int blocks : kBlockCounts)
      for (bool sbmt : {true, false})
        for (int threads : {1, 2, 0}) all.push_back({blocks, sbmt, threads, ocl});
  }
  return all;
}

std::vector<Config> HostConfigurations() {
  std::vector<Config> host;
  for (const Config& c : EveryConfiguration())
    if (!c.ocl) host.push_back(c);
  return host;
}

PictureStates::PictureStates(int nWidth, int nHeight) {
  hr = CreateMasterFamilyStates(states);
  if (hr == S_OK) hr = SetUpMasterFamilyStates(states, nWidth, nHeight);
}

std::shared_ptr<CWarpingContainer> PictureStates::WarpingContainer() const {
  return AllMasterRecords().pfnWarpingContainer(states);
}

Image16 RenderConfig(const Image16& source, const TaskInfoList& tasks, const Config& cfg, HRESULT& hr,
                     const RenderOptions& options) {
  NoEffectHandler noEffects;
  CImageAnalyzer analyzer;
  CEffectDataPool pool;
  // A copy, because AsBuffer hands out a writable pointer, while source is const and used again
  // for other configurations.
  Image16 src = source;
  ImageProperty p;
  p.bufferData = p.masterBufferData = src.AsBuffer();
  p.bufferData.rawInfo = p.masterBufferData.rawInfo = options.rawInfo;
  p.pEffectHandler = options.pHandler ? options.pHandler : &noEffects;
  p.pImageAnalyzer = &analyzer;
  p.pEffectDataPool = &pool;
  p.pMasterStates = options.pMasterStates;
  p.retouchSetting.bEnableSBMT = cfg.sbmt;
  p.retouchSetting.bEnableOCL = cfg.ocl;
  p.retouchSetting.bVideoMode = options.bVideoMode;
  CTestImage image;
  image.m_nForcedBlocks = cfg.blocks;
  hr = image.Initialize(&p);
  if (hr != S_OK) return Image16{};
  SetPoolThreads(cfg.threads);
  // The test processors read this static switch while the image has its own setting from p, so
  // both need the value of cfg.sbmt.
  RetouchModuleInfo::s_bEnableSBMT = cfg.sbmt;
  tagVxRECT rect{0, 0, source.width, source.height};
  if (options.roi.nWidth != 0) image.m_fnRotateROIRegion(options.roi, rect);
  const bool bSized = options.nOutputWidth > 0 && options.nOutputHeight > 0;
  // The output starts as noise, so pixels that no processor writes are likely to differ from the
  // reference instead of passing as black.
  Image16 out = MakeImage16(bSized ? options.nOutputWidth : static_cast<int>(rect.right - rect.left),
                            bSized ? options.nOutputHeight : static_cast<int>(rect.bottom - rect.top), 1, 7);
  TaskInfoList list;
  // The run gets deep copies, so nothing it changes in a task reaches the next configuration.
  for (const auto& t : tasks) list.emplace_back(t->DeepCopy());
  if (options.prepare) options.prepare(image, list);
  list.push_back(MakeOutputTask(out));
  image.StartRunAllTask();
  hr = image.RunAllTaskBlock(options.roi, list);
  if (options.pBlockCount) *options.pBlockCount = image.GetBlockCount();
  // Returned on failure too, then perhaps only partly written; callers must check hr first.
  return out;
}

// Each image uses its own stride, and padding isn't compared. b must be at least as large as a,
// which ExpectTilesEqual asserts beforehand. Alpha counts too, so a task that changes it is found.
int MaxDifference(const Image16& a, const Image16& b) {
  int d = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(a.at(x, y)[c] - b.at(x, y)[c]));
  return d;
}

}  // namespace pipelinekit
