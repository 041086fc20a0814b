// A title as the title engine draws it against Pango and cairo doing the
// same work, in the same run on the calling thread, the side going first
// taking turns.
// BM_TitleWithShadow: a styled two-line title of 40 characters (Liberation
// Sans, a white face, a red outline 3 % of the font size wide, a black
// shadow of alpha 128 and blur radius 8, moved 6 pixels right and down)
// drawn over a 3840 x 2160 picture (960 x 540 and a quarter of the font in
// the smoke pass). The peer lays the same text out with Pango, draws its
// face and outline as a path into an A8 surface of the text's box grown by
// the blur's reach, blurs it with cv::GaussianBlur of the same sigma (half
// the radius) and kernel (three sigmas each side), masks the shadow colour
// through it and shows the text over it. The two lay lines out apart (the
// engine's line fragments), so their boxes are compared, not their pixels:
// each side's drawn box must be within 10 % of the other's size.
// Counters: each side's median milliseconds and spread, the ratio ours /
// peer, our render's added peak (what one render raised the resident set
// by) against its goal, four times the title box's RGBA bytes plus 16 MB.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchMemory.h"
#include "titles/engine/CJexTitle2.h"

namespace {

bool FullSize() {
  const char* v = std::getenv("BENCH_FULL");
  return v && *v && std::strcmp(v, "0") != 0;
}

const wchar_t kTitle[] = L"Summer by the sea!\nThe family, July 2026";
const char kTitleUtf8[] = "Summer by the sea!\nThe family, July 2026";
constexpr int kBlurRadius = 8, kShadowOffset = 6, kBorderPercent = 3;

struct Setting {
  int width, height;
  float fontSize;
  float startX, startY;
};

Setting Size() {
  return FullSize() ? Setting{3840, 2160, 160, 600, 1500} : Setting{960, 540, 40, 150, 375};
}

// Premultiplied B G R A, a dark blue-grey picture to draw over.
std::vector<uint32_t> Picture(const Setting& s) { return std::vector<uint32_t>(size_t(s.width) * s.height, 0xFF203040u); }

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int Width() const { return x1 - x0 + 1; }
  int Height() const { return y1 - y0 + 1; }
};
// The pixels a render changed.
Box Changed(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, int width) {
  Box b;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) {
      const int x = int(i % size_t(width)), y = int(i / size_t(width));
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x);
      b.y1 = std::max(b.y1, y);
    }
  return b;
}

class Ours {
 public:
  explicit Ours(const Setting& s) : m_title(static_cast<CJex_Title2*>(VxNewTitleHost())) {
    tagTitleAttr title;
    m_title->GetCurrentTitleAttr(&title);
    title.canvasWidth = float(s.width);
    title.canvasHeight = float(s.height);
    title.widthRatio = title.heightRatio = 1;
    m_title->SetUITitleAttr(&title);
    tagFontStyle font{};
    tagFaceAttr face{};
    tagBorderAttr border{};
    tagShadowAttr shadow{};
    tagCharAttr character{};
    SetStartingAttributes(font, face, border, shadow, character);
    std::wcsncpy(font.faceName, L"Liberation Sans", LF_FACESIZE);
    font.height = s.fontSize;
    face.enable = 1;
    face.color1 = 0xFFFFFF;
    face.alpha = 255;
    border.enable = 1;
    border.size = kBorderPercent;
    border.color1 = 0x0000FF;  // red in the low byte
    border.alpha = 255;
    shadow.enableFace = 1;
    shadow.color1 = 0;
    shadow.alpha = 128;
    shadow.blurRadius = kBlurRadius;
    shadow.offsetX = kShadowOffset;
    shadow.offsetY = -kShadowOffset;  // the engine's y runs up
    m_title->SetUIFontStyle(&font);
    m_title->SetUIFaceAttr(&face);
    m_title->SetUIBorderAttr(&border);
    m_title->SetUIShadowAttr(&shadow);
    const INT string = m_title->AddNewString(1.0f);
    m_title->InsertText(string, 0, const_cast<LPWSTR>(kTitle));
    tagStringAttr attr{};
    attr.startX = s.startX;
    attr.startY = s.startY;
    m_title->SetUIStringAttr(&attr);
    m_title->ChangeToUIStringAttr(string);
  }
  ~Ours() { VxReleaseTitleHost(m_title); }
  Ours(const Ours&) = delete;
  Ours& operator=(const Ours&) = delete;

  bool Draw(std::vector<uint32_t>& pixels) const {
    return m_title->DrawTitleEffect(reinterpret_cast<PDWORD>(pixels.data()), 0) == S_OK;
  }

 private:
  CJex_Title2* m_title;
};

