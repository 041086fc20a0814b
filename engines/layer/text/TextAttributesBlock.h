// The stored block of a text model: the 104-byte header, each paragraph's
// 12-byte header followed by its 32-byte glyph records (the end glyph
// last), then the font names as zero-terminated UTF-32, each once in the
// order glyphs first use them. Little-endian throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "layer/text/TextAttributesEditor.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// Lays a changed model out before it is written (the editor's layout step).
using TextLayoutFn = std::function<void(TextAttributesEditor&)>;
// Recomputes the editor's matrices after a header was read into a model.
using TextRecomputeFn = std::function<void(TextAttributesEditor&)>;

// size: the capacity on entry, the block's size on return. No block: S_OK;
// a capacity below the size: E_INVALIDARG, nothing written.
HRESULT WriteAttributes(TextAttributesEditor& model, unsigned char* block, uint32_t& size, const TextLayoutFn& layout);

// Every count, offset and name is checked before the model changes: a null
// block E_POINTER, a header whose struct size is not 104 E_FAIL, any other
// fault (size, counts, records or names past the block) E_INVALIDARG.
HRESULT ParseAttributes(const unsigned char* block, size_t size, TextAttributesEditor& model,
                        const TextRecomputeFn& recompute);

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
