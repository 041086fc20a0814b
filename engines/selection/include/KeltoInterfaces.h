// The selection engine's boundary: the records its callers pass, and the
// interfaces of its objects with their operations in table order. Callers
// in other deliverables reach each operation by its position in the table
// (Itanium layout: the two destructor entries, QueryInterface, then the
// operations as declared below), so an operation is only ever added at the
// end of its interface, and every record keeps the sizes and offsets
// asserted here. Records are owned by the caller and passed by reference
// exactly where declared so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/VxRect.h"
#include "platform/VxResult.h"
#include "selection/include/KeltoIdentifiers.h"

// ---------------------------------------------------------------------------
// Records

// An interleaved source image. format 0: 8-bit BGR, 1: 8-bit BGRA,
// 2: 16-bit BGRA (2 bytes a channel). stride is in bytes. For formats 0 and
// 1 the engine keeps a view onto pixels from Initialize to Uninitialize.
struct KT_Image {
  int width = 0;
  int height = 0;
  int channels = 0;
  int stride = 0;
  int format = 0;
  unsigned char* pixels = nullptr;
};

// Three 8-bit planes (red, green, blue) sharing one row stride in bytes.
struct KT_SplitImage {
  int width = 0;
  int height = 0;
  int stride = 0;
  uint32_t reserved = 0;  // callers set it to 0
  unsigned char* pRed = nullptr;
  unsigned char* pGreen = nullptr;
  unsigned char* pBlue = nullptr;
};

// An 8-bit mask (0 unselected, 255 selected), written by the engine in
// place. The post-processing refuses a mask whose reserved word is not 0.
struct KT_AlphaImage {
  int width = 0;
  int height = 0;
  int stride = 0;
  uint32_t reserved = 0;
  unsigned char* pixels = nullptr;
};

// Foreground colours out of the post-processing: 3 bytes a pixel, BGR.
struct KT_ForegroundImage {
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;
  uint32_t reserved = 0;  // callers set it to 0; nothing reads it
  unsigned char* pData = nullptr;
};

// The same as planes; plane k matches plane k of the source KT_SplitImage.
struct KT_ForegroundSplitImage {
  int nWidth = 0;
  int nHeight = 0;
  int nStride = 0;
  uint32_t reserved = 0;
  unsigned char* pPlanes[3] = {nullptr, nullptr, nullptr};
};

// A view rectangle with its caller-owned pixels (4 bytes a pixel for the
// foreground, 1 for the alpha).
struct KT_ForegroundROIImage {
  int nLeft = 0;
  int nTop = 0;
  int nWidth = 0;
  int nHeight = 0;
  int nPitch = 0;
  unsigned char* pData = nullptr;
};
typedef KT_ForegroundROIImage KT_AlphaROIImage;

// The view of the stroke being painted: the size of the caller's whole view,
// then its rectangle and one-channel pixels.
struct KT_StrokeMaskROIImage {
  int nViewWidth = 0;
  int nViewHeight = 0;
  int nLeft = 0;
  int nTop = 0;
  int nWidth = 0;
  int nHeight = 0;
  int nPitch = 0;
  unsigned char* pData = nullptr;
};

struct KT_Point {
  int x = 0;
  int y = 0;
};

struct KT_Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One point of a lasso outline as the host receives it.
struct KT_Lasso_Point {
  int x = 0;
  int y = 0;
  bool isControlPoint = false;
};

// How a magic-wand region is merged into the mask.
enum KT_SELECT_OPERATION : int32_t {
  KT_SELECT_NEW = 0,
  KT_SELECT_ADD = 1,
  KT_SELECT_SUBTRACT = 2,
  KT_SELECT_INTERSECT = 3,
};

// One brush sample of magic selection. A negative radius means no stroke;
// nTimeStamp comes from GetCurrentTimeStamp. The engine decides what
// bContinue means for its sample throttle; callers pass it through.
struct SelectionStroke {
  int nX = 0;
  int nY = 0;
  int nRadius = -1;
  bool bForeground = true;
  bool bContinue = false;
  bool bStrokeEnd = true;
  int64_t nTimeStamp = 0;
};

// Soft-masking stroke kinds: 0 add (to be matted), 1 subtract, 2 definite
// foreground, 3 definite background.
typedef int32_t KT_MaskStrokeType;

// Named only by soft-masking operations that refuse every call: nothing
// reads or writes their fields. MattParam holds 17 32-bit fields.
struct KT_SoftMaskConfirmOrRestore {
  uint32_t reserved[4];
};
struct MattParam {
  uint32_t fields[17];
};
struct MattingDbgInfo {
  uint32_t reserved[4];
};
struct MattingDbgWholeInfo {
  uint32_t reserved[4];
};
// The engine's own image header, opaque to callers; the debug operations of
// ISoftMaskingEx pass it by pointer only.
struct KT_EngineImage;

