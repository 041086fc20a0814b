// The block stage: the region in full-width bands, each read into a 16-bit
// working buffer widened by the tasks' neighbourhoods, run through the task
// groups and written back without its margin. Bands run one by one (each
// effect spreads its rows over the pool) or in batches on the pool.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <memory>
#include <vector>

#include "retouch/tasks/EffectDataPool.h"
#include "retouch/pipeline/Image.h"
#include "retouch/tasks/RenderSteps.h"
#include "ocl/OclBuffer.h"
#include "PerfRecord.h"
#include "RowPieces.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/exec/RetouchHolders.h"
#include "imaging/exec/CoreThreadPool.h"
#include "retouch/common/RetouchModuleInfo.h"

namespace {

// Answers at least 1, also without a pool, because m_fnDecideBlockCount takes a remainder by it
// and the batch loop in m_fnProcessBlock advances by it: 0 would divide by zero in one and never
// end the other.
int PoolThreads() {
  auto pool = vxretouch::g_ThreadPoolPtr.Get();
  return pool ? std::max(1, static_cast<int>(pool->GetThreadCount())) : 1;
}

// These getters make m_fnInitBlockCount fall back to one block for the region.
bool IsHistogramGetter(_FUNCTION_ID id) {
  return id == FUNCTION_GET_HISTOGRAM || id == FUNCTION_GET_LEVEL_HISTOGRAM ||
         id == FUNCTION_GET_LEVEL_RGB_HISTOGRAM || id == FUNCTION_GET_TONECURVE_HISTOGRAM ||
         id == FUNCTION_GET_TONECURVE_RGB_HISTOGRAM;
}

// Releases a working buffer by its owner: a pooled object is unmapped and
// goes back to the pool, a kept block goes back to the image's store, any
// other host block is freed.
void ReleaseWorkingBuffer(tagPixelBuffer& buffer, MemoryObj*& pMemObj, CWorkBuffers& kept) {
  // Which fields are set decides the owner, so the tests run from the most specific to the least:
  // a pooled object also fills pOclMem, and taken for the second case it would be released and
  // freed behind the pool's back.
  if (pMemObj) {
    if (buffer.pBuffer && buffer.pOclMem) {
      try {
        ocl::oclMem::unmap(buffer.pOclMem, buffer.pBuffer);
      } catch (const std::exception& e) {
        DebugMsg("%s", e.what());
      }
    }
    // The unmap comes before this, while the mapping still belongs to this buffer; once back in
    // the pool, the object may be lent again.
    auto pool = vxretouch::g_MemoryPoolPtr.Get();
    if (pool) pool->ReleaseOclMemObj(pMemObj);
    pMemObj = nullptr;
  } else if (buffer.pOclMem) {
    // A device buffer over a host block of the conversion: pBuffer, when
    // set, is only a mapping of it.
    try {
      if (buffer.pBuffer) ocl::oclMem::unmap(buffer.pOclMem, buffer.pBuffer);
    } catch (const std::exception& e) {
      DebugMsg("%s", e.what());
    }
    // pBuffer was only a mapping here, so the host block to free is pOclBuffer, and only after the
    // device buffer over it is let go.
    clReleaseMemObject(buffer.pOclMem);
    std::free(buffer.pOclBuffer);
  } else if (!kept.Give(buffer.pBuffer)) {
    std::free(buffer.pBuffer);
  }
  // With the fields cleared, a second release of the same record finds nothing to do.
  // m_fnProcessBlock relies on this: its batch path releases items that the write step has already
  // released.
  buffer.pBuffer = nullptr;
  buffer.pOclMem = nullptr;
  buffer.pOclBuffer = nullptr;
}

// The block written in row pieces on the pool by fnWrite(piece, rows,
// output): the same output task over each piece's rows of the block, into
// the matching rows of the block's output. A device buffer is written
// whole. The block's record takes the colour state the pieces leave.
template <class FWrite>
HRESULT WriteInRowPieces(bool bWhole, tagPixelBuffer& buffer, const tagVxRECT& blockRect,
                         const COutputBufferSetting& setting, FWrite fnWrite) {
  // The caller sets bWhole for OpenCL and when the output processor could not be made beforehand.
  // A buffer without host memory goes the same way, leaving fnWrite to answer for it.
  if (bWhole || buffer.pOclMem || buffer.pSrcOclMem || !buffer.pBuffer)
    return fnWrite(buffer, blockRect, setting);
  std::mutex lock;
  bool bState = false;
  tagPixelBuffer state;
  const pipelinerows::RowPieces::Rows rows = [&](int64_t top, int64_t bottom) {
    // Pieces may run at once, so each works on its own copy of the record. The pixels behind it
    // are shared, but a piece is given only its own rows, in image coordinates.
    tagPixelBuffer piece = buffer;
    const COutputBufferSetting out = pipelinerows::OutputRows(setting, blockRect.top, top, bottom);
    const HRESULT hr = fnWrite(piece, tagVxRECT{blockRect.left, top, blockRect.right, bottom}, out);
    std::lock_guard<std::mutex> guard(lock);
    // The first piece to finish supplies the colour state and the others' is dropped. The lock
    // covers only this copy, not the writing.
    if (!bState) state = piece, bState = true;
    return hr;
  };
  // The last argument is the size of one block row in bytes: 4 values a pixel, so a block 1000
  // pixels wide with 2-byte values gives 1000 * 4 * 2 = 8000.
  const HRESULT hr =
      pipelinerows::RowPieces::Run(rows, blockRect.top, blockRect.bottom,
                                   (blockRect.right - blockRect.left) * 4 * static_cast<int64_t>(sizeof(PIXEL)));
  // Only these two fields go back to the block's record. If no piece ran, the record stays as it
  // was.
  if (bState) {
    buffer.eColorSpace = state.eColorSpace;
    buffer.nChannelBoundary = state.nChannelBoundary;
  }
  return hr;
}

}  // namespace

