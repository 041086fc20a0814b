// The engine object from its source set: the factory under failed
// allocations, the worker count and the grey conversion on the workers, the
// host's images and the image headers, the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FailingNew.h"
#include "FakeHost.h"
#include "platform/ImagePrimitives.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/include/YoskaExports.h"

extern "C" HRESULT CreateYoskaObject(const VxInterfaceId* iid, void** ppObject);
extern "C" HRESULT ReleaseYoskaObject(IFaceSwap** ppObject);

namespace {

using yoska::FaceSwap;

FaceSwap* Make() {
  void* out = nullptr;
  EXPECT_EQ(CreateYoskaObject(&IID_FACE_SWAP, &out), S_OK);
  return static_cast<FaceSwap*>(static_cast<IFaceSwap*>(out));
}

void Release(FaceSwap* object) {
  IFaceSwap* view = object;
  ReleaseYoskaObject(&view);
}

TEST(YoskaFactory, AFailedAllocationAnywhereIsAFailureWithNoObject) {
  // Allocations of the construction made to fail, at counts spread over the
  // whole construction (the object itself first), until one construction
  // needs no more: every failure answers E_FAIL with no object (and the leak
  // checker finds nothing left behind).
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 1}});
  int failures = 0;
  bool whole = false;
  for (int calls = 0, step = 1; !whole && calls < (1 << 24); calls += step, step *= 2) {
    void* out = reinterpret_cast<void*>(1);
    failnew::FailAfter(calls);
    const HRESULT hr = CreateYoskaObject(&IID_FACE_SWAP, &out);
    const bool failed = failnew::Failed();
    failnew::FailNone();
    if (hr == S_OK) {
      ASSERT_NE(out, nullptr);
      IFaceSwap* view = static_cast<IFaceSwap*>(out);
      ReleaseYoskaObject(&view);
      whole = !failed;  // otherwise a part that copes without the memory
      continue;
    }
    EXPECT_EQ(hr, E_FAIL) << calls;
    EXPECT_EQ(out, nullptr) << calls;
    ++failures;
  }
  EXPECT_TRUE(whole);
  EXPECT_GT(failures, 1);
}

TEST(YoskaObject, OneWorkerPerReportedThreadAndAtLeastOne) {
  for (const auto& [reported, workers] : {std::pair{0, 1}, {1, 1}, {6, 6}}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", reported}});
    FaceSwap* object = Make();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->WorkerCount(), workers) << reported;
    Release(object);
  }
}

TEST(YoskaObject, GreyBandsOnTheWorkersEqualOneConversion) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 3}});
  FaceSwap* object = Make();
  ASSERT_NE(object, nullptr);
  constexpr int kWidth = 13, kHeight = 10, kStride = kWidth * 3 + 5;
  std::vector<unsigned char> bgr(size_t(kStride) * kHeight);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<unsigned char>(i * 37 + 11);
  std::vector<unsigned char> grey(size_t(kWidth) * kHeight, 0), reference(grey.size(), 0);
  const float weights[3] = {0.114f, 0.587f, 0.299f};
  ippiColorToGray_8u_C3C1R(bgr.data(), kStride, reference.data(), kWidth, IppiSize{kWidth, kHeight}, weights);
  for (int round = 0; round < 2; ++round) {  // the workers wait again between jobs
    std::fill(grey.begin(), grey.end(), 0);
    yoska::FS_TParam_BGRToGray bands[3];
    const int rows[4] = {0, 4, 7, kHeight};
    for (int j = 0; j < 3; ++j) {
      bands[j] = {bgr.data() + rows[j] * kStride, kStride, grey.data() + rows[j] * kWidth, kWidth, kWidth,
                  rows[j + 1] - rows[j]};
      object->WorkerTask(j).nTaskType = yoska::FS_WorkerTask::kBGRToGray;
      object->WorkerTask(j).pParam = &bands[j];
    }
    object->DoMultiThreadProcess(3);
    EXPECT_EQ(grey, reference);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(object->WorkerTask(j).pParam, nullptr);
  }
  Release(object);
}

// A host whose size callback answers `answer` with the given size, and whose
// buffer callback checks that it was handed zeros and writes its pattern.
struct Host {
  int answer = 1, width = 7, height = 3;
  int bufferCalls = 0;
  bool zeroed = true;
  static int Size(void* data, const char*, int& w, int& h) {
    auto* host = static_cast<Host*>(data);
    w = host->width, h = host->height;
    return host->answer;
  }
  static int Buffer(void* data, const char*, unsigned char* pixels, int w, int h, int stride) {
    auto* host = static_cast<Host*>(data);
    ++host->bufferCalls;
    for (int i = 0; i < stride * h; ++i) host->zeroed = host->zeroed && pixels[i] == 0;
    for (int y = 0; y < h; ++y) std::memset(pixels + y * stride, y + 1, size_t(w) * 3);
    return 1;
  }
};

