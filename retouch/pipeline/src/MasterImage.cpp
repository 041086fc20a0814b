/*
 * Keeps one source picture and the image objects that render it at different ratios, plus a small
 * info image that gathers information before each render. Initialize must succeed first: it stores
 * the source, the effect pool and the picture-wide states that later objects are handed by
 * pointer. RegisterWith then adds objects by buffer ID, and RunAllTask runs the info tasks and
 * then the object's own. One recursive mutex guards the map and the info image; renders run
 * outside it on shared pointers, so a cancel can come in meanwhile.
 */
#include "retouch/pipeline/MasterImage.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "retouch/common/BufferUtility.h"
#include "retouch/common/ImageStretch.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/tasks/RenderSteps.h"

namespace {
const char kInitialize[] = "HRESULT CMasterImage::Initialize(ImageProperty&)";
const char kCreateInfo[] = "HRESULT CMasterImage::CreateInfoImage()";
}  // namespace

// Picks the size of the reduced copy: a quarter of the width above 4099, otherwise 1024 but never
// wider than the source. 8000x4000 gives 2000x1000, and 800x600 stays 800x600. The limit is 4099
// because 4099 / 4 is still 1024, so the width does not jump where the rule changes.
void CMasterImage::ReducedSize(int w, int h, int& nWidth, int& nHeight) {
  nWidth = w <= 4099 ? 1024 : w / 4;
  nWidth = std::min(nWidth, w);
  // The height is cut, not rounded, so a very flat picture can reach 0: 5000x2 gives width 1250
  // and 0.5, which becomes 0. MakeReducedCopy turns that into an error. The test on w avoids a
  // division by zero.
  nHeight = w > 0 ? static_cast<int>(static_cast<double>(h) / w * nWidth) : 0;
}

// The order matters: image objects go before the memory they were given pointers to. The info
// image may still read m_pInfoBuffer, and the registered objects hold the effect pool and the
// widened 360 pixels.
CMasterImage::~CMasterImage() {
  DebugMsg("INTERFACE: %s%s", "CMasterImage::~CMasterImage()", "() entry");
  if (m_ptrInfoImage) {
    m_ptrInfoImage->CancelRunAllTask();
    m_ptrInfoImage.reset();
  }
  std::free(m_pInfoBuffer);
  m_pInfoBuffer = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
    m_mapImage.clear();
  }
  delete m_pEffectDataPool;
  m_pEffectDataPool = nullptr;
  m_fnFree360Buffers();
  DebugMsg("INTERFACE: %s%s", "CMasterImage::~CMasterImage()", "() end");
}

// Widens a 360 picture by a quarter of its width, so 4000 pixels give a radius of 1000. The
// descriptor is changed in place, which is why Initialize passes a copy of its argument. An
// ordinary picture returns S_FALSE, which is not negative and so lets Initialize go on.
HRESULT CMasterImage::m_fnExpand360SourceBuffer(ImageProperty& property) {
  if (!property.b360Mode) return S_FALSE;
  HRESULT hr;
  if (property.bBufferChunk) {
    m_nExpandRadius = property.bufferDataChunk.nWidth / 4;
    hr = Expand360BufferChunk(property.bufferDataChunk, m_nExpandRadius);
    if (hr < 0)
      DebugMsg("[Assert] Expand360BufferChunk(imgProperty.bufferDataChunk, m_nExpandRadius) , Error! hr=%x",
               static_cast<unsigned>(hr));
  } else {
    m_nExpandRadius = property.bufferData.nWidth / 4;
    hr = Expand360Buffer(property.bufferData, m_nExpandRadius);
    if (hr < 0)
      DebugMsg("[Assert] Expand360Buffer(imgProperty.bufferData, m_nExpandRadius) , Error! hr=%x",
               static_cast<unsigned>(hr));
  }
  return hr < 0 ? hr : S_OK;
}

// Releases the pixels only in 360 mode; otherwise they belong to the caller and must not be freed
// here. A chunked picture has one block per row plus the table of row pointers, so the rows go
// first. Pointers are cleared, which makes a second call harmless.
HRESULT CMasterImage::m_fnFree360Buffers() {
  if (!m_Property.b360Mode) return S_FALSE;
  if (m_bChunk) {
    tagBufferDataChunk& c = m_Property.bufferDataChunk;
    if (c.ppBuffer) {
      for (int y = 0; y < c.nHeight; ++y) std::free(c.ppBuffer[y]);
      std::free(c.ppBuffer);
      c.ppBuffer = nullptr;
    }
  } else {
    std::free(m_Property.bufferData.pBuffer);
    m_Property.bufferData.pBuffer = nullptr;
  }
  return S_OK;
}

