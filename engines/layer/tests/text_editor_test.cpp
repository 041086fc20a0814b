// The text editor: its interface's slot order against a recording object,
// the staged plug-in's editor answers, and the editor's contexts, sizes,
// editing, copies, stored blocks and refusals on a text layout of its own
// (allocations failing in turn through FailingNew's operator new).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "DorvikModuleFile.h"
#include "FailingNew.h"
#include "TextBlockFixture.h"
#include "layer/include/DorvikInterfaces.h"
#include "layer/include/TextEditorInterfaces.h"
#include "layer/text/FontSet.h"
#include "layer/text/TextEditor.h"
#include "SlotCall.h"

namespace text_editor_test {

using namespace Dorvik;
using Bytes = std::vector<unsigned char>;

// ---- the header's table against the interface's stated order ----

std::vector<std::string> g_calls;

// Defines an override that logs Label and answers zero cast to the result type: S_OK for an
// HRESULT, a null pointer for void*, false for bool. The label is separate from the name because
// overloads share a name, and only different labels can tell Insert(text) in slot 12 from
// Insert(glyph) in slot 13.
#define RECORD_AS(Result, Label, Name, ...) \
  Result Name(__VA_ARGS__) override {        \
    g_calls.push_back(Label);                \
    return static_cast<Result>(0);           \
  }
// The short form for names with a single overload: the name itself, turned into a string, is the
// label. An overloaded operation recorded this way would log the same string as its siblings, and
// a swap between them would go unnoticed.
#define RECORD(Name, ...) RECORD_AS(HRESULT, #Name, Name, __VA_ARGS__)

// Logs which operation a table slot reaches. The order of the lines below has no influence on the
// table: an override takes the slot that the base interface gave its signature. Because of
// override, a signature that no longer matches the interface stops the build instead of adding a
// new slot.
class RecordingEditor final : public ITextEditor2 {
 public:
  // Logged as well, so that the two destructor slots after the operations can be recognised the
  // same way.
  ~RecordingEditor() override { g_calls.push_back("~RecordingEditor"); }
  RECORD(CreateContext, void*&)
  RECORD(SetContext, void*)
  RECORD(ReleaseContext, void*)
  RECORD_AS(void*, "GetCurrentContext", GetCurrentContext)
  RECORD(SetOriginalImageSize, float, float)
  RECORD(SetImageSize, float, float)
  RECORD(SetAreaSize, float, float)
  RECORD(GetAreaSize, float&, float&)
  RECORD(SetContourExtension, float)
  RECORD(GetContourExtension, float&)
  RECORD_AS(HRESULT, "GetContour(context)", GetContour, void*, TextContour&)
  RECORD_AS(HRESULT, "GetContour", GetContour, TextContour&)
  RECORD_AS(HRESULT, "Insert(text)", Insert, const GlyphAttributes&, const wchar_t*)
  RECORD_AS(HRESULT, "Insert(glyph)", Insert, const GlyphAttributes&)
  RECORD_AS(HRESULT, "Insert(block)", Insert, const unsigned char*, unsigned int)
  RECORD_AS(HRESULT, "Insert(context)", Insert, void*)
  RECORD(DeleteBackward)
  RECORD(DeleteForward)
  RECORD(MoveUp, signed char)
  RECORD(MoveDown, signed char)
  RECORD(MoveLeft, signed char)
  RECORD(MoveRight, signed char)
  RECORD(MoveLineBegin, signed char)
  RECORD(MoveLineEnd, signed char)
  RECORD(MoveTextBegin, signed char)
  RECORD(MoveTextEnd, signed char)
  RECORD_AS(HRESULT, "MoveTo(position)", MoveTo, unsigned int, signed char)
  RECORD_AS(HRESULT, "MoveTo(point)", MoveTo, float, float, signed char)
  RECORD(SelectAll)
  RECORD_AS(HRESULT, "GetCaret(position)", GetCaret, unsigned int&)
  RECORD_AS(HRESULT, "GetCaret(points)", GetCaret, Point&, Point&)
  RECORD(GetCaretAttributes, CaretAttributes&)
  RECORD(SetHighlight, const Color&)
  RECORD(DisableHighlight, signed char)
  RECORD(SetBorder, float, const Color&)
  RECORD(SetBorderUnit, signed char)
  RECORD_AS(unsigned int, "GetBorderUnit", GetBorderUnit)
  RECORD(SetShadow, float, float, const Color&)
  RECORD_AS(HRESULT, "SetTransform(4x4)", SetTransform, const TransformMatrix4x4&)
  RECORD_AS(HRESULT, "SetTransform(text)", SetTransform, const TextMatrix&)
  RECORD_AS(HRESULT, "GetTransform(4x4)", GetTransform, TransformMatrix4x4&)
  RECORD_AS(HRESULT, "GetTransform(text)", GetTransform, TextMatrix&)
  RECORD(SetFontName, const wchar_t*)
  RECORD(SetFontSize, float)
  RECORD(SetFontColor, const Color&)
  RECORD(SetItalic, unsigned int)
  RECORD(SetBold, unsigned int)
  RECORD(SetUnderline, unsigned int)
  RECORD(SetStrikethrough, unsigned int)
  RECORD(SetAlignment, unsigned int)
  RECORD(SetBreakmode, unsigned int)
  RECORD(SetDirection, unsigned int)
  RECORD(SetLinespace, float)
  RECORD(Copy, void*&)
  RECORD_AS(HRESULT, "Clone", Clone, void*&)
  RECORD_AS(HRESULT, "Clone(source)", Clone, void*&, void*&)
  RECORD(SetAttributes, const unsigned char*, unsigned int, void*)
  RECORD(GetAttributes, unsigned char*, unsigned int&, void*)
  RECORD(GetUsedFontNames, const wchar_t**, unsigned int&, void*)
  RECORD_AS(HRESULT, "GetPlainText", GetPlainText, std::wstring&)
  RECORD_AS(HRESULT, "GetPlainText(context)", GetPlainText, void*, std::wstring&)
  RECORD_AS(unsigned int, "GetTextLength(context)", GetTextLength, void*)
  RECORD_AS(unsigned int, "GetTextLength", GetTextLength)
  RECORD_AS(bool, "HitTest", HitTest, float, float)
  RECORD_AS(void*, "FindHitContext", FindHitContext, float, float, void**, unsigned int)
  RECORD_AS(unsigned int, "HitTestBoundary", HitTestBoundary, float, float, float)
  RECORD_AS(HRESULT, "RenderText", RenderText, BufferData*, int, int)
  RECORD_AS(HRESULT, "RenderText(contexts)", RenderText, BufferData*, void**, unsigned int, int, int)
  RECORD(SetAutoHeight, signed char)
};

// The index of a label is its slot number, counted from 0. The plug-in test below relies on the
// same numbers: 0 creates a context, 2 releases one, 3 answers the current one, 13 inserts a
// glyph, 61 and 62 answer text lengths. The strings must equal the recorded labels character for
// character.
const std::vector<std::string> kOrder = {
    "CreateContext", "SetContext", "ReleaseContext", "GetCurrentContext", "SetOriginalImageSize", "SetImageSize",
    "SetAreaSize", "GetAreaSize", "SetContourExtension", "GetContourExtension", "GetContour(context)",
    "GetContour", "Insert(text)", "Insert(glyph)", "Insert(block)", "Insert(context)", "DeleteBackward",
    "DeleteForward", "MoveUp", "MoveDown", "MoveLeft", "MoveRight", "MoveLineBegin", "MoveLineEnd",
    "MoveTextBegin", "MoveTextEnd", "MoveTo(position)", "MoveTo(point)", "SelectAll", "GetCaret(position)",
    "GetCaret(points)", "GetCaretAttributes", "SetHighlight", "DisableHighlight", "SetBorder", "SetBorderUnit",
    "GetBorderUnit", "SetShadow", "SetTransform(4x4)", "SetTransform(text)", "GetTransform(4x4)",
    "GetTransform(text)", "SetFontName", "SetFontSize", "SetFontColor", "SetItalic", "SetBold", "SetUnderline",
    "SetStrikethrough", "SetAlignment", "SetBreakmode", "SetDirection", "SetLinespace", "Copy", "Clone",
    "Clone(source)", "SetAttributes", "GetAttributes", "GetUsedFontNames", "GetPlainText",
    "GetPlainText(context)", "GetTextLength(context)", "GetTextLength", "HitTest", "FindHitContext",
    "HitTestBoundary", "RenderText", "RenderText(contexts)", "SetAutoHeight"};

// Calls the table by number rather than by name, since a call by name would follow the header
// wherever it put the operation. A moved, missing or additional virtual function shifts the labels
// that follow it.
TEST(TextEditorTable, EverySlotHoldsTheOperationOfItsOrderThenTheDestructors) {
  ASSERT_EQ(kOrder.size(), 69u);
  RecordingEditor object;
  ITextEditor2* view = &object;
  // The log is a global that outlives the objects: a RecordingEditor going out of scope also
  // appends to it. So it is cleared before each sequence that is compared.
  g_calls.clear();
  // The recording operations read none of their arguments.
  for (int slot = 0; slot < 69; ++slot) CallSlot(view, slot);
  // Comparing the whole log also proves that each slot logged exactly one call, not just that the
  // right names occur.
  EXPECT_EQ(g_calls, kOrder);
  EXPECT_EQ(g_calls[67], "RenderText(contexts)");  // the first interface ends here

  // Slot 69 destroys without freeing (storage of the test's own), slot 70
  // destroys and frees.
  alignas(RecordingEditor) unsigned char storage[sizeof(RecordingEditor)];
  // Built by placement new in an aligned local array, so there is no heap block to free. Slot 69
  // ends the object's life; a delete here would hand stack memory to the heap.
  ITextEditor2* placed = new (storage) RecordingEditor();
  g_calls.clear();
  CallSlot<void>(placed, 69);
  EXPECT_EQ(g_calls, std::vector<std::string>{"~RecordingEditor"});
  // This one must come from new, because slot 70 returns the memory as well. Nothing may use or
  // delete the pointer after that call.
  ITextEditor2* owned = new RecordingEditor();
  g_calls.clear();
  CallSlot<void>(owned, 70);
  EXPECT_EQ(g_calls, std::vector<std::string>{"~RecordingEditor"});
  g_calls.clear();
}

// ---- the staged plug-in's editors ----

using StagedEditors = dorvik_staged::DorvikModuleFile;

// Goes through the fixture's create_, query_ and delete_ and then through slot numbers, the way a
// host does that knows only the binary interface. Two engines are alive together so that an editor
// shared between them would show.
TEST_F(StagedEditors, EachEngineAnswersItsOwnRealEditor) {
  void* first = nullptr;
  void* second = nullptr;
  create_(&first);
  create_(&second);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both engine names give back the pointer that create_ handed out, so a caller may compare
  // engine addresses whichever name it asked for.
  EXPECT_EQ(query_("IDorvik", first), first);
  EXPECT_EQ(query_("IDorvik2", first), first);
  auto* editor = static_cast<ITextEditor2*>(query_("ITextEditor2", first));
  ASSERT_NE(editor, nullptr);
  EXPECT_NE(static_cast<void*>(editor), first);
  EXPECT_EQ(query_("ITextEditor", first), static_cast<void*>(editor));
  // Names are compared whole and with case: a lower-case start, a trailing space and a cut-off
  // name each get null, not the nearest match.
  for (const char* name : {"idorvik2", "IDorvik2 ", "ITextEdit"}) EXPECT_EQ(query_(name, first), nullptr) << name;

  // The real editor: a context made through slot 0, its length through 62.
  void* context = nullptr;
  // The parameter is a void*&, which is passed as an address at the binary level; hence &context.
  // The same holds for the const GlyphAttributes& of slot 13 further down, which takes &glyph.
  ASSERT_EQ(CallSlot(editor, 0, &context), S_OK);
  ASSERT_NE(context, nullptr);
  // Slot 62 takes no context and measures the current one. That it works straight after slot 0
  // shows that a created context becomes current.
  EXPECT_EQ(CallSlot<unsigned int>(editor, 62), 0u);
  GlyphAttributes glyph;
  glyph.character = L'x';
  glyph.size = 20;
  glyph.name = L"Liberation Sans";
  EXPECT_EQ(CallSlot(editor, 13, static_cast<const GlyphAttributes*>(&glyph)), S_OK);
  EXPECT_EQ(CallSlot<unsigned int>(editor, 62), 1u);

  // The other engine's editor is another one, without a context.
  auto* other = static_cast<ITextEditor2*>(query_("ITextEditor2", second));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, editor);
  EXPECT_EQ(CallSlot<void*>(other, 3), nullptr);
  // The first editor's context holds one character by now, so an answer of 0 can only mean that
  // this editor did not look into it. An unsigned length has no room for an error code, while slot
  // 2 can answer E_POINTER.
  EXPECT_EQ(CallSlot<unsigned int>(other, 61, context), 0u);  // not its context
  EXPECT_EQ(CallSlot(other, 2, context), E_POINTER);

