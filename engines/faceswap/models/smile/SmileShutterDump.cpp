// The smile shutter's diagnostic dump: the analysed frame composed with its
// face thumbnails and verdict, the sink it goes to (which keeps nothing)
// and the writer of such pictures as time-named files.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/draw/QvImageDraw.h"
#include "faceswap/models/smile/SmileShutter.h"

namespace yoska {

namespace {

constexpr int kMaxThumbnails = 8;
// Colours 0xRRGGBB. Text (yellow and cyan, sizes 12 and 15) is not drawn
// on this platform.
constexpr int32_t kYellow = 0xFFFF00;
constexpr int32_t kRed = 0xFF0000;
constexpr int32_t kGreen = 0x00FF00;
constexpr int32_t kBlue = 0x0000FF;

// Only a path that names no entry counts as missing: a folder that cannot
// be read for another reason is still tried.
bool FolderMissing(const char* path) {
  DIR* dir = opendir(path);
  if (dir) {
    closedir(dir);
    return false;
  }
  return errno == ENOENT;
}

void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (n > 0) out.append(line, static_cast<size_t>(std::min<int>(n, sizeof(line) - 1)));
}

// `image` with `rect` as its region of interest, the pixels shared.
QvImage View(const QvImage& image, const QvRect& rect) {
  QvImage view = image;
  view.roi = rect;
  return view;
}

// Three lines in the square showing the way the face was turned: an arrow
// whose head leans with the face (1 upright, 2 turned +30 degrees, 0 -30).
void DrawOrientationMark(QvImage* picture, const QvRect& square, int32_t orientation) {
  const int32_t left = square.x, top = square.y, right = square.x + square.width - 1,
                bottom = square.y + square.height - 1, middle = square.x + square.width / 2;
  QvPoint tip{middle, top};
  if (orientation == engutil::kOrientationPlus) tip = QvPoint{right, top};
  if (orientation == engutil::kOrientationMinus) tip = QvPoint{left, top};
  const QvPoint foot{middle, bottom};
  engutil::qvLine(picture, foot, tip, kYellow);
  const int32_t barb = std::max(1, square.width / 3);
  engutil::qvLine(picture, tip, QvPoint{tip.x - barb, tip.y + barb}, kYellow);
  engutil::qvLine(picture, tip, QvPoint{tip.x + barb, tip.y + barb}, kYellow);
}

}  // namespace

// ---- SmileShutterDumperKernel ----

SmileShutterDumperKernel::SmileShutterDumperKernel(const char* base) : baseFolder(base ? base : "") {}

void SmileShutterDumperKernel::SetBaseFolder(const char* path) {
  if (!path || FolderMissing(path)) return;
  baseFolder = path;
  Reset();
}

void SmileShutterDumperKernel::Reset() {
  lastTime = -1;
  firstTime = -1;
  currentFolder.clear();
}

void SmileShutterDumperKernel::ChangeCurrentFolder(int64_t) { Reset(); }

void SmileShutterDumperKernel::Dump(const QvImage& image, int64_t time, const char* tag, const char* text) {
  if (lastTime < 0 || firstTime < 0 || TimeToMilliseconds(time - lastTime) > 5000 ||
      TimeToMilliseconds(time - firstTime) > 3000000)
    ChangeCurrentFolder(time);
  // A folder that does not exist gets nothing, but the dump still counts in
  // the sequence.
  if (!FolderMissing(currentFolder.c_str())) {
    const int64_t e = firstTime < 0 ? 0 : TimeToMilliseconds(time - firstTime);
    std::string name;
    AppendFormat(name, "%02d-%02d-%03d_%s.png", static_cast<int>((e / 60000) % 60), static_cast<int>((e / 1000) % 60),
                 static_cast<int>(e % 1000), tag ? tag : "");
    // Joined with "/", the separator of this platform; a folder ending in
    // either separator gets none.
    std::string folder = currentFolder;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    engutil::qvSaveImage((folder + name).c_str(), &image);
    if (FILE* log = std::fopen((folder + "log.txt").c_str(), "a")) {
      std::fprintf(log, "%s: %s\n", name.c_str(), text ? text : "");
      std::fclose(log);
    }
  }
  lastTime = time;
  if (firstTime < 0) firstTime = time;
}

// ---- SmileShutterDumper ----

SmileShutterDumper::SmileShutterDumper(bool enable) : enabled(enable) {}

SmileShutterDumper::~SmileShutterDumper() {
  enabled = false;
  threads.clear();
  std::lock_guard<std::mutex> hold(queueLock);
  queue.clear();
}

void SmileShutterDumper::SetBaseFolder(const char* path) {
  if (!path || baseFolder == path) return;
  baseFolder = path;
  kernel.SetBaseFolder(path);
}

void SmileShutterDumper::DumpFrameInfo(const QvImage&, int64_t, const char*, const char*) {}

void DumpSpentTime(const QvSize&, const std::vector<float>&) {}

// ---- the shutter's picture ----

void SmileShutter::DumpFaceFrame(FrameImage* frame, const SmileDetectionResult& result) {
  std::string tag, text;
  QvImagePtr picture(ComposeFaceFrame(frame, result, tag, text));
  if (picture) dumper.DumpFrameInfo(*picture.get(), result.time, tag.c_str(), text.c_str());
}