// Run by the pool, one object per band of a batch (see m_fnProcessBlock_MT). Bands of a batch
// share the image and the task groups, while the working buffer belongs to the band's own item.
HRESULT ImageThreadProc::Exec() {
  _ChkPtrRtn_(m_pImage);
  _ChkPtrRtn_(m_pData);
  DebugMsg("[ImageThreadProc] block (%d) start", m_pData->nBlockIndex);
  const HRESULT hr = m_pImage->m_fnProcessSingleBlock(*m_pData);
  DebugMsg("[ImageThreadProc] block (%d) End", m_pData->nBlockIndex);
  return hr;
}

void CImage::m_fnReleaseBlockBuffer(SingleBlockItem& item) {
  ReleaseWorkingBuffer(item.pixelBufferBlock, item.pBlockMemObj, m_WorkBuffers);
}

// A band's source without OpenCL goes into a kept block, which the read
// overwrites whole; with OpenCL into a pooled object.
template <typename Source>
HRESULT CImage::m_fnReadBand(const Source& source, const tagVxRECT& region, tagPixelBuffer& buffer,
                             MemoryObj*& pMemObj, double* pdTime) {
  if (m_bEnableOCL) return m_fnPreProcessInputBufferROI(source, buffer, region, pMemObj, true, true, pdTime);
  // Four 16-bit values a pixel, counted in 64 bits. An empty region takes no block and passes null
  // on to the read.
  const int64_t values = (region.right - region.left) * (region.bottom - region.top) * 4;
  PIXEL* block = nullptr;
  if (values > 0) {
    block = static_cast<PIXEL*>(m_WorkBuffers.Take(static_cast<size_t>(values) * sizeof(PIXEL), false));
    if (!block) return E_OUTOFMEMORY;
  }
  const HRESULT hr = m_fnReadInputRegion(source, buffer, region, block, pdTime);
  // A failed read leaves the buffer out of the caller's item, so no later release would find the
  // block; it has to go back to the store here.
  if (hr < 0) {
    m_WorkBuffers.Give(block);
    buffer.pBuffer = nullptr;
  }
  return hr;
}

// Sets m_nBlockCount, which the slicing, the range checks and the block loops all use, so it has
// to run before m_fnProcessBlock. One task that cannot work on bands is enough to keep the region
// whole.
HRESULT CImage::m_fnInitBlockCount(tagROI roi, const TaskInfoList& tasks) {
  if (!m_bEnableBlock) {
    m_nBlockCount = 1;
    return S_OK;
  }
  for (size_t i = tasks.size(); i-- > 0;) {
    const auto& task = tasks[i];
    if (!task) continue;
    if (FunctionCategory(task->eFunctionID) == 4 || IsHistogramGetter(task->eFunctionID) || task->bInfoTask) {
      m_nBlockCount = 1;
      return S_OK;
    }
  }
  // A region with a zero side stands for the whole source, so the source's size decides the count.
  m_nBlockCount = roi.nWidth != 0 && roi.nHeight != 0 ? m_fnDecideBlockCount(roi.nWidth, roi.nHeight)
                                                      : m_fnDecideBlockCount(SourceWidth(), SourceHeight());
  return S_OK;
}

int CImage::m_fnDecideBlockCount(int nWidth, int nHeight) {
  // In 64 bits: the product of two 32-bit sides may not fit in 32.
  const int64_t pixels = static_cast<int64_t>(nWidth) * nHeight;
  // The first limit applies only to pictures of 36 million pixels or more, and only with a
  // non-zero m_nBlockDivideSize. For example, 8000 x 6000 is 48000000 pixels, and 48000000 /
  // 6750000 + 1 gives 8 blocks.
  const int64_t limit = m_nBlockDivideSize != 0 && pixels > 35999999 ? 6750000 : m_nMaxBlockPixels;
  int64_t count = pixels > limit ? pixels / limit + 1 : 1;
  const int threads = PoolThreads();
  // Rounds down to a multiple of the thread count, so that batches on the pool are full: 8 blocks
  // on 6 threads become 6. Blocks can therefore end up larger than the limit, here 8000000 pixels
  // each.
  if (count > threads) count -= count % threads;
  return static_cast<int>(std::min<int64_t>(count, kMaxMaskBlocks));
}

