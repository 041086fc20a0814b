// Handing a render to the script: rows of 3 or 4 bytes a pixel at the
// engine's stride become a packed 4-byte-per-pixel buffer, the rows are
// given up, and a render that is not there is no buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ProductionCommon.h"
#include "platform/SystemLog.h"
#include "buffers/BufferAllocator.h"
#include "support/DebugLog.h"

namespace {

// Buffers as the allocator plug-in makes them.
class PlainAllocator final : public IBufferAllocator {
 public:
  HRESULT allocateImageBuffer(CQELImageBuffer*& pBuffer, uint nWidth, uint nHeight, uint nBpp, int) override {
    pBuffer = new CQELImageBuffer;
    pBuffer->Allocate(nWidth, nHeight, nBpp);
    return S_OK;
  }
  HRESULT allocateFileMappingBuffer(CQELImageBuffer*&, uint, uint, uint, int) override { return E_NOTIMPL; }
  HRESULT allocateEncodeBuffer(IEncodeBuffer*&, uint) override { return E_NOTIMPL; }
  HRESULT copyImageBuffer(CQELImageBuffer*&, BYTE*, int, unsigned long long, bool) override { return E_NOTIMPL; }
  HRESULT allocateGifBuffer(CQELGifBuffer*&) override { return E_NOTIMPL; }
};

// Rows whose byte b of row y is 10 y + b.
unsigned char* Rows(int height, int stride) {
  unsigned char* pRows = edittool::NewRenderRows(height, stride);
  for (int i = 0; i < height * stride; ++i) pRows[i] = static_cast<unsigned char>(10 * (i / stride) + i % stride);
  return pRows;
}

TEST(RenderHandOut, RowsBecomePackedFourBytePixels) {
  PlainAllocator allocator;
  const struct {
    int channels, stride;
    std::vector<int> row1;  // the first two pixels of row 1
  } cases[] = {
      {3, 16, {10, 11, 12, 255, 13, 14, 15, 255}},
      {4, 24, {10, 11, 12, 13, 14, 15, 16, 17}},  // the padding beyond 4 x 4 bytes is not copied
      {4, 12, {10, 11, 12, 13, 14, 15, 16, 17}},  // a stride short of the row copies the stride only
      {1, 16, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    unsigned char* pRows = Rows(3, c.stride);
    CQELImageBuffer* pBuffer = edittool::HandOutRender(&allocator, 4, 3, c.channels, c.stride, pRows, "T", "r");
    ASSERT_NE(pBuffer, nullptr) << c.channels;
    EXPECT_EQ(pRows, nullptr);
    EXPECT_EQ(pBuffer->GetBytesPerPixel(), 4u);
    const auto* pOut = static_cast<const unsigned char*>(pBuffer->GetData());
    EXPECT_EQ(std::vector<int>(pOut + 16, pOut + 24), c.row1) << c.channels << " " << c.stride;
    if (c.stride == 12) {
      EXPECT_EQ(pOut[16 + 12], 0);
    }
    pBuffer->Release();
  }
}

TEST(RenderHandOut, NoRowsNoSizeOrNoAllocatorIsNoBuffer) {
  std::vector<std::string> lines;
  _check_reg.m_bEnable = true;
  vxsys::SetSystemLogSink([&](const std::string& line) { lines.push_back(line); });
  PlainAllocator allocator;
  unsigned char* pNone = nullptr;
  EXPECT_EQ(edittool::HandOutRender(&allocator, 4, 3, 3, 16, pNone, "Tool", "target"), nullptr);
  unsigned char* pRows = Rows(3, 16);
  EXPECT_EQ(edittool::HandOutRender(&allocator, 0, 3, 3, 16, pRows, "Tool", "target"), nullptr);
  EXPECT_EQ(edittool::HandOutRender(nullptr, 4, 3, 3, 16, pRows, "Tool", "target"), nullptr);
  EXPECT_NE(pRows, nullptr);  // kept for a later hand-out
  delete[] pRows;
  vxsys::SetSystemLogSink(nullptr);
  _check_reg.m_bEnable = false;
  // After the tag the buffers may have given the log.
  const std::vector<std::string> expected = {"[Tool][Err]target.p_data is NULL", "[[Tool]Err]target size is invalid",
                                             "[Tool][Err]pBufferAllocator is NULL"};
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(lines[i].size() - std::min(lines[i].size(), expected[i].size())), expected[i]);
}

}  // namespace