static_assert(sizeof(KT_Image) == 32 && offsetof(KT_Image, format) == 16 && offsetof(KT_Image, pixels) == 24,
              "KT_Image: five 32-bit fields, the pixel pointer at 24");
static_assert(sizeof(KT_SplitImage) == 40 && offsetof(KT_SplitImage, reserved) == 12 &&
                  offsetof(KT_SplitImage, pRed) == 16 && offsetof(KT_SplitImage, pGreen) == 24 &&
                  offsetof(KT_SplitImage, pBlue) == 32,
              "KT_SplitImage: three 32-bit fields, a zero word, three plane pointers");
static_assert(sizeof(KT_AlphaImage) == 24 && offsetof(KT_AlphaImage, reserved) == 12 &&
                  offsetof(KT_AlphaImage, pixels) == 16,
              "KT_AlphaImage: three 32-bit fields, a zero word, the pixel pointer");
static_assert(sizeof(KT_ForegroundImage) == 24 && offsetof(KT_ForegroundImage, pData) == 16,
              "KT_ForegroundImage: the layout of KT_AlphaImage");
static_assert(sizeof(KT_ForegroundSplitImage) == 40 && offsetof(KT_ForegroundSplitImage, pPlanes) == 16,
              "KT_ForegroundSplitImage: the layout of KT_SplitImage");
static_assert(sizeof(KT_ForegroundROIImage) == 32 && offsetof(KT_ForegroundROIImage, nPitch) == 16 &&
                  offsetof(KT_ForegroundROIImage, pData) == 24,
              "KT_ForegroundROIImage: five 32-bit fields, the pixel pointer at 24");
static_assert(sizeof(KT_StrokeMaskROIImage) == 40 && offsetof(KT_StrokeMaskROIImage, nPitch) == 24 &&
                  offsetof(KT_StrokeMaskROIImage, pData) == 32,
              "KT_StrokeMaskROIImage: seven 32-bit fields, the pixel pointer at 32");
static_assert(sizeof(MattParam) == 68, "MattParam: 17 32-bit fields");
static_assert(sizeof(KT_Point) == 8 && sizeof(KT_Rect) == 16, "KT_Point, KT_Rect: 32-bit fields");
static_assert(sizeof(KT_Lasso_Point) == 12 && offsetof(KT_Lasso_Point, isControlPoint) == 8,
              "KT_Lasso_Point: x, y, a one-byte flag");
static_assert(sizeof(KT_SELECT_OPERATION) == 4 && sizeof(KT_MaskStrokeType) == 4, "32-bit enumerations");
static_assert(sizeof(SelectionStroke) == 24 && offsetof(SelectionStroke, bForeground) == 12 &&
                  offsetof(SelectionStroke, bContinue) == 13 && offsetof(SelectionStroke, bStrokeEnd) == 14 &&
                  offsetof(SelectionStroke, nTimeStamp) == 16,
              "SelectionStroke: three 32-bit fields, three flags, the 64-bit time stamp at 16");

// ---------------------------------------------------------------------------
// Interfaces. No reference counting: an object lives from CreateKeltoObject
// to ReleaseKeltoObject, which deletes it through the virtual destructor.

class IKeltoBase {
 public:
  virtual ~IKeltoBase() = default;
  virtual HRESULT QueryInterface(const VxInterfaceId& iid, void** out) = 0;
};

class IMagicWand : public IKeltoBase {
 public:
  virtual HRESULT Initialize(const KT_Image& image) = 0;
  virtual HRESULT Uninitialize() = 0;
  virtual HRESULT Apply(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous,
                        char bAntiAliasing, KT_SELECT_OPERATION nMergeMode) = 0;
};

class IMagicSelection : public IKeltoBase {
 public:
  virtual HRESULT Initialize(const KT_Image& image, bool bSelectAlpha) = 0;
  virtual HRESULT Initialize(const KT_SplitImage& image) = 0;
  virtual HRESULT Uninitialize() = 0;
  virtual HRESULT MagicSelect(const SelectionStroke& stroke, KT_AlphaImage& mask, bool& bChanged) = 0;
  virtual HRESULT ClearStrokeHistory() = 0;
  virtual HRESULT GetCurrentTimeStamp(int64_t& nTimeStamp) = 0;
  virtual HRESULT Undo(int nStep) = 0;
  virtual HRESULT Redo(int nStep) = 0;
  virtual HRESULT UpdateAlphaImage(KT_AlphaImage& mask, const SelectionStroke* strokes, int nRecorded,
                                   int nTotal) = 0;
};

