#include "layer/text/TextAttributesBlock.h"

#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "layer/text/FontSet.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the block's fields are little-endian");

namespace {

constexpr uint64_t kHeaderSize = sizeof(TextAttributesHeader);
constexpr uint64_t kParagraphSize = sizeof(_ParagraphAttributesHeader);
constexpr uint64_t kGlyphSize = sizeof(_GlyphAttributes_Offset);
constexpr uint64_t kGlyphAttributeBytes = sizeof(_GlyphAttributes_Base);

uint32_t Read32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Write32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// A glyph's stored name: a glyph without one is stored with the empty name.
const wchar_t* StoredName(const wchar_t* name) { return name ? name : L""; }

uint64_t NameBytes(const wchar_t* name) { return 4 * (uint64_t{std::wcslen(name)} + 1); }

// The name offsets in first-use order; grows size by each new name.
std::map<const wchar_t*, uint32_t> AssignNameOffsets(const TextAttributesEditor& model, uint64_t& size) {
  std::map<const wchar_t*, uint32_t> offsets;
  for (const GlyphAttributesEditor& g : model.glyphs) {
    const wchar_t* name = StoredName(g.name);
    if (offsets.emplace(name, static_cast<uint32_t>(size)).second) size += NameBytes(name);
  }
  return offsets;
}

}  // namespace

HRESULT WriteAttributes(TextAttributesEditor& model, unsigned char* block, uint32_t& size, const TextLayoutFn& layout) {
  CSAutoLock hold(model.lock);
  if (model.change_mask != 0 && layout) layout(model);

  const uint64_t records_end =
      kHeaderSize + kParagraphSize * model.paragraphs.size() + kGlyphSize * model.glyphs.size();
  uint64_t total = records_end;
  const std::map<const wchar_t*, uint32_t> offsets = AssignNameOffsets(model, total);
  // The size field is 32-bit.
  if (total > UINT32_MAX) return E_OUTOFMEMORY;
  const uint32_t capacity = size;
  size = static_cast<uint32_t>(total);
  if (block == nullptr) return S_OK;
  if (capacity < total) return E_INVALIDARG;

  TextAttributesHeader header = model;
  header.m_total_buffer_size = static_cast<uint32_t>(total);
  header.number_of_paragraph = static_cast<uint32_t>(model.paragraphs.size());
  std::memcpy(block, &header, kHeaderSize);

  unsigned char* out = block + kHeaderSize;
  uint64_t name_end = records_end;
  size_t next_paragraph = 0;
  auto write_paragraph = [&]() {
    std::memcpy(out, static_cast<const _ParagraphAttributesHeader*>(&model.paragraphs[next_paragraph]), kParagraphSize);
    out += kParagraphSize;
    ++next_paragraph;
  };
  uint32_t position = 0;
  for (const GlyphAttributesEditor& g : model.glyphs) {
    // Paragraphs without glyphs share their first_glyph with the next one.
    while (next_paragraph < model.paragraphs.size() && model.paragraphs[next_paragraph].first_glyph == position) {
      write_paragraph();
    }
    std::memcpy(out, static_cast<const _GlyphAttributes_Base*>(&g), kGlyphAttributeBytes);
    const wchar_t* name = StoredName(g.name);
    const uint32_t offset = offsets.at(name);
    Write32(out + kGlyphAttributeBytes, offset);
    out += kGlyphSize;
    if (offset == name_end) {
      const size_t length = std::wcslen(name);
      for (size_t i = 0; i <= length; ++i) {
        Write32(block + name_end, static_cast<uint32_t>(name[i]));
        name_end += 4;
      }
    }
    ++position;
  }
  while (next_paragraph < model.paragraphs.size()) write_paragraph();
  return S_OK;
}

