// The layer engine's text and strokes against the peers a user would
// reach for, both timed on the same input in the same iteration.
// BM_TextLayoutAndDraw: one paragraph of N characters (a sentence repeated)
// in Liberation Sans 14, wrapped at 1,000 units, drawn into a 1,000 x 1,000
// BGRA buffer, on one thread. Ours lays it out, takes every character's
// rectangle and draws it; the peer lays the same text out with Pango, takes
// its lines' extents and shows it with pango_cairo (no per-character
// rectangles: Pango's own look-up of them walks the text from its start).
// BM_RecordedStroke: see its comment. The argument is N; the growth from
// one N to the next is the figure (linear: 4x for 4x the work). ratio is
// ours / peer; below 1 is faster. A smoke run (no BENCH_FULL) takes the two
// smaller sizes only. One call a size: the figures are each a median of
// several runs of the program.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "layer/engine/DorvikEngine.h"
#include "layer/text/Text.h"

namespace {

constexpr int kSide = 1000;

bool FullSize() {
  const char* v = std::getenv("BENCH_FULL");
  return v && *v && std::strcmp(v, "0") != 0;
}

std::wstring Sentence(int n) {
  const std::wstring words = L"The quick brown fox jumps over the lazy dog, then naps. ";
  std::wstring text;
  while (static_cast<int>(text.size()) < n) text += words;
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string Utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += static_cast<char>(c);  // ASCII
  return out;
}

double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Ours(const std::wstring& text, std::vector<unsigned char>& pixels) {
  Dorvik::Text layout(1, nullptr, nullptr);
  layout.set_disptext(text.c_str());
  layout.set_font_attr(0, 0, L"Liberation Sans", 14, 0, 0);
  layout.set_text_area_size(kSide, 1e9f);  // every line laid out
  layout.pri_analyze();
  benchmark::DoNotOptimize(layout.glyph_rectangles().data());
  layout.draw(pixels.data(), kSide, kSide);
}

void Peer(const std::string& text, cairo_surface_t* surface) {
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Liberation Sans 14px");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, kSide * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    benchmark::DoNotOptimize(logical);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  cairo_set_source_rgb(cr, 0, 0, 0);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
}

void BM_TextLayoutAndDraw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::wstring text = Sentence(n);
  const std::string utf8 = Utf8(text);
  std::vector<unsigned char> pixels(size_t(kSide) * kSide * 4);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  double oursSec = 0, peerSec = 0;
  int round = 0;
  for (auto _ : state) {
    // The side that goes first takes turns.
    if (round++ % 2 == 0) {
      oursSec += Seconds([&] { Ours(text, pixels); });
      peerSec += Seconds([&] { Peer(utf8, surface); });
    } else {
      peerSec += Seconds([&] { Peer(utf8, surface); });
      oursSec += Seconds([&] { Ours(text, pixels); });
    }
  }
  cairo_surface_destroy(surface);
  state.counters["ours_ms"] = 1e3 * oursSec / round;
  state.counters["peer_ms"] = 1e3 * peerSec / round;
  state.counters["ratio"] = peerSec > 0 ? oursSec / peerSec : 0;
  state.counters["threads"] = 1;
}

// A recorded stroke of n points (a zigzag across a 1,000 x 1,000 layer, a
// point every 3 units) stamped by the engine's brush (size 9, hard) into
// its object buffer and placed on the layer, against cairo stroking the
// same polyline 9 units wide with round joins into a 1,000 x 1,000 ARGB
// surface. The two rasterise differently: only the times are compared.
std::vector<Dorvik::Point> Zigzag(int n) {
  std::vector<Dorvik::Point> points(static_cast<size_t>(n));
  float x = 10, y = 10, dx = 3;
  for (Dorvik::Point& p : points) {
    p = Dorvik::Point{x, y};
    x += dx;
    if (x > 990 || x < 10) {
      dx = -dx;
      x += 2 * dx;
      y = y > 980 ? 10 : y + 7;
    }
  }
  return points;
}

void BM_RecordedStroke(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Dorvik::Point> points = Zigzag(n);
  Dorvik::CDorvik engine;
  Dorvik::BrushParam brush;
  brush.nBrushSize = 9;
  brush.nHardness = 100;
  engine.SetBrushParam(&brush);
  std::vector<unsigned char> pixels(size_t(kSide) * kSide * 4);
  Dorvik::BufferData layer;
  layer.pBuffer = pixels.data();
  layer.nWidth = layer.nHeight = kSide;
  layer.nStride = 4 * kSide;
  layer.rectROI = Dorvik::Rect{0, 0, kSide, kSide};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  auto ours = [&] {
    Dorvik::StrokeParam stroke;
    stroke.nPositionCount = n;
    stroke.pPositionList = points.data();
    engine.DrawStroke(&layer, &stroke);
  };
  auto peer = [&] {
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, 9);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (const Dorvik::Point& p : points) cairo_line_to(cr, p.x, p.y);
    cairo_stroke(cr);
    cairo_destroy(cr);
  };
  double oursSec = 0, peerSec = 0;
  int round = 0;
  for (auto _ : state) {
    if (round++ % 2 == 0) {
      oursSec += Seconds(ours);
      peerSec += Seconds(peer);
    } else {
      peerSec += Seconds(peer);
      oursSec += Seconds(ours);
    }
  }
  cairo_surface_destroy(surface);
  state.counters["ours_ms"] = 1e3 * oursSec / round;
  state.counters["peer_ms"] = 1e3 * peerSec / round;
  state.counters["ratio"] = peerSec > 0 ? oursSec / peerSec : 0;
  state.counters["threads"] = 4;  // the engine's pool places the object
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::internal::Benchmark* text = benchmark::RegisterBenchmark("BM_TextLayoutAndDraw", BM_TextLayoutAndDraw);
  text->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
  if (FullSize()) text->Arg(80000)->Arg(1000000);
  benchmark::internal::Benchmark* stroke = benchmark::RegisterBenchmark("BM_RecordedStroke", BM_RecordedStroke);
  stroke->Arg(10000)->Arg(40000)->Iterations(1)->Unit(benchmark::kMillisecond);
  if (FullSize()) stroke->Arg(160000)->Arg(2000000);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
