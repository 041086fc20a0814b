// The selection engine's records and the interfaces of its four objects, as
// the retouch core calls them. The engine file exports CreateKeltoObject and
// ReleaseKeltoObject; the objects are destroyed only by the latter.
#pragma once

#include <cstdint>

#include "retouch/loaders/EngineInterfaceId.h"
#include "platform/VxResult.h"

// Caller and engine read this record by layout, so the order and types of the fields must stay as
// they are. The initializers leave a fresh record empty with a null pData.
struct KT_Image {
  int nWidth = 0;
  int nHeight = 0;
  int nChannels = 0;
  // Row y starts at pData + y * nPitch, so step rows by this and not by nWidth * nChannels, which
  // ignores row padding.
  int nPitch = 0;   // bytes per row
  int nFormat = 0;  // 0: 8-bit interleaved colour
  unsigned char* pData = nullptr;
};

// Carries no channel count or format, so both sides must agree on the pixel size beforehand.
struct KT_AlphaImage {
  int nWidth = 0;
  int nHeight = 0;
  int nPitch = 0;
  unsigned char* pData = nullptr;
};

// A cut-out's colours: the same four fields as the mask.
typedef KT_AlphaImage KT_ForegroundImage;

struct KT_ForegroundROIImage {
  int nLeft = 0;
  int nTop = 0;
  int nWidth = 0;
  int nHeight = 0;
  int nPitch = 0;
  unsigned char* pData = nullptr;
};
// An alias, not a new type: the compiler accepts a colour record where an alpha one is meant, and
// the reverse.
typedef KT_ForegroundROIImage KT_AlphaROIImage;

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

struct KT_Lasso_Point {
  int x = 0;
  int y = 0;
  bool bControlPoint = false;  // first point of a boundary segment
};

// With 4-byte int and 1-byte bool, the ints fill bytes 0 to 11, the flags 12 to 14, and one
// padding byte puts llTimeStamp at 16, 24 bytes in all.
struct SelectionStroke {
  int x = 0;
  int y = 0;
  int radius = 0;
  bool bForeground = false;
  bool bStrokeBegin = false;
  bool bStrokeEnd = false;
  int64_t llTimeStamp = 0;
};

// A plain integer, so the compiler does not reject a value outside 0 to 3.
typedef int32_t KT_MaskStrokeType;  // STROKE_ADD 0 ... STROKE_BACKGROUND 3

// Calls go through the virtual table, so the order and signatures of the virtual methods are part
// of the binary contract; inserting or moving one shifts the slots after it. The public destructor
// makes delete compile, but the object must go back through the release export.
class IMagicSelection {
 public:
  virtual ~IMagicSelection() = default;
  virtual HRESULT Initialize(const KT_Image& image, bool bSelectAlpha) = 0;
  virtual HRESULT Uninitialize() = 0;
  virtual HRESULT MagicSelect(const SelectionStroke& stroke, KT_AlphaImage& mask, bool& bUpdated) = 0;
  virtual HRESULT ClearStrokeHistory() = 0;
  // Takes a long, while SelectionStroke holds int64_t; where these are different types, read into
  // a long first and then copy.
  virtual HRESULT GetCurrentTimeStamp(long& llTimeStamp) = 0;
  virtual HRESULT Undo(int nSteps) = 0;
  virtual HRESULT Redo(int nSteps) = 0;
  virtual HRESULT UpdateAlphaImage(KT_AlphaImage& mask, const SelectionStroke* pStrokes, int nRecorded,
                                   int nTotal) = 0;
};

