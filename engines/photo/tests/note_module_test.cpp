// Document capture through the staged engine, as its client drives it over
// the exports: set the photograph, get the corners, set them (as found or
// edited) to learn the output size, get the enhanced document, release.
#include <gtest/gtest.h>

#include <cstdint>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "EngineModule.h"
#include "NoteScene.h"
#include "SlotCall.h"
#include "photo/include/AmbrelIdentifiers.h"
#include "photo/include/IAmbrelInternal.h"
#include "photo/include/INote.h"

namespace {

constexpr HRESULT kInvalidArg = HRESULT(0x80070057);
constexpr HRESULT kFail = HRESULT(0x80000008);

// One engine object of the staged module for the whole suite.
class NoteThroughModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new EngineModule(VX_AMBREL6_MODULE); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(module_->Error(), "");
    note_ = module_->Query<INote>(IID_INOTE);
    internal_ = module_->Query<IAmbrelInternal>(IID_IAMBRELINTERNAL);
    ASSERT_TRUE(note_ && internal_);
  }
  void TearDown() override { EXPECT_EQ(note_->ReleaseAutoNoteBuffers(), S_OK); }

  // An output of the size the corners propose.
  struct Output {
    std::vector<uint8_t> bytes;
    AutoNoteImage record{};
    const uint8_t* at(int32_t x, int32_t y) const { return bytes.data() + size_t(y) * size_t(record.nStride) + 4 * x; }
  };
  Output Propose(const AutoNoteCorners& corners) {
    Output o;
    int32_t w = 0, h = 0;
    EXPECT_EQ(note_->SetAutoNoteCorners(corners, w, h), S_OK);
    o.bytes.assign(size_t(w) * size_t(h) * 4, 0);
    o.record = AutoNoteImage{w, h, w * 4, 0, o.bytes.data()};
    return o;
  }

  static EngineModule* module_;
  INote* note_ = nullptr;
  IAmbrelInternal* internal_ = nullptr;
};

EngineModule* NoteThroughModule::module_ = nullptr;

notescene::Scene SheetOnTable() {
  const cv::Point2f corners[4] = {{200, 150}, {1000, 180}, {950, 760}, {250, 720}};
  return notescene::Paste(notescene::Table(1200, 900), notescene::TextSheet(800, 600), corners);
}

// A sheet on a table: its corners in record order, an output of their
// proposed size, every mode; the rectified sheet is light all over, its
// text dark, and the grey mode grey.
TEST_F(NoteThroughModule, SheetOnATableEndToEnd) {
  notescene::Scene scene = SheetOnTable();
  ASSERT_EQ(note_->SetAutoNoteImage(scene.Record()), S_OK);
  AutoNoteCorners corners{};
  ASSERT_EQ(note_->GetAutoNoteCorners(1, corners), S_OK);
  EXPECT_LE(notescene::WorstCornerError(corners, scene), 6.0)
      << corners.ptTopLeft.x << "," << corners.ptTopLeft.y << " " << corners.ptTopRight.x << ","
      << corners.ptTopRight.y << " " << corners.ptBottomLeft.x << "," << corners.ptBottomLeft.y << " "
      << corners.ptBottomRight.x << "," << corners.ptBottomRight.y;

  Output output = Propose(corners);
  // The quadrilateral's area, 431,250 pixels.
  EXPECT_NEAR(double(output.record.nWidth) * output.record.nHeight, 431250.0, 0.03 * 431250.0);
  for (int32_t mode : {0, 1, 2, 3}) {
    std::fill(output.bytes.begin(), output.bytes.end(), 0);
    ASSERT_EQ(note_->GetAutoNoteImage(output.record, {mode, 50, 50}), S_OK) << mode;
    const int32_t w = output.record.nWidth, h = output.record.nHeight;
    // The margin of the sheet (a twentieth all round) is paper, not table.
    for (int32_t y : {h / 40, h - 1 - h / 40})
      for (int32_t x = w / 40; x < w - w / 40; x += 7) ASSERT_GT(output.at(x, y)[1], 170) << mode << " " << x << "," << y;
    int32_t dark = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = output.at(x, y);
        dark += p[1] < 100;
        if (mode == 3) {
          ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
        }
      }
    // Ten lines of words about an eightieth of the height thick.
    EXPECT_GT(dark, w * h / 200) << mode;
    EXPECT_LT(dark, w * h / 8) << mode;
  }
  EXPECT_EQ(note_->GetAutoNoteImage(output.record, {4, 50, 50}), kFail);
}

// A photograph without a document: the whole picture.
TEST_F(NoteThroughModule, UniformPhotographGivesItsOwnCorners) {
  std::vector<uint8_t> pixels(size_t(600) * 400 * 4, 128);
  ASSERT_EQ(note_->SetAutoNoteImage({600, 400, 600 * 4, 0, pixels.data()}), S_OK);
  AutoNoteCorners corners{};
  ASSERT_EQ(note_->GetAutoNoteCorners(1, corners), S_OK);
  const int64_t found[8] = {corners.ptTopLeft.x,    corners.ptTopLeft.y,    corners.ptTopRight.x,
                            corners.ptTopRight.y,   corners.ptBottomLeft.x, corners.ptBottomLeft.y,
                            corners.ptBottomRight.x, corners.ptBottomRight.y};
  const int64_t expected[8] = {0, 0, 599, 0, 0, 399, 599, 399};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(found[i], expected[i]) << i;
}

