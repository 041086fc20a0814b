// An animation shown through the image-buffer interface: a list of frames,
// one frame delay and a play state. `Lock` hands out the frame due now, and
// only when it differs from the one handed out last.
//
// The list holds plain pointers: whoever puts frames in keeps them alive
// while the animation may be locked, and releases them itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "buffers/VxRefCount.h"
#include "buffers/QELImageBuffer.h"

class CQELGifBuffer : public IImageBuffer {
 public:
  CQELGifBuffer();

  long AddRef() override;
  long Release() override;
  // The data of the frame due now and the animation's size; false, unlocked,
  // when it is the frame handed out last, when there is no list, or when the
  // due slot holds no frame.
  bool Lock(void*& pData, uint& nWidth, uint& nHeight) override;
  bool Unlock() override;
  uint GetWidth() override;
  uint GetHeight() override;
  uint GetBytesPerPixel() override;
  ~CQELGifBuffer() override;

  // Milliseconds per frame, 33 to 10000.
  bool SetDelayTime(int nDelay);
  // A list of `nCount` empty slots; false when one exists already. Only
  // the slots given a frame take memory, so a count of 2^31 - 1 costs as
  // little as one of 3.
  bool InitBufferList(int nCount);
  // Puts a frame into a slot (no reference taken); the animation takes the
  // frame's size.
  bool SetBufferList(int nIndex, CQELImageBuffer* pFrame);
  // Frees the list, not the frames.
  bool ReleaseBufferList();
  bool PlayGif();
  bool PauseGif();
  // One frame back or forward from the one handed out last; false without
  // frames.
  bool PrevFrame();
  bool NextFrame();

#ifndef SWIG
  CQELGifBuffer(const CQELGifBuffer&) = delete;
  CQELGifBuffer& operator=(const CQELGifBuffer&) = delete;

  // The millisecond tick the animation runs on; null restores
  // `GetTickCount`. One source per carrier library, for tests.
  typedef uint32_t (*TickSource)();
  static void SetTickSource(TickSource pfnTick);

 protected:
  KCritSec m_csLock;              // recursive; guards the list and the current frame
  VxRefCount m_lRefCount;         // 1 after construction, -1 once destroyed
  uint m_nWidth;                  // size of the frame last put in
  uint m_nHeight;
  uint m_nBytesPerPixel;
  int m_nDelay;                   // milliseconds per frame
  int m_nCurrentIndex;            // frame handed out last; -1 when none
  int m_nFrameCount;              // slots in the list; 0 without list
  // The list's filled slots by index (an empty slot has no entry); null
  // without list. The frames are not owned.
  std::unique_ptr<std::map<int, CQELImageBuffer*>> m_pFrames;
  bool m_bPlaying;
  int64_t m_nStartTime;           // tick when playback started, milliseconds
  int m_nStartIndex;              // frame due at the start time; shown while paused
#endif
};
