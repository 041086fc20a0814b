// A stand-in for the panorama engine Panorama.so: one object answering the
// panorama, burst-shot and cinemagraph interfaces, with one job thread as
// the engine has. Like the engine, every slot but the output, status,
// progress and cancel queries waits for a running job first, and the jobs
// call the host's callbacks on the job thread.
//
// What the host hands in is written to a log (FakePanorama_Log); the tests
// steer it with FakePanorama_Command lines:
//   "panoramas W H W H ..."  sizes of the panoramas a stitch finds (one 6 x 4)
//   "output W H STRIDE"      the burst-shot and cinemagraph output (5 3 16)
//   "fail SLOT"              that slot answers E_FAIL from now on; "fail render"
//                            makes every render job end with its failure
//                            notification, nothing written, and "fail
//                            RenderStart" every burst-shot or cinemagraph
//                            render refused at its start
//   "notify pa|bs|cg CODE"   a job that sends the tool's notification CODE
//   "progress bs|cg STATE F" a job that reports progress STATE, F
//   "hold", "release"        jobs started meanwhile wait at their start
//                            until the release
// A render writes (7 y + 3 x + c) & 255 into byte c of pixel (x, y) and
// 0xEE into the padding; a mask 0, 255, 0, ... along each row.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panorama/include/PanoramaInterfaces.h"

namespace {

// Guards g_log and g_logCopy, because lines come from the host's threads and from the job thread
// (Fetch logs inside a job).
std::mutex g_logLock;
std::string g_log;
// Holds the text last handed out, so the pointer FakePanorama_Log returned stays valid until its
// next call.
std::string g_logCopy;

void Log(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_logLock);
  g_log += line + "\n";
}

// Kept outside the engine, so the steering lines work before an engine exists and their effect
// carries over from one engine to the next. Nothing takes a name out of the failing set again.
struct Settings {
  std::vector<PA_ImageInfo> panoramas = {{6, 4, 0, 3, 18}};
  // Five pixels take 15 bytes, so a stride of 16 leaves one padding byte at the end of each row.
  int outWidth = 5, outHeight = 3, outStride = 16;
  std::set<std::string> failing;
};
Settings g_settings;

// Walks the whole stride, so the buffer must hold stride * height bytes, the last row's padding
// included. Byte b belongs to pixel b / 3, channel b % 3: in row 1, b = 7 is channel 1 of pixel 2
// and gets 7 + 6 + 1 = 14.
void FillRender(unsigned char* pData, int width, int height, int stride) {
  for (int y = 0; y < height; ++y)
    for (int b = 0; b < stride; ++b)
      pData[int64_t(y) * stride + b] =
          b < 3 * width ? static_cast<unsigned char>((7 * y + 3 * (b / 3) + b % 3) & 255) : 0xEE;
}

// The three interfaces share one job thread but not their callbacks: IPanorama's are kept in
// single members, the other two have a Stage each.
class FakeEngine final : public IPanorama, public IBurstShot2, public ICinemaGraph {
 public:
  // A std::thread destroyed while still joinable terminates the process, and a job still running
  // would use members that are gone. With a job on hold this blocks until the release.
  ~FakeEngine() override { WaitForJob(); }

  // A slot reacts to a "fail" line only if it asks here, and only for exactly that name. "render"
  // and "RenderStart" are names of steps rather than slots.
  bool Fails(const char* szSlot) const { return g_settings.failing.count(szSlot) != 0; }

  // Joins the running job (not from the job itself).
  void WaitForJob() {
    // A host callback runs on the job thread and may call a slot from there; the id check keeps
    // that thread from joining itself.
    if (m_job.joinable() && m_job.get_id() != std::this_thread::get_id()) m_job.join();
  }
  // Runs one job at a time. Call it from outside the job: on the job thread the wait is skipped,
  // and assigning to a std::thread that is still joinable terminates the process.
  void StartJob(std::function<void()> body) {
    WaitForJob();
    m_job = std::thread([this, body = std::move(body)] {
      {
        // The inner scope gives the lock back before the body runs, so a hold stops only jobs that
        // have not passed this point, and steering lines are not blocked by a running body.
        std::unique_lock<std::mutex> lock(m_holdLock);
        // The predicate is checked before sleeping, so a job passes straight through when nothing
        // is held, even if the release came before it got here.
        m_held.wait(lock, [this] { return !m_bHold; });
      }
      body();
    });
  }