HRESULT CMasterImage::Initialize(ImageProperty& property) {
  DebugMsg("INTERFACE: %s%s", kInitialize, "() entry");
  // Taken once: a second initialisation would lose the first pool and source.
  if (m_bInitialized) return E_FAIL;
  ImageProperty widened = property;
  HRESULT hr = m_fnExpand360SourceBuffer(widened);
  if (hr < 0) {
    DebugMsg("[Assert] m_fnExpand360SourceBuffer(imgProperty) , Error! hr=%x", static_cast<unsigned>(hr));
    return hr;
  }
  // Stored after the widening, so that the sizes used below and the pointers freed by
  // m_fnFree360Buffers are those of the widened picture.
  m_Property = widened;
  m_bChunk = widened.bBufferChunk;
  if (m_bChunk)
    m_MasterBufferDataChunk = widened.bufferDataChunk;
  else
    m_MasterBufferData = widened.bufferData;
  m_pEffectDataPool = new (std::nothrow) CEffectDataPool();
  _ChkPtrRtnNoMemory_(m_pEffectDataPool);
  // Each registered object later receives a copy of m_Property, and with it these raw pointers to
  // the pool, the reload flag and the states. They point into or are owned by this master, so it
  // must stay in place while objects use them.
  m_Property.pEffectDataPool = m_pEffectDataPool;
  m_Property.pReloadBlurSource = &m_bReloadBlurSource;
  // The picture-wide states (one warp history for the picture, shared by
  // every buffer's handler).
  {
    const int nWidth = m_bChunk ? m_MasterBufferDataChunk.nWidth : m_MasterBufferData.nWidth;
    const int nHeight = m_bChunk ? m_MasterBufferDataChunk.nHeight : m_MasterBufferData.nHeight;
    CreateMasterFamilyStates(m_MasterStates);
    const HRESULT hrStates = SetUpMasterFamilyStates(m_MasterStates, nWidth, nHeight);
    m_Property.pMasterStates = &m_MasterStates;
    if (hrStates < 0) return hrStates;
  }
  // Set only once everything above has succeeded; an earlier return leaves the master marked as
  // not initialised.
  m_bInitialized = true;
  DebugMsg("INTERFACE: %s%s", kInitialize, "() end");
  return S_OK;
}

template <typename Buffer>
HRESULT CMasterImage::RegisterWith(long long lBufferID, float fRatio, const Buffer& buffer, bool bChunk) {
  // Written as a negated comparison so that NaN is refused along with zero and negative ratios.
  // The buffer must also have the master's form, since the master source is kept either flat or
  // chunked, not both.
  if (!(fRatio > 0.0f) || bChunk != m_bChunk) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
  if (m_mapImage.count(lBufferID)) {
    DebugMsg("[RegisterRatio] This buffer ID: (%d) ratio: (%f) image is already exist", static_cast<int>(lBufferID),
             static_cast<double>(fRatio));
    return E_FAIL;
  }
  std::shared_ptr<CImage> image(new (std::nothrow) CImage());
  if (!image) {
    DebugMsg("[RegisterRatio] Cannot create CImage structure, Ran out of memory !!!");
    return E_OUTOFMEMORY;
  }
  image->SetRatio(fRatio);
  // The entry is made before Initialize runs, but the lock is held to the end, so GetImage cannot
  // hand out a half-initialised object.
  m_mapImage[lBufferID] = image;
  ImageProperty property = m_Property;
  property.bBufferChunk = bChunk;
  // Must be decided at compile time: the branch for the other buffer type would not compile, as a
  // flat buffer cannot be assigned to the chunk field.
  if constexpr (std::is_same<Buffer, tagBufferDataChunk>::value) {
    property.bufferDataChunk = buffer;
    property.masterBufferDataChunk = m_MasterBufferDataChunk;
  } else {
    property.bufferData = buffer;
    property.masterBufferData = m_MasterBufferData;
  }
  // The scale grows as the ratio shrinks: a master scale of 1 with a ratio of 0.5 gives 2.
  property.fScale = m_Property.fScale / fRatio;
  const HRESULT hr = image->Initialize(&property);
  // An object whose initialisation failed is not left registered: a later
  // render through it would read a source it never took.
  if (hr < 0) m_mapImage.erase(lBufferID);
  return hr;
}