QvImage* SmileShutter::ComposeFaceFrame(FrameImage* frame, const SmileDetectionResult& result, std::string& tag,
                                        std::string& text) {
  const int faceCount = static_cast<int>(result.faces.size());
  if (!frame || result.time < 0 || faceCount == 0) return nullptr;
  const QvImage* bgr = frame->GetBGRImage();
  if (!bgr || !bgr->imageData) return nullptr;

  tag.clear();
  AppendFormat(tag, "%s_face_%d-%d", result.detected ? "smile" : "nonsmile",
               static_cast<int>(result.smilingFaces.size()), faceCount);
  text.clear();
  AppendFormat(text, "size %dx%d, face-num %d, pos-mean %.4f, mean %.4f", frame->size.width, frame->size.height,
               faceCount, result.smilingMean, result.scoreMean);
  for (int i = 0; i < faceCount; ++i) {
    const DetectFaceInfo& f = result.faces[i];
    AppendFormat(text, "\n\t%d: (%d,%d,%d,%d) %d, %.4f, %.4f, %.4f", i, f.rect.x, f.rect.y, f.rect.width,
                 f.rect.height, f.isSmile ? 1 : 0, f.score, f.smileScore, f.unexposedScore);
  }

  // A panel of g x g cells right of the frame, top margin t, filled column
  // by column.
  const int w = bgr->width, h = bgr->height;
  const int g = std::min(h, 150);
  const int m = std::min(faceCount, kMaxThumbnails);
  const int t = std::min(h - g, 20);
  const int rows = (h - t) / g;
  const int columns = (m + rows - 1) / rows;
  const int panelWidth = g * columns;
  QvImagePtr picture(engutil::qvCreateImage(QvSize{w + panelWidth, h}, 8, 3));
  if (!picture) return nullptr;
  QvImage left = View(*picture.get(), QvRect{0, 0, w, h});
  const QvImage whole = View(*bgr, QvRect{0, 0, w, h});
  if (engutil::ippiCopy(&whole, &left) != 0) return nullptr;
  const QvRect panel{w, 0, panelWidth, h};
  engutil::qvFillRectangle(picture.get(), panel, 0);
  engutil::qvPutText(picture.get(), QvPoint{w, 0}, "%d ms", static_cast<int>(TimeToMilliseconds(result.time)));

  // The frame turned as the faces classified on a turned frame, made on
  // first need.
  QvImagePtr turnedPlus, turnedMinus;
  for (int i = 0; i < m; ++i) {
    const DetectFaceInfo& face = result.faces[i];
    const QvRect cell{w + g * (i / rows), t + g * (i % rows), g, g};
    QvRect box = engutil::qvEnlargeRect(cell, -0.14f);
    if (box.width <= 0 || box.height <= 0) box = cell;

    const QvImage* source = bgr;
    QvRect sourceRect = face.rect;
    if (face.orientation == engutil::kOrientationPlus || face.orientation == engutil::kOrientationMinus) {
      QvImagePtr& turned = face.orientation == engutil::kOrientationPlus ? turnedPlus : turnedMinus;
      if (!turned) turned.reset(CreateRotateImage(bgr, face.orientation == engutil::kOrientationPlus ? 30.0f : -30.0f));
      source = turned.get();
      sourceRect = face.rectInImage;
    }
    const bool inside = source && sourceRect.width > 0 && sourceRect.height > 0 && sourceRect.x >= 0 &&
                        sourceRect.y >= 0 && int64_t{sourceRect.x} + sourceRect.width <= source->width &&
                        int64_t{sourceRect.y} + sourceRect.height <= source->height;
    if (inside) {
      const QvImage from = View(*source, sourceRect);
      QvImage to = View(*picture.get(), box);
      engutil::ippiResize(&from, &to, engutil::kResizeLinear);
      if (static_cast<size_t>(i) < alignInfos.size()) {
        QvPoint leftEye, rightEye, corners[4];
        PrepareScaleAlignPoints(alignInfos[i], sourceRect, box, leftEye, rightEye, corners);
        engutil::qvFillCircle(picture.get(), leftEye, 2, kRed);
        engutil::qvFillCircle(picture.get(), rightEye, 2, kRed);
        for (int c = 0; c < 4; ++c) engutil::qvLine(picture.get(), corners[c], corners[(c + 1) % 4], kRed);
      }
    }
    const int d = box.y - cell.y;
    if (d > 0) {
      const QvRect square = engutil::qvEnlargeRect(QvRect{box.x + box.width - d, cell.y, d, d}, -0.33f);
      if (square.width > 0 && square.height > 0) DrawOrientationMark(picture.get(), square, face.orientation);
    }
    engutil::qvRectangle(picture.get(), box, face.isSmile ? kGreen : kBlue, 2);
    engutil::qvPutText(picture.get(), QvPoint{box.x, box.y - 15}, "%d: %.2f", i, face.score);
    engutil::qvPutText(picture.get(), QvPoint{box.x, box.y + 5}, "%.2f,%.2f (%d)", face.smileScore,
                       face.unexposedScore, face.fromCandidate ? 1 : 0);
  }
  if (result.detected) engutil::qvRectangle(picture.get(), panel, kGreen, 3);
  return picture.release();
}

}  // namespace yoska
