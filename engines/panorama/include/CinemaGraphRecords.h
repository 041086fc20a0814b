// The cinemagraph tool's stages, completion messages and the records it
// exchanges with the host. Every record is the host's: the engine reads and
// writes it in place and frees nothing. Fields are in their fixed order and
// widths; the layout asserts hold the offsets the host's module was built
// against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "panorama/include/PanoramaImage.h"

// The engine's current stage (CGGetCurrentStatus; the state of a progress
// report).
enum Cinema_Graph_State : int32_t {
  CG_IDLE = 0,
  CG_START_PRODUCTION = 1,
  CG_FEATURE_EXTRACTION = 2,
  CG_FEATURE_MATCHING = 3,
  CG_IMAGE_ALIGNMENT = 4,  // also through the tone matching and the process stage
  CG_OBJECT_BLENDING = 5,
  CG_END_PRODUCTION = 6,
};

// The one message each stage sends the host's notify callback at its end;
// the codes lie above the burst shot's so that one host may take both.
enum CG_Notify : int32_t {
  CG_NOTIFY_END_ANALYZE = 32899,
  CG_NOTIFY_END_ANALYZE_FAIL = 32900,
  CG_NOTIFY_END_PROCESS = 32901,
  CG_NOTIFY_END_PROCESS_FAIL = 32902,
  CG_NOTIFY_END_RENDER = 32903,
  CG_NOTIFY_END_RENDER_FAIL = 32904,
  CG_NOTIFY_END_CANCEL = 32905,
  CG_NOTIFY_OUT_OF_MEMORY = 32906,
};

// The moving region: one byte a pixel, nonzero inside it. It has the
// frames' size; rows lie `stride` bytes apart (at least `width`).
struct Cinema_Graph_Mask {
  int32_t width;
  int32_t height;
  int32_t stride;
  unsigned char* p_pixels;  // height x stride bytes
};

// The frame list. The engine keeps a pointer to it from CGAnalyze to
// CGEndProduction and reads the mask through it at every render: the host
// keeps the record and the mask alive and unchanged for that long.
struct Cinema_Graph_Process_Data {
  char** image_paths;  // image_count paths, playing order
  int32_t image_count;
  int32_t base_index;  // the base frame's position in image_paths
  Cinema_Graph_Mask* p_mask;
};

// The output size the process stage sets: 3 bytes per pixel, B, G, R, the
// stride 3 x width raised to a multiple of 16.
struct Cinema_Graph_Output_Data {
  int32_t width;
  int32_t height;
  int32_t reserved;  // 0
  int32_t bpp;       // 3
  int32_t stride;
};

// A render request. Its first six fields are a PA_Image, which the render
// writes into; the host fills them from the output record (`channel` from
// `bpp`, `fmt` from `reserved`).
struct Cinema_Graph_Render_Data {
  int32_t width;
  int32_t height;
  int32_t channel;
  int32_t stride;
  int32_t fmt;             // not read
  unsigned char* p_data;   // height x stride bytes, the host's
  int32_t frame_index;     // the frame whose masked region is shown
};

static_assert(sizeof(Cinema_Graph_Mask) == 24 && offsetof(Cinema_Graph_Mask, stride) == 8 &&
                  offsetof(Cinema_Graph_Mask, p_pixels) == 16,
              "Cinema_Graph_Mask layout");
static_assert(sizeof(Cinema_Graph_Process_Data) == 24 && offsetof(Cinema_Graph_Process_Data, image_count) == 8 &&
                  offsetof(Cinema_Graph_Process_Data, base_index) == 12 &&
                  offsetof(Cinema_Graph_Process_Data, p_mask) == 16,
              "Cinema_Graph_Process_Data layout");
static_assert(sizeof(Cinema_Graph_Output_Data) == 20 && offsetof(Cinema_Graph_Output_Data, stride) == 16,
              "Cinema_Graph_Output_Data layout");
static_assert(sizeof(Cinema_Graph_Render_Data) == 40 && offsetof(Cinema_Graph_Render_Data, fmt) == 16 &&
                  offsetof(Cinema_Graph_Render_Data, p_data) == 24 &&
                  offsetof(Cinema_Graph_Render_Data, frame_index) == 32,
              "Cinema_Graph_Render_Data layout");
static_assert(offsetof(Cinema_Graph_Render_Data, p_data) == offsetof(PA_Image, p_data) &&
                  offsetof(Cinema_Graph_Render_Data, fmt) == offsetof(PA_Image, format) &&
                  offsetof(Cinema_Graph_Render_Data, stride) == offsetof(PA_Image, stride),
              "Cinema_Graph_Render_Data begins with a PA_Image");
