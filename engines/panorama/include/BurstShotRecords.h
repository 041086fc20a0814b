// The burst-shot tool's stages, completion messages and the records it
// exchanges with the host. Every record is the host's: the engine reads and
// writes it in place and frees nothing. Fields are in their fixed order and
// widths; the layout asserts hold the offsets the host's module was built
// against.
#pragma once

#include <cstddef>
#include <cstdint>

// The engine's current stage (BSGetCurrentStatus; the state of a progress
// report).
enum Burst_Shot_State : int32_t {
  BS_IDLE = 0,
  BS_START_PRODUCTION = 1,
  BS_FEATURE_EXTRACTION = 2,
  BS_FEATURE_MATCHING = 3,
  BS_IMAGE_ALIGNMENT = 4,
  BS_OBJECT_BOUNDARY_DETECTION = 5,
  BS_OBJECT_SEGMENTATION_PROCESS = 6,
  BS_OBJECT_BLENDING = 7,
  BS_END_PRODUCTION = 8,
};

// The one message each stage sends the host's notify callback at its end.
enum BS_Notify : int32_t {
  BS_NOTIFY_END_ANALYZE = 0,
  BS_NOTIFY_END_ANALYZE_FAIL = 1,
  BS_NOTIFY_END_PROCESS = 2,
  BS_NOTIFY_END_PROCESS_FAIL = 3,
  BS_NOTIFY_END_RENDER = 4,
  BS_NOTIFY_END_RENDER_FAIL = 5,
  BS_NOTIFY_END_CANCEL = 6,
  BS_NOTIFY_OUT_OF_MEMORY = 7,
};

// A rectangle in pixels: columns x ... x + width - 1, rows y ... y + height - 1
// (the engine's QvRect layout).
struct Burst_Shot_Rect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// One frame's subject, in that frame's own coordinates. The engine reads
// and writes only the lowest byte of `selected` (1: found or chosen).
struct Burst_Shot_Object_Info {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t selected;
};

// The frame list. The engine keeps a pointer to it from BSAnalyze to
// BSEndProduction, writes the subjects into `p_objects` and reads them back
// in BSProcess: the host keeps the record and both arrays alive and their
// sizes unchanged for that long.
struct Burst_Shot_Process_Data {
  char** image_paths;                // image_count paths, capture order
  Burst_Shot_Object_Info* p_objects;  // image_count entries, zeroed by the host
  int32_t image_count;
  Burst_Shot_Rect* p_base_object;  // the subject in the base frame
  int32_t base_index;              // the base frame's position in image_paths
};

// The output size the process stage sets: 3 bytes per pixel, B, G, R, the
// stride 3 x width raised to a multiple of 16.
struct Burst_Shot_Output_Data {
  int32_t width;
  int32_t height;
  int32_t reserved;  // 0
  int32_t bpp;
  int32_t stride;
};

// A still render request; note the order differs from the output record.
struct Burst_Shot_Render_Data {
  int32_t width;
  int32_t height;
  int32_t bpp;
  int32_t stride;
  int32_t reserved;
  unsigned char* p_data;   // height x stride bytes, the host's
  int32_t blending_mode;   // 0 normal, 1 fade-in, 2 fade-out
  int32_t show_count;      // chosen subjects the still result shows
};

// One animated frame's render request.
struct Burst_Shot_Gif_Render_Data {
  int32_t width;
  int32_t height;
  int32_t bpp;
  int32_t stride;
  int32_t reserved;
  unsigned char* p_data;
  int32_t blending_mode;
  int32_t frame_index;  // 0 <= frame_index < frame_count
};

struct Burst_Shot_Gif_Output_Data {
  int32_t width;
  int32_t height;
  int32_t reserved;
  int32_t bpp;
  int32_t stride;
  unsigned char unused[16];  // neither read nor written
  int32_t frame_count;       // out: animated frames
  int32_t show_count;        // in: chosen subjects that become key frames
  int32_t window;            // in: consecutive key subjects one frame shows at most
};

static_assert(sizeof(Burst_Shot_Rect) == 16 && offsetof(Burst_Shot_Rect, height) == 12, "Burst_Shot_Rect layout");
static_assert(sizeof(Burst_Shot_Object_Info) == 20 && offsetof(Burst_Shot_Object_Info, selected) == 16,
              "Burst_Shot_Object_Info layout");
static_assert(sizeof(Burst_Shot_Process_Data) == 40 && offsetof(Burst_Shot_Process_Data, p_objects) == 8 &&
                  offsetof(Burst_Shot_Process_Data, image_count) == 16 &&
                  offsetof(Burst_Shot_Process_Data, p_base_object) == 24 &&
                  offsetof(Burst_Shot_Process_Data, base_index) == 32,
              "Burst_Shot_Process_Data layout");
static_assert(sizeof(Burst_Shot_Output_Data) == 20 && offsetof(Burst_Shot_Output_Data, stride) == 16,
              "Burst_Shot_Output_Data layout");
static_assert(sizeof(Burst_Shot_Render_Data) == 40 && offsetof(Burst_Shot_Render_Data, reserved) == 16 &&
                  offsetof(Burst_Shot_Render_Data, p_data) == 24 &&
                  offsetof(Burst_Shot_Render_Data, blending_mode) == 32 &&
                  offsetof(Burst_Shot_Render_Data, show_count) == 36,
              "Burst_Shot_Render_Data layout");
static_assert(sizeof(Burst_Shot_Gif_Render_Data) == 40 && offsetof(Burst_Shot_Gif_Render_Data, frame_index) == 36,
              "Burst_Shot_Gif_Render_Data layout");
static_assert(sizeof(Burst_Shot_Gif_Output_Data) == 48 && offsetof(Burst_Shot_Gif_Output_Data, unused) == 20 &&
                  offsetof(Burst_Shot_Gif_Output_Data, frame_count) == 36 &&
                  offsetof(Burst_Shot_Gif_Output_Data, window) == 44,
              "Burst_Shot_Gif_Output_Data layout");
