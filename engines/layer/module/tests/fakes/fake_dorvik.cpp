// A stand-in layer engine for the layer module's tests, staged outside the
// application tree and copied in as Dorvik.so. It answers every slot of
// IDorvik2 (54) and ITextEditor2 (69) by position with a scripted result
// (FakeDorvik_SetAnswer; 0 by default) and logs each call: the interface,
// the slot, its name, whether the calling thread held the interpreter lock
// (1, 0, or -1 outside an interpreter) and the arguments (numbers as
// values, pointers as addresses, wide text as its code units "w:e9,0",
// records by value and the records a pointer
// addresses copied as bytes), one line a call, read by FakeDorvik_Log.
//
// Switches, read when the instance is made: VX_FAKE_DORVIK_NO_EDITOR=1
// answers no "ITextEditor2"; VX_LAYER_FAKE_LOG names a file that gets the
// line "engine deleted" when the instance is given back (the fake
// allocator writes its own lines there, so the order shows).
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "layer/include/DorvikInterfaces.h"
#include "layer/include/TextEditorInterfaces.h"
#include "platform/VxExport.h"

namespace {

// These are the interface numbers FakeDorvik_SetAnswer takes from outside, and the first half of
// the key in g_answers.
constexpr int kEngine = 0, kEditor = 1;

// Guards g_log, g_logCopy and g_answers. They belong to the library and not to an instance, so
// logged calls and scripted answers outlive DeleteInstance.
std::mutex g_lock;
std::string g_log;
// What FakeDorvik_Log hands out. Being apart from g_log, it stays put while engine calls on other
// threads append.
std::string g_logCopy;
// Scripted results by {interface, slot}. A slot without an entry answers 0, and an entry stays
// until it is overwritten; FakeDorvik_Clear does not touch it.
std::map<std::pair<int, int>, long long> g_answers;

// Looks the function up in the running process, so this library needs no link to Python. The
// lookup happens once, on the first call, and its result is kept, null included.
int HeldLock() {
  using CheckFn = int (*)();
  static const auto pfnCheck = reinterpret_cast<CheckFn>(dlsym(RTLD_DEFAULT, "PyGILState_Check"));
  return pfnCheck ? pfnCheck() : -1;
}

// Writes two hex digits a byte in memory order, so the float 1.0 comes out as "0000803f" on a
// little-endian machine.
void AppendBytes(std::string& out, const void* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) {
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
}

// Writes one argument in the form its static type selects at compile time. The order of the
// branches matters: both text types are pointers too, and must be caught before the general
// pointer branch, which would write their address.
template <class T>
void Append(std::string& out, const T& value) {
  // Wide enough for the longest piece written here, a separator and two floats of at most 15
  // characters each in brackets.
  char text[64];
  if constexpr (std::is_same<T, const char*>::value) {
    out += value;  // the stand-in's own text
  } else if constexpr (std::is_same<T, const wchar_t*>::value) {
    // Wide text as its code units in hex, the terminator included.
    if (!value) {
      out += "null";
      return;
    }
    out += "w:";
    // The loop has no condition of its own: the break comes after the unit is written, so the
    // terminator is logged too. An empty text gives "w:0", which tells it from "null".
    for (const wchar_t* p = value;; ++p) {
      std::snprintf(text, sizeof text, "%s%x", p == value ? "" : ",", static_cast<unsigned>(*p));
      out += text;
      if (!*p) break;
    }
  } else if constexpr (std::is_pointer<T>::value) {
    using Pointee = typename std::remove_cv<typename std::remove_pointer<T>::type>::type;
    if (!value) {
      out += "null";
      return;
    }
    std::snprintf(text, sizeof text, "%p", static_cast<const void*>(value));
    out += text;
    // Only a pointer to a plain record has its target copied. Pointers to void, to numbers or to
    // other pointers stop at the address, so a float matrix or a list of contexts shows where it
    // lies and not what it holds.
    if constexpr (std::is_class<Pointee>::value && std::is_trivially_copyable<Pointee>::value) {
      out += '=';
      // Copies one record even where the pointer leads to an array. The copy is made during the
      // call, since the caller's record may be gone when the log is read. A non-null pointer must
      // therefore address a whole record.
      AppendBytes(out, value, sizeof(Pointee));
    }
    // A stroke's points, as the engine would read them during the call.
    if constexpr (std::is_same<Pointee, Dorvik::StrokeParam>::value) {
      out += ";points=";
      // A null list writes nothing after "points=", whatever the count says. Points (1, 2) and
      // (3.5, 4) give ";points=(1,2),(3.5,4)".
      for (int i = 0; value->pPositionList && i < value->nPositionCount; ++i) {
        std::snprintf(text, sizeof text, "%s(%.9g,%.9g)", i ? "," : "", double(value->pPositionList[i].x),
                      double(value->pPositionList[i].y));
        out += text;
      }
    }
  } else if constexpr (std::is_floating_point<T>::value) {
    // Nine significant digits are enough to get the same float back from the text.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    out += text;
  } else if constexpr (std::is_arithmetic<T>::value) {
    // The widening makes a signed char flag print as a number and not as a character, and keeps an
    // unsigned 4294967295 positive.
    out += std::to_string(static_cast<long long>(value));
  } else if constexpr (std::is_trivially_copyable<T>::value) {
    // Reached by records passed by value or by reference; they show as bytes with no address,
    // unlike the pointer form.
    AppendBytes(out, &value, sizeof(T));
  } else {
    // Types that cannot be copied as bytes end here, such as the std::wstring of GetPlainText.
    out += "object";
  }
}

// The common path of all slots: logs the call, then gives the scripted result as R.
// SetTextAreaSize(100, 50) with the lock given up logs "engine 28 SetTextAreaSize gil=0
// args=100|50". It never writes to an argument; a slot that fills its outputs does so itself.
template <class R, class... Args>
R Answer(int nInterface, int nSlot, const char* szName, const Args&... args) {
  // The line is put together before g_lock is taken and appended in one piece, so calls from two
  // threads cannot mix within a line.
  std::string line = std::string(nInterface == kEngine ? "engine " : "editor ") + std::to_string(nSlot) + " " +
                     szName + " gil=" + std::to_string(HeldLock()) + " args=";
  // The fold below runs from left to right and puts "|" before each argument but the first. A call
  // without arguments ends at "args=".
  bool bFirst = true;
  ((line += bFirst ? "" : "|", bFirst = false, Append(line, args)), ...);
  (void)bFirst;
  long long answer = 0;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_log += line;
    g_log += '\n';
    // Uses find and not the subscript, so asking about an unscripted slot adds no entry.
    const auto it = g_answers.find({nInterface, nSlot});
    if (it != g_answers.end()) answer = it->second;
  }
  if constexpr (std::is_pointer<R>::value) {
    // The scripted number becomes the address itself, so a test can have GetCurrentContext return
    // a chosen pointer; 0 gives null.
    return reinterpret_cast<R>(static_cast<intptr_t>(answer));
  } else {
    // Converts to the slot's own type; for a bool slot any number but 0 means true.
    return static_cast<R>(answer);
  }
}

