// A PDF document drawn page by page with the operations of a BitmapContext.
// Units are points; each page's context starts with its origin at the
// page's top-left corner, y running down, as a bitmap context's does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Draw2D.h"

namespace vxdraw {

class PdfDocument {
 public:
  // A document written to the file at `path` (created or replaced); null
  // when the file cannot be made.
  static std::unique_ptr<PdfDocument> Create(const std::string& path);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Opens a page of width × height points (each at least 1) and hands out
  // its context, owned by the document until EndPage. Null while a page is
  // open or for a size below 1 or not finite.
  BitmapContext* BeginPage(double width, double height);
  // Closes the open page and adds it to the document. With `png`, also the
  // page drawn over white at one pixel per point (the size rounded), as PNG
  // file bytes. False when no page is open.
  bool EndPage(std::vector<uint8_t>* png = nullptr);
  // Closes an open page and writes the rest of the file; false when the
  // file could not be written. Nothing can be drawn afterwards.
  bool Finish();
  int PageCount() const;

 private:
  struct State;
  explicit PdfDocument(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace vxdraw
