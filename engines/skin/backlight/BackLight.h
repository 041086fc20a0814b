// Backlight compensation of a grey frame in place: a grid of overlapping
// windows, half a window apart, each with a tone curve from its clipped
// and flattened histogram; every pixel mapped through the curves of its
// block's four nodes, weighted with a Gaussian of the distance to each.
//
// The object owns 1 to 8 workers (the host's thread count, clamped); each
// phase of Apply runs on all of them and Apply returns when both are done.
// One Apply at a time per object.
#pragma once

#include <cstdint>

#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"

namespace skin {
inline namespace VX_SKIN_NS {

class CBackLight {
 public:
  // threads <= 0: the host's thread count; then clamped to 1 ... 8.
  explicit CBackLight(int threads = 0);
  ~CBackLight();
  CBackLight(const CBackLight&) = delete;
  CBackLight& operator=(const CBackLight&) = delete;

  void SetStrength(float value) { strength = value; }
  // Geometry and tables for a W x H frame of `stride` bytes a row. A frame
  // whose smaller side is below 4 has no window: Apply leaves it alone, as
  // it does before the first SetFrameSize and after a table allocation
  // failed (which prints "memory alloc fail: <error>").
  void SetFrameSize(int width, int height, int stride);
  void Apply(unsigned char* frame);

  void handleBkLitFrame();
  void genLCMapTable();
  void analyzeBkLitRect(const engutil::QvRect& rect, int histogram[256]) const;
  void genBkLitMapRow(int row);
  void genBkLitMapRect(const engutil::QvRect& window, const int histogram[256], int node);
  void processBkLitRow(int row);
  void processBkLitRect(const engutil::QvRect& block, const uint8_t* curves);
  static void* MultiCore(void* param);

  struct ThreadParam {
    int index;
    int command;  // 1 build the curves, 2 apply them
    CBackLight* owner;
  };

  int width = 0;
  int height = 0;
  int stride = 0;
  int nodeColumns = 0;
  int nodeRows = 0;
  int step = 0;
  unsigned char* data = nullptr;
  int threadCount = 1;
  ThreadParam threadParams[8]{};
  engutil::PThreadControl threads[8];
  int windowSize = 0;
  float strength = 2.5f;
  int16_t* gaussianTable = nullptr;
  int16_t* cornerWeights = nullptr;
  int16_t* weightNormalisers = nullptr;
  uint8_t* toneCurves = nullptr;

 private:
  void FreeTables();
  // Command `command` on every worker; a worker without a thread has its
  // share run here.
  void RunPhase(int command);
  void RunCommand(const ThreadParam& p);
};

// Box-mean denoise in place of a width x height plane (rows of width
// bytes): a pixel within `threshold` of its (2r + 1)^2 mean takes the mean.
void tq_SimpleDeNiose(unsigned char* pixels, int width, int height, int radius, int threshold);

}  // namespace VX_SKIN_NS
}  // namespace skin