// The point count shared by GetShapeContour and EndStroke. It is atomic because both read it
// without holding g_lock.
std::atomic<int> g_nPoints{0};

// Each slot hands its number, name and arguments to Answer in order. The numbers are written by
// hand and must match the positions in IDorvik2, as scripted answers are found by them; override
// checks only the signatures. Outputs are logged as they came in and left unchanged, except in
// GetShapeContour and EndStroke.
class FakeEngine final : public IDorvik2 {
 public:
  HRESULT Selection(Dorvik::BufferData* pBufMask, Dorvik::SelectionParam* pParam) override { return Answer<HRESULT>(kEngine, 0, "Selection", pBufMask, pParam); }
  HRESULT FeatherMask(Dorvik::BufferData* pBufMask, Dorvik::FeatherParam* pParam) override { return Answer<HRESULT>(kEngine, 1, "FeatherMask", pBufMask, pParam); }
  HRESULT MergeMask(Dorvik::BufferData* pBufMask, Dorvik::BufferData* pBufOther, Dorvik::SelectionMergeParam* pParam) override { return Answer<HRESULT>(kEngine, 2, "MergeMask", pBufMask, pBufOther, pParam); }
  HRESULT InverseMask(Dorvik::BufferData* pBufMask) override { return Answer<HRESULT>(kEngine, 3, "InverseMask", pBufMask); }
  HRESULT Merge(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::MergeParam* pParam) override { return Answer<HRESULT>(kEngine, 4, "Merge", pBufIn, pBufOut, pParam); }
  HRESULT Shape(Dorvik::BufferData* pBufInOut, Dorvik::ShapeParam* pParam) override { return Answer<HRESULT>(kEngine, 5, "Shape", pBufInOut, pParam); }
  // The result and the hit are separate: *pHit is not written, so it keeps whatever the caller put
  // there.
  HRESULT ShapeHitTest(Dorvik::ShapeParam* pParam, Dorvik::Point pt, bool* pHit) override { return Answer<HRESULT>(kEngine, 6, "ShapeHitTest", pParam, pt, pHit); }
  // Answers with the scripted contour size (FakeDorvik_SetPoints): the count,
  // and points (i, i + 0.5) into an array given, at most its count.
  HRESULT GetShapeContour(Dorvik::ShapeParam* pParam, Dorvik::Point* pPoints, int& nCount) override {
    // On entry nCount is the room in the array; it is saved here because the total replaces it
    // below.
    const int nGiven = nCount;
    const HRESULT hr = Answer<HRESULT>(kEngine, 7, "GetShapeContour", pParam, pPoints, nCount);
    const int nPoints = g_nPoints.load();
    // A null array asks for the count alone. With 5 points scripted and room for 3, the points (0,
    // 0.5), (1, 1.5) and (2, 2.5) are written and nCount becomes 5.
    for (int i = 0; pPoints && i < nPoints && i < nGiven; ++i) pPoints[i] = Dorvik::Point{float(i), float(i) + 0.5f};
    // Set even when the scripted result is a failure, so a caller's handling of that code can be
    // tested with a count present.
    nCount = nPoints;
    return hr;
  }
  HRESULT Fill(Dorvik::BufferData* pBufOut, Dorvik::FillToolParam* pParam) override { return Answer<HRESULT>(kEngine, 8, "Fill", pBufOut, pParam); }
  HRESULT Blend(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::BlendParam* pParam) override { return Answer<HRESULT>(kEngine, 9, "Blend", pBufIn, pBufOut, pParam); }
  HRESULT BlendWithSingleColor(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::Color color) override { return Answer<HRESULT>(kEngine, 10, "BlendWithSingleColor", pBufIn, pBufOut, color); }
  // Logs the stops themselves.
  HRESULT SetGradientColorReference(int nColorCount, float* pColorPositions, int* pRed, int* pGreen, int* pBlue,
                                    int nOpacityCount, float* pOpacityPositions, int* pOpacities,
                                    signed char bReverse) override {
    std::string stops;
    // The longest colour stop has a float of 15 characters and three ints of 11, about 53 with
    // punctuation.
    char text[96];
    for (int i = 0; i < nColorCount; ++i) {
      std::snprintf(text, sizeof text, "(%.9g,%d,%d,%d)", double(pColorPositions[i]), pRed[i], pGreen[i], pBlue[i]);
      stops += text;
    }
    // Written even if a list is empty, so the two remain distinguishable. A red stop at 0 and an
    // opacity of 100 at 1 give "(0,255,0,0)/(1,100)".
    stops += "/";
    for (int i = 0; i < nOpacityCount; ++i) {
      std::snprintf(text, sizeof text, "(%.9g,%d)", double(pOpacityPositions[i]), pOpacities[i]);
      stops += text;
    }
    // c_str() picks Append's plain text branch; the std::string itself would be logged as
    // "object".
    return Answer<HRESULT>(kEngine, 11, "SetGradientColorReference", nColorCount, nOpacityCount, bReverse,
                           stops.c_str());
  }
  HRESULT GenerateGradient(Dorvik::BufferData* pBufOut, Dorvik::GradientParam* pParam) override { return Answer<HRESULT>(kEngine, 12, "GenerateGradient", pBufOut, pParam); }
  HRESULT SetBrushParam(Dorvik::BrushParam* pParam) override { return Answer<HRESULT>(kEngine, 13, "SetBrushParam", pParam); }
  HRESULT QueryBrushPatterSize(int& nPatternSize, int nBrushSize, int nHardness) override { return Answer<HRESULT>(kEngine, 14, "QueryBrushPatterSize", nPatternSize, nBrushSize, nHardness); }
  HRESULT BeginStroke(Dorvik::BufferData* pBufTarget, Dorvik::BufferData* pBufMask, Dorvik::Point pt) override { return Answer<HRESULT>(kEngine, 15, "BeginStroke", pBufTarget, pBufMask, pt); }
  HRESULT Draw(Dorvik::Point pt, signed char bForce) override { return Answer<HRESULT>(kEngine, 16, "Draw", pt, bForce); }
  // Hands out the scripted number of points (i, 2 i), owned here.
  HRESULT EndStroke(Dorvik::Point*& pPoints, int& nCount) override {
    // Logged before the outputs are set. Append reads a record through any pointer that is not
    // null, so the caller must start pPoints as null or at a real point.
    const HRESULT hr = Answer<HRESULT>(kEngine, 17, "EndStroke", pPoints, nCount);
    // Refilling may move the storage, so points handed out earlier hold only until the next
    // EndStroke or the end of the instance. The scripted count must not be negative, as size_t
    // would make it huge.
    m_stroke.assign(size_t(g_nPoints.load()), Dorvik::Point{});
    // Three points come out as (0, 0), (1, 2) and (2, 4), a different pattern from the contour's,
    // so the two cannot be confused.
    for (size_t i = 0; i < m_stroke.size(); ++i) m_stroke[i] = Dorvik::Point{float(i), 2.0f * float(i)};
    pPoints = m_stroke.data();
    nCount = int(m_stroke.size());
    return hr;
  }
  HRESULT DrawStroke(Dorvik::BufferData* pBufOut, Dorvik::StrokeParam* pParam) override { return Answer<HRESULT>(kEngine, 18, "DrawStroke", pBufOut, pParam); }
  HRESULT SetTransformSystem(signed char system) override { return Answer<HRESULT>(kEngine, 19, "SetTransformSystem", system); }
  HRESULT Transform(Dorvik::BufferData* pBufOut, Dorvik::TransformToolParam* pParam) override { return Answer<HRESULT>(kEngine, 20, "Transform", pBufOut, pParam); }
  HRESULT UpdateTranslate(float* pMatrix, float dx, float dy) override { return Answer<HRESULT>(kEngine, 21, "UpdateTranslate", pMatrix, dx, dy); }
  HRESULT UpdateRotate(float* pMatrix, float angle, float cx, float cy) override { return Answer<HRESULT>(kEngine, 22, "UpdateRotate", pMatrix, angle, cx, cy); }
  HRESULT UpdateScale(float* pMatrix, float sx, float sy, float cx, float cy) override { return Answer<HRESULT>(kEngine, 23, "UpdateScale", pMatrix, sx, sy, cx, cy); }
  // Each list shows its address and its first point only, although nCount tells how many there
  // are.
  HRESULT UpdateDeform(float* pMatrix, Dorvik::Point* pFrom, Dorvik::Point* pTo, int nCount) override { return Answer<HRESULT>(kEngine, 24, "UpdateDeform", pMatrix, pFrom, pTo, nCount); }
  HRESULT UpdateBoundingBox(Dorvik::Rect& rect, float* pMatrix) override { return Answer<HRESULT>(kEngine, 25, "UpdateBoundingBox", rect, pMatrix); }
  HRESULT UpdateTransformPoint(Dorvik::Point& pt, float* pMatrix) override { return Answer<HRESULT>(kEngine, 26, "UpdateTransformPoint", pt, pMatrix); }
  HRESULT SetTextString(const wchar_t* szText) override { return Answer<HRESULT>(kEngine, 27, "SetTextString", szText); }
  HRESULT SetTextAreaSize(float width, float height) override { return Answer<HRESULT>(kEngine, 28, "SetTextAreaSize", width, height); }
  HRESULT SetTextFontAttr(int nFirst, int nCount, const wchar_t* szFamily, float size, unsigned italic, unsigned bold) override { return Answer<HRESULT>(kEngine, 29, "SetTextFontAttr", nFirst, nCount, szFamily, size, italic, bold); }
  HRESULT SetTextAlignment(int nFirst, int nCount, int alignment) override { return Answer<HRESULT>(kEngine, 30, "SetTextAlignment", nFirst, nCount, alignment); }
  HRESULT SetTextBreakmode(int nFirst, int nCount, int mode) override { return Answer<HRESULT>(kEngine, 31, "SetTextBreakmode", nFirst, nCount, mode); }
  HRESULT SetTextDirection(int nFirst, int nCount, int direction) override { return Answer<HRESULT>(kEngine, 32, "SetTextDirection", nFirst, nCount, direction); }
  HRESULT SetTextLinespace(int nFirst, int nCount, float spacing) override { return Answer<HRESULT>(kEngine, 33, "SetTextLinespace", nFirst, nCount, spacing); }
  HRESULT SetTextFGColor(int nFirst, int nCount, Dorvik::Color color) override { return Answer<HRESULT>(kEngine, 34, "SetTextFGColor", nFirst, nCount, color); }
  HRESULT SetTextBGColor(int nFirst, int nCount, Dorvik::Color color) override { return Answer<HRESULT>(kEngine, 35, "SetTextBGColor", nFirst, nCount, color); }
  HRESULT SetTextUnderline(int nFirst, int nCount, unsigned style) override { return Answer<HRESULT>(kEngine, 36, "SetTextUnderline", nFirst, nCount, style); }
  HRESULT SetTextStrikethrough(int nFirst, int nCount, unsigned style) override { return Answer<HRESULT>(kEngine, 37, "SetTextStrikethrough", nFirst, nCount, style); }
  HRESULT SetTextBorder(float width, Dorvik::Color color) override { return Answer<HRESULT>(kEngine, 38, "SetTextBorder", width, color); }
  HRESULT SetTextShadow(float opacity, float offset, Dorvik::Color color) override { return Answer<HRESULT>(kEngine, 39, "SetTextShadow", opacity, offset, color); }
  // Only the matrix's address is logged, so a test can see which pointer arrived but not its
  // values.
  HRESULT SetTextTransform(float* pMatrix) override { return Answer<HRESULT>(kEngine, 40, "SetTextTransform", pMatrix); }
  HRESULT GetTextTransform(float* pMatrix) override { return Answer<HRESULT>(kEngine, 41, "GetTextTransform", pMatrix); }
  // The four outputs are logged with the values they arrive with and keep them. Called through
  // PyCanvasStack::TextHitTest, which starts them at zero, the script gets zeros beside the
  // scripted code.
  HRESULT TextHitTest(float x, float y, float& outX, float& outY, float& outWidth, float& outHeight) override { return Answer<HRESULT>(kEngine, 42, "TextHitTest", x, y, outX, outY, outWidth, outHeight); }
  HRESULT TextHitTestTextRange(int nFirst, int nCount, float& outX, float& outY, float& outWidth, float& outHeight) override { return Answer<HRESULT>(kEngine, 43, "TextHitTestTextRange", nFirst, nCount, outX, outY, outWidth, outHeight); }
  HRESULT RenderText(Dorvik::BufferData* pBufOut) override { return Answer<HRESULT>(kEngine, 44, "RenderText", pBufOut); }
  HRESULT QueryPerfData(Dorvik::EFFECT_ID effect, unsigned int& nCount, Dorvik::PerfResult* pResults) override { return Answer<HRESULT>(kEngine, 45, "QueryPerfData", effect, nCount, pResults); }
  HRESULT SetEnablePerf(bool bEnable) override { return Answer<HRESULT>(kEngine, 46, "SetEnablePerf", bEnable); }
  HRESULT ReleaseResource() override { return Answer<HRESULT>(kEngine, 47, "ReleaseResource"); }
  HRESULT ApplyLayerStyles(Dorvik::BufferData* pBufInOut, Dorvik::LayerStylesParam* pParam) override { return Answer<HRESULT>(kEngine, 48, "ApplyLayerStyles", pBufInOut, pParam); }
  HRESULT QueryShadowInfo(Dorvik::ShadowInfo& info, Dorvik::DropShadowParam* pParam) override { return Answer<HRESULT>(kEngine, 49, "QueryShadowInfo", info, pParam); }
  HRESULT QueryBorderInfo(Dorvik::BorderInfo& info, Dorvik::BorderParam* pParam) override { return Answer<HRESULT>(kEngine, 50, "QueryBorderInfo", info, pParam); }
  HRESULT Shadow(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::DropShadowParam* pParam) override { return Answer<HRESULT>(kEngine, 51, "Shadow", pBufIn, pBufOut, pParam); }
  HRESULT Border(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::BorderParam* pParam) override { return Answer<HRESULT>(kEngine, 52, "Border", pBufIn, pBufOut, pParam); }
  // Slots count from 0, so 53 is the last of the 54.
  HRESULT BlendWithStyle(Dorvik::BufferData* pBufIn, Dorvik::BufferData* pBufOut, Dorvik::BufferData* pBufStyle, Dorvik::BlendParam* pParam) override { return Answer<HRESULT>(kEngine, 53, "BlendWithStyle", pBufIn, pBufOut, pBufStyle, pParam); }