// Cuts rect into bands of nBlockHeight rows, where the last of several also takes the remainder.
// With 1003 rows, 4 bands and a height of 250, the bands start at 0, 250, 500 and 750, and the
// last has 253 rows. With more bands than rows the height is 0: all but the last are empty, and
// the last takes every row.
HRESULT CImage::m_fnSliceROI(const tagVxRECT& rect, int nBlockHeight, const COutputBufferSetting& output,
                             tagVxRECT* pBlockROIArray, COutputBufferSetting* pBlockOutputs, int nBlockCount) {
  _ChkPtrRtn_(pBlockROIArray);
  int64_t top = rect.top;
  for (int i = 0; i < nBlockCount; ++i) {
    tagVxRECT& block = pBlockROIArray[i];
    block.left = rect.left;
    block.right = rect.right;
    block.top = top;
    block.bottom = (i == nBlockCount - 1 && nBlockCount > 1) ? rect.bottom : top + nBlockHeight;
    if (nBlockCount == 1) block.bottom = top + nBlockHeight;
    top = block.bottom;
    if (!pBlockOutputs) continue;
    const bool chunked = output.bBufferChunk && output.ppBuffer;
    // Without output memory the band's setting stays as constructed; the bands then run without
    // writing.
    if (!chunked && !output.pBuffer) continue;
    COutputBufferSetting& setting = pBlockOutputs[i];
    setting = COutputBufferSetting(&output);
    setting.nHeight = static_cast<int>(block.bottom - block.top);
    // The bands above have nBlockHeight rows each, so this offset also holds for the taller last
    // band: band 3 of height 250 starts at output row 750. It counts from the top of rect, because
    // the output's first row is the region's first row.
    const int64_t rows = static_cast<int64_t>(i) * nBlockHeight;
    if (chunked) {
      // A chunked output has one pointer per row, so the table itself is advanced. A plain output
      // is advanced in bytes by its stride. The other pointer is cleared so that a band's setting
      // names one destination only.
      setting.ppBuffer = output.ppBuffer + rows;
      setting.pBuffer = nullptr;
    } else {
      setting.pBuffer = output.pBuffer + rows * output.nStride;
      setting.ppBuffer = nullptr;
    }
  }
  return S_OK;
}

