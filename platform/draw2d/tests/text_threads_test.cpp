// Text laid out by several objects on several threads at once: each answers
// as when laid out alone, also when two deliverables carrying the layer,
// each with its lock and font map, lay text out side by side.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "TextLibraries.h"
#include "platform/Draw2D.h"
#include "platform/TextLayout.h"
#include "platform/TextSystem.h"

namespace draw2d_text_threads_test {

using vxdraw::TextLayout;

// What a layout answers that a second object on another thread could
// disturb: its character rectangles and line marks, and the ink of its
// first line.
struct Answer {
  std::vector<double> numbers;
  std::vector<uint8_t> pixels;
  bool operator==(const Answer& o) const { return numbers == o.numbers && pixels == o.pixels; }
};

Answer LayOut(const std::u32string& text, const char* family, double size) {
  vxdraw::ParagraphFormat format;
  format.width = 160;
  auto layout = TextLayout::Create(text, format, {family, size});
  Answer answer;
  if (!layout) return answer;
  layout->SetFont(2, 3, {family, size * 1.5, true, false});
  for (const auto& r : layout->CharRects()) answer.numbers.insert(answer.numbers.end(), {r.x, r.y, r.width, r.height});
  for (const auto& l : layout->Lines()) answer.numbers.insert(answer.numbers.end(), {l.top, l.height, l.baseline});
  answer.pixels.assign(200 * 80 * 4, 0);
  auto context = vxdraw::BitmapContext::Wrap(answer.pixels.data(), 200, 80, 200 * 4);
  if (context) layout->FillLine(*context, 0, 0, 0);
  return answer;
}

TEST(TextThreads, ObjectsOnTwoThreadsAnswerAsAlone) {
  struct Case {
    std::u32string text;
    const char* family;
    double size;
  };
  const std::vector<Case> cases = {{U"Two threads lay text out at once", "Liberation Sans", 18},
                                   {U"Une autre ligne, en serif", "Liberation Serif", 22}};
  std::vector<Answer> alone;
  for (const Case& c : cases) alone.push_back(LayOut(c.text, c.family, c.size));
  for (const Answer& a : alone) ASSERT_FALSE(a.numbers.empty());

  constexpr int kRounds = 20;
  std::vector<int> wrong(cases.size(), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cases.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        if (!(LayOut(cases[i].text, cases[i].family, cases[i].size) == alone[i])) ++wrong[i];
        // The exact font lookup shares fontconfig with the layouts.
        if (!vxdraw::VxFont::FontWithName(cases[i].family, cases[i].size)) ++wrong[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(wrong[i], 0) << "case " << i;
}

TEST(TextThreads, CarriersLoadedApartLayOutSideBySide) {
  std::vector<void*> handles;
  for (const char* path : {TEXT_CARRIER_A, TEXT_CARRIER_B}) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << dlerror();
    handles.push_back(handle);
  }
  std::vector<void*> locks;
  for (void* handle : handles) {
    auto lock = reinterpret_cast<void* (*)()>(dlsym(handle, "TextCarrier_Lock"));
    ASSERT_TRUE(lock);
    locks.push_back(lock());
  }
  // Each carrier's lock is its own: nothing beyond its entry points is
  // shared between deliverables.
  EXPECT_NE(locks[0], locks[1]);
  std::vector<std::thread> threads;
  std::vector<int> lines(handles.size(), 0);
  for (size_t i = 0; i < handles.size(); ++i) {
    auto layOut = reinterpret_cast<int (*)()>(dlsym(handles[i], "TextCarrier_LayOut"));
    ASSERT_TRUE(layOut);
    threads.emplace_back([&lines, i, layOut] {
      for (int round = 0; round < 10; ++round) lines[i] = layOut();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(lines, std::vector<int>(handles.size(), 1));
}

}  // namespace draw2d_text_threads_test