 private:
  // Keeps EndStroke's points alive after the call returns; they go when DeleteInstance frees the
  // instance.
  std::vector<Dorvik::Point> m_stroke;
};

// Works as FakeEngine does, but writes none of its outputs. Overloads log the same name, so the
// slot number tells them apart: the four forms of Insert are 12 to 15, each scripted on its own.
class FakeEditor final : public ITextEditor2 {
 public:
  // Success by default does not bring a context: the reference keeps what the caller put in it,
  // and that value is what gets logged.
  HRESULT CreateContext(void*& context) override { return Answer<HRESULT>(kEditor, 0, "CreateContext", context); }
  HRESULT SetContext(void* context) override { return Answer<HRESULT>(kEditor, 1, "SetContext", context); }
  HRESULT ReleaseContext(void* context) override { return Answer<HRESULT>(kEditor, 2, "ReleaseContext", context); }
  void* GetCurrentContext() override { return Answer<void*>(kEditor, 3, "GetCurrentContext"); }
  HRESULT SetOriginalImageSize(float width, float height) override { return Answer<HRESULT>(kEditor, 4, "SetOriginalImageSize", width, height); }
  HRESULT SetImageSize(float width, float height) override { return Answer<HRESULT>(kEditor, 5, "SetImageSize", width, height); }
  HRESULT SetAreaSize(float width, float height) override { return Answer<HRESULT>(kEditor, 6, "SetAreaSize", width, height); }
  HRESULT GetAreaSize(float& width, float& height) override { return Answer<HRESULT>(kEditor, 7, "GetAreaSize", width, height); }
  HRESULT SetContourExtension(float extension) override { return Answer<HRESULT>(kEditor, 8, "SetContourExtension", extension); }
  HRESULT GetContourExtension(float& extension) override { return Answer<HRESULT>(kEditor, 9, "GetContourExtension", extension); }
  HRESULT GetContour(void* context, Dorvik::TextContour& contour) override { return Answer<HRESULT>(kEditor, 10, "GetContour", context, contour); }
  HRESULT GetContour(Dorvik::TextContour& contour) override { return Answer<HRESULT>(kEditor, 11, "GetContour", contour); }
  HRESULT Insert(const Dorvik::GlyphAttributes& attributes, const wchar_t* text) override { return Answer<HRESULT>(kEditor, 12, "Insert", attributes, text); }
  HRESULT Insert(const Dorvik::GlyphAttributes& attributes) override { return Answer<HRESULT>(kEditor, 13, "Insert", attributes); }
  // The block is logged as an address and a size; its bytes are not read, nor are those of
  // SetAttributes and GetAttributes.
  HRESULT Insert(const unsigned char* block, unsigned int size) override { return Answer<HRESULT>(kEditor, 14, "Insert", block, size); }
  HRESULT Insert(void* context) override { return Answer<HRESULT>(kEditor, 15, "Insert", context); }
  HRESULT DeleteBackward() override { return Answer<HRESULT>(kEditor, 16, "DeleteBackward"); }
  HRESULT DeleteForward() override { return Answer<HRESULT>(kEditor, 17, "DeleteForward"); }
  HRESULT MoveUp(signed char extend) override { return Answer<HRESULT>(kEditor, 18, "MoveUp", extend); }
  HRESULT MoveDown(signed char extend) override { return Answer<HRESULT>(kEditor, 19, "MoveDown", extend); }
  HRESULT MoveLeft(signed char extend) override { return Answer<HRESULT>(kEditor, 20, "MoveLeft", extend); }
  HRESULT MoveRight(signed char extend) override { return Answer<HRESULT>(kEditor, 21, "MoveRight", extend); }
  HRESULT MoveLineBegin(signed char extend) override { return Answer<HRESULT>(kEditor, 22, "MoveLineBegin", extend); }
  HRESULT MoveLineEnd(signed char extend) override { return Answer<HRESULT>(kEditor, 23, "MoveLineEnd", extend); }
  HRESULT MoveTextBegin(signed char extend) override { return Answer<HRESULT>(kEditor, 24, "MoveTextBegin", extend); }
  HRESULT MoveTextEnd(signed char extend) override { return Answer<HRESULT>(kEditor, 25, "MoveTextEnd", extend); }
  HRESULT MoveTo(unsigned int position, signed char extend) override { return Answer<HRESULT>(kEditor, 26, "MoveTo", position, extend); }
  // Slot 27 takes a place as two floats, while slot 26 takes a character position. The logged slot
  // shows which overload a caller's argument types selected.
  HRESULT MoveTo(float x, float y, signed char extend) override { return Answer<HRESULT>(kEditor, 27, "MoveTo", x, y, extend); }
  HRESULT SelectAll() override { return Answer<HRESULT>(kEditor, 28, "SelectAll"); }
  HRESULT GetCaret(unsigned int& position) override { return Answer<HRESULT>(kEditor, 29, "GetCaret", position); }
  HRESULT GetCaret(Dorvik::Point& top, Dorvik::Point& bottom) override { return Answer<HRESULT>(kEditor, 30, "GetCaret", top, bottom); }
  HRESULT GetCaretAttributes(Dorvik::CaretAttributes& attributes) override { return Answer<HRESULT>(kEditor, 31, "GetCaretAttributes", attributes); }
  HRESULT SetHighlight(const Dorvik::Color& color) override { return Answer<HRESULT>(kEditor, 32, "SetHighlight", color); }
  HRESULT DisableHighlight(signed char disable) override { return Answer<HRESULT>(kEditor, 33, "DisableHighlight", disable); }
  HRESULT SetBorder(float size, const Dorvik::Color& color) override { return Answer<HRESULT>(kEditor, 34, "SetBorder", size, color); }
  HRESULT SetBorderUnit(signed char unit) override { return Answer<HRESULT>(kEditor, 35, "SetBorderUnit", unit); }
  unsigned int GetBorderUnit() override { return Answer<unsigned int>(kEditor, 36, "GetBorderUnit"); }
  HRESULT SetShadow(float degree, float offset, const Dorvik::Color& color) override { return Answer<HRESULT>(kEditor, 37, "SetShadow", degree, offset, color); }
  HRESULT SetTransform(const Dorvik::TransformMatrix4x4& matrix) override { return Answer<HRESULT>(kEditor, 38, "SetTransform", matrix); }
  HRESULT SetTransform(const Dorvik::TextMatrix& matrix) override { return Answer<HRESULT>(kEditor, 39, "SetTransform", matrix); }
  HRESULT GetTransform(Dorvik::TransformMatrix4x4& matrix) override { return Answer<HRESULT>(kEditor, 40, "GetTransform", matrix); }
  HRESULT GetTransform(Dorvik::TextMatrix& matrix) override { return Answer<HRESULT>(kEditor, 41, "GetTransform", matrix); }
  HRESULT SetFontName(const wchar_t* name) override { return Answer<HRESULT>(kEditor, 42, "SetFontName", name); }
  HRESULT SetFontSize(float size) override { return Answer<HRESULT>(kEditor, 43, "SetFontSize", size); }
  HRESULT SetFontColor(const Dorvik::Color& color) override { return Answer<HRESULT>(kEditor, 44, "SetFontColor", color); }
  HRESULT SetItalic(unsigned int value) override { return Answer<HRESULT>(kEditor, 45, "SetItalic", value); }
  HRESULT SetBold(unsigned int value) override { return Answer<HRESULT>(kEditor, 46, "SetBold", value); }
  HRESULT SetUnderline(unsigned int value) override { return Answer<HRESULT>(kEditor, 47, "SetUnderline", value); }
  HRESULT SetStrikethrough(unsigned int value) override { return Answer<HRESULT>(kEditor, 48, "SetStrikethrough", value); }
  HRESULT SetAlignment(unsigned int value) override { return Answer<HRESULT>(kEditor, 49, "SetAlignment", value); }
  HRESULT SetBreakmode(unsigned int value) override { return Answer<HRESULT>(kEditor, 50, "SetBreakmode", value); }
  HRESULT SetDirection(unsigned int value) override { return Answer<HRESULT>(kEditor, 51, "SetDirection", value); }
  HRESULT SetLinespace(float value) override { return Answer<HRESULT>(kEditor, 52, "SetLinespace", value); }
  HRESULT Copy(void*& context) override { return Answer<HRESULT>(kEditor, 53, "Copy", context); }
  HRESULT Clone(void*& out) override { return Answer<HRESULT>(kEditor, 54, "Clone", out); }
  HRESULT Clone(void*& source, void*& out) override { return Answer<HRESULT>(kEditor, 55, "Clone", source, out); }
  HRESULT SetAttributes(const unsigned char* block, unsigned int size, void* context) override { return Answer<HRESULT>(kEditor, 56, "SetAttributes", block, size, context); }
  HRESULT GetAttributes(unsigned char* block, unsigned int& size, void* context) override { return Answer<HRESULT>(kEditor, 57, "GetAttributes", block, size, context); }
  // A pointer to text pointers is not the wide text type, so the list shows as an address and the
  // names in it are not followed.
  HRESULT GetUsedFontNames(const wchar_t** names, unsigned int& count, void* context) override { return Answer<HRESULT>(kEditor, 58, "GetUsedFontNames", names, count, context); }
  // The text is logged as "object" and left as it was, so any text a test reads back was there
  // before the call.
  HRESULT GetPlainText(std::wstring& text) override { return Answer<HRESULT>(kEditor, 59, "GetPlainText", text); }
  HRESULT GetPlainText(void* context, std::wstring& text) override { return Answer<HRESULT>(kEditor, 60, "GetPlainText", context, text); }
  unsigned int GetTextLength(void* context) override { return Answer<unsigned int>(kEditor, 61, "GetTextLength", context); }
  unsigned int GetTextLength() override { return Answer<unsigned int>(kEditor, 62, "GetTextLength"); }
  bool HitTest(float x, float y) override { return Answer<bool>(kEditor, 63, "HitTest", x, y); }
  // Answers the scripted address without looking into the list, so the result need not be one of
  // the contexts given.
  void* FindHitContext(float x, float y, void** contexts, unsigned int count) override { return Answer<void*>(kEditor, 64, "FindHitContext", x, y, contexts, count); }
  unsigned int HitTestBoundary(float x, float y, float tolerance) override { return Answer<unsigned int>(kEditor, 65, "HitTestBoundary", x, y, tolerance); }
  HRESULT RenderText(Dorvik::BufferData* buffer, int dx, int dy) override { return Answer<HRESULT>(kEditor, 66, "RenderText", buffer, dx, dy); }
  HRESULT RenderText(Dorvik::BufferData* buffer, void** contexts, unsigned int count, int dx, int dy) override { return Answer<HRESULT>(kEditor, 67, "RenderText", buffer, contexts, count, dx, dy); }
  HRESULT SetAutoHeight(signed char on) override { return Answer<HRESULT>(kEditor, 68, "SetAutoHeight", on); }
};

