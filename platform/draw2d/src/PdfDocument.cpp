/*
 * Writes a PDF through cairo one page at a time, with an optional PNG of each page. BeginPage
 * hands out a context that draws on a recording surface; EndPage replays the recording onto the
 * PDF and, if asked, onto a bitmap. One page can be open at a time, and Finish closes the document
 * for good.
 */
#include "platform/PdfDocument.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>

#include "BitmapContextAccess.h"

namespace vxdraw {

struct PdfDocument::State {
  cairo_surface_t* pdf = nullptr;
  // The open page is recorded first, then replayed onto the PDF (and, when
  // asked, onto a bitmap).
  cairo_surface_t* page = nullptr;
  std::unique_ptr<BitmapContext> context;
  double width = 0, height = 0;
  int pages = 0;
  bool finished = false;

  ~State() {
    // The context draws on the page surface, so it goes first.
    context.reset();
    if (page) cairo_surface_destroy(page);
    if (pdf) cairo_surface_destroy(pdf);
  }
};

namespace {

// Cairo delivers the PNG in pieces, and each is appended to the vector behind `closure`.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

void Replay(cairo_surface_t* page, cairo_surface_t* target, bool white) {
  cairo_t* cr = cairo_create(target);
  if (white) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  cairo_set_source_surface(cr, page, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
}

}  // namespace

std::unique_ptr<PdfDocument> PdfDocument::Create(const std::string& path) {
  auto state = std::make_unique<State>();
  // The size here is provisional, as EndPage sets each page's own.
  state->pdf = cairo_pdf_surface_create(path.c_str(), 612, 792);
  if (cairo_surface_status(state->pdf) != CAIRO_STATUS_SUCCESS) return nullptr;
  return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(state)));
}

PdfDocument::PdfDocument(std::unique_ptr<State> state) : m_state(std::move(state)) {}
PdfDocument::~PdfDocument() = default;

BitmapContext* PdfDocument::BeginPage(double width, double height) {
  State& s = *m_state;
  // NaN and infinity are refused before the range checks, since NaN would pass every comparison.
  if (s.finished || s.page || !std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 ||
      width > 1e6 || height > 1e6)
    return nullptr;
  cairo_rectangle_t extents{0, 0, width, height};
  s.page = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  s.context = BitmapContextAccess::OverSurface(s.page, static_cast<int>(std::ceil(width)),
                                               static_cast<int>(std::ceil(height)));
  if (!s.context) {
    cairo_surface_destroy(s.page);
    s.page = nullptr;
    return nullptr;
  }
  s.width = width;
  s.height = height;
  return s.context.get();
}

bool PdfDocument::EndPage(std::vector<uint8_t>* png) {
  State& s = *m_state;
  if (!s.page) return false;
  // This ends the life of the context BeginPage returned, so callers must not use that pointer
  // after EndPage.
  s.context.reset();
  cairo_surface_flush(s.page);
  // Cairo takes a page's size only before anything is drawn on it, so this precedes the replay.
  cairo_pdf_surface_set_size(s.pdf, s.width, s.height);
  Replay(s.page, s.pdf, false);
  cairo_surface_show_page(s.pdf);
  if (png) {
    png->clear();
    const int w = static_cast<int>(std::lround(s.width)), h = static_cast<int>(std::lround(s.height));
    cairo_surface_t* bitmap = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(bitmap) == CAIRO_STATUS_SUCCESS) {
      // A new ARGB32 image is transparent, hence the white ground.
      Replay(s.page, bitmap, true);
      cairo_surface_write_to_png_stream(bitmap, AppendBytes, png);
    }
    cairo_surface_destroy(bitmap);
  }
  cairo_surface_destroy(s.page);
  s.page = nullptr;
  ++s.pages;
  return true;
}

bool PdfDocument::Finish() {
  State& s = *m_state;
  if (s.finished) return false;
  // A page still open is completed, without a PNG, before the surface is finished.
  if (s.page) EndPage();
  s.finished = true;
  cairo_surface_finish(s.pdf);
  return cairo_surface_status(s.pdf) == CAIRO_STATUS_SUCCESS;
}

int PdfDocument::PageCount() const { return m_state->pages; }

}  // namespace vxdraw
