// The staged plug-in VxGDIDrawHelper through its exports and its slots: the
// surface, the option hook, the setters and the savers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "DrawTestKit.h"
#include "platform/ImageRecords.h"

namespace drawtest {
namespace {

using Plugin = StagedDraw;

// Runs the call with stdout captured and returns the text. Captures cannot be nested, so the call
// must not start one itself.
std::string Printed(const std::function<void()>& call) {
  testing::internal::CaptureStdout();
  call();
  return testing::internal::GetCapturedStdout();
}

// The function and file fields are empty and no line break follows, so the result can be compared
// with the whole captured output.
std::string AssertLine(const std::string& name) { return "[Assert]FUNCTION : file:  , Null Pointer : " + name; }

TEST_F(Plugin, ExportsAndInterfaceByExactName) {
  const std::string path = vxtest::AppDir() + "/Kernel/Photo/VxGDIDrawHelper.so";
  const vxtest::DynamicExports exports = vxtest::DefinedDynamicSymbols(path);
  ASSERT_EQ(exports.exitStatus, 0) << exports.err;
  // Comparing whole sets makes an additional exported symbol fail the test as well as a missing
  // one.
  EXPECT_EQ(exports.names, (std::set<std::string>{"CreateInstance", "DeleteInstance", "QueryInterface"}));

  // A longer name, an empty one and one in the wrong case are all refused: the match is exact.
  EXPECT_EQ(loader->Query("IGDIDrawHelperX"), nullptr);
  EXPECT_EQ(loader->Query(""), nullptr);
  EXPECT_EQ(loader->Query("igdidrawhelper"), nullptr);
  // Opened here beside the fixture's loader so that the three exports can be called directly.
  void* library = MacUtil::Soloader::OpenFile(path.c_str());
  ASSERT_NE(library, nullptr);
  auto query = reinterpret_cast<VxQueryInterfaceFn>(MacUtil::Soloader::Entry(library, "QueryInterface"));
  auto create = reinterpret_cast<VxCreateInstanceFn>(MacUtil::Soloader::Entry(library, "CreateInstance"));
  auto destroy = reinterpret_cast<VxDeleteInstanceFn>(MacUtil::Soloader::Entry(library, "DeleteInstance"));
  // An entry that was not found would be null, so this has to stop the test before the calls
  // below.
  ASSERT_TRUE(query && create && destroy);
  // Even the right name gives null when there is no instance to answer for.
  EXPECT_EQ(query("IGDIDrawHelper", nullptr), nullptr);
  void* instance = nullptr;
  ASSERT_EQ(create(&instance), S_OK);
  EXPECT_EQ(query("IGDIDrawHelper", instance), instance);
  // Deletion takes the address of the pointer and sets it to null, so a second deletion is
  // answered with E_POINTER instead of freeing twice.
  EXPECT_EQ(destroy(&instance), S_OK);
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(destroy(&instance), E_POINTER);
  // Closed last, since the instance's code lives in the library.
  MacUtil::Soloader::CloseFile(library);
}

TEST_F(Plugin, EverySlotAnswersInItsPlace) {
  // Both answer 0 rather than a running count.
  EXPECT_EQ(CallSlot(draw, kAddRef), 0);
  EXPECT_EQ(CallSlot(draw, kRelease), 0);
  ASSERT_EQ(Init(64, 64, true), S_OK);
  // Each shape slot draws something of its own into a cleared surface.
  struct Case { const char* name; std::function<HRESULT()> call; };
  const Case cases[] = {
      {"DrawEllipse", [&] { return CallSlot(draw, kDrawEllipse, 10, 10, 40, 20, 0x20, 3); }},
      {"DrawRedEyeCursor", [&] { return CallSlot(draw, kDrawRedEyeCursor, 0, 0, 40, 40); }},
      {"DrawBrushCursor",
       [&] { return CallSlot(draw, kDrawBrushCursor, 5, 5, 30, 0, 10, 10, 10, 0, static_cast<const wchar_t*>(nullptr), 2); }},
      {"DrawSpotRemovalCursor", [&] { return CallSlot(draw, kDrawSpotRemovalCursor, 0, 0, 10, 4); }},
      {"DrawSpotRemovalEllipse",
       [&] { return CallSlot(draw, kDrawSpotRemovalEllipse, 0.0f, 0.0f, 40.0f, 30.0f, 0xFF00FF00u, 3, true, true); }},
      {"DrawArrow", [&] { return CallSlot(draw, kDrawArrow, 0, 0, 10, 0xFFFFFFFFu); }},
  };
  for (const Case& c : cases) {
    char* data = nullptr;
    int size = 0;
    ASSERT_EQ(CallSlot(draw, kGetBuffer, &data, &size), S_OK);
    // Fills the surface with a non-zero byte so that pixels the call neither clears nor paints
    // stay visible.
    std::memset(data, 0x11, static_cast<size_t>(size));
    // S_FALSE is the normal answer of these drawing slots, not a sign of failure.
    EXPECT_EQ(c.call(), S_FALSE) << c.name;
    const std::string bytes = Bytes();
    // None of the shapes reaches the last row, so its 4 × 64 bytes show the clearing alone.
    EXPECT_EQ(bytes.substr(bytes.size() - 4 * 64), std::string(4 * 64, '\0')) << c.name;  // cleared first
    EXPECT_NE(bytes, std::string(bytes.size(), '\0')) << c.name;
  }
  EXPECT_EQ(CallSlot(draw, kCleanDrawGraph), S_FALSE);
  // An unknown code is refused as such even though the data pointer is null too.
  EXPECT_EQ(CallSlot(draw, kBackDoor, 7L, static_cast<void*>(nullptr)), E_NOTIMPL);
  EXPECT_EQ(CallSlot(draw, kReleaseBuffer), S_OK);
}

TEST_F(Plugin, SurfaceSizesAndRefusals) {
  ASSERT_EQ(Init(20, 10, true), S_OK);
  EXPECT_EQ(Bytes(), std::string(800, '\0'));
  char* data = nullptr;
  int size = 0;
  ASSERT_EQ(CallSlot(draw, kGetBoundaryBuffer, &data, &size), S_OK);
  // (20 + 12) × 10 × 4 = 1280: the boundary image is twelve columns wider than the surface. The
  // empty surface below fits the same sum, 12 × 10 × 4 = 480.
  EXPECT_EQ(size, 1280);

  ASSERT_EQ(Init(20, 10, false), S_OK);
  EXPECT_EQ(Bytes().size(), 800u);
  EXPECT_EQ(CallSlot(draw, kGetBoundaryBuffer, &data, &size), E_FAIL);

  // An empty surface: its pixels (none), its boundary image, no context to
  // draw through.
  ASSERT_EQ(Init(0, 10, true), S_OK);
  ASSERT_EQ(CallSlot(draw, kGetBuffer, &data, &size), S_OK);
  EXPECT_EQ(size, 0);
  ASSERT_EQ(CallSlot(draw, kGetBoundaryBuffer, &data, &size), S_OK);
  EXPECT_EQ(size, 480);
  EXPECT_EQ(CallSlot(draw, kDrawArrow, 0, 0, 10, 0xFFFFFFFFu), S_FALSE);
  EXPECT_EQ(CallSlot(draw, kCleanDrawGraph), S_FALSE);

  struct Size { int w, h; bool boundary; };
  // The last size is chosen for the boundary image: 16383 × 32768 × 4 = 2147352576 still fits a
  // signed 32-bit size, but twelve more columns make 2148925440, which does not.
  for (const Size& s : {Size{-1, 5, true}, Size{5, -1, false}, Size{50000, 50000, false}, Size{16383, 32768, true}}) {
    EXPECT_EQ(Init(s.w, s.h, s.boundary), E_FAIL) << s.w << "x" << s.h;
    // A refused size also drops the surface that was there before, so no getter hands out old
    // pixels.
    EXPECT_EQ(CallSlot(draw, kGetBuffer, &data, &size), E_FAIL) << s.w << "x" << s.h;
    EXPECT_EQ(CallSlot(draw, kGetBoundaryBuffer, &data, &size), E_FAIL) << s.w << "x" << s.h;
  }

  // The pixels outlive the context: cleared all the same.
  ASSERT_EQ(Init(8, 4), S_OK);
  ASSERT_EQ(CallSlot(draw, kGetBuffer, &data, &size), S_OK);
  std::memset(data, 0x5A, static_cast<size_t>(size));
  EXPECT_EQ(CallSlot(draw, kReleaseBuffer), S_OK);
  // Releasing leaves the 8 × 4 × 4 bytes readable and unchanged.
  EXPECT_EQ(Bytes(), std::string(128, '\x5A'));
  EXPECT_EQ(CallSlot(draw, kCleanDrawGraph), S_FALSE);
  EXPECT_EQ(Bytes(), std::string(128, '\0'));
}

TEST_F(Plugin, BackDoorTakesCodeOneOnly) {
  ASSERT_EQ(Init(20, 120), S_OK);
  // Would select red alone if a refused call stored it, and the blue check below would then fail.
  uint32_t value = 0x1;
  EXPECT_EQ(CallSlot(draw, kBackDoor, 2L, static_cast<void*>(&value)), E_NOTIMPL);
  EXPECT_EQ(CallSlot(draw, kBackDoor, 1L, static_cast<void*>(nullptr)), E_POINTER);
  // The flags are still 0x3F: blue is drawn.
  std::vector<int> red(4, 0), green(4, 0), blue(4, 0);
  blue[2] = 50;
  EXPECT_EQ(CallSlot(draw, kDrawHistogramGraphRGB, red.data(), green.data(), blue.data(), 100, 100, 100, 4, 100, false),
            S_FALSE);
  EXPECT_GT(At(2, 60).b, 0);
  // With only red chosen, it is not.
  EXPECT_EQ(Flags(0x1), S_OK);
  EXPECT_EQ(CallSlot(draw, kDrawHistogramGraphRGB, red.data(), green.data(), blue.data(), 100, 100, 100, 4, 100, false),
            S_FALSE);
  // The blue from the first draw is gone as well, so each draw starts from a cleared surface.
  EXPECT_EQ(At(2, 60).a, 0);
}

TEST_F(Plugin, SettersNameTheMissingColour) {
  unsigned char colour[4] = {255, 0, 0, 255};
  const unsigned char* none = nullptr;
  // The second argument is checked first, and checking stops at the first null: with both missing,
  // only bgColor is named.
  EXPECT_EQ(Printed([&] { EXPECT_EQ(CallSlot(draw, kSetHistogramColor, none, none), E_POINTER); }), AssertLine("bgColor"));
  EXPECT_EQ(Printed([&] { EXPECT_EQ(CallSlot(draw, kSetHistogramColor, colour, none), E_POINTER); }),
            AssertLine("bgColor"));
  EXPECT_EQ(Printed([&] { EXPECT_EQ(CallSlot(draw, kSetHistogramColor, none, colour), E_POINTER); }),
            AssertLine("fgColor"));
  EXPECT_EQ(Printed([&] { EXPECT_EQ(CallSlot(draw, kSetToneCurveColor, none), E_POINTER); }), AssertLine("tcColor"));
  // Nothing was stored: red is still drawn in its own colour.
  ASSERT_EQ(Init(20, 120), S_OK);
  std::vector<int> red(4, 0), zero(4, 0);
  red[2] = 50;
  EXPECT_EQ(CallSlot(draw, kDrawHistogramGraphRGB, red.data(), zero.data(), zero.data(), 100, 100, 100, 4, 100, false),
            S_FALSE);
  // A colour kept from one of the half-valid calls above could show here, so red must be present
  // and blue absent.
  EXPECT_GT(At(2, 60).r, 0);
  EXPECT_EQ(At(2, 60).b, 0);
}

TEST_F(Plugin, SaversWritePngWhateverTheType) {
  vxtest::TempDir dir;
  ASSERT_EQ(Init(20, 120), S_OK);
  std::vector<int> red(12, 0), green(12, 0), blue(12, 0);
  // Red and green share bin 10 with different heights, so the saved picture holds more than one
  // colour.
  red[10] = 50;
  green[10] = 30;
  ASSERT_EQ(CallSlot(draw, kDrawHistogramGraphRGB, red.data(), green.data(), blue.data(), 100, 100, 100, 12, 100, false),
            S_FALSE);
  const std::string path = dir / "graph.bmp";
  // Widens char by char, which is right only for a path of plain ASCII.
  const std::wstring wide(path.begin(), path.end());
  EXPECT_EQ(CallSlot(draw, kSaveGraphToImage, wide.c_str(), L"bmp"), S_OK);
  vximageio::ImageRef image = vximageio::DecodeImageFile(path);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->layout.width, 20);
  ASSERT_EQ(image->layout.height, 120);
  ASSERT_EQ(image->layout.bitsPerComponent, 8);
  const std::string surface = Bytes();
  int painted = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 20; ++x) {
      // The surface's rows are packed at 20 × 4 bytes, while the decoded image states its own row
      // length, which need not be the same.
      const uint8_t* s = reinterpret_cast<const uint8_t*>(surface.data()) + (y * 20 + x) * 4;
      const uint8_t* d = image->pixels.data() + static_cast<size_t>(y) * image->layout.bytesPerRow + x * 4;
      ASSERT_EQ(d[3], s[3]) << x << "," << y;
      // Clear pixels have no colour to compare, and the division below needs a non-zero alpha. For
      // a stored red of 64 at alpha 128 it gives 64 × 255 / 128 = 127.5, so 127 and 128 both pass.
      if (!s[3]) continue;
      ++painted;
      // Red, green, blue unpremultiplied.
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(d[k], s[2 - k] * 255.0 / s[3], 1.0) << x << "," << y << " " << k;
    }
  // Guards against a blank graph, for which the loop would compare only zero alphas.
  EXPECT_GT(painted, 50);