// Runs in a fixed order: settle the output, let the caches compare this task list with the last,
// slice the region, build the task groups on the slices, then read, run and write the bands. Group
// rectangles are indexed by block, so m_nBlockCount must not change in between.
HRESULT CImage::m_fnProcessBlock(tagVxRECT rect, TaskInfoList& tasks, COutputBufferSetting& output,
                                 bool bCreateOutput) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessBlock(tagVxRECT, TaskInfoList&, COutputBufferSetting&, BOOL)",
           "() entry");
  // An empty rectangle asks for the whole working picture.
  if (IsEmptyVxRect(rect)) rect = tagVxRECT{0, 0, WorkingWidth(), WorkingHeight()};
  const int64_t regionW = rect.right - rect.left, regionH = rect.bottom - rect.top;

  // The stage's output: the list's output task, a new buffer for the tail,
  // or nothing (the blocks run for their side effects).
  COutputBufferSetting stageOutput;
  std::shared_ptr<CBaseTaskInfo> outputTask;
  if (GetTaskInfoPtr(FUNCTION_GET_BUFFER, tasks, outputTask, 1) >= 0) {
    auto* pOutputBufferSetting = dynamic_cast<COutputBufferSetting*>(outputTask.get());
    _ChkPtrRtn_(pOutputBufferSetting);
    stageOutput = COutputBufferSetting(pOutputBufferSetting);
  } else if (bCreateOutput) {
    std::shared_ptr<CBaseTaskInfo> own;
    // The tail will convert from this buffer, so its format follows the image's own output task
    // when there is one, else the source picture.
    TaskInfoList mine = CopyTasks();
    if (GetTaskInfoPtr(FUNCTION_GET_BUFFER, mine, own, 0) >= 0 && dynamic_cast<COutputBufferSetting*>(own.get())) {
      auto* o = static_cast<COutputBufferSetting*>(own.get());
      output.ePixelFormat = o->ePixelFormat;
      output.eColorSpace = o->eColorSpace;
    } else {
      output.ePixelFormat = m_bChunk ? m_BufferDataChunk.ePixelFormat : m_BufferData.ePixelFormat;
      output.eColorSpace = m_bChunk ? m_BufferDataChunk.eColorSpace : m_BufferData.eColorSpace;
    }
    output.nWidth = static_cast<int>(regionW);
    output.nHeight = static_cast<int>(regionH);
    // Bytes per row: 8 a pixel for PIXEL_ARGB64, otherwise 4, so 1000 pixels take 8000 or 4000
    // bytes.
    output.nStride = static_cast<int>(regionW * (output.ePixelFormat == PIXEL_ARGB64 ? 8 : 4));
    // Zeroed as fresh memory is: the tail reads every pixel of it, also
    // any that no band's writer reaches.
    output.pBuffer = static_cast<BYTE*>(
        m_WorkBuffers.Take(static_cast<size_t>(output.nStride) * static_cast<size_t>(output.nHeight), true));
    // Without it the tail would crop the unrendered source.
    if (!output.pBuffer) return E_OUTOFMEMORY;
    stageOutput = COutputBufferSetting(&output);
  }

  unsigned startIndex = 0;
  if (m_pImageCacheManager) {
    // On a match, the tasks before startIndex are already contained in the snapshot, and the bands
    // can start from it instead of from the source.
    if (m_pImageCacheManager->CheckSnapShotMatch(tasks)) startIndex = m_pImageCacheManager->GetStartIndex();
    unsigned snapshotIndex = 0;
    m_pImageCacheManager->PredictSnapShotIndex(tasks, snapshotIndex);
  }
  if (m_pDataCacheManager) {
    // Comes before the preparation, as it compares with the previous render's tasks and region and
    // sets the flags that tell processors whether cached data has changed.
    m_pDataCacheManager->CheckCacheChange(rect, tasks);
    // A cache that keeps the source keeps the whole working picture.
    HRESULT hr = !m_bChunk && m_pDataCacheManager->PreparesFor(tasks) ? MakeWorkingPicture() : S_OK;
    if (hr >= 0) hr = m_pDataCacheManager->PreparePreDataCache(tasks, m_BufferData, m_nBlockCount);
    if (hr < 0) {
      m_pDataCacheManager->ReleasePreDataCache();
      return hr;
    }
  }

  const int count = std::max(1, m_nBlockCount);
  // Integer division; m_fnSliceROI gives the rows left over to the last band.
  const int blockHeight = static_cast<int>(regionH / count);
  DebugMsg("[m_fnProcessBlock] block count: (%d) block height: (%d)", count, blockHeight);
  std::unique_ptr<tagVxRECT[]> blockROI(new tagVxRECT[count]());
  std::unique_ptr<COutputBufferSetting[]> blockOutputs(new COutputBufferSetting[count]);
  m_fnSliceROI(rect, blockHeight, stageOutput, blockROI.get(), blockOutputs.get(), count);

  std::vector<TaskInfoGroup*> groups;
  // Deletes the groups on every way out, early returns included. The block items copy only the
  // pointers, so no item may be used after this function returns.
  struct GroupsGuard {
    std::vector<TaskInfoGroup*>& g;
    ~GroupsGuard() {
      for (TaskInfoGroup* p : g) delete p;
    }
  } guard{groups};
  HRESULT hr = m_fnPrepareTaskGroup(tasks, blockROI.get(), groups, count);
  if (hr < 0) return hr;

  SingleBlockItem blockItem;
  if (startIndex != 0) {
    // The snapshot is the picture after task startIndex - 1, so the group holding that task is
    // looked up first and its output rectangles are compared with the snapshot's. The lookup
    // changes index and group in place.
    unsigned index = startIndex - 1, group = 0;
    m_fnGetStartIndexFromGroup(groups, index, group);
    if (group >= groups.size() || !m_pImageCacheManager ||
        !m_pImageCacheManager->CheckSnapShotSizeMatch(groups[group]->pROIOutArray, count)) {
      DebugMsg("[m_fnProcessBlock] CheckSnapShotSizeMatch failed reset start index");
      // A snapshot cut differently cannot feed these bands. Starting from 0 makes
      // m_fnPreProcessSingleBlock read the source again and every group run.
      startIndex = 0;
    }
    // The second lookup is for the first task still to run; its group and its place within that
    // group are where m_fnProcessSingleBlock begins.
    index = startIndex;
    m_fnGetStartIndexFromGroup(groups, index, group);
    blockItem.unStartIndex = index;
    blockItem.unStartGroup = group;
  }
  m_fnPrepareCacheBuffer(groups);
  blockItem.nGroupCount = static_cast<int>(groups.size());
  blockItem.vecTaskGroup = groups;
  blockItem.blockROI = blockROI.get();

  // Here one band is in memory at a time and the effects may use the whole pool. The other branch
  // holds a batch of bands at once and gives each band one pool task.
  if (m_bEnableSBMT) {
    if (m_bEnableOCL) {
      hr = m_fnInitMemPool(blockItem);
      if (hr < 0) {
        DebugMsg("[Assert] m_fnInitMemPool( blockItem ) , Error! (No return) hr=%x", static_cast<unsigned>(hr));
      } else {
        hr = m_fnInitEffectMemPool(blockItem, tasks);
        if (hr < 0)
          DebugMsg("[Assert] m_fnInitEffectMemPool( blockItem, vecPtrTaskInfos) , Error! (No return) hr=%x",
                   static_cast<unsigned>(hr));
      }
    }
    if (hr >= 0) {
      // Drops any other success code from the preparation, since the loop treats whatever differs
      // from S_OK as a reason to stop.
      hr = S_OK;
      for (int b = 0; b < count; ++b) {
        DebugMsg("Block(%d) Start", b);
        bool bStreamed = false;
        HRESULT hrWrite = S_OK;
        // The streamed way reads, runs and writes the band by itself. When it leaves bStreamed
        // false, its result is dropped and the band is read and run whole below.
        hr = m_fnStreamBlock(blockItem, b, blockOutputs[b], bStreamed, hrWrite);
        if (bStreamed) {
          if (hrWrite != S_OK) hr = E_FAIL;
          if (hr != S_OK) break;
          DebugMsg("Block(%d) End", b);
          continue;
        }
        // First and last are the same band, so the item array has one element, which is blockItem
        // itself, reused from band to band.
        hr = m_fnPreProcessSingleBlock(&blockItem, blockItem, b, b);
        if (hr == S_OK) {
          hr = m_fnProcessSingleBlock(blockItem);
          // Called even when the groups failed, because this step also releases the band's working
          // buffer. A write result other than S_OK replaces the groups' result.
          const HRESULT hrWrite =
              m_fnPostProcessSingleBlock(&blockItem, blockItem, b, b, stageOutput, blockOutputs.get());
          if (hrWrite != S_OK) hr = E_FAIL;
        } else {
          m_fnReleaseBlockBuffer(blockItem);
        }
        if (hr != S_OK) break;
        DebugMsg("Block(%d) End", b);
      }
    }
    // Reached after a failure too, so the pools made before the loop are freed in either case,
    // once no band holds an object from them.
    if (m_bEnableOCL) {
      auto pool = vxretouch::g_MemoryPoolPtr.Get();
      if (pool) {
        pool->FreeMemPool();
        pool->ReleaseEffectMemPool();
      }
    }
  } else {
    const int threads = PoolThreads();
    hr = S_OK;
    // Each batch is read in turn on this thread, run on the pool, then written in turn. With 16
    // bands on 8 threads the batches are 0 to 7 and 8 to 15, so at most 8 working buffers are held
    // between the steps.
    for (int first = 0; first < count && hr == S_OK; first += threads) {
      const int last = std::min(count, first + threads) - 1;
      std::vector<SingleBlockItem> items(static_cast<size_t>(last - first + 1));
      hr = m_fnPreProcessSingleBlock(items.data(), blockItem, first, last);
      if (hr == S_OK) {
        hr = m_fnProcessBlock_MT(items.data(), static_cast<int>(items.size()));
        const HRESULT hrWrite =
            m_fnPostProcessSingleBlock(items.data(), blockItem, first, last, stageOutput, blockOutputs.get());
        if (hrWrite != S_OK) hr = E_FAIL;
      }
      // When a read fails midway, the bands read before it still hold buffers and no write step
      // releases them. After a write step the records are already cleared and this does nothing.
      for (auto& item : items) m_fnReleaseBlockBuffer(item);
    }
  }
  if (m_pDataCacheManager) m_pDataCacheManager->ReleasePreDataCache();
  if (m_bEnableFastMask && !m_bSubRegion && !InFamilyOwnPass(m_FamilyStates) && m_pImageCacheManager)
    m_pImageCacheManager->CopyBlockOutput(stageOutput, rect);
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnProcessBlock(tagVxRECT, TaskInfoList&, COutputBufferSetting&, BOOL)",
           "() end");
  return hr;
}