  // Deleting the second leaves the first usable; a second delete does nothing.
  void* kept = second;
  // Takes the address of the engine pointer and sets the pointer to null, which is what makes the
  // repeated call below harmless: it finds null.
  delete_(&second);
  EXPECT_EQ(second, nullptr);
  delete_(&second);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(kept, nullptr);
  // Still the one character typed before, read after the other engine is gone: the editors share
  // no state that the deletion took along.
  EXPECT_EQ(CallSlot<unsigned int>(editor, 61, context), 1u);
  // The context is released while its editor is still there; the editor goes with the engine in
  // the next step.
  EXPECT_EQ(CallSlot(editor, 2, context), S_OK);
  delete_(&first);
  EXPECT_EQ(first, nullptr);
}

// ---- the editor on a layout of its own ----

GlyphAttributes Style(float size = 20.0f) {
  // The character is left unset because the string form of Insert takes it from the string. The
  // name has to be set: Insert answers E_POINTER for a glyph whose name is null.
  GlyphAttributes g;
  g.size = size;
  g.foreground_color = Color{10, 20, 30, 255};
  g.name = L"Liberation Sans";
  return g;
}

// An editor on its own text layout with one context already current. The layout is declared before
// the editor, which keeps a pointer to it; members are destroyed in reverse order, so the layout
// outlives the editor. Swapping the two lines would turn that round.
struct EditorHost {
  Text text{1, nullptr, nullptr};
  CTextEditor editor{1, &text};
  // Filled by the constructor and owned by the editor. It stays the host's first context even when
  // a test makes another one current.
  void* context = nullptr;

