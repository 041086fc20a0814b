// The master source as the pixel-moving steps ahead of an analysis leave
// it: the steps run in their order on 16-bit values, 8-bit channels come
// back exact where nothing moved, other formats are not moved, and the key
// kept between renders tells a changed step apart.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MovedSource.h"
#include "retouch/tasks/RenderSteps.h"

namespace {

using movedsource::Key;
using movedsource::KeyOf;
using movedsource::MovedMaster;
using movedsource::Step;

// Adds to the first value of every pixel; the tag stands for what decides
// the move.
class AddMove : public CPixelMove {
 public:
  AddMove(int nAdd, int nTag, HRESULT hr = S_OK) : m_nAdd(nAdd), m_nTag(nTag), m_hr(hr) {}
  HRESULT Apply(const tagPixelBuffer& in, tagPixelBuffer& out) override {
    if (m_hr < 0) return m_hr;
    const size_t n = static_cast<size_t>(in.nWidth) * static_cast<size_t>(in.nHeight) * 4;
    for (size_t i = 0; i < n; ++i) out.pBuffer[i] = static_cast<PIXEL>(in.pBuffer[i] + (i % 4 == 0 ? m_nAdd : 0));
    return S_OK;
  }
  bool SameAs(const CPixelMove& other) const override {
    const auto* pOther = dynamic_cast<const AddMove*>(&other);
    return pOther && pOther->m_nTag == m_nTag;
  }

 private:
  int m_nAdd, m_nTag;
  HRESULT m_hr;
};

Step Add(int nAdd, int nTag = 0, HRESULT hr = S_OK) { return std::make_shared<AddMove>(nAdd, nTag, hr); }

struct Master {
  Master(PIXEL_FORMAT eFormat, int nBytes, int w, int h) : bytes(static_cast<size_t>(w * h * nBytes)) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>((i * 37) % 200);
    buffer.pBuffer = bytes.data();
    buffer.nWidth = w;
    buffer.nHeight = h;
    buffer.nStride = w * nBytes;
    buffer.ePixelFormat = eFormat;
    for (int y = 0; y < h; ++y) rows.push_back(bytes.data() + static_cast<size_t>(y) * buffer.nStride);
    chunk.ppBuffer = rows.data();
    chunk.nWidth = w;
    chunk.nHeight = h;
    chunk.nStride = buffer.nStride;
    chunk.ePixelFormat = eFormat;
  }
  std::vector<BYTE> bytes;
  std::vector<BYTE*> rows;
  tagBufferData buffer;
  tagBufferDataChunk chunk;
};

std::vector<BYTE> BytesOf(const tagBufferData& b) {
  return std::vector<BYTE>(b.pBuffer, b.pBuffer + static_cast<size_t>(b.nStride) * b.nHeight);
}

TEST(MovedSource, TheStepsMoveTheMasterInTheirOrderAndUnmovedValuesComeBackExact) {
  struct Case {
    PIXEL_FORMAT eFormat;
    int nBytes;
    int nOneStep;  // one step of the first channel in 16-bit values
  };
  const Case cases[] = {{PIXEL_RGB24, 3, 257}, {PIXEL_ARGB32, 4, 257}, {PIXEL_ARGB64, 8, 1}};
  for (const Case& c : cases) {
    for (bool bChunk : {false, true}) {
      SCOPED_TRACE(testing::Message() << "format " << c.eFormat << (bChunk ? " rows" : " buffer"));
      const Master master(c.eFormat, c.nBytes, 5, 3);
      auto make = [&](const std::vector<Step>& steps, MovedMaster& moved) {
        return bChunk ? moved.Make(master.chunk, steps) : moved.Make(master.buffer, steps);
      };
      MovedMaster still;
      ASSERT_EQ(S_OK, make({Add(0), Add(0)}, still));
      EXPECT_EQ(BytesOf(still.Buffer()), master.bytes);
      EXPECT_EQ(still.Buffer().ePixelFormat, c.eFormat);

      // Two steps of one each: the first channel grows by two, the others stay.
      MovedMaster moved;
      ASSERT_EQ(S_OK, make({Add(c.nOneStep), Add(c.nOneStep)}, moved));
      std::vector<BYTE> expected = master.bytes;
      for (size_t p = 0; p < expected.size(); p += c.nBytes) expected[p] = static_cast<BYTE>(expected[p] + 2);
      EXPECT_EQ(BytesOf(moved.Buffer()), expected);

      MovedMaster failed;
      EXPECT_EQ(E_OUTOFMEMORY, make({Add(0), Add(0, 0, E_OUTOFMEMORY)}, failed)) << "a step's failure is the copy's";
    }
  }
}

TEST(MovedSource, OtherFormatsAndAMasterWithoutPixelsAreNotMoved) {
  for (PIXEL_FORMAT eFormat : {PIXEL_RGB48, PIXEL_GRAY8, PIXEL_GRAY16}) {
    const Master master(eFormat, 6, 4, 2);
    MovedMaster moved;
    EXPECT_EQ(E_NOTIMPL, moved.Make(master.buffer, {Add(1)})) << eFormat;
  }
  MovedMaster moved;
  EXPECT_EQ(E_POINTER, moved.Make(tagBufferData{}, {Add(1)}));
}

TEST(MovedSource, TheKeyTellsAChangedStepApart) {
  const Key kept = KeyOf({Add(1, 7), Add(1, 8)});
  struct Case {
    std::vector<Step> steps;
    bool bSame;
  };
  const Case cases[] = {
      {{Add(5, 7), Add(5, 8)}, true},  // the tags decide, not the moved values
      {{Add(1, 7), Add(1, 9)}, false},
      {{Add(1, 8), Add(1, 7)}, false},  // the order counts
      {{Add(1, 7)}, false},
      {{Add(1, 7), Add(1, 8), Add(1, 9)}, false},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    EXPECT_EQ(cases[i].bSame, kept.SameAs(KeyOf(cases[i].steps))) << "case " << i;
  EXPECT_TRUE(KeyOf({}).SameAs(KeyOf({})));
}

}  // namespace