// Fills pBlockItemArray[0] onwards with bands nFirst to nLast, both inclusive. A failing band
// returns at once and leaves the earlier ones filled, for the caller to release.
HRESULT CImage::m_fnPreProcessSingleBlock(SingleBlockItem* pBlockItemArray, const SingleBlockItem& blockItem,
                                          int nFirst, int nLast) {
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnPreProcessSingleBlock()", "() entry");
  // The format has room for the pointer's low 32 bits only.
  if (m_bChunk)
    DebugMsg("[m_fnPreProcessSingleBlock]: ppBuffer(0x%x)",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_BufferDataChunk.ppBuffer)));
  else
    DebugMsg("[m_fnPreProcessSingleBlock]: pBuffer(0x%x)",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_BufferData.pBuffer)));
  _ChkPtrRtn_(pBlockItemArray);
  if (nFirst > nLast) return S_OK;
  if (nFirst < 0 || nLast >= m_nBlockCount) return E_INVALIDARG;
  _ChkPtrRtn_(blockItem.blockROI);
  // A block read and run whole: its read and its tasks' source records
  // need the whole working picture.
  HRESULT hr = MakeWorkingPicture();
  if (hr < 0) return hr;
  for (int i = nFirst; i <= nLast; ++i) {
    SingleBlockItem& item = pBlockItemArray[i - nFirst];
    tagPixelBuffer buffer;
    MemoryObj* memObj = nullptr;
    // Any start other than the very first task means that the band's pixels come from the snapshot
    // and the source is not read.
    if (blockItem.unStartIndex != 0 || blockItem.unStartGroup != 0) {
      _ChkPtrRtn_(m_pImageCacheManager);
      hr = m_pImageCacheManager->ReadCache(buffer, i, SNAPSHOT_CACHE);
    } else {
      // The first group's input rectangle is the band widened by what the tasks read around it.
      // Without groups the bare band is read.
      const tagVxRECT src = blockItem.nGroupCount > 0 ? blockItem.vecTaskGroup[0]->pROIInArray[i] : blockItem.blockROI[i];
      const bool bTimer = RetouchModuleInfo::s_bEnablePerf;
      double seconds = 0.0;
      BlockSource from;
      hr = FamilyBlockSource(m_FamilyStates, src, from);
      if (hr < 0) return hr;
      // S_OK means that the lookup filled in another source with its own rectangle, chunked or
      // plain. Any other success code means that the image's own source is read.
      if (hr == S_OK) {
        hr = from.pChunk ? m_fnReadBand(*from.pChunk, from.rect, buffer, memObj, bTimer ? &seconds : nullptr)
                         : m_fnReadBand(*from.pBuffer, from.rect, buffer, memObj, bTimer ? &seconds : nullptr);
      } else {
        hr = m_bChunk ? m_fnReadBand(m_BufferDataChunk, src, buffer, memObj, bTimer ? &seconds : nullptr)
                      : m_fnReadBand(m_BufferData, src, buffer, memObj, bTimer ? &seconds : nullptr);
      }
      if (bTimer)
        PushPipelinePerf(PERF_LEVEL_TASK_PREPARE,
                                                    m_bEnableOCL ? "(OCL)Create Buffer" : "Create Buffer", seconds);
    }
    if (hr < 0) return hr;
    // In the one-by-one path the item is the template itself and has these fields already. The new
    // items of a batch copy them, including the shared pointers to groups and rectangles.
    if (&item != &blockItem) {
      item.nGroupCount = blockItem.nGroupCount;
      item.vecTaskGroup = blockItem.vecTaskGroup;
      item.blockROI = blockItem.blockROI;
      item.unStartIndex = blockItem.unStartIndex;
      item.unStartGroup = blockItem.unStartGroup;
    }
    item.nBlockIndex = i;
    // From here the item owns the working buffer, and m_fnReleaseBlockBuffer is what lets it go.
    item.pixelBufferBlock = buffer;
    item.pBlockMemObj = memObj;
  }
  DebugMsg("INTERFACE: %s%s", "HRESULT CImage::m_fnPreProcessSingleBlock()", "() end");
  return hr;
}

