// The segmenter's life: construction with its workers, binding to an image
// (copy, colour planes, colour-difference integral and beta), the per-run
// reset, the scratch buffer, the worker dispatch and the diagnostic images.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/HostInfo.h"
#include "selection/graphcut/BrushGrabcut.h"

namespace kelto {

namespace {

// Byte of a diagnostic picture: rounded halves away from zero, 0 ... 255;
// a NaN gives 0.
unsigned char DumpByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<unsigned char>(int(v + 0.5f));
}

int32_t CeilDiv(int32_t a, int32_t b) { return a > 0 ? (a + b - 1) / b : 0; }

float ColorDistance(const float* b, const float* g, const float* r, size_t p, size_t q) {
  const float db = b[p] - b[q];
  const float dg = g[p] - g[q];
  const float dr = r[p] - r[q];
  return db * db + dg * dg + dr * dr;
}

}  // namespace

// ---- construction and destruction ----

Grabcut::Grabcut() {
  int32_t reported = 0;
  if (!vxsys::ReadHostSetting("machdep.cpu.thread_count", &reported)) reported = 0;
  threadCount = reported > 1 ? reported : 1;
  threadParams = new GrabcutThreadParam[size_t(threadCount)];
  try {
    threads = new PThreadControl[size_t(threadCount)];
  } catch (...) {
    delete[] threadParams;
    throw;
  }
  for (int32_t i = 0; i < threadCount; ++i) {
    threadParams[i] = GrabcutThreadParam{i, this};
    // A worker that cannot be started has its share run by the
    // dispatching thread (DispatchThreadTask): otherwise its rows of every
    // task would be left undone and the run would go on with them unset.
    threads[i].CreateThreadRun(&Grabcut::GrabcutMultiCore, &threadParams[i]);
  }
  void* table = nullptr;
  if (posix_memalign(&table, 16, kGmmTableBytes) != 0) {
    // The destructor will not run: the workers must not outlive the
    // records they read.
    StopThreads();
    throw std::bad_alloc();
  }
  gmmTable = static_cast<float*>(table);
}

void Grabcut::StopThreads() {
  if (threads)
    for (int32_t i = 0; i < threadCount; ++i) threads[i].CloseThread();
  delete[] threadParams;
  threadParams = nullptr;
  // delete[] destroys the controls last to first.
  delete[] threads;
  threads = nullptr;
}

Grabcut::~Grabcut() {
  StopThreads();
  free(gmmTable);
  gmmTable = nullptr;
  Uninitialize();
}

// ---- binding ----

bool Grabcut::Initialize(unsigned char* image, int32_t w, int32_t h, int32_t step) {
  Uninitialize();
  bool bound = false;
  // What the body throws (a scratch request of the edge map, a failed
  // allocation) is a failed binding like a false answer: it must not leave
  // half the image-bound buffers behind, nor reach the caller.
  try {
    bound = DoInitialize(image, w, h, step);
  } catch (...) {
    bound = false;
  }
  if (!bound) Uninitialize();
  return bound;
}

bool Grabcut::DoInitialize(unsigned char* image, int32_t w, int32_t h, int32_t step) {
  if (!image) return false;
  // The sizes come from the caller: a plane count that does not fit the
  // 32-bit sizes of the primitives, or rows shorter than the pixels they
  // hold, would be read or written past their ends.
  if (w <= 0 || h <= 0 || w > INT32_MAX - 15 || h > INT32_MAX - 15) return false;
  if (int64_t(step) < int64_t(w) * 3) return false;
  const int32_t aw = (w + 15) & ~15;
  const int32_t ah = (h + 15) & ~15;
  if (int64_t(aw) * ah > INT32_MAX) return false;
  width = w;
  height = h;
  alignedWidth = aw;
  alignedHeight = ah;
  sourceStep = step;

  const size_t rowBytes = size_t(step);
  if (!ReplacePlane(sourceImage, rowBytes * size_t(ah))) return false;
  std::memcpy(sourceImage, image, rowBytes * size_t(h));
  // The colour planes are made over every padded row; rows past the image
  // are zero so that they hold defined values.
  std::memset(sourceImage + rowBytes * size_t(h), 0, rowBytes * size_t(ah - h));

  if (!PrepareEdgeMap()) return false;

  const size_t count = PlaneCount();
  if (!ReplacePlane(planeB, count) || !ReplacePlane(planeG, count) || !ReplacePlane(planeR, count) ||
      !ReplacePlane(segmentMap, count) || !ReplacePlane(trimap, count) || !ReplacePlane(savedSegmentMap, count) ||
      !ReplacePlane(strokeTrimap, count) || !ReplacePlane(componentIndex, count) ||
      !ReplacePlane(workMask, count) || !ReplacePlane(edgeEnergy, count))
    return false;

  delete[] colorDiffIntegral;
  colorDiffIntegral = new (std::nothrow) float[(size_t(w) + 1) * (size_t(h) + 1)];
  if (!colorDiffIntegral) return false;

  for (int32_t y = 0; y < ah; ++y) {
    const unsigned char* row = sourceImage + size_t(y) * rowBytes;
    const size_t base = size_t(y) * size_t(aw);
    for (int32_t x = 0; x < w; ++x) {
      const unsigned char* p = row + 3 * size_t(x);
      planeB[base + size_t(x)] = float(p[0]) / 255.0f;
      planeG[base + size_t(x)] = float(p[1]) / 255.0f;
      planeR[base + size_t(x)] = float(p[2]) / 255.0f;
    }
  }
  ComputeBeta();
  return true;
}