TEST(YoskaObject, RequestImageRefusesSizesNoImageCanHave) {
  FaceSwap* object = Make();
  ASSERT_NE(object, nullptr);
  engutil::QvImage* image = nullptr;
  EXPECT_FALSE(object->RequestImage("a.jpg", image));  // no callbacks
  struct Case {
    int answer, width, height;
  };
  for (const Case& c : {Case{0, 7, 3}, Case{1, -5, 10}, Case{1, 10, 0}, Case{1, 70000, 70000}}) {
    Host host{c.answer, c.width, c.height};
    object->Initialize(&host, &Host::Size, &Host::Buffer, nullptr, nullptr);
    image = engutil::qvCreateImage(engutil::QvSize{2, 2}, 8, 3);  // released by the request
    EXPECT_FALSE(object->RequestImage("a.jpg", image)) << c.width << " x " << c.height;
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(host.bufferCalls, 0);
  }

  Host host;
  object->Initialize(&host, &Host::Size, &Host::Buffer, nullptr, nullptr);
  ASSERT_TRUE(object->RequestImage("a.jpg", image));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 7);
  EXPECT_EQ(image->height, 3);
  EXPECT_EQ(image->channels, 3);
  engutil::QvImage* plain = engutil::qvCreateImage(engutil::QvSize{7, 3}, 8, 3);
  EXPECT_EQ(image->rowStride, plain->rowStride);
  engutil::qvReleaseImage(&plain);
  EXPECT_EQ(host.bufferCalls, 1);
  EXPECT_TRUE(host.zeroed);
  EXPECT_EQ(image->imageData[2 * image->rowStride + 20], 3);
  engutil::qvReleaseImage(&image);
  Release(object);
}

TEST(YoskaObject, HostImagesFitHeadersOnlyAsTheyAre) {
  std::vector<unsigned char> pixels(64 * 4);
  engutil::QvImage* header = engutil::qvCreateImageHeader(engutil::QvSize{5, 4}, 8, 3);
  engutil::QvImage* mask = engutil::qvCreateImageHeader(engutil::QvSize{5, 4}, 8, 1);
  const YK_Image good{5, 4, 16, 0, pixels.data()};
  struct Case {
    const char* what;
    YK_Image image;
    engutil::QvImage* header;
  };
  for (const Case& c : {Case{"one pixel wider", {6, 4, 18, 0, pixels.data()}, header},
                        Case{"zero word 1", {5, 4, 16, 1, pixels.data()}, header},
                        Case{"stride one byte short", {5, 4, 14, 0, pixels.data()}, header},
                        Case{"no pixels", {5, 4, 16, 0, nullptr}, header},
                        Case{"no header", good, nullptr}}) {
    EXPECT_FALSE(FaceSwap::InputYKImageToQvImage(c.image, c.header)) << c.what;
  }
  EXPECT_EQ(header->imageData, nullptr);
  ASSERT_TRUE(FaceSwap::InputYKImageToQvImage(good, header));
  EXPECT_EQ(header->imageData, pixels.data());  // no copy
  EXPECT_EQ(header->rowStride, 16);

  const YK_MaskImage maskImage{5, 4, 5, 0, pixels.data()};
  EXPECT_FALSE(FaceSwap::InputYKMaskImageToQvImage(maskImage, header));  // three channels
  EXPECT_FALSE(FaceSwap::InputYKMaskImageToQvImage({5, 4, 4, 0, pixels.data()}, mask));
  ASSERT_TRUE(FaceSwap::InputYKMaskImageToQvImage(maskImage, mask));
  EXPECT_EQ(mask->imageData, pixels.data());
  engutil::qvReleaseImageHeader(&header);
  engutil::qvReleaseImageHeader(&mask);
}

TEST(YoskaObject, SettingsAreStoredUnchecked) {
  FaceSwap* object = Make();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetAlignmentResizeMethod(), ALIGNMENT_RESIZE_SUPER);
  EXPECT_EQ(object->SetAlignmentResizeMethod(static_cast<AlignmentResizeMethod>(5)), S_OK);
  EXPECT_EQ(object->GetAlignmentResizeMethod(), 5);
  FS_CompositeFaceMode mode = FS_COMPOSITE_BY_FACE;
  EXPECT_EQ(object->GetCompositeByFaceMode(mode), S_OK);
  EXPECT_EQ(mode, FS_COMPOSITE_BY_IMAGE);
  EXPECT_EQ(object->SetDebugDumpFolder("/tmp/x"), S_OK);
  EXPECT_EQ(object->DebugDumpFolder(), "/tmp/x");
  EXPECT_EQ(object->SetDebugDumpFolder(nullptr), S_OK);
  EXPECT_EQ(object->DebugDumpFolder(), "");
  EXPECT_EQ(object->GenerateImageId(), 0);
  EXPECT_EQ(object->GenerateImageId(), 1);
  object->ResetImageIdCounter();
  EXPECT_EQ(object->GenerateImageId(), 0);
  Release(object);
}

}  // namespace