// Both interfaces live in one allocation. The pointers QueryInterface gives out lead into it, so
// they all end together with DeleteInstance and must not be deleted one by one.
struct Instance {
  FakeEngine engine;
  FakeEditor editor;
  bool bEditor = true;
};

// Opens and closes the file for each line, so the line is written out at once and follows those
// another library has already added. With the variable unset or empty nothing is written.
void LifeLine(const char* szLine) {
  const char* szPath = std::getenv("VX_LAYER_FAKE_LOG");
  if (!szPath || !*szPath) return;
  if (FILE* f = std::fopen(szPath, "a")) {
    std::fprintf(f, "%s\n", szLine);
    std::fclose(f);
  }
}

}  // namespace

extern "C" {

VX_EXPORT int CreateInstance(void** ppInstance) {
  if (!ppInstance) return E_POINTER;
  auto* pInstance = new Instance;
  // Read once for each instance, so a later change of the variable affects only instances made
  // after it. Just the exact value "1" removes the editor.
  const char* szNoEditor = std::getenv("VX_FAKE_DORVIK_NO_EDITOR");
  pInstance->bEditor = !(szNoEditor && std::strcmp(szNoEditor, "1") == 0);
  *ppInstance = pInstance;
  return S_OK;
}

// Names are compared whole, so "IDorvik" without the 2 gives null, as does an editor switched off
// for this instance. The pointer is borrowed from the instance.
VX_EXPORT void* QueryInterface(const char* szInterface, void* pInstance) {
  if (!szInterface || !pInstance) return nullptr;
  auto* p = static_cast<Instance*>(pInstance);
  // The cast to the interface comes before the conversion to void*, so the caller can cast the
  // address straight back to IDorvik2.
  if (std::strcmp(szInterface, "IDorvik2") == 0) return static_cast<IDorvik2*>(&p->engine);
  if (std::strcmp(szInterface, "ITextEditor2") == 0 && p->bEditor) return static_cast<ITextEditor2*>(&p->editor);
  return nullptr;
}

VX_EXPORT int DeleteInstance(void** ppInstance) {
  // A null slot counts as done. Since the slot is cleared below, a second call with it succeeds
  // and writes no second line.
  if (!ppInstance || !*ppInstance) return S_OK;
  delete static_cast<Instance*>(*ppInstance);
  *ppInstance = nullptr;
  // Written after the delete, so the line marks an instance that is already gone.
  LifeLine("engine deleted");
  return S_OK;
}

// The calls so far, one line each; valid until the next call of this.
VX_EXPORT const char* FakeDorvik_Log() {
  // The lock is held only while copying; the caller then reads the copy without it, so calls of
  // this function must not overlap with such reading.
  std::lock_guard<std::mutex> hold(g_lock);
  g_logCopy = g_log;
  return g_logCopy.c_str();
}

// Empties the log alone. Scripted answers, the point count and the text last returned by
// FakeDorvik_Log stay as they are.
VX_EXPORT void FakeDorvik_Clear() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log.clear();
}

// The points GetShapeContour and EndStroke answer with.
VX_EXPORT void FakeDorvik_SetPoints(int nPoints) { g_nPoints = nPoints; }

// What slot `nSlot` of interface 0 (IDorvik2) or 1 (ITextEditor2) answers
// from now on.
VX_EXPORT void FakeDorvik_SetAnswer(int nInterface, int nSlot, long long answer) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Adds or replaces the entry that Answer looks up under the same lock. Interface 0, slot 28 and
  // answer 5 make SetTextAreaSize return 5, and an answer of 0 brings back the default.
  g_answers[{nInterface, nSlot}] = answer;
}

}  // extern "C"