void Grabcut::ComputeBeta() {
  // Planes not bound yet would be read through null.
  if (!colorDiffIntegral || !planeB || !planeG || !planeR) return;
  const int32_t w = width;
  const int32_t h = height;
  const size_t aw = size_t(alignedWidth);
  const size_t is = size_t(w) + 1;  // integral row stride
  float* integral = colorDiffIntegral;
  for (size_t x = 0; x < is; ++x) integral[x] = 0.0f;
  for (int32_t y = 0; y <= h; ++y) integral[size_t(y) * is] = 0.0f;
  double total = 0.0;
  int64_t pairs = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t p = size_t(y) * aw + size_t(x);
      float v = 0.0f;
      if (y > 0) {
        const size_t up = p - aw;
        if (x >= 1) {
          v += ColorDistance(planeB, planeG, planeR, p, up - 1);
          ++pairs;
        }
        v += ColorDistance(planeB, planeG, planeR, p, up);
        ++pairs;
        if (x <= w - 2) {
          v += ColorDistance(planeB, planeG, planeR, p, up + 1);
          ++pairs;
        }
      }
      if (x <= w - 2) {
        v += ColorDistance(planeB, planeG, planeR, p, p + 1);
        ++pairs;
      }
      total += double(v);
      const size_t at = (size_t(y) + 1) * is + size_t(x) + 1;
      // The pixel's own differences first, then the neighbouring elements:
      // the order in which the contrast computation defines the sum, which
      // binding follows exactly (a float sum in another order can differ in
      // the last bit, and the local contrast reads these elements).
      integral[at] = v + integral[at - 1] + integral[at - is] - integral[at - is - 1];
    }
  }
  beta = (total != 0.0 && pairs != 0) ? float(0.5 / (total / double(pairs))) : 0.0f;
}

void Grabcut::Uninitialize() {
  delete foregroundGmm;
  foregroundGmm = nullptr;
  delete backgroundGmm;
  backgroundGmm = nullptr;
  delete brushGmm;
  brushGmm = nullptr;
  FreePlane(edgeEnergy);
  FreePlane(componentIndex);
  FreePlane(trimap);
  FreePlane(segmentMap);
  FreePlane(savedSegmentMap);
  FreePlane(strokeTrimap);
  FreePlane(sourceImage);
  FreePlane(planeB);
  FreePlane(planeG);
  FreePlane(planeR);
  FreePlane(workMask);
  FreePlane(edgeMap);
  FreePlane(edgeMapHalf);
  FreePlane(edgeMapQuarter);
  FreePlane(thickEdgeMap);
  FreePlane(gradientX);
  FreePlane(gradientY);
  FreePlane(gradientSum);
  FreePlane(decayMap);
  FreePlane(decayWeightMap);
  FreePlane(gradientStrength);
  delete[] colorDiffIntegral;
  colorDiffIntegral = nullptr;
  engutil::qvReleaseImage(&greyImage);
  engutil::qvReleaseImage(&smoothedGreyImage);
  edgeDetector.FreeMemory();
  graph.Uninitialize();
  localBuffer.Release();
}

// ---- per run ----