  EditorHost() { EXPECT_EQ(editor.CreateContext(context), S_OK); }
  // The handle is the address of a TextAttributesEditor, so the cast opens fields that the
  // interface does not show. It always means the host's own context, not the current one, and may
  // not be used after that context is released.
  TextAttributesEditor& Model() { return *static_cast<TextAttributesEditor*>(context); }
  // Reads the current context, unlike Model(). After a CreateContext or SetContext the two can
  // speak of different texts. Caret() and Type() follow the current context as well.
  std::wstring Plain() {
    std::wstring s;
    EXPECT_EQ(editor.GetPlainText(s), S_OK);
    return s;
  }
  // Starts at 999, beyond the length of any text typed here, so a call that leaves the value
  // untouched cannot pass for a real position.
  unsigned int Caret() {
    unsigned int c = 999;
    EXPECT_EQ(editor.GetCaret(c), S_OK);
    return c;
  }
  // ASSERT_EQ needs a function returning void and leaves only this helper: after a failed
  // insertion the calling test runs on.
  void Type(const wchar_t* s) { ASSERT_EQ(editor.Insert(Style(), s), S_OK); }
};

// Walks a context through its life: made current by its creation, set aside, released. S_FALSE
// stands for a request that was already fulfilled, E_POINTER for a handle this editor does not
// hold.
TEST(TextEditorContexts, MadeCurrentReleasedAndUnknownPointersRefused) {
  EditorHost host;
  CTextEditor& e = host.editor;
  EXPECT_EQ(e.GetCurrentContext(), host.context);
  void* second = nullptr;
  ASSERT_EQ(e.CreateContext(second), S_OK);
  EXPECT_EQ(e.GetCurrentContext(), second);
  EXPECT_EQ(e.SetContext(second), S_FALSE);
  EXPECT_EQ(e.SetContext(host.context), S_OK);
  EXPECT_EQ(e.SetContext(nullptr), S_OK);
  EXPECT_EQ(e.GetCurrentContext(), nullptr);

  // Pointers the editor did not make (or released) are never dereferenced.
  TextAttributesEditor foreign;
  // A genuine object of the right type that this editor did not create. Its contents would pass,
  // so the refusals below must rest on the address alone.
  void* stranger = &foreign;
  void* out = nullptr;
  std::wstring text;
  unsigned int size = 0;
  EXPECT_EQ(e.ReleaseContext(stranger), E_POINTER);
  EXPECT_EQ(e.ReleaseContext(nullptr), E_POINTER);
  EXPECT_EQ(e.SetContext(stranger), E_POINTER);
  EXPECT_EQ(e.GetPlainText(stranger, text), E_POINTER);
  EXPECT_EQ(e.GetTextLength(stranger), 0u);
  EXPECT_EQ(e.Clone(stranger, out), E_POINTER);
  EXPECT_EQ(e.GetAttributes(nullptr, size, stranger), E_POINTER);
  TextContour contour;
  EXPECT_EQ(e.GetContour(stranger, contour), E_POINTER);
  EXPECT_EQ(out, nullptr);

  EXPECT_EQ(e.ReleaseContext(second), S_OK);
  // The memory behind the handle is gone, so the refusal has to come from comparing addresses with
  // the contexts still held.
  EXPECT_EQ(e.ReleaseContext(second), E_POINTER);  // released once
  EXPECT_EQ(e.SetContext(host.context), S_OK);
  // Here the released context is the current one; the editor must drop it as current too, or the
  // next operation would work on freed memory. The release of the second context above happened
  // with none current.
  EXPECT_EQ(e.ReleaseContext(host.context), S_OK);
  EXPECT_EQ(e.GetCurrentContext(), nullptr);
}

