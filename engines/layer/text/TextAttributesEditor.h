// The rich-text model of one text box: the header (also the head of the
// stored block), glyphs with their styles and layout boxes, paragraphs,
// the caret, the selection and the line table that layout fills in.
// Every operation runs with the model's lock held by the caller.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "layer/include/TextAttributes.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {

// One character with its style and, after layout, its box and line marks.
struct GlyphAttributesEditor : GlyphAttributes {
  int32_t index = -1;
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  uint8_t line_begin = 0;
  uint8_t line_end = 0;
};

// number_of_glyph counts the closing line break or, last, the end glyph.
struct ParagraphAttributesEditor : _ParagraphAttributesHeader {
  uint32_t first_glyph = 0;
};

struct LineMetrics {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  uint32_t first_glyph = 0;
  uint32_t glyph_count = 0;
};

// kind 0 alignment, 1 breakmode, 2 direction, 3 linespace (value: f32 bits).
struct ParagraphSetting {
  uint32_t kind = 0;
  uint32_t value = 0;
};

using CriticalSection = std::recursive_mutex;
using CSAutoLock = std::lock_guard<std::recursive_mutex>;

class TextAttributesEditor : public TextAttributesHeader {
 public:
  using GlyphList = std::list<GlyphAttributesEditor>;

  static constexpr float kNoPreferredX = -100.0f;
  static constexpr uint32_t kAllChanges = 63;

  TextAttributesEditor();
  ~TextAttributesEditor() = default;
  TextAttributesEditor(const TextAttributesEditor&) = delete;
  TextAttributesEditor& operator=(const TextAttributesEditor& source);

  void InsertDTS();
  int Insert(const GlyphAttributesEditor& glyph);
  int Insert(const TextAttributesEditor& model);
  int DeleteSelection();

  // Caret moves answer true when the caret position did not change.
  bool SetCaret(uint32_t position, bool extend, bool keep_preferred_x);
  bool CaretForward(bool extend);
  bool CaretBackward(bool extend);
  bool MoveUp(bool extend);
  bool MoveDown(bool extend);
  bool MoveLineBegin(bool extend);
  bool MoveLineEnd(bool extend);
  // The caret position one line up or down; *x gets the horizontal position used.
  uint32_t FindVerticalMovePosition(bool up, float* x = nullptr);

  void SetParagraphAttribute(const ParagraphSetting& setting);
  int GetCaretAttributes(CaretAttributes& out) const;
  int GetContour(float& left, float& top, float& right, float& bottom) const;
  bool HitTest(float x, float y) const;
  int FindHittedGlyph(float x, float y) const;
  // count: the capacity of names on entry, lowered to the distinct names in use.
  int GetUsedFontNames(const wchar_t** names, uint32_t& count) const;
  std::wstring GetPlainText(uint32_t extra) const;
  size_t FindParagraph(uint32_t position) const;
  void ReorderGlyphsIndex();
  int CopySelection(const TextAttributesEditor& source);
  void CopyFrom(const TextAttributesEditor& source);

  // Shrinks paragraph p by count (removed when empty) and moves the later
  // paragraphs back; answers whether it was removed.
  bool UpdateParagraphListWhenDeleteGlyphsInsideAParagraph(size_t p, uint32_t count);
  void UpdateSelectionInfo(uint32_t old_caret, bool extend);

  // The model's invariants: paragraph partition, line breaks closing their
  // paragraphs, no U+000D, the index, caret and selection ranges.
  bool CheckInvariants() const;

  GlyphAttributesEditor& Glyph(uint32_t position) { return *glyph_index[position]; }
  const GlyphAttributesEditor& Glyph(uint32_t position) const { return *glyph_index[position]; }

  uint32_t caret = 0;
  float preferred_x = kNoPreferredX;
  mutable CriticalSection lock;
  std::vector<ParagraphAttributesEditor> paragraphs;
  GlyphList glyphs;
  std::vector<GlyphList::iterator> glyph_index;
  uint32_t text_length = 0;
  float text_bottom = 0.0f;
  std::vector<LineMetrics> lines;
  float contour_extension_x = 0.0f;
  float contour_extension_y = 0.0f;
  bool has_selection = false;
  uint32_t selection_anchor = 0;
  uint32_t selection_end = 0;
  uint32_t highlight_color = 0;
  bool caret_after_line_end = false;
  bool auto_height_pending = false;
  uint32_t change_mask = kAllChanges;

 private:
  void FullReorder();
  size_t ChooseLine(float y) const;
  uint32_t PickGlyphOnLine(const LineMetrics& line, float x) const;
  void MarkEdited();
};

}  // namespace VX_LAYER_NS
}  // namespace Dorvik