HRESULT CMasterImage::RegisterRatio(long long lBufferID, float fRatio, const tagBufferData& ratioBuffer) {
  return RegisterWith(lBufferID, fRatio, ratioBuffer, false);
}

HRESULT CMasterImage::RegisterRatioChunk(long long lBufferID, float fRatio, const tagBufferDataChunk& ratioBuffer) {
  return RegisterWith(lBufferID, fRatio, ratioBuffer, true);
}

HRESULT CMasterImage::UnregisterRatio(long long lBufferID) {
  std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
  // Drops only the map's reference. A render that already got the object through GetImage keeps it
  // alive until it finishes.
  return m_mapImage.erase(lBufferID) ? S_OK : E_FAIL;
}

// Returns a shared pointer so that callers can leave the lock before long work; an unknown ID
// gives null, which callers must test.
std::shared_ptr<CImage> CMasterImage::GetImage(long long lBufferID) {
  std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
  auto it = m_mapImage.find(lBufferID);
  return it == m_mapImage.end() ? nullptr : it->second;
}

size_t CMasterImage::GetImageCount() {
  std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
  return m_mapImage.size();
}

// Scales the source, flat or chunked, into one flat block of the same pixel format. On success the
// caller owns pBlock and must free it after the last reader of reduced is gone; on failure pBlock
// is null. pszSource only names the source in the log message.
HRESULT CMasterImage::MakeReducedCopy(const ImageProperty& property, tagBufferData& reduced, BYTE*& pBlock,
                                      const char* pszSource) {
  const bool chunk = property.bBufferChunk;
  const int w = chunk ? property.bufferDataChunk.nWidth : property.bufferData.nWidth;
  const int h = chunk ? property.bufferDataChunk.nHeight : property.bufferData.nHeight;
  const PIXEL_FORMAT format = chunk ? property.bufferDataChunk.ePixelFormat : property.bufferData.ePixelFormat;
  int rw = 0, rh = 0;
  ReducedSize(w, h, rw, rh);
  reduced = tagBufferData();
  reduced.nWidth = rw;
  reduced.nHeight = rh;
  // Rows are packed without padding, at 4 bytes a pixel for PIXEL_ARGB32 and 8 for the other
  // formats: a width of 1024 gives 4096 or 8192 bytes.
  reduced.nStride = (format == PIXEL_ARGB32 ? 4 : 8) * rw;
  if (chunk) {
    reduced.nColorDepth = property.bufferDataChunk.nColorDepth;
    reduced.nChannelBoundary = property.bufferDataChunk.nChannelBoundary;
    reduced.eColorSpace = property.bufferDataChunk.eColorSpace;
    reduced.rawInfo = property.bufferDataChunk.rawInfo;
  } else {
    reduced.nColorDepth = property.bufferData.nColorDepth;
    reduced.nChannelBoundary = property.bufferData.nChannelBoundary;
    reduced.eColorSpace = property.bufferData.eColorSpace;
    reduced.rawInfo = property.bufferData.rawInfo;
  }
  reduced.ePixelFormat = format;
  // Clamping to 0 keeps a negative size from turning into a huge unsigned one. An empty result
  // takes the same E_OUTOFMEMORY path as a failed allocation.
  const size_t bytes = static_cast<size_t>(std::max(rh, 0)) * static_cast<size_t>(std::max(reduced.nStride, 0));
  pBlock = bytes ? static_cast<BYTE*>(std::malloc(bytes)) : nullptr;
  if (!pBlock) return E_OUTOFMEMORY;
  reduced.pBuffer = pBlock;
  CImageStretch stretch;
  const HRESULT hr = chunk ? stretch.StretchImage(property.bufferDataChunk, reduced, Vx_STRETCH_IPP_LINEAR)
                           : stretch.StretchImage(property.bufferData, reduced, Vx_STRETCH_IPP_LINEAR);
  if (hr < 0) {
    DebugMsg("[Assert] imageStretch.StretchImage( %s.%s, stretchData, Vx_STRETCH_IPP_LINEAR ) , Error! (No return) "
             "hr=%x",
             pszSource, chunk ? "bufferDataChunk" : "bufferData", static_cast<unsigned>(hr));
    std::free(pBlock);
    pBlock = nullptr;
    return hr;
  }
  return S_OK;
}