void Grabcut::SetBrushInfo(int32_t x, int32_t y, int32_t radius) {
  brushCenterX = x;
  brushCenterY = y;
  brushRadius = radius;
  brushRadiusSquared = radius * radius;
}

bool Grabcut::Prepare(int32_t initialStep) {
  try {
    DoPrepare(initialStep);
    return true;
  } catch (...) {
    ReleaseLocalBuffers();
    return false;
  }
}

void Grabcut::DoPrepare(int32_t initialStep) {
  // Initialize keeps the padded plane below 2^31 bytes.
  const unsigned count = unsigned(PlaneCount());
  zero_memory_sse2_stream(componentIndex, count);
  memory_set_sse2_stream(segmentMap, 1, count);
  zero_memory_sse2_stream(trimap, count);

  delete foregroundGmm;
  foregroundGmm = nullptr;
  foregroundGmm = new GMM(3, 3);
  delete backgroundGmm;
  backgroundGmm = nullptr;
  backgroundGmm = new GMM(3, 3);
  delete brushGmm;
  brushGmm = nullptr;

  const QvRect whole{0, 0, width, height};
  processRect = whole;
  trimapRect = whole;
  enlargedTrimapRect = whole;
  processedRect = whole;
  strokeRect = whole;
  expandedRect = whole;
  brushRect = QvRect{0, 0, 0, 0};

  refinementPass = 0;
  smoothnessWeight = 60;
  hardLabelCost = 1585;
  gmmReady = false;
  foregroundSplit = false;
  expectationStep = 1;
  pyramidStep = initialStep;
  gridStep = std::min(initialStep, 8);
  if (gridStep <= 0) gridStep = 1;
}

void Grabcut::RequestAdaptiveBuffer(int64_t size) {
  if (size > 0 && (uint64_t(size) > localBuffer.capacity || !localBuffer.data)) localBuffer.Require(size_t(size));
  if (!localBuffer.data) throw LocalBufferBadAlloc{};
}

// ---- workers ----

void* Grabcut::GrabcutMultiCore(void* param) {
  auto* p = static_cast<GrabcutThreadParam*>(param);
  if (!p || !p->owner) return nullptr;
  PThreadControl& control = p->owner->threads[p->index];
  // What a share throws is taken by the control, which reports the cycle
  // as failed to the dispatcher and enters this loop again.
  while (control.WaitForStart()) {
    p->owner->RunThreadTask(*p);
    control.SignalComplete();
  }
  return nullptr;
}

bool Grabcut::DispatchThreadTask(int32_t task) {
  if (!threads || !threadParams) return false;
  threadTask = task;
  for (int32_t i = 0; i < threadCount; ++i)
    if (threads[i].m_bThreadCreated) threads[i].SignalStart();
  bool ok = true;
  for (int32_t i = 0; i < threadCount; ++i) {
    if (threads[i].m_bThreadCreated) {
      if (threads[i].WaitCycleComplete() != 0) ok = false;
      continue;
    }
    try {
      RunThreadTask(threadParams[i]);
    } catch (...) {
      ok = false;
    }
  }
  return ok;
}

// ---- colour costs ----

void Grabcut::ComputeColorCosts(int32_t x, int32_t y, float& backgroundCost, float& foregroundCost) const {
  backgroundCost = foregroundCost = INFINITY;
  if (!planeB || !planeG || !planeR) return;
  const size_t p = size_t(y) * size_t(alignedWidth) + size_t(x);
  const float z[3] = {planeB[p], planeG[p], planeR[p]};
  if (backgroundGmm)
    backgroundCost = float(-std::log(double(ModelLikelihood(*backgroundGmm, z) * colorWeightScale)));
  if (foregroundGmm) foregroundCost = float(-std::log(double(ModelLikelihood(*foregroundGmm, z))));
}

// ---- diagnostics ----

void Grabcut::DbgShowColorHistogram(const char*, int32_t, const char*, int32_t (*histogram)[8][8]) const {
  if (!histogram) return;
  int64_t total = 0;
  for (int b = 0; b < 8; ++b)
    for (int g = 0; g < 8; ++g)
      for (int r = 0; r < 8; ++r) total += histogram[b][g][r];
  (void)total;
}