HRESULT ParseAttributes(const unsigned char* block, size_t size, TextAttributesEditor& model,
                        const TextRecomputeFn& recompute) {
  if (block == nullptr) return E_POINTER;
  // A block shorter than its header would be read past its end; one past
  // 32 bits cannot equal its 32-bit size field. Both differ from the size
  // the block states, the refusal that check gives.
  if (size < kHeaderSize || size > UINT32_MAX) return E_INVALIDARG;
  if (Read32(block) != size) return E_INVALIDARG;
  if (Read32(block + 4) != kHeaderSize) return E_FAIL;

  CSAutoLock hold(model.lock);
  TextAttributesHeader header;
  std::memcpy(&header, block, kHeaderSize);
  const uint32_t paragraph_count = header.number_of_paragraph;
  // Every context holds at least its terminating glyph (its text length is
  // the glyph count less one): a block without a paragraph or without a
  // glyph would leave a context with a length of -1, so it is refused.
  if (paragraph_count == 0) return E_INVALIDARG;

  // Pass 1: the paragraph headers and glyph records lie inside the block.
  uint64_t offset = kHeaderSize;
  uint64_t glyph_count = 0;
  for (uint32_t p = 0; p < paragraph_count; ++p) {
    if (size - offset < kParagraphSize) return E_INVALIDARG;
    const uint64_t count = Read32(block + offset + 8);
    offset += kParagraphSize;
    if (count > (size - offset) / kGlyphSize) return E_INVALIDARG;
    offset += count * kGlyphSize;
    glyph_count += count;
  }
  if (glyph_count == 0) return E_INVALIDARG;  // (no terminating glyph: see above)

  // Pass 2: every name offset points at a whole, terminated name in the
  // name area; each offset is read once.
  std::map<uint32_t, std::wstring> names;
  offset = kHeaderSize;
  for (uint32_t p = 0; p < paragraph_count; ++p) {
    const uint32_t count = Read32(block + offset + 8);
    offset += kParagraphSize;
    for (uint32_t g = 0; g < count; ++g, offset += kGlyphSize) {
      const uint32_t name_offset = Read32(block + offset + kGlyphAttributeBytes);
      if (names.count(name_offset) != 0) continue;
      if (name_offset >= size) return E_INVALIDARG;
      std::wstring name;
      uint64_t at = name_offset;
      for (;;) {
        if (size - at < 4) return E_INVALIDARG;
        const uint32_t unit = Read32(block + at);
        at += 4;
        if (unit == 0) break;
        name.push_back(static_cast<wchar_t>(unit));
      }
      names.emplace(name_offset, std::move(name));
    }
  }

  // The new content is built aside, so nothing of the model changes on failure.
  std::vector<ParagraphAttributesEditor> paragraphs;
  paragraphs.reserve(paragraph_count);
  TextAttributesEditor::GlyphList glyphs;
  std::map<uint32_t, const wchar_t*> interned;
  offset = kHeaderSize;
  uint32_t position = 0;
  for (uint32_t p = 0; p < paragraph_count; ++p) {
    ParagraphAttributesEditor paragraph;
    std::memcpy(static_cast<_ParagraphAttributesHeader*>(&paragraph), block + offset, kParagraphSize);
    paragraph.first_glyph = position;
    paragraphs.push_back(paragraph);
    offset += kParagraphSize;
    for (uint32_t g = 0; g < paragraph.number_of_glyph; ++g, offset += kGlyphSize, ++position) {
      GlyphAttributesEditor glyph;
      std::memcpy(static_cast<_GlyphAttributes_Base*>(&glyph), block + offset, kGlyphAttributeBytes);
      const uint32_t name_offset = Read32(block + offset + kGlyphAttributeBytes);
      auto found = interned.find(name_offset);
      if (found == interned.end()) found = interned.emplace(name_offset, InternFontName(names.at(name_offset))).first;
      glyph.name = found->second;
      glyph.index = static_cast<int32_t>(position);
      glyphs.push_back(glyph);
    }
  }
  std::vector<TextAttributesEditor::GlyphList::iterator> index;
  index.reserve(glyphs.size());
  for (auto it = glyphs.begin(); it != glyphs.end(); ++it) index.push_back(it);

  static_cast<TextAttributesHeader&>(model) = header;
  if (recompute) recompute(model);
  model.paragraphs.swap(paragraphs);
  model.glyphs.swap(glyphs);
  model.glyph_index.swap(index);
  model.text_length = static_cast<uint32_t>(model.glyphs.size() - 1);
  model.caret = 0;
  model.has_selection = false;
  model.preferred_x = TextAttributesEditor::kNoPreferredX;
  model.caret_after_line_end = false;
  model.change_mask = TextAttributesEditor::kAllChanges;
  return S_OK;
}

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