// A corner left of the photograph: the output columns without source end
// black in all four bytes, the others carry the photograph (whose alpha 0
// the engine's copy does not keep).
TEST_F(NoteThroughModule, OutputWithoutSourceEndsBlack) {
  std::vector<uint8_t> pixels(size_t(600) * 400 * 4, 0);
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = pixels[i + 2] = 150;
  ASSERT_EQ(note_->SetAutoNoteImage({600, 400, 600 * 4, 0, pixels.data()}), S_OK);
  const AutoNoteCorners corners{{-50, 100}, {500, 100}, {-50, 300}, {500, 300}};
  Output output = Propose(corners);
  ASSERT_EQ(output.record.nWidth, 550);
  ASSERT_EQ(output.record.nHeight, 200);
  for (int32_t mode : {0, 2}) {
    ASSERT_EQ(note_->GetAutoNoteImage(output.record, {mode, 50, 50}), S_OK) << mode;
    for (int32_t y = 0; y < output.record.nHeight; ++y) {
      // Column x shows the photograph's column -50 + 550 (0.005 + 0.99 x / 550).
      for (int32_t x = 0; x < 44; ++x)
        for (int k = 0; k < 4; ++k) ASSERT_EQ(output.at(x, y)[k], 0) << mode << " " << x << "," << y;
      for (int32_t x = 50; x < output.record.nWidth; ++x) ASSERT_GT(output.at(x, y)[1], 0) << mode << " " << x << "," << y;
    }
  }
}

// The codes a client sees: a refused format, the debug picture, the
// tuning setter, and the states after the release.
TEST_F(NoteThroughModule, ResultCodesOverTheExports) {
  std::vector<uint8_t> pixels(size_t(64) * 48 * 4, 200);
  // The first three by their slots: records by value, references as
  // addresses.
  EXPECT_EQ(CallSlot(note_, 2, AutoNoteImage{64, 48, 256, 1, pixels.data()}), kInvalidArg);
  AutoNoteCorners untouched{{1, 2}, {3, 4}, {5, 6}, {7, 8}}, corners = untouched;
  EXPECT_EQ(CallSlot(note_, 3, int32_t(1), &corners), S_OK);
  EXPECT_EQ(corners.ptBottomRight.y, 8);
  AutoNoteImage debug{64, 48, 256, 0, pixels.data()};
  EXPECT_EQ(CallSlot(internal_, 19, &debug, AutoNoteDebugMode(0)), kFail);
  AutoNoteInternalParameter refused;
  refused.nLineStructureScale = 0;
  EXPECT_EQ(internal_->SetAutoNoteInternalParameter(refused), S_OK);
  EXPECT_EQ(internal_->SetAutoNoteInternalParameter(AutoNoteInternalParameter{}), S_OK);

  ASSERT_EQ(note_->SetAutoNoteImage({64, 48, 256, 0, pixels.data()}), S_OK);
  EXPECT_EQ(note_->GetAutoNoteCorners(0, corners), kInvalidArg);
  EXPECT_EQ(note_->GetAutoNoteCorners(2, corners), kFail);
  int32_t w = 0, h = 0;
  EXPECT_EQ(note_->SetAutoNoteCorners(AutoNoteCorners{{9, 9}, {9, 9}, {9, 9}, {9, 9}}, w, h), kFail);
  const AutoNoteCorners inside{{4, 4}, {60, 4}, {4, 44}, {60, 44}};
  Output output = Propose(inside);
  EXPECT_EQ(note_->GetAutoNoteImage(output.record, {2, 50, 50}), S_OK);

  EXPECT_EQ(note_->ReleaseAutoNoteBuffers(), S_OK);
  EXPECT_EQ(note_->GetAutoNoteImage(output.record, {2, 50, 50}), kFail);
  corners = untouched;
  EXPECT_EQ(note_->GetAutoNoteCorners(1, corners), S_OK);
  EXPECT_EQ(corners.ptTopLeft.x, 1);
  EXPECT_EQ(note_->SetAutoNoteCorners(inside, w, h), S_OK);
  EXPECT_EQ(w, 56);
  EXPECT_EQ(h, 40);
}

// scikit-image's scanned page pasted onto a photograph of the desktop
// backgrounds through a known homography.
TEST_F(NoteThroughModule, ScannedPageOnAPhotograph) {
  const cv::Mat page = cv::imread(VX_PAGE_PNG, cv::IMREAD_COLOR);
  const cv::Mat photo = cv::imread(VX_BACKGROUND_JPG, cv::IMREAD_COLOR);
  if (page.empty() || photo.empty()) GTEST_SKIP() << "no " << VX_PAGE_PNG << " or " << VX_BACKGROUND_JPG;
  cv::Mat background;
  cv::resize(photo, background, cv::Size(1600, 1000), 0, 0, cv::INTER_AREA);
  const cv::Point2f corners[4] = {{420, 180}, {1230, 230}, {1150, 860}, {380, 800}};
  notescene::Scene scene = notescene::Paste(background, page, corners);
  ASSERT_EQ(note_->SetAutoNoteImage(scene.Record()), S_OK);
  AutoNoteCorners found{};
  ASSERT_EQ(note_->GetAutoNoteCorners(1, found), S_OK);
  const double error = notescene::WorstCornerError(found, scene);
  RecordProperty("worst_corner_error_px", std::to_string(error));
  EXPECT_LE(error, 0.01 * std::hypot(1600.0, 1000.0))
      << found.ptTopLeft.x << "," << found.ptTopLeft.y << " " << found.ptTopRight.x << "," << found.ptTopRight.y
      << " " << found.ptBottomLeft.x << "," << found.ptBottomLeft.y << " " << found.ptBottomRight.x << ","
      << found.ptBottomRight.y;
  Output output = Propose(found);
  EXPECT_EQ(note_->GetAutoNoteImage(output.record, {1, 50, 50}), S_OK);
}

}  // namespace