  // No references are counted: the pointer handed out lives until ReleasePanoramaObject deletes
  // the engine. An unknown id leaves null in *ppInterface.
  HRESULT QueryInterface(const VxInterfaceId* pIID, void** ppInterface) override {
    if (!pIID || !ppInterface) return E_FAIL;
    *ppInterface = nullptr;
    // Each cast yields the address of that base within the object. These addresses differ, so the
    // void pointer must be made from the matching interface type.
    if (std::memcmp(pIID, &IID_PANORAMA, sizeof(VxInterfaceId)) == 0) {
      *ppInterface = static_cast<IPanorama*>(this);
    } else if (std::memcmp(pIID, &IID_BURST_SHOT2, sizeof(VxInterfaceId)) == 0) {
      *ppInterface = static_cast<IBurstShot2*>(this);
    } else if (std::memcmp(pIID, &IID_CINEMA_GRAPH, sizeof(VxInterfaceId)) == 0) {
      *ppInterface = static_cast<ICinemaGraph*>(this);
    }
    return *ppInterface ? S_OK : E_FAIL;
  }

  // ---- IPanorama ----
  HRESULT Initialize(void* pUserData, PA_RequestImageBufferFn pfnBuffer, PA_RequestImageSizeFn pfnSize,
                     void* pHostData) override {
    // A running job reads these members without a lock, so they change only once it is done. The
    // same holds for the other slots that wait before they write.
    WaitForJob();
    // pHostData is neither kept nor logged.
    m_pContext = pUserData;
    m_pfnBuffer = pfnBuffer;
    m_pfnSize = pfnSize;
    Log("Initialize");
    return S_OK;
  }
  HRESULT UnInitialize() override { return S_OK; }
  HRESULT SetCallbackNotify(void* pContext, PA_NotifyFn pfnNotify) override {
    // Context and function belong together; without the wait a job could call the new function
    // with the old context.
    WaitForJob();
    m_pNotifyContext = pContext;
    m_pfnNotify = pfnNotify;
    return S_OK;
  }
  HRESULT SetMaxMemoryUsage(int32_t) override { return E_NOTIMPL; }
  // Answers a fixed value without waiting, so the host can poll it while a job runs or is held.
  HRESULT GetCurrentProgress(int32_t* pPercent) override {
    *pPercent = 40;
    return S_OK;
  }
  HRESULT GetCurrentStatus(Panorama_State* pState) override {
    *pState = IMAGE_MATCHING;
    return S_OK;
  }
  HRESULT StartProductionStitch() override { return E_NOTIMPL; }
  HRESULT EndProductionStitch() override {
    // The stitch job walks m_paths, so the list may be cleared only after it has ended.
    WaitForJob();
    m_paths.clear();
    Log("EndProductionStitch");
    return S_OK;
  }
  HRESULT AddImage(const char* path) override {
    WaitForJob();
    // The path is kept and logged before the failure is looked up, so an image answered with
    // E_FAIL is still fetched by a later Stitch.
    m_paths.push_back(path);
    Log(std::string("AddImage ") + path);
    return Fails("AddImage") ? E_FAIL : S_OK;
  }
  HRESULT Stitch() override {
    Log("Stitch");
    // Fetches in the order of the AddImage calls and notifies last, so the host has seen every
    // request by the time it hears of the end.
    StartJob([this] {
      for (const std::string& path : m_paths) Fetch(path);
      if (m_pfnNotify) m_pfnNotify(m_pNotifyContext, PA_THREAD_END_STITCH);
    });
    return S_OK;
  }
  HRESULT GetNumberOfPanorama(int32_t* pCount) override {
    *pCount = int32_t(g_settings.panoramas.size());
    return S_OK;
  }
  HRESULT GetPanoramaImageInfo(int32_t index, PA_ImageInfo* pInfo) override {
    // Valid indexes run from 0 to the count less one. With the one default panorama, index 1 fails
    // and *pInfo stays as it was.
    if (index < 0 || size_t(index) >= g_settings.panoramas.size()) return E_FAIL;
    *pInfo = g_settings.panoramas[size_t(index)];
    return S_OK;
  }
  HRESULT Render(int32_t index, PA_Image& target) override {
    WaitForJob();
    // The index is only logged: the picture depends on nothing but the target's size and stride.
    Log("Render " + std::to_string(index) + " " + std::to_string(target.width) + "x" + std::to_string(target.height) +
        " stride " + std::to_string(target.stride));
    // GetAutoCropRect and GetPanoramaImageMask measure themselves against this target. It is
    // remembered for a render that fails, too.
    m_rendered = target;
    // The job gets its own copy of the descriptor, as the caller's may be gone by then. The pixels
    // are not copied and must stay valid until the end notification.
    PA_Image copy = target;
    // Looked up on the caller's thread, so a "fail render" line sent while this job is held
    // affects only later renders.
    const bool bFails = Fails("render");
    StartJob([this, copy, bFails] {
      if (!bFails) FillRender(copy.p_data, copy.width, copy.height, copy.stride);
      if (m_pfnNotify) m_pfnNotify(m_pNotifyContext, bFails ? PA_THREAD_END_RENDER_FAIL : PA_THREAD_END_RENDER);
    });
    return S_OK;
  }
  HRESULT CancelProductionAnalysis() override {
    // Does not cut the job short: it runs to its end, notification included, before this returns.
    WaitForJob();
    return S_OK;
  }
  // Leaves out a border of one pixel, so it needs a Render first: 6 x 4 gives 1, 1, 4, 2. The
  // rectangle is filled in even when the answer is E_FAIL.
  HRESULT GetAutoCropRect(PA_Rect* pRect) override {
    *pRect = {1, 1, m_rendered.width - 2, m_rendered.height - 2};
    return Fails("GetAutoCropRect") ? E_FAIL : S_OK;
  }
  HRESULT GetSpecialCropMask(PA_MaskImage&) override { return E_NOTIMPL; }
  HRESULT GetPanoramaImageMask(PA_MaskImage& mask) override {
    // The mask must have exactly the size of the last render target and bring its own buffer.
    if (mask.width != m_rendered.width || mask.height != m_rendered.height || !mask.p_data) return E_FAIL;
    // Only the first width bytes of each row are written; padding up to the stride keeps what the
    // host put there.
    for (int y = 0; y < mask.height; ++y)
      for (int x = 0; x < mask.width; ++x) mask.p_data[int64_t(y) * mask.stride + x] = x % 2 ? 255 : 0;
    return S_OK;
  }
  HRESULT GetOutputRenderRatio(int32_t* pPercent) override {
    *pPercent = 100;
    return S_OK;
  }
  HRESULT StartIncrementalStitch() override { return E_NOTIMPL; }
  HRESULT EndIncrementalStitch() override { return E_NOTIMPL; }
  HRESULT AddImageForIncremental(const PA_Image&, PA_Image*) override { return E_NOTIMPL; }
  HRESULT GetIncrementalImageInfo(PA_ImageInfo*) override { return E_NOTIMPL; }
  HRESULT RenderIncrementalImage(PA_Image&) override { return E_NOTIMPL; }
  HRESULT UndoIncrementalStitch() override { return E_NOTIMPL; }
  HRESULT GetIncrementalMaskInfo(int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetIncrementalMask(PA_MaskImage&) override { return E_NOTIMPL; }

  // ---- IBurstShot2 ----
  HRESULT BSInitialize(void* pUserData, PA_RequestImageBufferFn pfnBuffer, PA_RequestImageSizeFn pfnSize,
                       void* pNotifyUserData, BS_NotifyFn pfnNotify, void* pProgressUserData,
                       BS_ProgressFn pfnProgress) override {
    return InitializeStage("BSInitialize", m_bs, pUserData, pfnBuffer, pfnSize, pNotifyUserData, pfnNotify,
                           pProgressUserData, pfnProgress);
  }
  HRESULT BSUnInitialize() override { return UnInitializeStage("BSUnInitialize", m_bs); }
  HRESULT BSStartProduction() override { return StartStage("BSStartProduction", m_bs); }
  HRESULT BSAnalyze(Burst_Shot_Process_Data& data) override {
    WaitForJob();
    std::ostringstream line;
    line << "BSAnalyze n=" << data.image_count << " base=" << data.base_index;
    for (int i = 0; i < data.image_count; ++i) line << " " << data.image_paths[i];
    const Burst_Shot_Rect& r = *data.p_base_object;
    line << " region=" << r.x << "," << r.y << "," << r.width << "," << r.height;
    // The job overwrites these objects, so whether the host handed them in cleared has to be
    // recorded now.
    bool zeroed = true;
    for (int i = 0; i < data.image_count; ++i) {
      const Burst_Shot_Object_Info& o = data.p_objects[i];
      zeroed = zeroed && !o.x && !o.y && !o.width && !o.height && !o.selected;
    }
    line << (zeroed ? " zeroed" : " not-zeroed");
    Log(line.str());
    // Sizes are asked for here on the caller's thread. The first refusal ends the call with no job
    // and therefore no notification, though the log line is already written.
    for (int i = 0; i < data.image_count; ++i) {
      int w = 0, h = 0;
      if (!m_bs.pfnSize(m_bs.pContext, data.image_paths[i], w, h)) return E_INVALIDARG;
    }
    // The job writes its results into the host's own arrays, so the data and all it points to must
    // live until the end notification.
    Burst_Shot_Process_Data* pData = &data;
    StartJob([this, pData] {
      for (int i = 0; i < pData->image_count; ++i) {
        Fetch(pData->image_paths[i], m_bs);
        // Image 1 gets 10, 20, 31, 41 and 0x101. The low byte of the last value alternates 0, 1
        // while bit 0x100 is set throughout, so a host that compares the whole value with 0 or 1
        // gets it wrong.
        pData->p_objects[i] = {10 * i, 20 * i, 30 + i, 40 + i, 0x100 | (i % 2)};
      }
      // Sent after the last object is written, so the host may read them all from its callback.
      m_bs.pfnNotify(m_bs.pNotifyContext, BS_NOTIFY_END_ANALYZE);
    });
    return S_OK;
  }
  HRESULT BSProcess(Burst_Shot_Process_Data& data) override {
    WaitForJob();
    std::ostringstream line;
    line << "BSProcess";
    for (int i = 0; i < data.image_count; ++i) {
      const Burst_Shot_Object_Info& o = data.p_objects[i];
      // Logs the low byte alone, so 0x101 shows as 1, followed by the rectangle as the host hands
      // it back.
      line << " " << (o.selected & 0xFF) << ":" << o.x << "," << o.y << "," << o.width << "," << o.height;
    }
    Log(line.str());
    StartJob([this] { m_bs.pfnNotify(m_bs.pNotifyContext, BS_NOTIFY_END_PROCESS); });
    return S_OK;
  }
  HRESULT BSRender(Burst_Shot_Render_Data& data) override {
    WaitForJob();
    Log("BSRender mode=" + std::to_string(data.blending_mode) + " show=" + std::to_string(data.show_count));
    return RenderStage(data.p_data, data.width, data.height, data.stride, m_bs, BS_NOTIFY_END_RENDER);
  }
  HRESULT BSEndProduction() override { return EndStage("BSEndProduction", m_bs); }
  HRESULT BSGetOutputData(Burst_Shot_Output_Data* pData) override {
    if (Fails("BSGetOutputData")) return E_FAIL;
    *pData = {g_settings.outWidth, g_settings.outHeight, 0, 3, g_settings.outStride};
    return S_OK;
  }
  HRESULT BSGetCurrentStatus(int32_t* pState) override {
    *pState = BS_IDLE;
    return S_OK;
  }
  HRESULT BSGetCurrentProgress(float* pProgress) override {
    *pProgress = 0.0f;
    return S_OK;
  }
  HRESULT BSCancel() override {
    // Only leaves a trace: a running job still goes to its normal end and notifies.
    Log("BSCancel");
    return S_OK;
  }
  HRESULT BSGifRender(Burst_Shot_Gif_Render_Data& data) override {
    WaitForJob();
    Log("BSGifRender mode=" + std::to_string(data.blending_mode) + " index=" + std::to_string(data.frame_index));
    return RenderStage(data.p_data, data.width, data.height, data.stride, m_bs, BS_NOTIFY_END_RENDER);
  }
  HRESULT BSGifGetOutputData(Burst_Shot_Gif_Output_Data* pData) override {
    WaitForJob();
    // Comes before the log line, so a refused query leaves nothing in the log.
    if (Fails("BSGifGetOutputData")) return E_FAIL;
    // show_count and window are inputs the host must set; the other fields are filled in below.
    Log("BSGifGetOutputData show=" + std::to_string(pData->show_count) + " window=" + std::to_string(pData->window));
    pData->width = g_settings.outWidth;
    pData->height = g_settings.outHeight;
    pData->bpp = 3;
    pData->stride = g_settings.outStride;
    // Counts each position of a window sliding over the shown images, partial overlaps included: 5
    // shown with a window of 3 make 7 frames.
    pData->frame_count = pData->show_count + pData->window - 1;
    return S_OK;
  }

  // ---- ICinemaGraph ----
  HRESULT CGInitialize(void* pUserData, PA_RequestImageBufferFn pfnBuffer, PA_RequestImageSizeFn pfnSize,
                       void* pNotifyUserData, BS_NotifyFn pfnNotify, void* pProgressUserData,
                       BS_ProgressFn pfnProgress) override {
    return InitializeStage("CGInitialize", m_cg, pUserData, pfnBuffer, pfnSize, pNotifyUserData, pfnNotify,
                           pProgressUserData, pfnProgress);
  }
  HRESULT CGUnInitialize() override { return UnInitializeStage("CGUnInitialize", m_cg); }
  HRESULT CGStartProduction() override { return StartStage("CGStartProduction", m_cg); }
  HRESULT CGAnalyze(Cinema_Graph_Process_Data& data) override {
    WaitForJob();
    std::ostringstream line;
    line << "CGAnalyze n=" << data.image_count << " base=" << data.base_index;
    for (int i = 0; i < data.image_count; ++i) line << " " << data.image_paths[i];
    const Cinema_Graph_Mask& m = *data.p_mask;
    int64_t sum = 0;
    // Sums whole rows with their padding, so stray bytes beyond the width show up in the sum. A
    // full 4 x 2 mask of 255 with stride 4 gives 2040.
    for (int64_t i = 0; i < int64_t(m.height) * m.stride; ++i) sum += m.p_pixels[i];
    line << " mask=" << m.width << "x" << m.height << " stride " << m.stride << " sum " << sum;
    Log(line.str());
    // Unlike BSAnalyze, asks the host for no image: the job is the notification alone.
    StartJob([this] { m_cg.pfnNotify(m_cg.pNotifyContext, CG_NOTIFY_END_ANALYZE); });
    return S_OK;
  }
  HRESULT CGProcess(Cinema_Graph_Process_Data&) override {
    WaitForJob();
    Log("CGProcess");
    StartJob([this] { m_cg.pfnNotify(m_cg.pNotifyContext, CG_NOTIFY_END_PROCESS); });
    return S_OK;
  }
  HRESULT CGRender(Cinema_Graph_Render_Data& data) override {
    WaitForJob();
    Log("CGRender index=" + std::to_string(data.frame_index));
    return RenderStage(data.p_data, data.width, data.height, data.stride, m_cg, CG_NOTIFY_END_RENDER);
  }
  HRESULT CGEndProduction() override { return EndStage("CGEndProduction", m_cg); }
  HRESULT CGGetOutputData(Cinema_Graph_Output_Data* pData) override {
    if (Fails("CGGetOutputData")) return E_FAIL;
    *pData = {g_settings.outWidth, g_settings.outHeight, 0, 3, g_settings.outStride};
    return S_OK;
  }
  HRESULT CGGetCurrentStatus(int32_t* pState) override {
    *pState = CG_IDLE;
    return S_OK;
  }
  HRESULT CGGetCurrentProgress(float* pProgress) override {
    *pProgress = 0.0f;
    return S_OK;
  }
  HRESULT CGCancel() override {
    Log("CGCancel");
    return S_OK;
  }

  // ---- steering ----
  void Command(const std::string& text) {
    // Gets the lines FakePanorama_Command does not handle itself and parses them again from the
    // first word. An unknown verb does nothing.
    std::istringstream in(text);
    std::string verb, tool;
    in >> verb;
    if (verb == "hold" || verb == "release") {
      {
        // Changing the flag under the lock keeps a job from missing the release between its check
        // and its sleep.
        std::lock_guard<std::mutex> lock(m_holdLock);
        m_bHold = verb == "hold";
      }
      m_held.notify_all();
    }
    if (verb == "notify" || verb == "progress") {
      in >> tool;
      int code = 0;
      // Used by "progress" only; a "notify" line has no such number and leaves it at 0.
      float value = 0.0f;
      in >> code >> value;
      // Starting this job waits for the one before it, so a notify or progress line sent while a
      // job is held returns only after the release.
      StartJob([this, verb, tool, code, value] {
        if (tool == "pa" && m_pfnNotify) m_pfnNotify(m_pNotifyContext, static_cast<PA_Notify>(code));
        Stage& stage = tool == "bs" ? m_bs : m_cg;
        // InitializeStage sets all callbacks or none, so a present pfnNotify means pfnProgress can
        // be called as well.
        if (tool == "pa" || !stage.pfnNotify) return;
        if (verb == "notify")
          stage.pfnNotify(stage.pNotifyContext, code);
        else
          stage.pfnProgress(stage.pProgressContext, code, value);
      });
    }
  }

 private:
  // Guards m_bHold and nothing else.
  std::mutex m_holdLock;
  std::condition_variable m_held;
  bool m_bHold = false;

  // The callbacks of the burst-shot or the cinemagraph interface.
  struct Stage {
    // Serves both the size and the buffer callback. InitializeStage fills the struct by position,
    // so the order of the fields matters.
    void* pContext = nullptr;
    PA_RequestImageBufferFn pfnBuffer = nullptr;
    PA_RequestImageSizeFn pfnSize = nullptr;
    void* pNotifyContext = nullptr;
    BS_NotifyFn pfnNotify = nullptr;
    void* pProgressContext = nullptr;
    BS_ProgressFn pfnProgress = nullptr;
  };

  HRESULT InitializeStage(const char* szName, Stage& stage, void* pUserData, PA_RequestImageBufferFn pfnBuffer,
                          PA_RequestImageSizeFn pfnSize, void* pNotifyUserData, BS_NotifyFn pfnNotify,
                          void* pProgressUserData, BS_ProgressFn pfnProgress) {
    WaitForJob();
    Log(szName);
    // All seven pointers are required. A refused call is still logged and leaves the stage as it
    // was.
    if (!pUserData || !pfnBuffer || !pfnSize || !pNotifyUserData || !pfnNotify || !pProgressUserData || !pfnProgress)
      return E_POINTER;
    stage = {pUserData, pfnBuffer, pfnSize, pNotifyUserData, pfnNotify, pProgressUserData, pfnProgress};
    return S_OK;
  }
  HRESULT UnInitializeStage(const char* szName, Stage& stage) {
    WaitForJob();
    Log(szName);
    // With the callbacks cleared, StartStage fails and steered notifications are dropped until the
    // next initialize.
    stage = Stage{};
    return S_OK;
  }
  HRESULT StartStage(const char* szName, Stage& stage) {
    WaitForJob();
    Log(szName);
    // No progress callback means the stage was not initialized.
    if (!stage.pfnProgress) return E_FAIL;
    // Reported on the caller's thread, before the slot returns, so the host must not hold a lock
    // its progress callback takes.
    stage.pfnProgress(stage.pProgressContext, 1, 0.1f);
    return S_OK;
  }
  // The callbacks stay registered, so another production can start without a new initialize.
  HRESULT EndStage(const char* szName, Stage&) {
    WaitForJob();
    Log(szName);
    return S_OK;
  }
  HRESULT RenderStage(unsigned char* pData, int width, int height, int stride, Stage& stage, int32_t done) {
    // A refusal here starts no job, so the host gets the error code and no notification.
    if (!pData || Fails("RenderStart")) return E_FAIL;
    // Each tool's render failure follows its success in the notifications.
    const bool bFails = Fails("render");
    // The stage is m_bs or m_cg, and the destructor waits for the job, so the reference stays
    // valid. The host's pixels must last until the notification.
    StartJob([pData, width, height, stride, &stage, done, bFails] {
      if (!bFails) FillRender(pData, width, height, stride);
      stage.pfnNotify(stage.pNotifyContext, bFails ? done + 1 : done);
    });
    return S_OK;
  }

  // One image through the host's size and buffer callbacks, as the engine
  // asks: zeroed rows of width x 3 bytes rounded up to 16.
  void Fetch(const std::string& path, const Stage& stage) {
    FetchWith(path, stage.pContext, stage.pfnSize, stage.pfnBuffer);
  }
  void Fetch(const std::string& path) { FetchWith(path, m_pContext, m_pfnSize, m_pfnBuffer); }
  static void FetchWith(const std::string& path, void* pContext, PA_RequestImageSizeFn pfnSize,
                        PA_RequestImageBufferFn pfnBuffer) {
    int w = 0, h = 0;
    const int sized = pfnSize(pContext, path.c_str(), w, h);
    std::ostringstream line;
    line << "fetch " << path << " size " << sized;
    // Without a size that was answered and is positive, the buffer callback is not called and the
    // line ends after the answer.
    if (sized && w > 0 && h > 0) {
      // A width of 5 needs 15 bytes and gets 16; a width of 6 needs 18 and gets 32.
      const int stride = (3 * w + 15) / 16 * 16;
      std::vector<unsigned char> rows(size_t(stride) * size_t(h), 0);
      const int got = pfnBuffer(pContext, path.c_str(), rows.data(), w, h, stride);
      line << " " << w << "x" << h << " buffer " << got << " first";
      // At most the first two pixels; a width of 1 logs three bytes, so padding is not mistaken
      // for pixels.
      for (int b = 0; b < std::min(6, 3 * w); ++b) line << " " << int(rows[size_t(b)]);
    }
    Log(line.str());
  }

  void* m_pContext = nullptr;
  PA_RequestImageBufferFn m_pfnBuffer = nullptr;
  PA_RequestImageSizeFn m_pfnSize = nullptr;
  void* m_pNotifyContext = nullptr;
  PA_NotifyFn m_pfnNotify = nullptr;
  std::vector<std::string> m_paths;
  PA_Image m_rendered{};
  Stage m_bs, m_cg;
  std::thread m_job;
};

// The newest engine, which receives the steering lines; null when there is none.
FakeEngine* g_pEngine = nullptr;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT CreatePanoramaObject(IPanorama** ppObject) {
  if (!ppObject) return E_FAIL;
  g_pEngine = new FakeEngine;
  *ppObject = g_pEngine;
  Log("CreatePanoramaObject");
  return S_OK;
}

__attribute__((visibility("default"))) HRESULT ReleasePanoramaObject(IPanorama** ppObject) {
  if (!ppObject) return E_FAIL;
  // Keeps later steering lines from reaching a deleted engine. Releasing an older engine leaves
  // the newest one in place.
  if (*ppObject == g_pEngine) g_pEngine = nullptr;
  delete static_cast<FakeEngine*>(*ppObject);
  *ppObject = nullptr;
  Log("ReleasePanoramaObject");
  return S_OK;
}

// One steering line (see the top of the file).
__attribute__((visibility("default"))) void FakePanorama_Command(const char* szLine) {
  std::istringstream in(szLine);
  std::string verb;
  in >> verb;
  if (verb == "panoramas") {
    g_settings.panoramas.clear();
    // Reads pairs until one is incomplete, with rows packed tightly: "panoramas 8 5" gives one of
    // 8 x 5 with stride 24. No sizes at all means that none is found.
    for (int w, h; in >> w >> h;) g_settings.panoramas.push_back({w, h, 0, 3, 3 * w});
  } else if (verb == "output") {
    in >> g_settings.outWidth >> g_settings.outHeight >> g_settings.outStride;
  } else if (verb == "fail") {
    std::string slot;
    in >> slot;
    g_settings.failing.insert(slot);
  } else if (g_pEngine) {
    g_pEngine->Command(szLine);
  }
}

// The lines logged since the last call.
__attribute__((visibility("default"))) const char* FakePanorama_Log() {
  std::lock_guard<std::mutex> hold(g_logLock);
  // The swap takes the new lines and puts the previously returned text into g_log, where it is
  // cleared.
  g_logCopy.swap(g_log);
  g_log.clear();
  return g_logCopy.c_str();
}
}