// The magic selection object's second interface (IID_MAGIC_SELECTION_EX);
// its destructor and QueryInterface reach the same object.
class IMagicSelectionEx : public IKeltoBase {
 public:
  virtual HRESULT NotifyBatchTest() = 0;
  virtual HRESULT SetAggressiveSelectionMode(bool bEnable) = 0;
  virtual HRESULT SetDoThickEdgeExtension(bool bEnable) = 0;
  virtual HRESULT SetExactGraySimulation(bool bEnable) = 0;
  virtual HRESULT DumpThickEdgeExtensionMap(const char* path) = 0;
  virtual HRESULT SetEnableNewAlgorithm(bool bEnable) = 0;
};

class ISmartLasso : public IKeltoBase {
 public:
  virtual HRESULT Initialize(const KT_Image& image, bool bSelectAlpha) = 0;
  virtual HRESULT Initialize(const KT_SplitImage& image) = 0;
  virtual HRESULT Uninitialize() = 0;
  virtual HRESULT GetCurrentTimeStamp(int64_t& nTimeStamp) = 0;
  virtual HRESULT StartSelection(const KT_Point& point) = 0;
  virtual HRESULT ComputeBoundaryToCursor(const KT_Point& cursor, int nRadius, float fScale,
                                          const int64_t& nTimeStamp, const uint32_t& nSkipHint) = 0;
  virtual HRESULT AddEndControlPoint(const KT_Point& point) = 0;
  virtual HRESULT DeleteEndControlPoint(KT_Point& newEnd, const KT_Point& cursor) = 0;
  virtual HRESULT GetEditPointFromCursor(bool& bFound, KT_Lasso_Point& lpEditPoint, const KT_Point& cursor,
                                         float fScale) = 0;
  virtual HRESULT InsertControlPointToBoundary(const KT_Point& point) = 0;
  virtual HRESULT DeleteControlPoint(const KT_Point& point) = 0;
  virtual HRESULT StartMoveControl(const KT_Point& point) = 0;
  virtual HRESULT SetMoveDestination(const KT_Point& point, const int64_t& nTimeStamp,
                                     const uint32_t& nSkipHint) = 0;
  virtual HRESULT EndMoveControl() = 0;
  virtual HRESULT GetBoundaryLength(int& nLength) = 0;
  virtual HRESULT GetBoundary(KT_Lasso_Point* path) = 0;
  virtual HRESULT CloseBoundary() = 0;
  virtual HRESULT IsClosed(bool& bClosed) = 0;
  virtual HRESULT ClearSelection() = 0;
  virtual HRESULT EndSelection(KT_AlphaImage& mask) = 0;
};

class ISmartLassoEx : public IKeltoBase {
 public:
  virtual HRESULT SetDebugMode(bool bDebug) = 0;
  virtual HRESULT GetDebugMode(bool& bDebug) = 0;
  virtual HRESULT GetSearchMaskLengh(int& nLength) = 0;
  virtual HRESULT GetSearchRange(RECT& range, KT_Point* points) = 0;
  virtual HRESULT AddControlPoint(const KT_Point& point) = 0;
  virtual HRESULT SetExactGraySimulation(bool bEnable) = 0;
};

// The soft-masking interface's slots. `RunMarks` are the arguments Run
// (slot 9) takes after the view rectangle: none here; an engine that drives
// the object by an image of marks instead of strokes adds that image.
template <class... RunMarks>
class ISoftMaskingSlots : public IKeltoBase {
 public:
  virtual HRESULT Initialize(const KT_Image& image, const KT_AlphaImage& alpha, float fScale) = 0;
  virtual HRESULT Initialize(const KT_SplitImage& image, const KT_AlphaImage& alpha, float fScale) = 0;
  virtual HRESULT UnInitialize() = 0;
  virtual HRESULT StartStroke(const KT_MaskStrokeType& eType) = 0;
  virtual HRESULT UpdateStroke(int nX, int nY, int nRadius) = 0;
  virtual HRESULT EndStroke() = 0;
  virtual HRESULT Run(const float& fScale, const int& nX, const int& nY, const int& nWidth, const int& nHeight,
                      RunMarks... marks) = 0;
  virtual HRESULT GetViewCurrentOneStrokeMask(KT_StrokeMaskROIImage& mask) = 0;
  virtual HRESULT GetViewROIImage(KT_ForegroundROIImage& fore) = 0;
  virtual HRESULT GetAlphaMattingMask(KT_AlphaROIImage& alpha) = 0;
  virtual HRESULT Undo(const int& nCount) = 0;
  virtual HRESULT Redo(const int& nCount) = 0;
  virtual HRESULT CanUndo(const int& nCount, bool& bAnswer) = 0;
  virtual HRESULT CanRedo(const int& nCount, bool& bAnswer) = 0;
  virtual HRESULT Confirm(KT_ForegroundImage& fore, KT_AlphaImage& alpha) = 0;
  virtual HRESULT Confirm(KT_ForegroundSplitImage& fore, KT_AlphaImage& alpha) = 0;
  virtual HRESULT Restore(KT_ForegroundImage& fore, KT_AlphaImage& alpha) = 0;
  virtual HRESULT Restore(KT_ForegroundSplitImage& fore, KT_AlphaImage& alpha) = 0;
  virtual HRESULT InformConfirmOrRestore(const KT_SoftMaskConfirmOrRestore& info) = 0;
  virtual HRESULT GetConfirmProgress(int& nProgress) = 0;
  virtual HRESULT SetNotifyWnd(void* pWindow) = 0;
  virtual HRESULT SetCallbackConfirmCompleteContext(void* pContext) = 0;
  virtual HRESULT SetCallbackConfirmComplete(void (*pfnCallback)(void*)) = 0;
};