// Passes the band through its groups in order. An in-place group works within the current buffer,
// while any other writes into a second one, which then becomes the current one. On return the item
// holds the last buffer, ready for the write step.
HRESULT CImage::m_fnProcessSingleBlock(SingleBlockItem& item) {
  _ChkPtrRtn_(item.blockROI);
  // The top bit is set, so as an HRESULT this is negative and also counts as a failure in the
  // tests below; that is why it is looked at first at the end.
  constexpr HRESULT kFaceShapeCode = static_cast<HRESULT>(0x81000101);
  HRESULT hr = S_OK, hrFailure = S_OK;
  bool bFaceShape = false;
  // The image rectangle the block's working buffer holds. A group that is
  // not in place after an in-place group receives a buffer wider than its
  // own input rectangle (the in-place group's margin): its processors are
  // told the rectangle the buffer really covers, so that they place their
  // reads right.
  tagVxRECT cover{};
  if (item.unStartGroup < item.vecTaskGroup.size())
    cover = item.vecTaskGroup[item.unStartGroup]->pROIInArray[item.nBlockIndex];
  for (unsigned j = item.unStartGroup; j < item.vecTaskGroup.size(); ++j) {
    TaskInfoGroup* group = item.vecTaskGroup[j];
    // Only the first group run may start midway; later groups start at their first task.
    const unsigned start = j == item.unStartGroup ? item.unStartIndex : 0;
    ImageSourceInfo sourceInfo = m_SourceInfo;
    sourceInfo.nBlockIndex = item.nBlockIndex;
    sourceInfo.nBlockCount = m_nBlockCount;
    sourceInfo.rectGroupInput = group->bInPlace ? group->pROIInArray[item.nBlockIndex] : cover;
    sourceInfo.rectGroupOutput = group->pROIOutArray[item.nBlockIndex];
    sourceInfo.rectBlock = item.blockROI[item.nBlockIndex];
    sourceInfo.rectBlockInput = group->pROISrcArray[item.nBlockIndex];
    // What is really needed of this group's output: the next group's input, or the bare band after
    // the last group.
    sourceInfo.rectGroupNeeded = j + 1 < item.vecTaskGroup.size()
                                     ? item.vecTaskGroup[j + 1]->pROIInArray[item.nBlockIndex]
                                     : sourceInfo.rectBlock;
    const tagVxRECT& in = sourceInfo.rectGroupInput;
    DebugMsg("Group(%d) Start index: (%d) input: (%d, %d, %d, %d)", j, start, static_cast<int>(in.left),
             static_cast<int>(in.top), static_cast<int>(in.right), static_cast<int>(in.bottom));
    // The buffer keeps its size and position here, so cover is left unchanged.
    if (group->bInPlace) {
      hr = m_fnProcess(item.pixelBufferBlock, item.pixelBufferBlock, start, group->vecPtrTaskInfos, sourceInfo);
      if (hr < 0)
        DebugMsg("[Assert] m_fnProcess( pixelBufferBlock, pixelBufferBlock, unStartIndexTmp, "
                 "vecTaskGroup[j]->vecPtrTaskInfos, sourceInfo ) , Error! (No return) hr=%x",
                 static_cast<unsigned>(hr));
    } else {
      const tagVxRECT& out = sourceInfo.rectGroupOutput;
      // Takes over the format and colour state, then drops every pointer. Otherwise both records
      // would name the same memory and the release below would free the buffer still in use.
      tagPixelBuffer second = item.pixelBufferBlock;
      second.pBuffer = second.pSrcBuffer = second.pOclBuffer = nullptr;
      second.pOclMem = second.pSrcOclMem = nullptr;
      second.nWidth = static_cast<int>(out.right - out.left);
      second.nHeight = static_cast<int>(out.bottom - out.top);
      // Counts values, not bytes: 1000 pixels of 4 channels give 4000. Byte sizes below therefore
      // multiply by the size of a value.
      second.nStride = second.nWidth * second.nChannelNumber;
      MemoryObj* memObj = nullptr;
      if (m_bEnableOCL) {
        // Sized for the largest block, and never below this group's output:
        // a later in-place group can widen a rectangle past the first
        // group's input.
        int64_t largest = static_cast<int64_t>(second.nStride) * second.nHeight * 2;
        for (int b = 0; b < m_nBlockCount; ++b) {
          const tagVxRECT& r = item.vecTaskGroup[0]->pROIInArray[b];
          largest = std::max<int64_t>(largest, (r.bottom - r.top) * (r.right - r.left) * 8);
        }
        auto pool = vxretouch::g_MemoryPoolPtr.Get();
        // The pool takes an int, so the 64-bit size is capped before the cast instead of wrapping
        // to a negative number.
        hr = pool ? pool->AllocateOclMemObj(memObj, static_cast<int>(std::min<int64_t>(largest, INT32_MAX)), 4096, false)
                  : E_POINTER;
        if (hr >= 0 && memObj) {
          void* mapped = nullptr;
          try {
            ocl::oclBuf::map(memObj->pClMemObj, mapped, CL_MAP_WRITE, 0,
                             static_cast<size_t>(second.nStride) * second.nHeight * sizeof(PIXEL));
          } catch (const std::exception& e) {
            DebugMsg("%s", e.what());
          }
          second.pBuffer = static_cast<PIXEL*>(mapped);
          second.pOclBuffer = static_cast<PIXEL*>(memObj->pHostMem);
          second.pOclMem = memObj->pClMemObj;
          // A map that threw leaves mapped null. The group is then skipped, and the release below
          // still returns the object to the pool, without an unmap.
          if (!mapped) hr = E_FAIL;
        } else if (hr >= 0) {
          hr = E_OUTOFMEMORY;
        }
      } else {
        // A kept block, zeroed as fresh memory is: a processor that leaves
        // pixels of its output unwritten finds what it would find in a new
        // block, never an earlier band's. The second band buffer is checked:
        // a group never runs into a buffer without memory.
        second.pBuffer = static_cast<PIXEL*>(m_WorkBuffers.Take(
            static_cast<size_t>(std::max(second.nStride, 0)) * std::max(second.nHeight, 0) * sizeof(PIXEL), true));
        if (!second.pBuffer) hr = E_OUTOFMEMORY;
      }
      if (hr >= 0) {
        hr = m_fnProcess(item.pixelBufferBlock, second, start, group->vecPtrTaskInfos, sourceInfo);
        if (hr < 0)
          DebugMsg("[Assert] m_fnProcess( pixelBufferBlock, temp, unStartIndexTmp, vecTaskGroup[j]->vecPtrTaskInfos, "
                   "sourceInfo ) , Error! (No return) hr=%x",
                   static_cast<unsigned>(hr));
        // After the swap, second and memObj hold the group's input, which the release below lets
        // go. Without an output buffer there is no swap: the same release drops what was half made
        // and the item keeps its pixels.
        std::swap(item.pixelBufferBlock, second);
        std::swap(item.pBlockMemObj, memObj);
        cover = sourceInfo.rectGroupOutput;
      }
      ReleaseWorkingBuffer(second, memObj, m_WorkBuffers);
    }
    DebugMsg("Group(%d) End output: (%d, %d, %d, %d)", j, static_cast<int>(sourceInfo.rectGroupOutput.left),
             static_cast<int>(sourceInfo.rectGroupOutput.top), static_cast<int>(sourceInfo.rectGroupOutput.right),
             static_cast<int>(sourceInfo.rectGroupOutput.bottom));
    if (hr == kFaceShapeCode) bFaceShape = true;
    if (hr < 0) hrFailure = hr;
  }
  // Every group runs, also after one that failed. The block answers the
  // face-shape code when a group gave it, else the last group's result;
  // but a later group's success would report a block whose earlier group
  // failed as done, so the failure taken last answers then.
  if (bFaceShape) return kFaceShapeCode;
  return hrFailure < 0 ? hrFailure : hr;
}