  // A save that writes nothing says so: a missing folder, a name longer
  // than the file system takes.
  for (const std::string& bad : {dir / "nosuch/graph.png", dir / std::string(256, 'n')}) {
    const std::wstring badWide(bad.begin(), bad.end());
    EXPECT_EQ(CallSlot(draw, kSaveGraphToImage, badWide.c_str(), L"png"), E_FAIL) << bad.size();
    // A failed save must not leave a file behind either.
    EXPECT_NE(access(bad.c_str(), F_OK), 0);
  }
  // Without the surface's context (released) nothing is written, and
  // the save says so.
  ASSERT_EQ(CallSlot(draw, kReleaseBuffer), S_OK);
  const std::string released = dir / "released.png";
  const std::wstring releasedWide(released.begin(), released.end());
  // The pixels outlive the release, but saving goes through the context, so it fails.
  EXPECT_EQ(CallSlot(draw, kSaveGraphToImage, releasedWide.c_str(), L"png"), E_FAIL);
  EXPECT_FALSE(vximageio::DecodeImageFile(released));

  const wchar_t* noPath = nullptr;
  // The surface is still released here, so E_POINTER instead of E_FAIL shows that the path is
  // checked before the context.
  EXPECT_EQ(Printed([&] { EXPECT_EQ(CallSlot(draw, kSaveGraphToImage, noPath, L"png"), E_POINTER); }),
            AssertLine("pwszFilePath"));
  vximageio::ContextRef* noContext = nullptr;
  EXPECT_EQ(Printed([&] { EXPECT_EQ(CallSlot(draw, kSaveCGContextToImage, noContext, wide.c_str(), L"png"), E_POINTER); }),
            AssertLine("pCGCtx"));
  // A context the caller owns.
  vximageio::ContextRef context = vximageio::CreateBitmapContext(
      3, 2, 8, 12, vximageio::kAlphaPremultipliedFirst | vximageio::kByteOrder32Little);
  ASSERT_TRUE(context);
  // Every byte 0xFF makes opaque white, so the alpha read back below must be 255.
  context->pixels.assign(context->pixels.size(), 0xFF);
  EXPECT_EQ(Printed([&] { EXPECT_EQ(CallSlot(draw, kSaveCGContextToImage, &context, noPath, L"png"), E_POINTER); }),
            AssertLine("pwszFilePath"));
  const std::string other = dir / "context.png";
  const std::wstring otherWide(other.begin(), other.end());
  // Works while the object's own surface is released: this slot draws on nothing but the context
  // it is given. The caller keeps that context and uses it again below.
  EXPECT_EQ(CallSlot(draw, kSaveCGContextToImage, &context, otherWide.c_str(), L"jpg"), S_OK);
  image = vximageio::DecodeImageFile(other);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->layout.width, 3);
  // Byte 3 is the first pixel's alpha.
  EXPECT_EQ(image->pixels[3], 255);
  const std::string missing = dir / "nosuch/context.png";
  const std::wstring missingWide(missing.begin(), missing.end());
  EXPECT_EQ(CallSlot(draw, kSaveCGContextToImage, &context, missingWide.c_str(), L"png"), E_FAIL);
}

}  // namespace
}  // namespace drawtest
