// The settings of the engine that this copy of the library is compiled for.
//
// Each engine builds the library as a source set of its own, compiled with
// VX_ENGUTIL_NS (the engine's namespace below engutil) and
// VX_ENGUTIL_SETTINGS (the engine's settings header). A settings header
// defines, in namespace engutil::VX_ENGUTIL_NS::settings, constants that the
// code reads with `if constexpr`:
//   kLogTag               text opening every tq_dprintf line
//   kLogToStandardOutput  tq_dprintf prints its lines on standard output too
//   kRecursiveCritSec     PCritSec may be taken again by the thread holding it
//   kShellBindsWithCreateThread_Run
//                         PThreadControlShell also binds under the name
//                         CreateThread_Run
//   kRandomGeneratorStartsAtZero
//                         a new RandomGenerator has both words 0 (it yields 0
//                         until seeded), else 1 and 2 (as seed 0 gives)
//   kDefaultPoolThreadCount
//                         the function giving the worker count of a pool asked
//                         for 0 or fewer, and the morphology tool's worker
//                         count; a std::nullptr_t constant takes the
//                         hardware thread count
//   kEngineSwitches       optional (default none, std::nullptr_t): the
//                         function that reads the engine's own switches,
//                         called when the engine is loaded between the
//                         construction of the processor probe g_cpu_count
//                         and of the memory manager g_memory_manager, which
//                         this form makes (host/EngineObjects.cpp)
//   kSmoothingMalloc, kSmoothingFree
//                         the allocator of the smoothing filters' buffers
//                         (void* (uint64_t bytes), void (void*)); std::nullptr_t
//                         constants take the system heap
//   kMorphologyMalloc, kMorphologyFree
//                         the same for the morphology tool's planes and line
//                         buffers
//   kCloneMalloc, kCloneFree
//                         the same for the region clone's maps and buffers
//   kCloneDifferenceAtPoint
//                         the region clone reads a contour point's difference
//                         at the point (the source position clamped to the
//                         patch), else averages it over the 3 x 3 around it
//   kCloneSigmaConfidence the region clone weighs a contour point by how many
//                         deviations its difference lies from the contour's
//                         mean, else by the size of its difference and the
//                         similarity map
//   kCloneRingContours    the region clone's contours run on the ring of
//                         pixels around each part, else on the part's own
//                         edge pixels
//   kCloneLuminanceEachContour
//                         optional (default false): the region clone's
//                         luminance weighting (blending modes 3 and 4) passes
//                         over a contour of one luminance and weighs the next
//                         ones, else such a contour ends it for the region
//   kFitRoundsHalfAway    optional (default false): tq_NeedScale,
//                         tq_NeedScale2 and tq_NeedScaleFix round the fitted
//                         side halves away from zero, else halves to even
//   kPlainPolygonScan     optional (default false): polygons (and the bands
//                         of thick lines) are scanned without joining the
//                         runs of neighbouring rows, nothing is drawn for a
//                         polygon on one row, the bottom vertex's row only
//                         where the image cuts the polygon above it; thick
//                         lines form their offsets from the quotient
//                         half-width / length and round them halves away
//                         from zero
//                         and the replace form draws nothing for a
//                         thickness of 0; else the joined scan, halves to
//                         even
//   kThickLineReciprocalSqrt
//                         optional (default false): qvThickLine forms its
//                         band offsets from the processor's reciprocal square
//                         root refined by one Newton step and rounds them
//                         halves away from zero, draws 1- and 3-channel
//                         images only, and draws a band lying on one row only
//                         above the last image row
//   kRectanglesSkipFourChannels
//                         optional (default false): qvFillRectangle and
//                         qvRectangle leave 4-channel images untouched, else
//                         they keep only the fourth channel
//   kResizeKeepsFourthChannel
//                         optional (default false): ippiResize leaves the
//                         fourth channel of a 4-channel target untouched,
//                         else it resizes all four
//   kResizeFirstAlgorithm optional (default 1): the value of RESIZE_BILINEAR;
//                         RESIZE_SUPER_SAMPLING and RESIZE_NEAREST follow it
//   kResizeSuperFallsBackToBilinear
//                         optional (default false): SizeConvert::Resize with
//                         super-sampling that does not shrink both sides runs
//                         the bilinear resize, else it does nothing
//   kResizeNearestSingleFloat
//                         optional (default false): the 8-bit nearest
//                         neighbour forms its source index in single precision
//                         with 0.5 for the centre, else it divides in double
//                         precision with just below 0.5
//   kResizeCeilingSlices  optional (default false): the bilinear and
//                         super-sampling passes hand out chunks of any row
//                         count as the other tasks do, else in pairs
//   kSaveImageWritesRawDumps
//                         optional (default true): qvSaveImage writes a raw
//                         dump for a name ending in ".qvr", else a PNG file
//                         as for any other name
//   kCascadeStageSkipFlag cascade stages carry a flag set by the pose
//                         pruning, which empties the stages it does not keep;
//                         else every stage is kept and a pose mask of 0, like
//                         31, changes nothing
//   kCascadeMaxSubspaces  the most subspaces a cascade stage may have (3 or 5)
//   kCascadeOneBinCountPerStage
//                         the loaders refuse a stage whose weak classifiers
//                         differ in bin count
//   kCascadeShellChecksWindow
//                         the cascade shell answers 0 for a window whose reads
//                         would leave the sum images, else the caller keeps
//                         every window inside
//   kCascadeAttachRaises  binding a cascade shell raises std::bad_alloc when
//                         its storage cannot be had, else leaves it unbound
//   kCascadeTextKeepsUnmatched
//                         a text cascade line that does not match keeps the
//                         field it would fill and reading goes on, else the
//                         load fails
//   kCascadeRefusesZeroWeights
//                         the loaders refuse a weak classifier whose first or
//                         second rectangle has a weight of 0, else they take it
//   kCascadeFailedBinaryKeepsModel
//                         a binary cascade file that is refused leaves the
//                         model as it was, else the model is left empty
//   kImageDepth8Only      optional (default false): qvCreateImage and
//                         qvCreateImageHeader make 8-bit images only (null for
//                         any other depth)
//   kImageRowAlignment    optional (default 16): the multiple of bytes the row
//                         stride of a made image is rounded up to (a power
//                         of two)
//   kMorphRefusesSmallRegion
//                         optional (default false): ippiSafeErode and
//                         ippiSafeDilate with a k x k square refuse (-1, the
//                         destination unwritten) a region narrower or lower
//                         than k
//   kMorphologyCopiesBackStride
//                         optional (default false): the morphology tool's hole
//                         fills, closing with fill and gradient, worked on a
//                         copy, write back each row's stride bytes (up to the
//                         aligned width), so that the bytes after the width
//                         hold the row's last pixel as when worked in place;
//                         else the width's bytes only
//   kMorphologyGradientWholeDistance
//                         optional (default false): the morphology tool's
//                         interior distance (GradientMap) sums the rounds'
//                         ramps in 16 bits without a limit, else it keeps
//                         each map value within 255
//   kMemoryReleasedList   optional (default false): the memory manager
//                         (memory/MemoryManager.h) keeps a list of the
//                         addresses a restore released, each absorbing one
//                         later free, and a pooled block serves from an
//                         eighth of its size up; else a set that ignores
//                         every later free, from half its size up
//   kManagedResizeSystemBuffer
//                         optional (default false): the managed images'
//                         resize (image/ManagedImage.h) takes its work buffer
//                         from the system and resizes 16-bit images of four
//                         channels only; else from g_memory_manager, 16-bit
//                         images of one, three and four channels
//   kCpuProbeAvx          optional (default true): the processor probe
//                         (host/CpuCount.h) also reads the core count and the
//                         AVX flag, and answers whether the AVX flag could be
//                         read; else neither, and it answers for SSE4.1
//   kSegmentationMalloc, kSegmentationFree, kSegmentationDedicatedWorkers,
//   kGrabcutDoubleLogWeights
//                         optional: the segmentation's allocator, workers and
//                         node weights (segmentation/SegmentationSettings.h)
//   kShapeModelReadAtLoad optional (default true): the active shape model
//                         (shapemodel/, SHAPE_MODEL forms) reads its built-in
//                         text into Model when the library is loaded, with
//                         the line-array reader; else nothing is read then,
//                         and LoadASMModel() reads it through a temporary
//                         file and InitAsm when the engine asks, its result
//                         kept in bDummy
//   kFaceBuiltInCascade   optional (default none): the function giving the
//                         words and word count of the engine's built-in face
//                         cascade (const int32_t* (int64_t*)); a face detector
//                         then loads both its cascades from them when built,
//                         and SetCascadePath and SetCascadeFromDetector only
//                         wait for the cascade lock and answer 1
//   kRotatedCascadePoseMask
//                         optional (default 4, pose 2): the pose mask of the
//                         cascade that searches the turned copies
//   kFaceDetectorCallingThread
//                         optional (default false): a face detector starts
//                         no workers and runs every pass on the thread that
//                         calls it (the same windows and answers), else one
//                         worker per hardware thread
//   kCascadeTrunkExitsCount
//                         optional (default true): a passed branch without
//                         a child is a face on any stage, else only from
//                         stage 9 on (the first nine stages are the trunk
//                         no pose's depth counts either)
//   kFaceScaleLimitMargin optional (default 0): a face detector's windows
//                         stay below the picture's shorter side less this
//                         many pixels
//   kFaceRoundsHalfAway   optional (default false): the cascade's scaled
//                         rectangles and a face detector's window sides,
//                         scan offsets and start scale round halves away
//                         from zero, else to even
//   kRegFaceLandmarkCount optional (default 37): the points of a regression
//                         face shape (RegFaceShape32f)
//   kRegFaceStartShapeCount
//                         optional (default 12): the start shapes a
//                         regression fit runs, and the task stride
//   kRegFaceMaxThreads    optional (default 12): the most workers of a
//                         regression aligner
//   kRegFaceInitShapeAmount, kRegFaceInitShapePoints
//                         optional (default 20, 37): the initial shapes and
//                         their points; a form that changes them compiles
//                         its engine's start shapes in place of
//                         regaligner/InitShape.cpp
//   kRegFaceBuiltInModel  optional (default none): the function giving the
//                         bytes and byte count of the engine's built-in
//                         regression model (const unsigned char* (int64_t*));
//                         an aligner then reads it when built, and no model
//                         file is read
//   kRegFaceTextWritesDeltas
//                         optional (default true): the text form of a
//                         regression model writes each bin's delta points,
//                         else only its "delta_shape%d" line
//
// Where the engines' forms of the library differ. An engine's settings
// header adds the setting for its point when the engine is built; a class
// that an engine carries whole in another form stays in that engine's folder.
//
//   engine             point                    form
//   -----------------  -----------------------  ------------------------------------------
//   Faryn              tq_dprintf               "[Magic]", system log and standard output
//   Ambrel6            tq_dprintf               "[Ambrel6]", system log only
//   Ambrel5, Ambrel4   tq_dprintf               "[Ambrel5]", "[Ambrel4]", system log only
//                                               (the three share variants/ambrel.h)
//   Selvan             tq_dprintf               "[SELVAN1.0]", system log only
//   Selvan             CMyConfig                the global is named myConfig
//   Ambrel6/5/4        PCritSec                 a recursive mutex (the others: plain)
//   Ambrel6/5/4        cascade                  stages carry no bEnabled flag; a pose mask
//                                               of 0, like 31, changes nothing; up to 5
//                                               subspaces; a bin count per weak classifier;
//                                               no window test in the shell; AttachCascade
//                                               raises std::bad_alloc; lenient text lines;
//                                               a refused binary file keeps the model
//   Ambrel6/5/4        PThreadControlShell      binds with CreateThread_Run too
//   Ambrel6/5/4        RandomGenerator          starts with both words 0
//   Ambrel6/5/4        PThreadPool              0 workers or fewer: the engine's suggested
//                                               thread number (CpuCount)
//   Ambrel6/5/4        smoothing buffers        the engine's pooled allocator at 32 bytes;
//                                               std::bad_alloc when it fails (the others:
//                                               the system heap at 16 bytes, "memory alloc
//                                               fail: %d" printed, the buffer null)
//   Ambrel6/5/4        MorphologyTool           buffers from the pooled allocator (std::bad_alloc
//                                               when it fails); workers: the suggested thread number
//   Ambrel6/5/4        MeanValueClone           buffers from the pooled allocator (std::bad_alloc
//                                               when it fails); ring contours; differences at
//                                               the point; the deviation confidence
//   Ambrel4            MeanValueClone           the luminance weighting goes on past a contour
//                                               of one luminance
//   Ambrel4            MorphologyTool           the interior distance without the 255 limit
//                                               (kMorphologyGradientWholeDistance)
//   Ambrel4            MemoryManager, CpuCount  the released list; no core count or AVX
//                                               flag (kMemoryReleasedList, kCpuProbeAvx)
//   Ambrel5            managed ippiResize       the system's work buffer; 16 bits: four
//                                               channels only (kManagedResizeSystemBuffer)
//   Ambrel6/5/4        segmentation             blocks from the pooled allocator; workers: the
//                                               suggested thread number
//   Ambrel4            Grabcut, block flow      dedicated workers made by the first Initialize;
//                                               double-precision node weights
//                                               (kSegmentationDedicatedWorkers,
//                                               kGrabcutDoubleLogWeights)
//   Panorama           SizeConvert              every task's chunks take any row count
//                                               (kResizeCeilingSlices); selector values
//                                               0, 1, 2 (kResizeFirstAlgorithm 0); super-
//                                               sampling not shrinking both sides is
//                                               bilinear; the single-precision nearest
//                                               neighbour (kResizeNearestSingleFloat)
//   Panorama           thick lines              offsets from the reciprocal square root,
//                                               halves away; 1 and 3 channels; no one-row
//                                               band on the last row (kThickLineReciprocalSqrt)
//   Panorama           rectangles, ippiResize   4-channel images untouched; a 4-channel
//                                               target keeps its fourth channel
//                                               (kRectanglesSkipFourChannels,
//                                               kResizeKeepsFourthChannel)
//   Kelto              qvCreateImage(Header)    depth 8 only; stride width x channels
//                                               rounded up to a multiple of 4
//                                               (kImageDepth8Only, kImageRowAlignment 4)
//   Kelto, Panorama    ippiSafeErode/Dilate     also refuse an image narrower or lower
//                                               than the kernel (kMorphRefusesSmallRegion)
//   Panorama           qvCreateImage            a failed pixel allocation gives the
//                                               header with null pixels: not taken, as
//                                               the library's own callers write into the
//                                               pixels of any record it gives (the
//                                               engine's qvCreateAndCopyImage gives the
//                                               header itself)
//   Panorama           MorphologyTool           a sweep operation worked on a copy writes
//                                               back the stride's bytes up to the aligned
//                                               width (kMorphologyCopiesBackStride)
//   Kelto, Panorama,   tq_NeedScale             halves away from zero (kFitRoundsHalfAway)
//   Selvan
//   Kelto              polygons, thick lines    the plain polygon scan (kPlainPolygonScan)
//   Kelto              qvSaveImage              no raw dumps: ".qvr" becomes ".png"
//   Selvan             BoostFaceDetector        turned copies searched for poses 1 to 3;
//                                               no workers, every pass on the calling
//                                               thread; faces from stage 9 on only;
//                                               windows below the shorter side less 10;
//                                               halves rounded away from zero
//                                               (kRotatedCascadePoseMask,
//                                               kFaceDetectorCallingThread,
//                                               kCascadeTrunkExitsCount,
//                                               kFaceScaleLimitMargin,
//                                               kFaceRoundsHalfAway)
//   Selvan             cascade                  no bEnabled flag; a bin count per weak
//                                               classifier; no window test in the shell
//   Yoska              BoostFaceDetector        cascades built in, loaded by the constructor;
//                                               the two cascade loads answer 1 and change
//                                               nothing (kFaceBuiltInCascade)
//   Yoska              RegFaceShapeAligner      7 points, 5 start shapes of 5 initial shapes
//                                               of 40 points, at most 5 workers, the model
//                                               built in and read by the constructor, text
//                                               models without deltas (kRegFace*)
//   Yoska              ImageGraph, block flow   no budget, failures reported, dedicated
//                                               workers made by the first Initialize,
//                                               blocks from the engine's allocator, which
//                                               prints a failure (kSegmentation*)
#pragma once