// Separates the operations that need a current context from the few that do not. No CreateContext
// is called here, which is why EditorHost is not used.
TEST(TextEditorContexts, WithoutACurrentContextOperationsFail) {
  Text text{1, nullptr, nullptr};
  CTextEditor e{1, &text};
  float w = 0, h = 0;
  unsigned int n = 0;
  std::wstring s;
  void* out = nullptr;
  TextMatrix m;
  CaretAttributes caret;
  const GlyphAttributes g = Style();
  const wchar_t* names[2] = {};
  // A braced list runs its calls in order, and they have finished before the first comparison. The
  // outputs w, h, n, s and out are shared among them, so only the codes are compared.
  const std::vector<std::pair<const char*, HRESULT>> results = {
      {"SetOriginalImageSize", e.SetOriginalImageSize(10, 10)},
      {"SetImageSize", e.SetImageSize(10, 10)},
      {"SetAreaSize", e.SetAreaSize(10, 10)},
      {"GetAreaSize", e.GetAreaSize(w, h)},
      {"Insert", e.Insert(g, L"a")},
      {"Insert(glyph)", e.Insert(g)},
      {"DeleteBackward", e.DeleteBackward()},
      {"MoveRight", e.MoveRight(0)},
      {"MoveTo", e.MoveTo(0u, 0)},
      {"GetCaret", e.GetCaret(n)},
      {"GetCaretAttributes", e.GetCaretAttributes(caret)},
      {"SetTransform", e.SetTransform(m)},
      {"GetTransform", e.GetTransform(m)},
      {"SetFontSize", e.SetFontSize(3)},
      {"SetFontName", e.SetFontName(L"Liberation Sans")},
      {"SetAlignment", e.SetAlignment(1)},
      {"Copy", e.Copy(out)},
      {"Clone", e.Clone(out)},
      {"GetPlainText", e.GetPlainText(s)},
      {"SetAttributes", e.SetAttributes(nullptr, 0, nullptr)},
      {"GetAttributes", e.GetAttributes(nullptr, n, nullptr)},
      {"GetUsedFontNames", e.GetUsedFontNames(names, n, nullptr)},
      {"SetAutoHeight", e.SetAutoHeight(1)},
  };
  for (const auto& r : results) EXPECT_EQ(r.second, E_FAIL) << r.first;
  EXPECT_EQ(e.GetBorderUnit(), 0u);
  EXPECT_EQ(e.GetTextLength(), 0u);
  EXPECT_EQ(e.DisableHighlight(1), S_OK);
  // A null string answers E_POINTER, not E_FAIL: the argument is checked before the context. The
  // same holds for the font name below.
  EXPECT_EQ(e.Insert(g, nullptr), E_POINTER);
  EXPECT_EQ(e.SetFontName(nullptr), E_POINTER);
  // The font set's size needs no context.
  const TextAttributesEditor made;  // its end glyph's name is in the set
  // Earlier calls took n by reference, so it is set to zero again. A null array asks only for the
  // count.
  n = 0;
  EXPECT_EQ(e.GetUsedFontNames(nullptr, n, nullptr), S_OK);
  EXPECT_GE(n, 1u);
  EXPECT_EQ(n, g_font_set.size());
  EXPECT_EQ(out, nullptr);
}

// Two units are in play: callers speak in pixels of the image at its present size, the model
// stores pixels of the original. With an original of 200 x 100 shown at 100 x 50, one caller's
// pixel is two stored ones.
TEST(TextEditorSizes, ImageAndAreaSizes) {
  EditorHost host;
  CTextEditor& e = host.editor;
  EXPECT_EQ(e.SetOriginalImageSize(0, 5), E_INVALIDARG);
  ASSERT_EQ(e.SetOriginalImageSize(200, 100), S_OK);
  // The shown size may not exceed the original in either direction; one pixel too many is enough
  // for the refusal.
  EXPECT_EQ(e.SetImageSize(201, 100), E_INVALIDARG);
  EXPECT_EQ(e.SetImageSize(200, 101), E_INVALIDARG);
  EXPECT_EQ(e.SetImageSize(100, 50), S_OK);
  EXPECT_EQ(e.SetImageSize(100, 50), S_FALSE);
  EXPECT_EQ(e.SetAreaSize(0, 5), E_INVALIDARG);
  EXPECT_EQ(e.SetAreaSize(5, -1), E_INVALIDARG);
  ASSERT_EQ(e.SetAreaSize(60, 20), S_OK);  // in image pixels at half size
  // 60 x 200 / 100 = 120, and likewise 20 becomes 40. The contour extension below follows the same
  // rule: 4 is stored as 8.
  EXPECT_EQ(host.Model().text_area_width, 120.0f);
  EXPECT_EQ(host.Model().text_area_height, 40.0f);
  // A size set by hand settles the height, so no automatic height is left waiting.
  EXPECT_FALSE(host.Model().auto_height_pending);
  float w = 0, h = 0;
  ASSERT_EQ(e.GetAreaSize(w, h), S_OK);
  EXPECT_EQ(w, 60.0f);
  EXPECT_EQ(h, 20.0f);
  ASSERT_EQ(e.SetContourExtension(4), S_OK);
  EXPECT_EQ(host.Model().contour_extension_x, 8.0f);
  float extension = 0;
  ASSERT_EQ(e.GetContourExtension(extension), S_OK);
  EXPECT_EQ(extension, 4.0f);

  // (0, 0): back to the original size.
  EXPECT_EQ(e.SetImageSize(0, 0), S_OK);
  ASSERT_EQ(e.GetAreaSize(w, h), S_OK);
  // The stored 120 x 40 did not change, but one shown pixel is now one original pixel. Resizing
  // the image changes the answers, not the model.
  EXPECT_EQ(w, 120.0f);
  EXPECT_EQ(h, 40.0f);
  // Already reached through (0, 0), which is remembered as the original size and not as zeros.
  EXPECT_EQ(e.SetImageSize(200, 100), S_FALSE);
}

// Caret positions lie between characters, from 0 to the length, both allowed. The second argument
// of the moves is the extend flag: 0 drops the selection, 1 keeps its other end in place.
TEST(TextEditorEditing, InsertsDeletesAndCaretMoves) {
  EditorHost host;
  CTextEditor& e = host.editor;
  host.Type(L"abc");
  EXPECT_EQ(host.Plain(), L"abc");
  EXPECT_EQ(host.Caret(), 3u);
  EXPECT_EQ(e.GetTextLength(), 3u);
  EXPECT_EQ(e.MoveRight(0), S_FALSE);  // at the end
  // With three characters the last position is 3. A position past it is refused and the caret
  // stays, rather than being moved to the nearest end.
  EXPECT_EQ(e.MoveTo(4u, 0), E_INVALIDARG);
  EXPECT_EQ(host.Caret(), 3u);
  EXPECT_EQ(e.MoveTo(3u, 0), S_FALSE);
  EXPECT_EQ(e.MoveLeft(0), S_OK);
  EXPECT_EQ(e.MoveTextBegin(0), S_OK);
  EXPECT_EQ(e.MoveTextBegin(0), S_FALSE);
  // A deletion with nothing to delete answers S_OK, where a move that goes nowhere answers
  // S_FALSE.
  EXPECT_EQ(e.DeleteBackward(), S_OK);  // at 0: nothing
  EXPECT_EQ(host.Plain(), L"abc");
  EXPECT_EQ(e.DeleteForward(), S_OK);
  EXPECT_EQ(host.Plain(), L"bc");
  EXPECT_EQ(e.MoveTextEnd(0), S_OK);
  EXPECT_EQ(e.DeleteForward(), S_OK);  // at the end: nothing
  EXPECT_EQ(e.DeleteBackward(), S_OK);
  EXPECT_EQ(host.Plain(), L"b");

  // A selection is deleted by the next insertion, also an empty one.
  host.Type(L"cd");
  // The text is "bcd" at this point. Position 1 fixes the start and the extending move to 3
  // selects characters 1 and 2.
  ASSERT_EQ(e.MoveTo(1u, 0), S_OK);
  ASSERT_EQ(e.MoveTo(3u, 1), S_OK);  // "cd" selected
  EXPECT_EQ(e.Insert(Style(), L""), S_OK);
  EXPECT_EQ(host.Plain(), L"b");
  host.Type(L"xy");
  // The caret stood at 3 after typing, so it is now in front of its selection. Deleting has to
  // work for either order of the two ends.
  ASSERT_EQ(e.MoveTo(1u, 1), S_OK);  // "xy" selected, from the end back
  GlyphAttributes cr = Style();
  cr.character = 0x000D;
  // A carriage return is never stored, so the answer is S_FALSE; the selection has been removed
  // all the same. S_FALSE from Insert therefore does not mean that the text is unchanged.
  EXPECT_EQ(e.Insert(cr), S_FALSE);
  EXPECT_EQ(host.Plain(), L"b");
  EXPECT_EQ(e.Insert(Style(), L"\x000D"), S_FALSE);
  EXPECT_EQ(host.Plain(), L"b");

  // A line break starts a paragraph; the selection spans it.
  host.Type(L"\nz");
  EXPECT_EQ(host.Plain(), L"b\nz");
  // Breaks split the model into paragraphs: "b" with its break, then "z". Deleting across the
  // break has to join them again, which CheckInvariants examines below.
  EXPECT_EQ(host.Model().paragraphs.size(), 2u);
  EXPECT_EQ(e.SelectAll(), S_OK);
  EXPECT_EQ(e.DeleteBackward(), S_OK);
  EXPECT_EQ(host.Plain(), L"");
  EXPECT_EQ(e.SelectAll(), S_FALSE);
  EXPECT_TRUE(host.Model().CheckInvariants());

  // A glyph without a font name is refused before anything changes.
  GlyphAttributes unnamed = Style();
  unnamed.name = nullptr;
  unnamed.character = L'q';
  EXPECT_EQ(e.Insert(unnamed), E_POINTER);
  EXPECT_EQ(e.Insert(unnamed, L"q"), E_POINTER);
  EXPECT_EQ(host.Plain(), L"");
}