// Makes the info image once, on first need; later calls return S_OK at once. Locking here again is
// fine for callers that already hold the mutex, because it is recursive.
HRESULT CMasterImage::CreateInfoImage() {
  DebugMsg("INTERFACE: %s%s", kCreateInfo, "() entry");
  std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
  if (m_ptrInfoImage) return S_OK;
  std::shared_ptr<CImage> info(new (std::nothrow) CImage());
  if (!info) {
    DebugMsg("[CMasterImage::CreateInfoImage()] Cannot create CImage structure, Ran out of memory !!!");
    return E_OUTOFMEMORY;
  }
  tagBufferData reduced;
  BYTE* block = nullptr;
  HRESULT hr = MakeReducedCopy(m_Property, reduced, block, "m_Property");
  if (hr == E_OUTOFMEMORY) {
    DebugMsg("[CMasterImage::CreateInfoImage()] Cannot create CImage Info data buffer, Ran out of memory !!!");
    return hr;
  }
  if (hr < 0) return hr;
  const int w = m_bChunk ? m_Property.bufferDataChunk.nWidth : m_Property.bufferData.nWidth;
  // Taken from the real widths rather than a fixed factor: 1024 from 4096 gives 0.25, so a master
  // scale of 1 becomes 4 below. The width cannot be 0 here, as MakeReducedCopy would have failed.
  const float ratio = static_cast<float>(reduced.nWidth) / static_cast<float>(w);
  info->SetRatio(ratio);
  ImageProperty property = m_Property;
  property.bBufferChunk = false;
  property.bufferData = reduced;
  property.bufferDataChunk = tagBufferDataChunk();
  property.masterBufferData = m_MasterBufferData;
  property.retouchSetting.bEnableOCL = false;
  property.retouchSetting.bEnableFastMask = false;
  property.b360Mode = false;
  property.fScale = m_Property.fScale / ratio;
  // A registered object of this master holds its working-space copy (14 MB
  // for a 1.8 MP photo), or makes it now (it is made on first need): the
  // info image reads that one.
  for (const auto& entry : m_mapImage) {
    // Only an object whose master picture matches in pointer, size, stride, format and colour
    // space can lend its working copy. The first that can ends the search; if none can, the info
    // image keeps the plain master buffer set above.
    const tagBufferData& original = entry.second->GetProperty().masterBufferData;
    if (original.pBuffer != m_MasterBufferData.pBuffer || original.nWidth != m_MasterBufferData.nWidth ||
        original.nHeight != m_MasterBufferData.nHeight || original.nStride != m_MasterBufferData.nStride ||
        original.ePixelFormat != m_MasterBufferData.ePixelFormat ||
        original.eColorSpace != m_MasterBufferData.eColorSpace)
      continue;
    if (entry.second->MakeWorkingPicture() < 0) continue;
    std::shared_ptr<const void> owner = entry.second->WorkingMasterOwner();
    if (!owner) continue;
    property.masterBufferData = entry.second->GetMasterBufferData();
    // The shared owner travels with the pixels, so they are not tied to the lending object, which
    // may be unregistered at any time.
    property.pMasterOwner = std::move(owner);
    break;
  }
  hr = info->Initialize(&property);
  // An info image whose initialisation failed is not kept: later
  // information runs would read a source it never took. The next need
  // makes it again.
  if (hr < 0) {
    std::free(block);
    DebugMsg("INTERFACE: %s%s", kCreateInfo, "() end");
    return hr;
  }
  // The reduced copy (6.7 MB for a 1.8 MP photo) is read only by the
  // conversion to the working space: once converted into a block of the info
  // image's own, it goes.
  if (block && info->GetBufferData().pBuffer != block) {
    // The info image must drop its pointer to the source before the block is freed.
    info->ForgetSourcePixels();
    std::free(block);
    block = nullptr;
  }
  // Null when the copy was already released; otherwise the info image still reads this block, and
  // the destructor frees it after that image.
  m_pInfoBuffer = block;
  m_ptrInfoImage = info;
  DebugMsg("INTERFACE: %s%s", kCreateInfo, "() end");
  return hr;
}