class ISoftMasking : public ISoftMaskingSlots<> {};

// Soft masking's second interface: debugging and switches. Image points are
// {x, y} pairs of 32-bit values (the layout of KT_Point).
class ISoftMaskingEx : public IKeltoBase {
 public:
  virtual HRESULT Analyze(const KT_EngineImage* image, const KT_EngineImage* alpha, KT_EngineImage* out1,
                          KT_EngineImage* out2, KT_EngineImage* out3) = 0;
  virtual HRESULT IsValidSelection(const KT_Point& point) = 0;
  virtual HRESULT QueryImages(KT_EngineImage*& image1, KT_EngineImage*& image2, KT_EngineImage*& image3,
                              KT_EngineImage*& image4, KT_EngineImage*& image5) = 0;
  virtual HRESULT GetMattParam(MattParam& param) = 0;
  virtual HRESULT GetPixel(const KT_Point& point, unsigned char* pFore, unsigned char& nForeCount,
                           unsigned char* pBack, unsigned char& nBackCount) = 0;
  virtual HRESULT GetWellGatheredPointSize(int& nSize) = 0;
  virtual HRESULT GetWholeUnknownInfo(MattingDbgWholeInfo& info) = 0;
  virtual HRESULT GetUnknownPixel(const KT_Point& point, MattingDbgInfo& info) = 0;
  virtual HRESULT GetEvaluatePairMeasure(const KT_Point& point, const KT_Point& fore, const KT_Point& back,
                                         const float& fWeight, float& f1, float& f2, float& f3, float& f4) = 0;
  virtual HRESULT ComputePairMeasure(const unsigned char* pFore, const unsigned char* pBack, float f1, float f2,
                                     float f3, float f4, float& fMeasure) = 0;
  virtual HRESULT GetChromaticDistance(KT_Point point, const unsigned char* pFore, const unsigned char* pBack,
                                       float& fDistance) = 0;
  virtual HRESULT GetGaussianDistance(const KT_Point& a, const KT_Point& b, float& fDistance) = 0;
  virtual HRESULT GetEstimatedAlpha(const unsigned char* pColour, const unsigned char* pFore,
                                    const unsigned char* pBack, float& fAlpha) = 0;
  virtual HRESULT GetRefineCandidateMeasure(const KT_EngineImage* image, const KT_Point& point,
                                            const unsigned char& nValue, const unsigned char* pFore,
                                            const unsigned char* pBack, float& f1, float& f2, float& f3,
                                            float& f4) = 0;
  virtual HRESULT IsMattingDone() = 0;
  virtual HRESULT EnableDebug(bool bEnable) = 0;
  virtual HRESULT IsDebugEnable() = 0;
  virtual HRESULT IsDebugReady() = 0;
  virtual HRESULT DebugScalePoint(const KT_Point& in, KT_Point& out) = 0;
  virtual HRESULT GetActionInfo(int& nA, int& nB, float& fC) = 0;
  virtual HRESULT SetBoundaryBandwidth(int nBandwidth) = 0;
  virtual HRESULT GetStrokeMask(KT_EngineImage* mask) = 0;
  virtual HRESULT EnablePostProcessing(bool bEnable) = 0;
  virtual HRESULT EnableLocalSmoothing(bool bEnable) = 0;
  virtual HRESULT EnableGuidedFiltering(bool bEnable) = 0;
  virtual HRESULT SetExactGraySimulation(bool bEnable) = 0;
};

class IPostProcessing : public IKeltoBase {
 public:
  virtual HRESULT ApplyFeather(const KT_AlphaImage& input, KT_AlphaImage& output, int nRadius) = 0;
  virtual HRESULT RefineForeground(const KT_Image& image, const KT_AlphaImage& alpha,
                                   KT_ForegroundImage& fore) = 0;
  virtual HRESULT RefineForeground(const KT_SplitImage& image, const KT_AlphaImage& alpha,
                                   KT_ForegroundSplitImage& fore) = 0;
};