TEST(TextEditorEditing, StylesOnTheSelectionOrTheEmptyTextsEndGlyph) {
  EditorHost host;
  CTextEditor& e = host.editor;
  // An empty text still has its end glyph, which carries the style. That is why the size succeeds
  // without a selection here and can be read back at the caret.
  ASSERT_EQ(e.SetFontSize(40), S_OK);  // empty text: the end glyph
  CaretAttributes caret;
  ASSERT_EQ(e.GetCaretAttributes(caret), S_OK);
  EXPECT_EQ(caret.size, 40.0f);
  EXPECT_EQ(caret.m_struct_size, 160u);

  host.Type(L"abcd");
  // Cleared so that bits left by the typing cannot be taken for the setters' work; it must still
  // be 0 after they run without a selection.
  host.Model().change_mask = 0;
  // Kept as functions because the list runs twice: first with no selection, where each must answer
  // S_FALSE, then with characters 1 and 2 selected, where each must answer S_OK.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> setters = {
      {"name", [&] { return e.SetFontName(L"Liberation Serif"); }},
      {"size", [&] { return e.SetFontSize(11); }},
      {"colour", [&] { return e.SetFontColor(Color{1, 2, 3, 4}); }},
      {"italic", [&] { return e.SetItalic(0x101); }},
      {"bold", [&] { return e.SetBold(1); }},
      {"underline", [&] { return e.SetUnderline(2); }},
      {"strike", [&] { return e.SetStrikethrough(3); }},
  };
  for (const auto& s : setters) EXPECT_EQ(s.second(), S_FALSE) << s.first;  // no selection
  EXPECT_EQ(host.Model().change_mask, 0u);
  // A name no glyph took stays out of the font set.
  EXPECT_EQ(e.SetFontName(L"A face no glyph took"), S_FALSE);
  // The set gains a name only once a glyph uses it. Storing names ahead of that check would let
  // the set grow with names that no text needs.
  EXPECT_EQ(g_font_set.count(L"A face no glyph took"), 0u);
  ASSERT_EQ(e.MoveTo(1u, 0), S_OK);
  ASSERT_EQ(e.MoveTo(3u, 1), S_OK);
  for (const auto& s : setters) EXPECT_EQ(s.second(), S_OK) << s.first;
  EXPECT_EQ(host.Model().change_mask & 6u, 6u);
  EXPECT_TRUE(host.Model().auto_height_pending);
  const TextAttributesEditor& m = host.Model();
  for (uint32_t i : {1u, 2u}) {
    EXPECT_EQ(std::wstring(m.Glyph(i).name), L"Liberation Serif");
    EXPECT_EQ(m.Glyph(i).size, 11.0f);
    EXPECT_TRUE(m.Glyph(i).foreground_color == (Color{1, 2, 3, 4}));
    // 0x101 was passed: only the low byte reaches the glyph, so 1 is stored. The alignment below
    // works alike, 0x102 becoming 2.
    EXPECT_EQ(m.Glyph(i).italic, 1);  // the low byte
    EXPECT_EQ(m.Glyph(i).bold, 1);
    EXPECT_EQ(m.Glyph(i).underline, 2);
    EXPECT_EQ(m.Glyph(i).strikethrough, 3);
  }
  // The neighbours on both sides of the selection. The range is half open: the caret position 3 is
  // its end, and character 3 is outside it.
  for (uint32_t i : {0u, 3u}) {
    EXPECT_EQ(m.Glyph(i).size, 20.0f);
    EXPECT_EQ(std::wstring(m.Glyph(i).name), L"Liberation Sans");
  }
  ASSERT_EQ(e.SetLinespace(1.5f), S_OK);
  EXPECT_EQ(m.paragraphs[0].linespace, 1.5f);
  ASSERT_EQ(e.SetAlignment(0x102), S_OK);
  EXPECT_EQ(m.paragraphs[0].alignment, 2);

  // Box styles.
  ASSERT_EQ(e.SetShadow(3.0f, -150.0f, Color{5, 6, 7, 8}), S_OK);
  // The degree is limited to 0 to 1 and the offset to -100 to 100, so 3 becomes 1 and -150 becomes
  // -100. The next call reaches the other two limits.
  EXPECT_EQ(m.shadow_degree, 1.0f);
  EXPECT_EQ(m.shadow_offset, -100.0f);
  EXPECT_EQ(m.border_color.A, 255);
  ASSERT_EQ(e.SetShadow(-1.0f, 150.0f, Color{5, 6, 7, 8}), S_OK);
  EXPECT_EQ(m.shadow_degree, 0.0f);
  EXPECT_EQ(m.shadow_offset, 100.0f);
  // NaN compares false with both limits, so limiting alone could let it through. It is stored as
  // 0.
  ASSERT_EQ(e.SetShadow(0.5f, std::numeric_limits<float>::quiet_NaN(), Color{5, 6, 7, 8}), S_OK);
  EXPECT_EQ(m.shadow_offset, 0.0f);
  ASSERT_EQ(e.SetBorder(2.5f, Color{9, 8, 7, 6}), S_OK);
  // The border takes the colour but not its alpha: 6 was passed and 255 is kept.
  EXPECT_TRUE(m.border_color == (Color{9, 8, 7, 255}));
  ASSERT_EQ(e.SetBorderUnit(1), S_OK);
  EXPECT_EQ(e.GetBorderUnit(), 1u);
  ASSERT_EQ(e.SetHighlight(Color{0x12, 0x34, 0x56, 0x80}), S_OK);
  // Color holds B, G, R, A. The packed value has alpha in the top byte, then blue, green and red,
  // so 0x12, 0x34, 0x56, 0x80 give 0x80123456.
  EXPECT_EQ(m.highlight_color, 0x80123456u);
}