#if !defined(VX_ENGUTIL_NS) || !defined(VX_ENGUTIL_SETTINGS)
#error "compile the engine utility library through vx_engutil_add_variant"
#endif

#include VX_ENGUTIL_SETTINGS

#include <cstddef>

// The optional settings where an engine's settings header defines none:
// `settings::kName` finds the engine's own constant first and the default's
// only without one. Declared here, for every source of the library alike.
namespace engutil {
inline namespace VX_ENGUTIL_NS {
namespace settings {

// Unless the settings say otherwise, fitted sizes round halves to
// even.
namespace fit_defaults {
inline constexpr bool kFitRoundsHalfAway = false;
}  // namespace fit_defaults
using namespace fit_defaults;

// Unless the settings say otherwise, the square morphology takes a
// region of any size, its border replicated.
namespace morph_defaults {
inline constexpr bool kMorphRefusesSmallRegion = false;
inline constexpr bool kResizeKeepsFourthChannel = false;
}  // namespace morph_defaults
using namespace morph_defaults;

// Unless the settings say otherwise, a sweep operation worked on a
// copy gives back the image's own columns only.
namespace morphology_defaults {
inline constexpr bool kMorphologyCopiesBackStride = false;
// Nor does the interior distance keep more than 255 per pixel.
inline constexpr bool kMorphologyGradientWholeDistance = false;
}  // namespace morphology_defaults
using namespace morphology_defaults;

// Unless the settings say otherwise, images of 8, 16 and 32 bits a
// channel are made, with rows padded to a multiple of 16 bytes.
namespace image_defaults {
inline constexpr bool kImageDepth8Only = false;
// Nor does the managed images' resize take its buffer from the system.
inline constexpr bool kManagedResizeSystemBuffer = false;
inline constexpr int kImageRowAlignment = 16;
}  // namespace image_defaults
using namespace image_defaults;

// Unless the settings say otherwise, polygons are scanned with the
// runs of neighbouring rows joined and thick lines' offsets round halves
// to even.
namespace draw_defaults {
inline constexpr bool kPlainPolygonScan = false;
inline constexpr bool kThickLineReciprocalSqrt = false;
inline constexpr bool kRectanglesSkipFourChannels = false;
}  // namespace draw_defaults
using namespace draw_defaults;

// Unless the settings say otherwise, qvSaveImage writes a raw dump
// for a name ending in ".qvr".
namespace save_defaults {
inline constexpr bool kSaveImageWritesRawDumps = true;
}  // namespace save_defaults
using namespace save_defaults;

// Unless the settings say otherwise, a contour of one luminance
// ends the luminance weighting for the rest of its region.
namespace clone_defaults {
inline constexpr bool kCloneLuminanceEachContour = false;
}  // namespace clone_defaults
using namespace clone_defaults;

// Unless an engine's settings say otherwise, the shape model is read when
// the library is loaded.
namespace shape_model_defaults {
inline constexpr bool kShapeModelReadAtLoad = true;
}  // namespace shape_model_defaults
using namespace shape_model_defaults;

// Unless an engine's settings give its built-in cascade, detectors start
// without cascades and load them from a file or another detector; the
// turned copies are searched for pose 2 alone, on workers of the
// detector's own; a branch ending on any stage is a face; the largest
// window may reach the picture's shorter side; and halves round to even.
namespace face_detector_defaults {
inline constexpr std::nullptr_t kFaceBuiltInCascade = nullptr;
inline constexpr unsigned kRotatedCascadePoseMask = 4;
inline constexpr bool kFaceDetectorCallingThread = false;
inline constexpr bool kCascadeTrunkExitsCount = true;
inline constexpr int kFaceScaleLimitMargin = 0;
inline constexpr bool kFaceRoundsHalfAway = false;
}  // namespace face_detector_defaults
using namespace face_detector_defaults;

}  // namespace settings
}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