class ISmartLasso {
 public:
  virtual ~ISmartLasso() = default;
  virtual HRESULT Initialize(const KT_Image& image, bool bFlag) = 0;
  virtual HRESULT Uninitialize() = 0;
  virtual HRESULT GetCurrentTimeStamp(long& llTimeStamp) = 0;
  virtual HRESULT StartSelection(const KT_Point& point) = 0;
  // The stamp and flags go by const reference, so an address is passed; declaring them by value
  // would break the call.
  virtual HRESULT ComputeBoundaryToCursor(const KT_Point& point, int nRadius, float fScale,
                                          const long& llTimeStamp, const unsigned int& nFlags) = 0;
  virtual HRESULT AddEndControlPoint(const KT_Point& point) = 0;
  virtual HRESULT DeleteEndControlPoint(KT_Point& dst, const KT_Point& current) = 0;
  virtual HRESULT GetEditPointFromCursor(bool& bFound, KT_Lasso_Point& point, const KT_Point& cursor,
                                         float fScale) = 0;
  virtual HRESULT InsertControlPointToBoundary(const KT_Point& point) = 0;
  virtual HRESULT DeleteControlPoint(const KT_Point& point) = 0;
  virtual HRESULT StartMoveControl(const KT_Point& point) = 0;
  virtual HRESULT SetMoveDestination(const KT_Point& point, const long& llTimeStamp,
                                     const unsigned int& nFlags) = 0;
  virtual HRESULT EndMoveControl() = 0;
  virtual HRESULT GetBoundaryLength(int& nLength) = 0;
  // Takes no capacity, so size the array from GetBoundaryLength first, with no edit to the
  // boundary in between.
  virtual HRESULT GetBoundary(KT_Lasso_Point* pPath) = 0;
  virtual HRESULT CloseBoundary() = 0;
  virtual HRESULT IsClosed(bool& bClosed) = 0;
  virtual HRESULT ClearSelection() = 0;
  virtual HRESULT EndSelection(KT_AlphaImage& mask) = 0;
};

class ISoftMasking {
 public:
  virtual ~ISoftMasking() = default;
  virtual HRESULT Initialize(const KT_Image& image, const KT_AlphaImage& alpha, float fScale) = 0;
  // Spelled with a capital I, unlike Uninitialize in the two selection interfaces.
  virtual HRESULT UnInitialize() = 0;
  virtual HRESULT StartStroke(const KT_MaskStrokeType& eType) = 0;
  virtual HRESULT UpdateStroke(int nX, int nY, int nRadius) = 0;
  virtual HRESULT EndStroke() = 0;
  virtual HRESULT Run(const float& fScale, const int& nLeft, const int& nTop, const int& nWidth,
                      const int& nHeight) = 0;
  virtual HRESULT GetViewCurrentOneStrokeMask(KT_StrokeMaskROIImage& mask) = 0;
  virtual HRESULT GetViewROIImage(KT_ForegroundROIImage& fore) = 0;
  virtual HRESULT GetAlphaMattingMask(KT_AlphaROIImage& alpha) = 0;
  virtual HRESULT Undo(const int& nSteps) = 0;
  virtual HRESULT Redo(const int& nSteps) = 0;
  virtual HRESULT CanUndo(const int& nSteps, bool& bAnswer) = 0;
  virtual HRESULT CanRedo(const int& nSteps, bool& bAnswer) = 0;
  virtual HRESULT Confirm(KT_ForegroundImage& fore, KT_AlphaImage& alpha) = 0;
  virtual HRESULT Restore(KT_ForegroundImage& fore, KT_AlphaImage& alpha) = 0;
  virtual HRESULT GetConfirmProgress(int& nProgress) = 0;
  virtual HRESULT SetNotifyWnd(void* pWindow) = 0;
  virtual HRESULT SetCallbackConfirmCompleteContext(void* pContext) = 0;
  // A plain function pointer: a capturing lambda will not convert, so state has to reach it
  // through its void pointer.
  virtual HRESULT SetCallbackConfirmComplete(void (*pfnCallback)(void*)) = 0;
};

class IPostProcessing {
 public:
  virtual ~IPostProcessing() = default;
  virtual HRESULT ApplyFeather(const KT_AlphaImage& input, KT_AlphaImage& output, int nRadius) = 0;
  virtual HRESULT RefineForeground(const KT_Image& image, const KT_AlphaImage& alpha,
                                   KT_ForegroundImage& fore) = 0;
};

extern "C" {
// The result comes back untyped, so the identifier passed and the interface cast to must match;
// the compiler cannot check it.
typedef HRESULT (*KeltoCreateObjectFn)(const VxInterfaceId* pIID, void** ppObject);
// Takes the address of a void pointer; an interface pointer's address does not convert to that
// implicitly.
typedef HRESULT (*KeltoReleaseObjectFn)(void** ppObject);
}