// Copy takes the selection, Clone a whole context, and inserting a context pastes its text at the
// caret. The steps build on one another: the selection made for Copy must still stand when the
// copy is pasted over it.
TEST(TextEditorEditing, CopiesClonesAndContextInsertion) {
  EditorHost host;
  CTextEditor& e = host.editor;
  host.Type(L"abc");

  // Into itself: the text is copied first.
  ASSERT_EQ(e.Insert(host.context), S_OK);
  EXPECT_EQ(host.Plain(), L"abcabc");
  EXPECT_EQ(host.Caret(), 6u);
  EXPECT_TRUE(host.Model().CheckInvariants());

  void* out = nullptr;
  EXPECT_EQ(e.Copy(out), S_FALSE);  // no selection
  EXPECT_EQ(out, nullptr);
  // Characters 1 up to but not including 4 of "abcabc" are "bca".
  ASSERT_EQ(e.MoveTo(1u, 0), S_OK);
  ASSERT_EQ(e.MoveTo(4u, 1), S_OK);
  ASSERT_EQ(e.Copy(out), S_OK);
  ASSERT_NE(out, nullptr);
  std::wstring text;
  ASSERT_EQ(e.GetPlainText(out, text), S_OK);
  EXPECT_EQ(text, L"bca");
  EXPECT_EQ(e.GetCurrentContext(), host.context);
  void* again = out;
  // A handle that is not null is reused as the target, so repeated copying creates no further
  // contexts. Clone differs: it wants a null handle and answers E_INVALIDARG otherwise, which
  // keeps the caller from losing a context it still has to release.
  ASSERT_EQ(e.Copy(again), S_OK);  // into the given context
  EXPECT_EQ(again, out);

  void* clone = out;
  EXPECT_EQ(e.Clone(clone), E_INVALIDARG);
  clone = nullptr;
  ASSERT_EQ(e.Clone(clone), S_OK);
  ASSERT_EQ(e.GetPlainText(clone, text), S_OK);
  EXPECT_EQ(text, L"abcabc");
  void* fromCopy = nullptr;
  EXPECT_EQ(e.Clone(out, clone), E_INVALIDARG);
  ASSERT_EQ(e.Clone(out, fromCopy), S_OK);
  EXPECT_EQ(e.GetTextLength(fromCopy), 3u);

  // Another context pasted over the selection.
  ASSERT_EQ(e.Insert(fromCopy), S_OK);
  EXPECT_EQ(host.Plain(), L"abcabc");  // "bca" over "bca"
  EXPECT_EQ(e.Insert(static_cast<void*>(nullptr)), E_POINTER);
  // Into itself over a selection: the whole text as it was replaces it.
  ASSERT_EQ(e.MoveTo(1u, 0), S_OK);
  // Characters 1 to 5 are selected, which would leave just "a". The six characters pasted are
  // those from before the deletion, giving "aabcabc" with the caret at 1 + 6 = 7.
  ASSERT_EQ(e.MoveTo(6u, 1), S_OK);
  ASSERT_EQ(e.Insert(host.context), S_OK);
  EXPECT_EQ(host.Plain(), L"aabcabc");
  EXPECT_EQ(host.Caret(), 7u);
  EXPECT_TRUE(host.Model().CheckInvariants());
  for (void* c : {out, clone, fromCopy}) EXPECT_EQ(e.ReleaseContext(c), S_OK);
}

