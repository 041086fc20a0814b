// The master source as the steps ahead of an effect that move pixels leave
// it. Effects whose data come from the master source (their whole-image
// analysis) read it before every step; after a warp or a lens correction the
// blocks they are applied to hold the picture elsewhere, and data made from
// the unmoved master would describe pixels that are no longer there. A copy
// moved by the same steps, in the master's own format, lets the data
// describe the picture the effect sees.
#pragma once

#include <memory>
#include <vector>

#include "definitions/BufferDescriptors.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "platform/VxResult.h"

class CEffectDataPool;
class CPixelMove;
class CTaskProcessorFactory;

namespace movedsource {

// One step that moves pixels, as the family of its task declares it (see
// CPixelMove): valid for one render.
using Step = std::shared_ptr<CPixelMove>;

// What moved a copy, kept between renders to tell when its data must be
// made again: the steps, each compared by its copy of what decided it.
struct Key {
  std::vector<Step> moves;
  bool SameAs(const Key& other) const;
};

// The steps among tasks[0, nEnd) that move pixels and have an effect, in
// list order, with the processors the factory gives for them.
std::vector<Step> StepsAhead(const TaskInfoList& tasks, size_t nEnd, CTaskProcessorFactory& factory,
                             const CEffectDataPool& pool);
Key KeyOf(const std::vector<Step>& steps);

// The copy: the master's size, pixel format, colour space and depth, rows of
// width x bytes-per-pixel bytes it owns. Formats other than 8-bit (3 or 4
// bytes) and 16-bit (8 bytes) pixels are not moved: E_NOTIMPL.
class MovedMaster {
 public:
  HRESULT Make(const tagBufferData& master, const std::vector<Step>& steps);
  HRESULT Make(const tagBufferDataChunk& master, const std::vector<Step>& steps);
  const tagBufferData& Buffer() const { return m_buffer; }

 private:
  template <class TSource>
  HRESULT MakeFrom(const TSource& master, const std::vector<Step>& steps);

  std::vector<BYTE> m_bytes;
  tagBufferData m_buffer;
};

}  // namespace movedsource