// The result of the creation is not passed on: a failure shows as a null pointer.
std::shared_ptr<CImage> CMasterImage::GetInfoImage() {
  std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
  CreateInfoImage();
  return m_ptrInfoImage;
}

HRESULT CMasterImage::RunAllTask(long long lBufferID, tagROI roi) {
  std::shared_ptr<CImage> image = GetImage(lBufferID);
  if (!image) {
    DebugMsg("Image_RunAllTask Buffer ID: (%d) get fail..", static_cast<int>(lBufferID));
    return E_INVALIDARG;
  }
  // The result is ignored on purpose of flow: an object without info tasks gives E_INVALIDARG
  // here, and its render must still run.
  m_fnRunInfoTask(lBufferID);
  return image->RunAllTask(roi);
}

// Runs the object's information tasks on the shared info image, not on the object itself. The
// mutex covers only the creation and the copy of the pointer, so the pass does not block other
// calls on the master.
HRESULT CMasterImage::m_fnRunInfoTask(long long lBufferID) {
  std::shared_ptr<CImage> image = GetImage(lBufferID);
  if (!image) return E_INVALIDARG;
  TaskInfoList infoTasks = image->GetInfoTasks();
  if (infoTasks.empty()) return E_INVALIDARG;
  std::shared_ptr<CImage> info;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
    _ChkHrRtn_(CreateInfoImage());
    info = m_ptrInfoImage;
  }
  info->StartRunAllTask();
  // A pass that warps its own picture reads the field the warp's generation
  // makes; made in the same pass, the field comes too late for the apply
  // step, which the pass drops as having nothing to apply. The generation
  // goes first on its own, and the whole pass then finds it up to date.
  TaskInfoList generation;
  bool bApplies = false;
  for (const auto& task : infoTasks) {
    if (task && task->eFunctionID == FUNCTION_SET_GENERATE_WARP) generation.push_back(task);
    bApplies = bApplies || (task && task->eFunctionID == FUNCTION_SET_APPLY_WARP);
  }
  // With both a generation and an apply task, the generation runs alone first and then again
  // within the full list. With only one of the two kinds there is a single pass. A failed
  // generation is logged and the full pass still runs.
  if (bApplies && !generation.empty()) {
    info->ClearTask();
    for (const auto& task : generation) info->PushTask(task);
    const HRESULT hr = info->RunAllTask(tagROI{0, 0, 0, 0, 0.0f});
    if (hr < 0)
      DebugMsg("[Assert] pInfoImage->RunAllTask(warp generation) , Error! (No return) hr=%x",
               static_cast<unsigned>(hr));
  }
  info->ClearTask();
  for (const auto& task : infoTasks) info->PushTask(task);
  const HRESULT hr = info->RunAllTask(tagROI{0, 0, 0, 0, 0.0f});
  // The info image renders at its own size before every render of a
  // registered object: its bands would lie idle under that render's peak.
  info->ReleaseWorkBuffers();
  return hr;
}

// The info image is stopped first because RunAllTask may still be in its info pass. That image
// serves all buffers, so this happens whatever the ID, even one that then gives E_INVALIDARG.
HRESULT CMasterImage::CancelRunAllTask(long long lBufferID) {
  std::shared_ptr<CImage> info;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
    info = m_ptrInfoImage;
  }
  if (info) info->CancelRunAllTask();
  std::shared_ptr<CImage> image = GetImage(lBufferID);
  if (!image) return E_INVALIDARG;
  return image->CancelRunAllTask();
}

HRESULT CMasterImage::ConfigSetting(const ImageRetouchSetting& setting) {
  std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
  for (auto& entry : m_mapImage) entry.second->ConfigSetting(setting);
  return S_OK;
}

HRESULT CMasterImage::ReleaseEffects() {
  std::shared_ptr<CImage> info;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
    info = m_ptrInfoImage;
  }
  // Released outside the lock, through the copied pointer; the registered objects below are walked
  // with the lock held, since the map must not change meanwhile.
  if (info) info->ReleaseEffects();
  std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
  for (auto& entry : m_mapImage) entry.second->ReleaseEffects();
  return S_OK;
}

HRESULT CMasterImage::ReleaseAllImage() {
  std::lock_guard<std::recursive_mutex> lock(m_mutexMaster);
  // Empties the map only; the info image, the states and the source remain, so new ratios can be
  // registered afterwards.
  m_mapImage.clear();
  return S_OK;
}