TEST(TextEditorSizes, ContourCornersInImagePixels) {
  EditorHost host;
  CTextEditor& e = host.editor;
  ASSERT_EQ(e.SetOriginalImageSize(200, 100), S_OK);
  ASSERT_EQ(e.SetImageSize(100, 50), S_OK);
  ASSERT_EQ(e.SetAreaSize(40, 10), S_OK);
  ASSERT_EQ(e.SetContourExtension(1), S_OK);
  TextMatrix shift;
  shift.dx = 5;
  shift.dy = 7;
  ASSERT_EQ(e.SetTransform(shift), S_OK);
  TextContour contour;
  ASSERT_EQ(e.GetContour(contour), S_OK);
  // Clockwise from the upper left, each side pushed out by the extension of 1: left 5 - 1 = 4, top
  // 7 - 1 = 6, right 5 + 40 + 1 = 46, bottom 7 + 10 + 1 = 18. The half-size image does not show,
  // because the input was in the same pixels.
  const float expected[4][2] = {{4, 6}, {46, 6}, {46, 18}, {4, 18}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(contour.Corner[i].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(contour.Corner[i].y, expected[i][1]) << i;
  }
  // Another context's contour through its own matrices; the current
  // context's are back afterwards.
  void* other = nullptr;
  ASSERT_EQ(e.CreateContext(other), S_OK);
  // Creating the context made it current, so this size and the area below belong to it and not to
  // the host's. With no shift and no extension its lower right corner is (10, 10).
  ASSERT_EQ(e.SetOriginalImageSize(100, 50), S_OK);
  ASSERT_EQ(e.SetAreaSize(10, 10), S_OK);
  ASSERT_EQ(e.SetContext(host.context), S_OK);
  TextContour theirs;
  ASSERT_EQ(e.GetContour(other, theirs), S_OK);
  EXPECT_FLOAT_EQ(theirs.Corner[2].x, 10.0f);
  EXPECT_FLOAT_EQ(theirs.Corner[2].y, 10.0f);
  ASSERT_EQ(e.GetContour(contour), S_OK);
  EXPECT_FLOAT_EQ(contour.Corner[2].x, 46.0f);
  TextMatrix back;
  ASSERT_EQ(e.GetTransform(back), S_OK);
  EXPECT_FLOAT_EQ(back.dx, 5.0f);
  EXPECT_EQ(e.ReleaseContext(other), S_OK);
}

TEST(TextEditorSizes, TransformInImagePixelsAndSingularOnesRefused) {
  EditorHost host;
  CTextEditor& e = host.editor;
  ASSERT_EQ(e.SetOriginalImageSize(400, 200), S_OK);
  ASSERT_EQ(e.SetImageSize(200, 100), S_OK);  // half size
  TextMatrix turned;
  // A pure rotation, as 0.8 x 0.8 + 0.6 x 0.6 = 1. Its determinant is 1, so it can be inverted.
  turned.m11 = 0.8f;
  turned.m12 = 0.6f;
  turned.m21 = -0.6f;
  turned.m22 = 0.8f;
  turned.dx = 30.0f;
  turned.dy = -6.0f;
  ASSERT_EQ(e.SetTransform(turned), S_OK);
  const auto expectMatrix = [](const TextMatrix& got, const TextMatrix& want) {
    EXPECT_NEAR(got.m11, want.m11, 1e-5);
    EXPECT_NEAR(got.m12, want.m12, 1e-5);
    EXPECT_NEAR(got.m21, want.m21, 1e-5);
    EXPECT_NEAR(got.m22, want.m22, 1e-5);
    EXPECT_NEAR(got.dx, want.dx, 1e-4);
    EXPECT_NEAR(got.dy, want.dy, 1e-4);
  };
  TextMatrix got;
  ASSERT_EQ(e.GetTransform(got), S_OK);
  expectMatrix(got, turned);

  // The 4 x 4 form: its 2-D part read, the rest written as the identity's.
  TransformMatrix4x4 wide;
  ASSERT_EQ(e.GetTransform(wide), S_OK);
  // Row by row: the turn sits in elements 0, 1, 4 and 5, the offset in 12 and 13.
  const float expected[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 30, -6, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(wide.m[i], expected[i], 1e-4) << i;
  // Fills the elements outside the 2-D part with a value that would distort the result if it were
  // read. Only the new offset in element 12 may have an effect.
  for (int i : {2, 3, 6, 7, 8, 9, 10, 11, 14, 15}) wide.m[i] = 7.0f;
  wide.m[12] = 10.0f;
  ASSERT_EQ(e.SetTransform(wide), S_OK);
  ASSERT_EQ(e.GetTransform(got), S_OK);
  TextMatrix moved = turned;
  moved.dx = 10.0f;
  expectMatrix(got, moved);

  // At full size the box keeps its place on the image: the same turn, the
  // offset in the new image's pixels.
  ASSERT_EQ(e.SetImageSize(400, 200), S_OK);
  ASSERT_EQ(e.GetTransform(got), S_OK);
  // The image doubled from 200 to 400, so the offset (10, -6) reads (20, -12). The turn has no
  // unit and stays.
  moved.dx = 20.0f;
  moved.dy = -12.0f;
  expectMatrix(got, moved);

  // Singular 2-D parts are refused and change nothing.
  TextMatrix flat;
  // Its rows are multiples of each other: 1 x 4 - 2 x 2 = 0. Such a matrix flattens the box to a
  // line and has no inverse to lead a point back into the text.
  flat.m11 = 1.0f;
  flat.m12 = 2.0f;
  flat.m21 = 2.0f;
  flat.m22 = 4.0f;
  EXPECT_EQ(e.SetTransform(flat), E_INVALIDARG);
  TransformMatrix4x4 flatWide;
  flatWide.m[5] = 0.0f;
  EXPECT_EQ(e.SetTransform(flatWide), E_INVALIDARG);
  ASSERT_EQ(e.GetTransform(got), S_OK);
  expectMatrix(got, moved);
}

Bytes BlockOf(CTextEditor& e, void* context) {
  unsigned int size = 0;
  // The usual two steps: a null buffer asks for the size, then a buffer of that size is filled. A
  // null context means the current one.
  EXPECT_EQ(e.GetAttributes(nullptr, size, context), S_OK);
  Bytes block(size);
  EXPECT_EQ(e.GetAttributes(block.data(), size, context), S_OK);
  return block;
}

// Each refused block is followed by a look at the text, because a read that fails halfway must not
// leave a partly replaced context.
TEST(TextEditorBlocks, WrittenReadAndRefused) {
  EditorHost host;
  CTextEditor& e = host.editor;
  const Bytes empty = BlockOf(e, nullptr);
  EXPECT_EQ(empty, text_block_fixture::ReadEmptyBlock());
  // Both input and output: it tells the room available, and even on refusal comes back with the
  // 172 bytes needed. The fill of 0xCD shows that nothing was written into the buffer that was too
  // small.
  unsigned int small = 100;
  Bytes none(100, 0xCD);
  EXPECT_EQ(e.GetAttributes(none.data(), small, nullptr), E_INVALIDARG);
  EXPECT_EQ(small, 172u);
  EXPECT_EQ(none, Bytes(100, 0xCD));

  host.Type(L"abc");
  // Takes the block by value and changes the copy, so the good block can be used again. memcpy
  // writes the four bytes at any offset without needing alignment.
  const auto u32 = [](Bytes b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // The first four bytes hold the block's size, and 171 contradicts the 172 passed along:
  // E_INVALIDARG. A changed second field, below, answers E_FAIL instead.
  EXPECT_EQ(e.SetAttributes(u32(empty, 0, 171).data(), 172, nullptr), E_INVALIDARG);
  EXPECT_EQ(host.Plain(), L"abc");
  EXPECT_EQ(e.SetAttributes(u32(empty, 4, 160).data(), 172, nullptr), E_FAIL);
  EXPECT_EQ(host.Plain(), L"abc");
  EXPECT_EQ(e.SetAttributes(nullptr, 172, nullptr), E_POINTER);
  EXPECT_EQ(host.Plain(), L"abc");

  // A block pasted at the caret, then read over the whole context.
  void* other = nullptr;
  ASSERT_EQ(e.CreateContext(other), S_OK);
  // Goes into the other context, which its creation made current; the host's "abc" is untouched.
  host.Type(L"xy");
  const Bytes xy = BlockOf(e, other);
  ASSERT_EQ(e.SetContext(host.context), S_OK);
  ASSERT_EQ(e.MoveTo(1u, 0), S_OK);
  // The block form of Insert pastes at the caret, between "a" and "bc". SetAttributes further down
  // replaces the whole text and puts the caret at 0.
  ASSERT_EQ(e.Insert(xy.data(), static_cast<unsigned int>(xy.size())), S_OK);
  EXPECT_EQ(host.Plain(), L"axybc");
  EXPECT_EQ(e.Insert(u32(xy, 4, 160).data(), static_cast<unsigned int>(xy.size())), E_FAIL);
  EXPECT_EQ(host.Plain(), L"axybc");
  EXPECT_EQ(e.SetAttributes(empty.data(), 172, nullptr), S_OK);
  EXPECT_EQ(host.Plain(), L"");
  EXPECT_EQ(e.SetAttributes(xy.data(), static_cast<unsigned int>(xy.size()), host.context), S_OK);
  EXPECT_EQ(host.Plain(), L"xy");
  EXPECT_EQ(host.Caret(), 0u);
  EXPECT_TRUE(host.Model().CheckInvariants());

  const wchar_t* names[4] = {};
  unsigned int count = 4;
  ASSERT_EQ(e.GetUsedFontNames(names, count, nullptr), S_OK);
  // The count goes in as the array's room and comes back as the number of names. Both characters
  // use the same font, and it is listed once.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::wstring(names[0]), L"Liberation Sans");
  EXPECT_EQ(e.ReleaseContext(other), S_OK);
}

// Reading a block for one context computes with that context's sizes and transform. The current
// context here has another original size, another transform and a caret away from 0, so anything
// carried over would show in the comparisons at the end.
TEST(TextEditorBlocks, AReadIntoAnotherContextLeavesTheCurrentOnesMatrices) {
  EditorHost host;
  CTextEditor& e = host.editor;
  ASSERT_EQ(e.SetOriginalImageSize(400, 200), S_OK);
  ASSERT_EQ(e.SetImageSize(200, 100), S_OK);
  TextMatrix placed;
  placed.m11 = 2.0f;
  placed.m22 = 0.5f;
  placed.dx = 30.0f;
  placed.dy = -6.0f;
  ASSERT_EQ(e.SetTransform(placed), S_OK);
  host.Type(L"ab");
  // Leaves the caret at 1, neither at the end nor at 0, where a read puts the caret of its target.
  ASSERT_EQ(e.MoveLeft(0), S_OK);
  TextMatrix before;
  ASSERT_EQ(e.GetTransform(before), S_OK);
  CaretAttributes caretBefore;
  ASSERT_EQ(e.GetCaretAttributes(caretBefore), S_OK);
  Point topBefore, bottomBefore;
  ASSERT_EQ(e.GetCaret(topBefore, bottomBefore), S_OK);
  EXPECT_FALSE(topBefore == bottomBefore);  // a caret that shows

  // Another context, of another original size and transform.
  void* other = nullptr;
  ASSERT_EQ(e.CreateContext(other), S_OK);
  ASSERT_EQ(e.SetOriginalImageSize(200, 100), S_OK);
  TextMatrix moved;
  moved.dx = 99.0f;
  ASSERT_EQ(e.SetTransform(moved), S_OK);
  const Bytes block = BlockOf(e, other);
  ASSERT_EQ(e.SetContext(host.context), S_OK);

  ASSERT_EQ(e.SetAttributes(block.data(), static_cast<unsigned int>(block.size()), other), S_OK);
  TextMatrix after;
  ASSERT_EQ(e.GetTransform(after), S_OK);
  // Compared byte for byte, without tolerance: matrices recomputed with slightly different
  // rounding would count as a change.
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
  EXPECT_EQ(host.Caret(), 1u);
  CaretAttributes caretAfter;
  ASSERT_EQ(e.GetCaretAttributes(caretAfter), S_OK);
  EXPECT_EQ(std::memcmp(&caretAfter.transform_matrix, &caretBefore.transform_matrix, sizeof(TextMatrix)), 0);
  EXPECT_EQ(caretAfter.text_area_width, caretBefore.text_area_width);
  Point top, bottom;
  ASSERT_EQ(e.GetCaret(top, bottom), S_OK);
  EXPECT_TRUE(top == topBefore);
  EXPECT_TRUE(bottom == bottomBefore);
  EXPECT_EQ(e.ReleaseContext(other), S_OK);
}

// Runs each operation again and again, with the failure one allocation later every time, until a
// run meets none. This reaches each allocation in turn, including those made after the text has
// begun to change.
TEST(TextEditorFaults, AllocationsFailingInTurnAnswerOutOfMemory) {
  const std::vector<std::pair<const char*, std::function<HRESULT(CTextEditor&, void*&)>>> operations = {
      {"insert a text", [](CTextEditor& e, void*&) { return e.Insert(Style(), L"x\ny"); }},
      {"insert itself", [](CTextEditor& e, void*&) { return e.Insert(e.GetCurrentContext()); }},
      {"copy", [](CTextEditor& e, void*& out) { return e.Copy(out); }},
      {"clone", [](CTextEditor& e, void*& out) { return e.Clone(out); }},
      {"create", [](CTextEditor& e, void*& out) { return e.CreateContext(out); }},
      {"set a font name", [](CTextEditor& e, void*&) { return e.SetFontName(L"A font name not seen before"); }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.first);
    bool failedSome = false;
    for (int calls = 0; calls < 2000; ++calls) {
      // A new editor for every run, so that no capacity or context left by the run before alters
      // the number of allocations.
      EditorHost host;
      host.Type(L"ab\ncd");
      ASSERT_EQ(host.editor.MoveTo(1u, 0), S_OK);
      // The selection is "b", the line break and "c". Inserting has to delete across two
      // paragraphs first, which gives a failure more half-done states to expose.
      ASSERT_EQ(host.editor.MoveTo(4u, 1), S_OK);
      const std::wstring before = host.Plain();
      void* out = nullptr;
      // Armed directly before the operation and switched off before the checks, since the test
      // framework and the host's helpers allocate as well. The result of Failed() is fetched
      // before the switching off.
      failnew::FailAfter(calls);
      const HRESULT hr = op.second(host.editor, out);
      const bool failed = failnew::Failed();
      failnew::FailNone();
      EXPECT_TRUE(host.Model().CheckInvariants()) << calls;
      if (!failed) {
        // With no failure the operation ran to its end; S_OK and S_FALSE both count as success,
        // being 0 and 1. This ends the loop, and 2000 is only an upper bound.
        EXPECT_GE(hr, 0) << calls;
        break;
      }
      failedSome = true;
      EXPECT_EQ(hr, E_OUTOFMEMORY) << calls;
      // A failed operation hands out no handle, so the caller has nothing to release.
      EXPECT_EQ(out, nullptr) << calls;
      if (out) host.editor.ReleaseContext(out);
    }
    // Guards the test itself: an operation that never met a failing allocation would otherwise
    // pass without having been tried.
    EXPECT_TRUE(failedSome);
  }
}

}  // namespace text_editor_test
