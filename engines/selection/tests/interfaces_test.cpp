// Every operation of every interface reached by its position in the table,
// as a caller in another deliverable reaches it: a recording object answers
// each operation with its slot number, so an operation out of place, or one
// taking its arguments in another form than declared, shows here.
#include <gtest/gtest.h>

#include <cstring>

#include "SlotCall.h"
#include "selection/include/KeltoInterfaces.h"

namespace {

// Counts objects destroyed through slot 1 (the deleting destructor).
int g_nDeleted = 0;

// Has no virtual functions of its own, so deriving from it adds no table and moves no slot. It
// stands last among the bases, after the interfaces whose positions are tested.
struct Recorder {
  // Slot numbers are positive and E_FAIL is negative, so an answer tells the two failures apart:
  // another slot's number means the wrong operation ran, while E_FAIL means the right one got
  // arguments it didn't expect.
  HRESULT Hit(int slot) const { return static_cast<HRESULT>(slot); }
};

// In a class with two interfaces this one function overrides QueryInterface in both, so slot 2 of
// either table answers 2, without the 100 that the second table's other operations add. It looks
// only at whether the out pointer arrived; it neither compares the identifier nor writes through
// the pointer.
#define VX_QI \
  HRESULT QueryInterface(const VxInterfaceId&, void** out) override { return out ? Hit(2) : E_FAIL; }
// The count goes up once per object, however many interfaces the class has. Under the Itanium C++
// ABI a virtual destructor takes two places in the table, 0 and 1, so the first named operation
// comes at 2.
#define VX_DTOR(Name) \
  ~Name() override { ++g_nDeleted; }

class Wand : public IMagicWand, public Recorder {
 public:
  VX_DTOR(Wand)
  VX_QI
  HRESULT Initialize(const KT_Image& image) override { return image.width == 7 ? Hit(3) : E_FAIL; }
  HRESULT Uninitialize() override { return Hit(4); }
  // Both parameters taken by reference reach this function as addresses, while the float, the two
  // chars and the enumeration come by value. The test calls the slot in just that form.
  HRESULT Apply(KT_AlphaImage& mask, const KT_Point& seed, float fTolerance, char bContinuous, char bAntiAliasing,
                KT_SELECT_OPERATION nMergeMode) override {
    // The two flags are expected to differ, 1 and 0, so exchanging them gives E_FAIL. 0.25 is
    // exact in binary, which makes the plain float comparison reliable.
    const bool ok = mask.width == 9 && seed.x == 3 && fTolerance == 0.25f && bContinuous == 1 && bAntiAliasing == 0 &&
                    nMergeMode == KT_SELECT_INTERSECT;
    return ok ? Hit(5) : E_FAIL;
  }
};

// Each interface base brings its own table, and each table counts its slots from the start.
// Operations of the second one therefore answer 100 plus their slot: NotifyBatchTest sits at 3 and
// answers 103, which can't be mistaken for the 3 of Initialize in the first.
class Selection : public IMagicSelection, public IMagicSelectionEx, public Recorder {
 public:
  VX_DTOR(Selection)
  VX_QI
  HRESULT Initialize(const KT_Image& image, bool bSelectAlpha) override {
    // The two Initialize overloads share a name, so only their answers, 3 and 4, show which one a
    // slot holds. Each also checks a field of its own record type: width 7 here, stride 11 in the
    // other.
    return image.width == 7 && bSelectAlpha ? Hit(3) : E_FAIL;
  }
  HRESULT Initialize(const KT_SplitImage& image) override { return image.stride == 11 ? Hit(4) : E_FAIL; }
  HRESULT Uninitialize() override { return Hit(5); }
  HRESULT MagicSelect(const SelectionStroke& stroke, KT_AlphaImage& mask, bool& bChanged) override {
    // Written before the arguments are checked, so the caller sees the flag change even when the
    // answer is E_FAIL. That separates a lost output reference from a wrong input.
    bChanged = true;
    return stroke.nTimeStamp == 1234 && stroke.bContinue && mask.width == 9 ? Hit(6) : E_FAIL;
  }
  HRESULT ClearStrokeHistory() override { return Hit(7); }
  HRESULT GetCurrentTimeStamp(int64_t& nTimeStamp) override {
    // Bit 40 lies above the low 32 bits, so a result cut to 32 bits would come back as 0.
    nTimeStamp = int64_t{1} << 40;
    return Hit(8);
  }
  HRESULT Undo(int nStep) override { return nStep == 2 ? Hit(9) : E_FAIL; }
  HRESULT Redo(int nStep) override { return nStep == 3 ? Hit(10) : E_FAIL; }
  // Only the first stroke is read, so the pointer must lead to at least one record. The two counts
  // are expected to differ, 1 and 4, so passing them in the other order fails.
  HRESULT UpdateAlphaImage(KT_AlphaImage&, const SelectionStroke* strokes, int nRecorded, int nTotal) override {
    return strokes && strokes[0].nRadius == 5 && nRecorded == 1 && nTotal == 4 ? Hit(11) : E_FAIL;
  }
  // The second table.
  HRESULT NotifyBatchTest() override { return Hit(103); }
  HRESULT SetAggressiveSelectionMode(bool b) override { return b ? Hit(104) : E_FAIL; }
  HRESULT SetDoThickEdgeExtension(bool b) override { return b ? Hit(105) : E_FAIL; }
  HRESULT SetExactGraySimulation(bool b) override { return b ? Hit(106) : E_FAIL; }
  HRESULT DumpThickEdgeExtensionMap(const char* path) override {
    return path && !std::strcmp(path, "map") ? Hit(107) : E_FAIL;
  }
  HRESULT SetEnableNewAlgorithm(bool b) override { return b ? Hit(108) : E_FAIL; }
};

// Built like Selection: the operations of the first table answer 3 to 22 and those of the second
// 103 to 108. Where an operation ignores its arguments, the test proves only its position, not the
// form of its parameters.
class Lasso : public ISmartLasso, public ISmartLassoEx, public Recorder {
 public:
  VX_DTOR(Lasso)
  VX_QI
  HRESULT Initialize(const KT_Image&, bool) override { return Hit(3); }
  HRESULT Initialize(const KT_SplitImage&) override { return Hit(4); }
  HRESULT Uninitialize() override { return Hit(5); }
  HRESULT GetCurrentTimeStamp(int64_t&) override { return Hit(6); }
  HRESULT StartSelection(const KT_Point&) override { return Hit(7); }
  // The time stamp and the hint are references although they are plain integers, so the caller
  // must pass their addresses. A caller passing the values themselves would break the call.
  HRESULT ComputeBoundaryToCursor(const KT_Point& cursor, int nRadius, float fScale, const int64_t& nTimeStamp,
                                  const uint32_t& nSkipHint) override {
    // One value is checked from each parameter, mixing integers, a float and two references, so a
    // shift in the argument order shows. The negative time stamp also needs all 64 bits with their
    // sign.
    const bool ok = cursor.y == 4 && nRadius == 6 && fScale == 0.5f && nTimeStamp == -7 && nSkipHint == 8u;
    return ok ? Hit(8) : E_FAIL;
  }
  HRESULT AddEndControlPoint(const KT_Point&) override { return Hit(9); }
  HRESULT DeleteEndControlPoint(KT_Point&, const KT_Point&) override { return Hit(10); }
  // Two outputs come first, then an input point, then a float by value. Both outputs are set
  // whatever the scale is, and the test reads them after the call.
  HRESULT GetEditPointFromCursor(bool& bFound, KT_Lasso_Point& point, const KT_Point&, float fScale) override {
    bFound = true;
    point.isControlPoint = true;
    return fScale == 2.0f ? Hit(11) : E_FAIL;
  }
  HRESULT InsertControlPointToBoundary(const KT_Point&) override { return Hit(12); }
  HRESULT DeleteControlPoint(const KT_Point&) override { return Hit(13); }
  HRESULT StartMoveControl(const KT_Point&) override { return Hit(14); }
  HRESULT SetMoveDestination(const KT_Point&, const int64_t& nTimeStamp, const uint32_t&) override {
    return nTimeStamp == -7 ? Hit(15) : E_FAIL;
  }
  HRESULT EndMoveControl() override { return Hit(16); }
  HRESULT GetBoundaryLength(int&) override { return Hit(17); }
  HRESULT GetBoundary(KT_Lasso_Point*) override { return Hit(18); }
  HRESULT CloseBoundary() override { return Hit(19); }
  HRESULT IsClosed(bool&) override { return Hit(20); }
  HRESULT ClearSelection() override { return Hit(21); }
  HRESULT EndSelection(KT_AlphaImage&) override { return Hit(22); }
  HRESULT SetDebugMode(bool) override { return Hit(103); }
  HRESULT GetDebugMode(bool&) override { return Hit(104); }
  HRESULT GetSearchMaskLengh(int&) override { return Hit(105); }
  HRESULT GetSearchRange(RECT& range, KT_Point*) override { return range.bottom == 40 ? Hit(106) : E_FAIL; }
  HRESULT AddControlPoint(const KT_Point&) override { return Hit(107); }
  HRESULT SetExactGraySimulation(bool) override { return Hit(108); }
};

// The largest pair of tables: 3 to 25 in the first and 103 to 128 in the second. Adding, removing
// or moving an operation in either interface shifts the ones behind it, so their numbers here and
// in SoftMaskingSlots must change together.
class Soft : public ISoftMasking, public ISoftMaskingEx, public Recorder {
 public:
  VX_DTOR(Soft)
  VX_QI
  HRESULT Initialize(const KT_Image&, const KT_AlphaImage&, float fScale) override {
    return fScale == 0.5f ? Hit(3) : E_FAIL;
  }
  HRESULT Initialize(const KT_SplitImage&, const KT_AlphaImage&, float) override { return Hit(4); }
  HRESULT UnInitialize() override { return Hit(5); }
  // The stroke type comes by reference, and the test hands over the address of an int holding 3.
  HRESULT StartStroke(const KT_MaskStrokeType& eType) override { return eType == 3 ? Hit(6) : E_FAIL; }
  HRESULT UpdateStroke(int, int, int nRadius) override { return nRadius == 6 ? Hit(7) : E_FAIL; }
  HRESULT EndStroke() override { return Hit(8); }
  // All five parameters are references, the float included. The first and the last are checked, so
  // the whole list has to arrive in place for the answer to be 9.
  HRESULT Run(const float& fScale, const int&, const int&, const int&, const int& nHeight) override {
    return fScale == 0.5f && nHeight == 6 ? Hit(9) : E_FAIL;
  }
  HRESULT GetViewCurrentOneStrokeMask(KT_StrokeMaskROIImage&) override { return Hit(10); }
  HRESULT GetViewROIImage(KT_ForegroundROIImage&) override { return Hit(11); }
  HRESULT GetAlphaMattingMask(KT_AlphaROIImage&) override { return Hit(12); }
  HRESULT Undo(const int&) override { return Hit(13); }
  HRESULT Redo(const int&) override { return Hit(14); }
  HRESULT CanUndo(const int&, bool&) override { return Hit(15); }
  HRESULT CanRedo(const int&, bool&) override { return Hit(16); }
  // Confirm and Restore each have an interleaved and a split overload, four neighbouring slots
  // with nearly the same signature. Their arguments aren't examined, so the numbers 17 to 20 alone
  // tell them apart.
  HRESULT Confirm(KT_ForegroundImage&, KT_AlphaImage&) override { return Hit(17); }
  HRESULT Confirm(KT_ForegroundSplitImage&, KT_AlphaImage&) override { return Hit(18); }
  HRESULT Restore(KT_ForegroundImage&, KT_AlphaImage&) override { return Hit(19); }
  HRESULT Restore(KT_ForegroundSplitImage&, KT_AlphaImage&) override { return Hit(20); }
  HRESULT InformConfirmOrRestore(const KT_SoftMaskConfirmOrRestore&) override { return Hit(21); }
  HRESULT GetConfirmProgress(int&) override { return Hit(22); }
  HRESULT SetNotifyWnd(void*) override { return Hit(23); }
  HRESULT SetCallbackConfirmCompleteContext(void*) override { return Hit(24); }
  HRESULT SetCallbackConfirmComplete(void (*)(void*)) override { return Hit(25); }
  HRESULT Analyze(const KT_EngineImage*, const KT_EngineImage*, KT_EngineImage*, KT_EngineImage*,
                  KT_EngineImage*) override {
    return Hit(103);
  }
  HRESULT IsValidSelection(const KT_Point&) override { return Hit(104); }
  HRESULT QueryImages(KT_EngineImage*&, KT_EngineImage*&, KT_EngineImage*&, KT_EngineImage*&,
                      KT_EngineImage*&) override {
    return Hit(105);
  }
  HRESULT GetMattParam(MattParam&) override { return Hit(106); }
  HRESULT GetPixel(const KT_Point&, unsigned char*, unsigned char&, unsigned char*, unsigned char&) override {
    return Hit(107);
  }
  HRESULT GetWellGatheredPointSize(int&) override { return Hit(108); }
  HRESULT GetWholeUnknownInfo(MattingDbgWholeInfo&) override { return Hit(109); }
  HRESULT GetUnknownPixel(const KT_Point&, MattingDbgInfo&) override { return Hit(110); }
  HRESULT GetEvaluatePairMeasure(const KT_Point&, const KT_Point&, const KT_Point&, const float&, float&, float&,
                                 float&, float&) override {
    return Hit(111);
  }
  // The last of the four floats is checked against 4, and the test passes 1, 2, 3 and 4. A list
  // one float short or in another order would put a different number there.
  HRESULT ComputePairMeasure(const unsigned char*, const unsigned char*, float, float, float, float f4,
                             float&) override {
    return f4 == 4.0f ? Hit(112) : E_FAIL;
  }
  // The point is a copy here, while the neighbouring operations take points by reference. Reading
  // both coordinates shows that the whole record came across.
  HRESULT GetChromaticDistance(KT_Point point, const unsigned char*, const unsigned char*, float&) override {
    return point.x == 3 && point.y == 4 ? Hit(113) : E_FAIL;
  }
  HRESULT GetGaussianDistance(const KT_Point&, const KT_Point&, float&) override { return Hit(114); }
  HRESULT GetEstimatedAlpha(const unsigned char*, const unsigned char*, const unsigned char*, float&) override {
    return Hit(115);
  }
  HRESULT GetRefineCandidateMeasure(const KT_EngineImage*, const KT_Point&, const unsigned char&,
                                    const unsigned char*, const unsigned char*, float&, float&, float&,
                                    float&) override {
    return Hit(116);
  }
  HRESULT IsMattingDone() override { return Hit(117); }
  HRESULT EnableDebug(bool) override { return Hit(118); }
  HRESULT IsDebugEnable() override { return Hit(119); }
  HRESULT IsDebugReady() override { return Hit(120); }
  HRESULT DebugScalePoint(const KT_Point&, KT_Point&) override { return Hit(121); }
  HRESULT GetActionInfo(int&, int&, float&) override { return Hit(122); }
  HRESULT SetBoundaryBandwidth(int) override { return Hit(123); }
  HRESULT GetStrokeMask(KT_EngineImage*) override { return Hit(124); }
  HRESULT EnablePostProcessing(bool) override { return Hit(125); }
  HRESULT EnableLocalSmoothing(bool) override { return Hit(126); }
  HRESULT EnableGuidedFiltering(bool) override { return Hit(127); }
  HRESULT SetExactGraySimulation(bool) override { return Hit(128); }
};

class Post : public IPostProcessing, public Recorder {
 public:
  VX_DTOR(Post)
  VX_QI
  HRESULT ApplyFeather(const KT_AlphaImage& in, KT_AlphaImage& out, int nRadius) override {
    // The addresses must differ, so the input and output masks have to be two separate records;
    // the same mask passed twice gives E_FAIL.
    return in.width == 9 && &in != &out && nRadius == 2 ? Hit(3) : E_FAIL;
  }
  HRESULT RefineForeground(const KT_Image& image, const KT_AlphaImage&, KT_ForegroundImage&) override {
    return image.width == 7 ? Hit(4) : E_FAIL;
  }
  HRESULT RefineForeground(const KT_SplitImage& image, const KT_AlphaImage&, KT_ForegroundSplitImage&) override {
    return image.stride == 11 ? Hit(5) : E_FAIL;
  }
};

// Records with the values the recorders look for.
struct Args {
  // These values are repeated as literals in the recorders' checks. Change one here and the
  // matching check answers E_FAIL until it is changed too.
  Args() {
    image.width = 7;
    split.stride = 11;
    mask.width = 9;
    seed.x = 3;
    stroke.nTimeStamp = 1234;
    stroke.bContinue = true;
    strokes[0].nRadius = 5;
    range.bottom = 40;
  }
  KT_Image image;
  KT_SplitImage split;
  KT_AlphaImage mask, mask2;
  // The point (3, 4) serves two checks: the lasso's cursor wants y equal to 4, and the soft mask's
  // by-value point wants both coordinates.
  KT_Point seed, point{3, 4}, point2;
  SelectionStroke stroke, strokes[4];
  KT_Lasso_Point lasso;
  KT_ForegroundImage fore;
  KT_ForegroundSplitImage foreSplit;
  KT_ForegroundROIImage roi;
  KT_StrokeMaskROIImage strokeRoi;
  RECT range{};
  int64_t llTime = -7;
  uint32_t nHint = 8;
  // Numbers that an operation takes by reference need an address, so 3 and 6 are kept as variables
  // here instead of being written as literals in the calls.
  int n = 0, n2 = 0, nThree = 3, nSix = 6;
  float f = 0, fHalf = 0.5f;
  bool b = false;
  unsigned char u = 0, bytes[4] = {};
  void* p = nullptr;
};

// The deleting destructor (slot 1) reached by position destroys the object.
template <class Interface>
void DeletesThroughSlotOne(Interface* object) {
  // The counter is shared by all tests and never reset, so the check compares with the value just
  // before the call instead of with a fixed number.
  const int before = g_nDeleted;
  // The result type is given as void because a destructor returns nothing. The object is gone
  // afterwards, so this has to be the last use of it and of any other interface pointer to it.
  CallSlot<void>(object, 1);
  EXPECT_EQ(g_nDeleted, before + 1);
}

TEST(KeltoInterfaces, MagicWandSlots) {
  Args a;
  // Held by a plain pointer because the call through slot 1 at the end frees it; a smart pointer
  // would delete it a second time.
  IMagicWand* wand = new Wand;
  void* out = nullptr;
  // References are passed as addresses at this level, so a const reference to the identifier
  // becomes a pointer to it.
  EXPECT_EQ(CallSlot(wand, 2, &IID_MAGIC_WAND, &out), 2);
  EXPECT_EQ(CallSlot(wand, 3, &a.image), 3);
  EXPECT_EQ(CallSlot(wand, 4), 4);
  // The literals are written with the declared types. A bare 0.25 would be a double and a bare 1
  // an int, which are passed differently from a float and a char.
  EXPECT_EQ(CallSlot(wand, 5, &a.mask, &a.seed, 0.25f, char{1}, char{0}, KT_SELECT_INTERSECT), 5);
  DeletesThroughSlotOne(wand);
}

TEST(KeltoInterfaces, MagicSelectionSlots) {
  Args a;
  IMagicSelection* selection = new Selection;
  void* out = nullptr;
  EXPECT_EQ(CallSlot(selection, 2, &IID_MAGIC_SELECTION, &out), 2);
  EXPECT_EQ(CallSlot(selection, 3, &a.image, true), 3);
  EXPECT_EQ(CallSlot(selection, 4, &a.split), 4);
  EXPECT_EQ(CallSlot(selection, 5), 5);
  EXPECT_EQ(CallSlot(selection, 6, &a.stroke, &a.mask, &a.b), 6);
  // The flag starts as false in Args, so true can only have come from the call.
  EXPECT_TRUE(a.b);
  EXPECT_EQ(CallSlot(selection, 7), 7);
  int64_t llTime = 0;
  EXPECT_EQ(CallSlot(selection, 8, &llTime), 8);
  EXPECT_EQ(llTime, int64_t{1} << 40);  // all 64 bits come back
  EXPECT_EQ(CallSlot(selection, 9, 2), 9);
  EXPECT_EQ(CallSlot(selection, 10, 3), 10);
  // The cast adds the const of the declared parameter; the array alone would decay to a pointer to
  // non-const strokes.
  EXPECT_EQ(CallSlot(selection, 11, &a.mask, static_cast<const SelectionStroke*>(a.strokes), 1, 4), 11);
  DeletesThroughSlotOne(selection);
}

TEST(KeltoInterfaces, MagicSelectionExSlotsOnTheSameObject) {
  Selection* object = new Selection;
  // This conversion moves the pointer to the second base inside the object, where the second table
  // is found. Calling through the Selection pointer itself would reach the first table instead.
  IMagicSelectionEx* ex = object;
  void* out = nullptr;
  EXPECT_EQ(CallSlot(ex, 2, &IID_MAGIC_SELECTION_EX, &out), 2);
  EXPECT_EQ(CallSlot(ex, 3), 103);
  // Three setters with the same signature, checked in one loop: slot 4 must answer 104, slot 5 105
  // and slot 6 106. The slot is printed on failure, since the line number is the same for all
  // three.
  for (int slot = 4; slot <= 6; ++slot) EXPECT_EQ(CallSlot(ex, slot, true), 100 + slot) << slot;
  // The cast turns the four-character array into the pointer that the operation declares. The
  // recorder compares the text, not the address.
  EXPECT_EQ(CallSlot(ex, 7, static_cast<const char*>("map")), 107);
  EXPECT_EQ(CallSlot(ex, 8, true), 108);
  DeletesThroughSlotOne(ex);  // the second base's deleting destructor frees the whole object
}

TEST(KeltoInterfaces, SmartLassoSlots) {
  Args a;
  Lasso* object = new Lasso;
  // Both interface pointers are taken from one object, so it is destroyed just once, through the
  // first, after the last call on the second.
  ISmartLasso* lasso = object;
  void* out = nullptr;
  EXPECT_EQ(CallSlot(lasso, 2, &IID_SMART_LASSO, &out), 2);
  EXPECT_EQ(CallSlot(lasso, 3, &a.image, false), 3);
  EXPECT_EQ(CallSlot(lasso, 4, &a.split), 4);
  EXPECT_EQ(CallSlot(lasso, 5), 5);
  EXPECT_EQ(CallSlot(lasso, 6, &a.llTime), 6);
  EXPECT_EQ(CallSlot(lasso, 7, &a.point), 7);
  EXPECT_EQ(CallSlot(lasso, 8, &a.point, 6, 0.5f, &a.llTime, &a.nHint), 8);
  // Traced through the recorder: the point's y is 4, the radius 6, the scale 0.5, and the two
  // addresses lead to -7 and 8, so the answer is 8.
  EXPECT_EQ(CallSlot(lasso, 9, &a.point), 9);
  EXPECT_EQ(CallSlot(lasso, 10, &a.point2, &a.point), 10);
  EXPECT_EQ(CallSlot(lasso, 11, &a.b, &a.lasso, &a.point, 2.0f), 11);
  EXPECT_TRUE(a.b && a.lasso.isControlPoint);
  // Insert, delete and start-move each take a single point, so a loop covers them, and only the
  // returned number shows if two of them have changed places.
  for (int slot = 12; slot <= 14; ++slot) EXPECT_EQ(CallSlot(lasso, slot, &a.point), slot);
  EXPECT_EQ(CallSlot(lasso, 15, &a.point, &a.llTime, &a.nHint), 15);
  EXPECT_EQ(CallSlot(lasso, 16), 16);
  EXPECT_EQ(CallSlot(lasso, 17, &a.n), 17);
  // The operation takes a bare pointer to boundary points. The recorder writes nothing through it,
  // so one record is enough here.
  EXPECT_EQ(CallSlot(lasso, 18, &a.lasso), 18);
  EXPECT_EQ(CallSlot(lasso, 19), 19);
  EXPECT_EQ(CallSlot(lasso, 20, &a.b), 20);
  EXPECT_EQ(CallSlot(lasso, 21), 21);
  EXPECT_EQ(CallSlot(lasso, 22, &a.mask), 22);

  ISmartLassoEx* ex = object;
  EXPECT_EQ(CallSlot(ex, 2, &IID_SMART_LASSO_EX, &out), 2);
  EXPECT_EQ(CallSlot(ex, 3, true), 103);
  EXPECT_EQ(CallSlot(ex, 4, &a.b), 104);
  EXPECT_EQ(CallSlot(ex, 5, &a.n), 105);
  EXPECT_EQ(CallSlot(ex, 6, &a.range, &a.point), 106);
  EXPECT_EQ(CallSlot(ex, 7, &a.point), 107);
  EXPECT_EQ(CallSlot(ex, 8, true), 108);
  DeletesThroughSlotOne(lasso);
}

TEST(KeltoInterfaces, SoftMaskingSlots) {
  Args a;
  Soft* object = new Soft;
  ISoftMasking* soft = object;
  void* out = nullptr;
  EXPECT_EQ(CallSlot(soft, 2, &IID_SOFT_MASKING, &out), 2);
  EXPECT_EQ(CallSlot(soft, 3, &a.image, &a.mask, 0.5f), 3);
  EXPECT_EQ(CallSlot(soft, 4, &a.split, &a.mask, 0.5f), 4);
  EXPECT_EQ(CallSlot(soft, 5), 5);
  EXPECT_EQ(CallSlot(soft, 6, &a.nThree), 6);
  EXPECT_EQ(CallSlot(soft, 7, 1, 2, 6), 7);
  EXPECT_EQ(CallSlot(soft, 8), 8);
  // The three middle parameters may share one variable, because they are inputs that the recorder
  // doesn't look at.
  EXPECT_EQ(CallSlot(soft, 9, &a.fHalf, &a.n, &a.n, &a.n, &a.nSix), 9);
  EXPECT_EQ(CallSlot(soft, 10, &a.strokeRoi), 10);
  EXPECT_EQ(CallSlot(soft, 11, &a.roi), 11);
  EXPECT_EQ(CallSlot(soft, 12, &a.roi), 12);
  EXPECT_EQ(CallSlot(soft, 13, &a.n), 13);
  EXPECT_EQ(CallSlot(soft, 14, &a.n), 14);
  EXPECT_EQ(CallSlot(soft, 15, &a.n, &a.b), 15);
  EXPECT_EQ(CallSlot(soft, 16, &a.n, &a.b), 16);
  EXPECT_EQ(CallSlot(soft, 17, &a.fore, &a.mask), 17);
  EXPECT_EQ(CallSlot(soft, 18, &a.foreSplit, &a.mask), 18);
  EXPECT_EQ(CallSlot(soft, 19, &a.fore, &a.mask), 19);
  EXPECT_EQ(CallSlot(soft, 20, &a.foreSplit, &a.mask), 20);
  EXPECT_EQ(CallSlot(soft, 21, a.p), 21);
  EXPECT_EQ(CallSlot(soft, 22, &a.n), 22);
  // These three slots each take one pointer, the last of them a function pointer. The recorder
  // reads none of them, so a single null serves for all.
  for (int slot = 23; slot <= 25; ++slot) EXPECT_EQ(CallSlot(soft, slot, a.p), slot);

  ISoftMaskingEx* ex = object;
  KT_EngineImage* img = nullptr;
  EXPECT_EQ(CallSlot(ex, 2, &IID_SOFT_MASKING_EX, &out), 2);
  EXPECT_EQ(CallSlot(ex, 3, img, img, img, img, img), 103);
  EXPECT_EQ(CallSlot(ex, 4, &a.point), 104);
  // This slot takes references to pointers, so the addresses of the null pointer are passed; slot
  // 3 takes the pointers themselves.
  EXPECT_EQ(CallSlot(ex, 5, &img, &img, &img, &img, &img), 105);
  EXPECT_EQ(CallSlot(ex, 6, a.p), 106);
  EXPECT_EQ(CallSlot(ex, 7, &a.point, a.bytes, &a.u, a.bytes, &a.u), 107);
  EXPECT_EQ(CallSlot(ex, 8, &a.n), 108);
  EXPECT_EQ(CallSlot(ex, 9, a.p), 109);
  EXPECT_EQ(CallSlot(ex, 10, &a.point, a.p), 110);
  EXPECT_EQ(CallSlot(ex, 11, &a.point, &a.point, &a.point, &a.f, &a.f, &a.f, &a.f, &a.f), 111);
  EXPECT_EQ(CallSlot(ex, 12, a.bytes, a.bytes, 1.0f, 2.0f, 3.0f, 4.0f, &a.f), 112);
  // Passing the record itself and not its address makes the recorder find 3 and 4 in it.
  EXPECT_EQ(CallSlot(ex, 13, a.point, a.bytes, a.bytes, &a.f), 113);  // the point by value
  EXPECT_EQ(CallSlot(ex, 14, &a.point, &a.point, &a.f), 114);
  EXPECT_EQ(CallSlot(ex, 15, a.bytes, a.bytes, a.bytes, &a.f), 115);
  EXPECT_EQ(CallSlot(ex, 16, img, &a.point, &a.u, a.bytes, a.bytes, &a.f, &a.f, &a.f, &a.f), 116);
  EXPECT_EQ(CallSlot(ex, 17), 117);
  EXPECT_EQ(CallSlot(ex, 18, true), 118);
  EXPECT_EQ(CallSlot(ex, 19), 119);
  EXPECT_EQ(CallSlot(ex, 20), 120);
  EXPECT_EQ(CallSlot(ex, 21, &a.point, &a.point2), 121);
  EXPECT_EQ(CallSlot(ex, 22, &a.n, &a.n2, &a.f), 122);
  EXPECT_EQ(CallSlot(ex, 23, 4), 123);
  EXPECT_EQ(CallSlot(ex, 24, img), 124);
  for (int slot = 25; slot <= 28; ++slot) EXPECT_EQ(CallSlot(ex, slot, true), 100 + slot) << slot;
  // Deleting through the first interface also ends the life of the second, so no call through
  // either pointer may follow.
  DeletesThroughSlotOne(soft);
}

TEST(KeltoInterfaces, PostProcessingSlots) {
  Args a;
  IPostProcessing* post = new Post;
  void* out = nullptr;
  EXPECT_EQ(CallSlot(post, 2, &IID_POST_PROCESSING, &out), 2);
  // Args gives a width only to the first mask. This test uses the second one as the input, and the
  // recorder wants 9 there.
  a.mask2.width = 9;
  EXPECT_EQ(CallSlot(post, 3, &a.mask2, &a.mask, 2), 3);
  EXPECT_EQ(CallSlot(post, 4, &a.image, &a.mask, &a.fore), 4);
  EXPECT_EQ(CallSlot(post, 5, &a.split, &a.mask, &a.foreSplit), 5);
  DeletesThroughSlotOne(post);
}

// The identifiers hold the values their callers were built with, byte for
// byte, the last four bytes zero.
TEST(KeltoInterfaces, IdentifierBytes) {
  const unsigned char wand[24] = {0xE2, 0x9F, 0x6A, 0x90, 0, 0, 0, 0, 0x71, 0x3E, 0x22, 0x41,
                                  0x8D, 0x20, 0x29, 0x1D, 0xDE, 0x8C, 0x07, 0x4D, 0, 0, 0, 0};
  // memcmp looks at the stored bytes, so the order and width of the identifier's fields count as
  // well as their values.
  EXPECT_EQ(std::memcmp(&IID_MAGIC_WAND, wand, 24), 0);
  const unsigned char lasso[24] = {0x77, 0x21, 0xCE, 0x5D, 0, 0, 0, 0, 0xAC, 0x5B, 0xC1, 0x4B,
                                   0x92, 0x30, 0xBA, 0xDB, 0xE8, 0x7A, 0xAB, 0x83, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&IID_SMART_LASSO, lasso, 24), 0);
  const unsigned char softEx[24] = {0xF0, 0x52, 0x3F, 0xF9, 0, 0, 0, 0, 0x7B, 0x78, 0x60, 0x40,
                                    0xA1, 0xE4, 0x8D, 0x85, 0x2B, 0xEA, 0xA1, 0x1A, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&IID_SOFT_MASKING_EX, softEx, 24), 0);
  // Three identifiers are compared with literal bytes above; for the other five this list checks
  // only that they differ from the rest. A new identifier needs an entry here and a higher bound
  // in both loops.
  const VxInterfaceId* all[] = {&IID_SMART_LASSO,        &IID_MAGIC_SELECTION, &IID_SOFT_MASKING,
                                &IID_POST_PROCESSING,    &IID_MAGIC_WAND,      &IID_MAGIC_SELECTION_EX,
                                &IID_SMART_LASSO_EX,     &IID_SOFT_MASKING_EX};
  // Starting the inner loop at i + 1 compares each pair once and never an identifier with itself,
  // 28 pairs for the eight entries.
  for (size_t i = 0; i < 8; ++i)
    for (size_t j = i + 1; j < 8; ++j) EXPECT_FALSE(IsEqualInterfaceId(*all[i], *all[j])) << i << " " << j;
}

}  // namespace