// Gives the pool one task per band and answers with the pool's result for the run. The pool
// receives raw pointers, so procs has to keep the objects alive until RunThreadTasks returns.
HRESULT CImage::m_fnProcessBlock_MT(SingleBlockItem* pBlockItemArray, int nCount) {
  _ChkPtrRtn_(pBlockItemArray);
  auto pool = vxretouch::g_ThreadPoolPtr.Get();
  _ChkPtrRtn_(pool);
  std::vector<std::shared_ptr<ImageThreadProc>> procs;
  for (int i = 0; i < nCount; ++i) {
    procs.push_back(std::make_shared<ImageThreadProc>(this, &pBlockItemArray[i]));
    pool->AddThreadTask(procs.back().get());
  }
  return pool->RunThreadTasks();
}

// Writes bands nFirst to nLast and releases each one's buffer, also when its write failed or there
// is no output. An early return for bad arguments releases nothing.
HRESULT CImage::m_fnPostProcessSingleBlock(SingleBlockItem* pBlockItemArray, const SingleBlockItem& blockItem,
                                           int nFirst, int nLast, const COutputBufferSetting& output,
                                           const COutputBufferSetting* blockOutputSetting) {
  _ChkPtrRtn_(pBlockItemArray);
  if (nFirst > nLast) return S_OK;
  if (nFirst < 0 || nLast >= m_nBlockCount) return E_INVALIDARG;
  const tagVxRECT* blockROI = blockItem.blockROI;
  _ChkPtrRtn_(blockROI);
  _ChkPtrRtn_(blockOutputSetting);
  HRESULT hr = S_OK;
  const bool hasOutput = output.pBuffer || output.ppBuffer;
  // The output processor is made here, before pieces look it up at once.
  bool bProcessor = false;
  if (hasOutput) {
    auto probe = std::make_shared<COutputBufferSetting>(&output);
    probe->eFunctionID = FUNCTION_GET_BUFFER;
    CBaseTaskProcessor* processor = nullptr;
    bProcessor = GetTaskProcesor(probe, &processor) >= 0 && processor;
  }
  for (int i = nFirst; i <= nLast; ++i) {
    SingleBlockItem& item = pBlockItemArray[i - nFirst];
    if (hasOutput) {
      // What the buffer covers after the last group. It can be larger than the band, and
      // m_fnProcessBlockOutput needs it to find the band inside.
      const tagVxRECT cover = blockItem.nGroupCount > 0 ? blockItem.vecTaskGroup.back()->pROIOutArray[i] : blockItem.blockROI[i];
      // Combining with OR keeps the sign bit of any failure, so a later success cannot hide it.
      // The number may then match no single code, and the callers only compare it with S_OK.
      hr |= WriteInRowPieces(m_bEnableOCL || !bProcessor, item.pixelBufferBlock, blockItem.blockROI[i], blockOutputSetting[i],
                             [&](tagPixelBuffer& piece, const tagVxRECT& rows, const COutputBufferSetting& out) {
                               return m_fnProcessBlockOutput(piece, rows, cover, out);
                             });
    }
    m_fnReleaseBlockBuffer(item);
  }
  return hr;
}

// Moves the rows from image to buffer coordinates, which is how the margin is left out. A band
// from row 250 to 500 in a buffer covering 240 to 510 becomes rows 10 to 260.
HRESULT CImage::m_fnProcessBlockOutput(tagPixelBuffer& buffer, const tagVxRECT& blockRect, const tagVxRECT& coverRect,
                                       const COutputBufferSetting& setting, const ImageSourceInfo* pSource) {
  TaskInfoList list;
  // A copy, so that setting the function id does not touch the caller's setting. It runs as a list
  // of one task through the same m_fnProcess as the effects.
  auto copy = std::make_shared<COutputBufferSetting>(&setting);
  copy->eFunctionID = FUNCTION_GET_BUFFER;
  list.push_back(copy);
  ImageSourceInfo sourceInfo = pSource ? *pSource : m_SourceInfo;
  const tagVxRECT rect{blockRect.left - coverRect.left, blockRect.top - coverRect.top,
                       blockRect.right - coverRect.left, blockRect.bottom - coverRect.top};
  return m_fnProcess(buffer, rect, 0, list, sourceInfo);
}

