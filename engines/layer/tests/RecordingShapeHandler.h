// A drawing handler for the shape tool that paints nothing and records its
// calls in the stand-ins' log, answering their scripted results: what the
// engine does with its shape tool shows in the handler's calls.
#pragma once

#include <cstdint>

#include "layer/shapes/ShapeHandler.h"
#include "layer/tests/StubLog.h"

namespace recording_shape_handler {

class RecordingShapeHandler : public Dorvik::CBaseShapeHandler {
 public:
  explicit RecordingShapeHandler(uint32_t instance) { Dorvik::StubRecord("ShapeHandler", "ctor", instance); }
  ~RecordingShapeHandler() override { Dorvik::StubRecord("ShapeHandler", "dtor"); }
  HRESULT Init() override { return Dorvik::StubRecord("ShapeHandler", "Init"); }
  HRESULT Uninit() override { return Dorvik::StubRecord("ShapeHandler", "Uninit"); }
  // The target's size, stride and channels.
  HRESULT SetGraphics(Dorvik::BufferData* t) override {
    return t ? Dorvik::StubRecord("ShapeHandler", "SetGraphics", t->nWidth, t->nHeight, t->nStride, t->nChannelNumber)
             : Dorvik::StubRecord("ShapeHandler", "SetGraphics");
  }
  HRESULT ReleaseGraphics() override { return Dorvik::StubRecord("ShapeHandler", "ReleaseGraphics"); }
  // The shape's type, draw type, fill colour, merge type and stroke width.
  HRESULT Draw(Dorvik::ShapeParam* s) override {
    return s ? Dorvik::StubRecord("ShapeHandler", "Draw", static_cast<int>(s->shape_type), static_cast<int>(s->draw_type),
                                  s->crFill, static_cast<int>(s->merge_type), s->nStrokeWidth)
             : Dorvik::StubRecord("ShapeHandler", "Draw");
  }
};

inline Dorvik::CBaseShapeHandler* Make(uint32_t instance) { return new RecordingShapeHandler(instance); }

}  // namespace recording_shape_handler
