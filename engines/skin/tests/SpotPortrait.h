// The drawn portrait prepared for retouching on an engine of eight
// workers, with dark dots painted on its skin and a one-channel spot mask
// of its size, for the spot removal's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FakeHost.h"
#include "Portrait.h"
#include "skin/engine/SkinBeautify.h"

class SpotPortraitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", 8}});
    m_engine = std::make_unique<skin::SkinBeautify>();
    m_photo = portrait::MakePhoto();
    ASSERT_EQ(m_engine->InitBeautify(m_photo.Image(), portrait::kFace, portrait::Landmarks()), S_OK);
    m_mask.assign(size_t(portrait::kWidth) * portrait::kHeight, 0);
  }
  // A disc of a dark red-brown, well below the skin in every channel.
  void Dot(int cx, int cy, int radius) {
    for (int y = cy - radius; y <= cy + radius; ++y)
      for (int x = cx - radius; x <= cx + radius; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
          m_photo.Pixel(x, y)[0] = 3000, m_photo.Pixel(x, y)[1] = 2000, m_photo.Pixel(x, y)[2] = 2500;
  }
  FY_MaskImage Mask() { return FY_MaskImage{portrait::kWidth, portrait::kHeight, portrait::kWidth, 0, m_mask.data()}; }
  void Mark(int x0, int y0, int x1, int y1, uint8_t value) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) m_mask[size_t(y) * portrait::kWidth + size_t(x)] = value;
  }
  std::unique_ptr<skin::SkinBeautify> m_engine;
  portrait::Photo m_photo;
  std::vector<uint8_t> m_mask;
};