class Peer {
 public:
  explicit Peer(const Setting& s) : m_setting(s) {
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(probe);
    m_layout = pango_cairo_create_layout(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(probe);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(font, double(s.fontSize) * PANGO_SCALE);
    pango_layout_set_font_description(m_layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(m_layout, kTitleUtf8, -1);
  }
  ~Peer() { g_object_unref(m_layout); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Draw(std::vector<uint32_t>& pixels) const {
    const Setting& s = m_setting;
    const double line = kBorderPercent * double(s.fontSize) / 100;
    const double sigma = kBlurRadius / 2.0;
    const int half = int(std::ceil(3 * sigma));
    PangoRectangle ink;
    pango_layout_get_pixel_extents(m_layout, &ink, nullptr);
    const int pad = half + int(std::ceil(line));
    const int bx = int(s.startX) + ink.x - pad, by = int(s.startY) + ink.y - pad;
    const int bw = ink.width + 2 * pad, bh = ink.height + 2 * pad;
    // The text's alpha, face and outline, in its own box.
    cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh);
    cairo_t* a = cairo_create(alpha);
    cairo_move_to(a, s.startX - bx, s.startY - by);
    pango_cairo_layout_path(a, m_layout);
    cairo_fill_preserve(a);
    cairo_set_line_width(a, line);
    cairo_stroke(a);
    cairo_destroy(a);
    cairo_surface_flush(alpha);
    cv::Mat plane(bh, bw, CV_8U, cairo_image_surface_get_data(alpha), size_t(cairo_image_surface_get_stride(alpha)));
    cv::GaussianBlur(plane, plane, cv::Size(2 * half + 1, 2 * half + 1), sigma, sigma, cv::BORDER_CONSTANT);
    cairo_surface_mark_dirty(alpha);

    cairo_surface_t* canvas = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                  CAIRO_FORMAT_ARGB32, s.width, s.height, 4 * s.width);
    cairo_t* cr = cairo_create(canvas);
    cairo_set_source_rgba(cr, 0, 0, 0, 128 / 255.0);
    cairo_mask_surface(cr, alpha, bx + kShadowOffset, by + kShadowOffset);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, s.startX, s.startY);
    pango_cairo_show_layout(cr, m_layout);
    cairo_move_to(cr, s.startX, s.startY);
    pango_cairo_layout_path(cr, m_layout);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_set_line_width(cr, line);
    cairo_stroke(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(canvas);
    cairo_surface_destroy(alpha);
    return ok;
  }

 private:
  Setting m_setting;
  PangoLayout* m_layout;
};

// Runs that could not draw or whose boxes disagree; main's exit code.
int g_failures = 0;

double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double SpreadPercent(const std::vector<double>& v) {
  const double m = Median(v);
  if (m <= 0) return 0;
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return (*hi - *lo) / m * 100;
}

void BM_TitleWithShadow(benchmark::State& state) {
  const Setting s = Size();
  Ours ours(s);
  Peer peer(s);
  const std::vector<uint32_t> picture = Picture(s);
  std::vector<uint32_t> oursPixels = picture, peerPixels = picture;
  // The first renders lay the text out and fill the font caches; they are
  // also the ones compared.
  if (!ours.Draw(oursPixels) || !peer.Draw(peerPixels)) {
    ++g_failures;
    state.SkipWithError("a side failed to draw");
    return;
  }
  const Box ob = Changed(picture, oursPixels, s.width), pb = Changed(picture, peerPixels, s.width);
  state.counters["box_ours_w"] = ob.Width();
  state.counters["box_ours_h"] = ob.Height();
  state.counters["box_peer_w"] = pb.Width();
  state.counters["box_peer_h"] = pb.Height();
  auto near = [](int a, int b) { return a > 0 && b > 0 && std::abs(a - b) <= 0.1 * std::max(a, b); };
  if (!near(ob.Width(), pb.Width()) || !near(ob.Height(), pb.Height())) {
    ++g_failures;
    state.SkipWithError("the two sides drew boxes of different sizes");
    return;
  }

  std::vector<double> oursSec, peerSec;
  long long oursPeak = -1;
  auto timedOurs = [&] {
    malloc_trim(0);
    const bool restarted = retouchbench::RestartPeak();
    const long long before = retouchbench::StatusBytes("VmRSS");
    oursSec.push_back(Seconds([&] { ours.Draw(oursPixels); }));
    const long long peak = retouchbench::StatusBytes("VmHWM");
    if (restarted && before >= 0 && peak >= 0) oursPeak = std::max(oursPeak, std::max(0LL, peak - before));
  };
  auto timedPeer = [&] { peerSec.push_back(Seconds([&] { peer.Draw(peerPixels); })); };
  int round = 0;
  for (auto _ : state) {
    if (round++ % 2 == 0) {
      timedOurs();
      timedPeer();
    } else {
      timedPeer();
      timedOurs();
    }
  }
  state.counters["ours_ms"] = 1e3 * Median(oursSec);
  state.counters["ours_spread_%"] = SpreadPercent(oursSec);
  state.counters["peer_ms"] = 1e3 * Median(peerSec);
  state.counters["peer_spread_%"] = SpreadPercent(peerSec);
  state.counters["ratio"] = Median(peerSec) > 0 ? Median(oursSec) / Median(peerSec) : 0;
  const double boxBytes = 4.0 * ob.Width() * ob.Height();
  if (oursPeak >= 0) state.counters["ours_peak_MB"] = double(oursPeak) / 1e6;
  state.counters["peak_goal_MB"] = (4 * boxBytes + 16e6) / 1e6;
  state.counters["threads_ours"] = 1;
  state.counters["threads_opencv"] = cv::getNumThreads();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_TitleWithShadow", BM_TitleWithShadow)
      ->Iterations(FullSize() ? 25 : 2)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failures ? 1 : 0;
}