QvImage* Grabcut::CreateTrimapDumpImage() const {
  if (!trimap || width <= 0 || height <= 0) return nullptr;
  QvImage* image = engutil::qvCreateImage(QvSize{width, height}, 8, 3);
  if (!image) return nullptr;
  std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(height));
  for (int32_t y = 0; y < height; ++y) {
    const unsigned char* labels = trimap + size_t(y) * size_t(alignedWidth);
    unsigned char* row = image->imageData + size_t(y) * size_t(image->rowStride);
    for (int32_t x = 0; x < width; ++x) {
      unsigned char* px = row + 3 * size_t(x);
      const unsigned char label = labels[x];
      if (label == 1 || label == 3) px[1] = 255;
      if (label == 2 || label == 3) px[2] = 255;
    }
  }
  return image;
}

QvImage* Grabcut::CreateSmoothWeightDumpImage() const {
  const int32_t s = gridStep;
  if (!edgeEnergy || s <= 0 || width <= 0 || height <= 0) return nullptr;
  const int32_t cellsX = width / s;
  const int32_t cellsY = height / s;
  const QvSize size{2 * cellsX + 2, 2 * cellsY + 2};
  QvImage* image = engutil::qvCreateImage(size, 8, 1);
  if (!image) return nullptr;
  std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(size.height));

  const double area = double(enlargedTrimapRect.width) * double(enlargedTrimapRect.height);
  const double pixels = double(width) * double(height);
  float r = pixels > 0.0 ? float(std::sqrt(std::max(area / pixels, 0.0)) / 0.35) : 0.0f;
  r = std::min(std::max(r, 0.0f), 2.857143f);
  const float f = boundaryMode ? 1.15f : 1.1f;
  const float axial = 255.0f / (float(smoothnessWeight) * r / float(s) * f);
  const float diagonal = 255.0f / (r * float(smoothnessWeight) / (1.4142135f * float(s)) * f);

  auto put = [&](int32_t cx, int32_t cy, float v) {
    if (cx < 0 || cy < 0 || cx >= size.width || cy >= size.height) return;
    image->imageData[size_t(cy) * size_t(image->rowStride) + size_t(cx)] = DumpByte(v);
  };
  const QvRect& t = trimapRect;
  for (int32_t y = std::max(t.y, 0); y < std::min(t.y + t.height, height); y += s) {
    for (int32_t x = std::max(t.x, 0); x < std::min(t.x + t.width, width); x += s) {
      const EdgeEnergy& e = edgeEnergy[size_t(y) * size_t(alignedWidth) + size_t(x)];
      const int32_t cx = x / s;
      const int32_t cy = y / s;
      put(cx, cy, e.right * axial);
      put(cx + cellsX + 1, cy, e.up * axial);
      put(cx, cy + cellsY + 1, e.upLeft * diagonal);
      put(cx + cellsX + 1, cy + cellsY + 1, e.upRight * diagonal);
    }
  }
  return image;
}

QvImage* Grabcut::CreateColorWeightDumpImage() const {
  const int32_t s = gridStep;
  if (!trimap || s <= 0 || width <= 0 || height <= 0) return nullptr;
  const QvRect& t = trimapRect;
  const int32_t columns = CeilDiv(t.width, s);
  const int32_t rows = CeilDiv(t.height, s);
  const QvSize size{2 * columns + 30, rows + 20};
  QvImage* image = engutil::qvCreateImage(size, 8, 1);
  if (!image) return nullptr;
  std::memset(image->imageData, 0, size_t(image->rowStride) * size_t(size.height));
  const float hard = float(hardLabelCost);
  const bool adjust = IsAdjustWeightByLocation();
  for (int32_t l = 0; l < rows; ++l) {
    const int32_t y = t.y + l * s;
    if (y < 0 || y >= height) continue;
    unsigned char* row = image->imageData + size_t(10 + l) * size_t(image->rowStride);
    for (int32_t k = 0; k < columns; ++k) {
      const int32_t x = t.x + k * s;
      if (x < 0 || x >= width) continue;
      const unsigned char label = trimap[size_t(y) * size_t(alignedWidth) + size_t(x)];
      if (label == 0) continue;
      float background = 0.0f;
      float foreground = 0.0f;
      if (label == 2) {
        foreground = hard;
      } else if (label == 1) {
        background = hard;
      } else if (edgeDominant) {
        background = foreground = 1.0f;
      } else {
        ComputeUnknownCosts(x, y, adjust, background, foreground);
      }
      row[10 + k] = DumpByte(50.0f * background);
      row[columns + 20 + k] = DumpByte(50.0f * foreground);
    }
  }
  return image;
}

}  // namespace kelto
