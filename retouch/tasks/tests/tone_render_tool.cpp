// Renders the middle of a photo through the pipeline with one tone task and
// writes the 16-bit input and output beside each other, for the model test:
//   tone_render_tool PHOTO OUT_PREFIX levels|curve
// writes OUT_PREFIX.in and OUT_PREFIX.out (rows of 16-bit blue, green, red,
// alpha) and prints the width and height.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "retouch/common/RetouchModuleInfo.h"
#include "retouch/pipeline/TaskProcessorFactory.h"
#include "ToneHandler.h"
#include "kit/PipelineKit.h"

using namespace pipelinekit;

namespace {

// Turns the name from the command line into a setting with fixed values. An unknown name gives
// null, which main reports together with an unreadable photo.
std::shared_ptr<CBaseTaskInfo> Task(const std::string& name) {
  if (name == "levels") {
    auto s = std::make_shared<CToneLevelSetting>();
    s->nPivotCount = 3;
    // Row c holds the pivots of channel c. The rows differ, so channels taken in the wrong order
    // would change the output; in row 0, for instance, 128 goes to 160 while both ends stay.
    const int x[3][3] = {{0, 128, 255}, {10, 100, 245}, {0, 64, 255}};
    const int y[3][3] = {{0, 160, 255}, {0, 128, 255}, {20, 50, 235}};
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 3; ++i) s->nPivotX[c][i] = x[c][i], s->nPivotY[c][i] = y[c][i];
    return s;
  }
  if (name == "curve") {
    auto s = std::make_shared<CToneCurveRGBSetting>();
    s->nShadows = 35;
    s->nPivotCount = 4;
    // These pivots run from 0 to 1, unlike the 0 to 255 of the levels. The ends are moved too:
    // black rises to 0.02 and white falls to 0.97.
    const float x[4] = {0.0f, 0.3f, 0.7f, 1.0f}, y[4] = {0.02f, 0.36f, 0.74f, 0.97f};
    for (int i = 0; i < 4; ++i) s->fPivotX[i] = x[i], s->fPivotY[i] = y[i];
    return s;
  }
  return nullptr;
}

// Rows are written one by one, 8 bytes for each pixel of four 16-bit samples, so padding between
// rows does not reach the file. A file that could not be opened also ends as false, through the
// stream's state.
bool Write(const std::string& path, const Image16& img) {
  std::ofstream f(path, std::ios::binary);
  for (int y = 0; y < img.height; ++y)
    f.write(reinterpret_cast<const char*>(img.at(0, y)), 8 * static_cast<std::streamsize>(img.width));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PHOTO OUT_PREFIX levels|curve\n", argv[0]);
    return 2;
  }
  const std::shared_ptr<CBaseTaskInfo> task = Task(argv[3]);
  // IMREAD_COLOR gives three 8-bit channels in blue, green, red order whatever the photo holds,
  // and the Vec3b access below relies on that.
  const cv::Mat photo = cv::imread(argv[1], cv::IMREAD_COLOR);
  if (!task || photo.empty()) {
    std::fprintf(stderr, "no such task or photo\n");
    return 2;
  }
  // The middle 640 x 400, 8-bit samples spread over 16 bits.
  const int W = std::min(640, photo.cols), H = std::min(400, photo.rows);
  // A photo smaller than the window is used whole on that side: 1000 x 300 gives W = 640, H = 300,
  // left = 180 and top = 0.
  const int left = (photo.cols - W) / 2, top = (photo.rows - H) / 2;
  Image16 source = MakeImage16(W, H, 3, 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const cv::Vec3b p = photo.at<cv::Vec3b>(top + y, left + x);
      uint16_t* d = source.at(x, y);
      // The factor 257 maps the 8-bit range exactly onto 16 bits: 255 becomes 65535 and 128
      // becomes 32896.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint16_t>(p[c] * 257);
      d[3] = 65535;
    }
  // The processor table has to be filled before the image runs its tasks.
  CTaskProcessorTable::RegisterBuiltIn();
  ToneHandler handler;
  CImageAnalyzer analyzer;
  CEffectDataPool pool;
  ImageProperty property;
  // The pipeline works on a copy, so the .in file written later holds the input as it was before
  // the render.
  Image16 src = source;
  property.bufferData = property.masterBufferData = src.AsBuffer();
  property.pEffectHandler = &handler;
  property.pImageAnalyzer = &analyzer;
  property.pEffectDataPool = &pool;
  CTestImage image;
  image.m_nForcedBlocks = 3;
  if (image.Initialize(&property) != S_OK) return 1;
  Image16 out = MakeImage16(W, H, 0, 9);
  // The output task comes last, so it receives the toned pixels; out must stay alive until the run
  // is over.
  TaskInfoList list = {task, MakeOutputTask(out)};
  image.StartRunAllTask();
  if (image.RunAllTaskBlock(tagROI{}, list) != S_OK) return 1;
  const std::string prefix = argv[2];
  if (!Write(prefix + ".in", source) || !Write(prefix + ".out", out)) return 1;
  // The files carry no header, so these two numbers are what a reader needs to split them into
  // rows. They are printed only after both files are written.
  std::printf("%d %d\n", W, H);
  return 0;
}
