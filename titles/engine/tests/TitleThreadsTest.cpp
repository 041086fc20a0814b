// Engines of one module measured on threads of their own: the rectangle an
// empty string measures at is the module's one, that of the last non-empty
// string any engine measured, always whole.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CJexTitle2.h"

namespace {

struct Measured {
  tagFloatRect text{}, empty{};
};

// An engine with `text` at `height` points and an empty string, measured
// `rounds` times: the text's rectangle, then the empty string's.
std::vector<Measured> MeasureOnItsOwn(const wchar_t* text, float height, int rounds) {
  auto* title = static_cast<CJex_Title2*>(VxNewTitleHost());
  const INT s = title->AddNewString(1.0f);
  title->InsertText(s, 0, const_cast<LPWSTR>(text));
  tagFontStyle font{};
  title->GetCurrentFontStyle(s, 0, &font);
  font.height = height;
  title->SetUIFontStyle(&font);
  title->ChangeToUIFontAttr(s, 0, 0);
  const INT empty = title->AddNewString(1.0f);
  std::vector<Measured> out(rounds);
  for (Measured& m : out) {
    title->GetStringRect(s, &m.text);
    title->GetStringRect(empty, &m.empty);
  }
  VxReleaseTitleHost(title);
  return out;
}

TEST(TitleThreadsTest, EnginesShareTheRememberedRectangleWhole) {
  constexpr int kRounds = 30;
  struct Case {
    const wchar_t* text;
    float height;
  };
  const Case cases[] = {{L"Tall title", 90.0f}, {L"x", 12.0f}, {L"Mid", 40.0f}};
  std::vector<std::vector<Measured>> results(std::size(cases));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(cases); ++i)
    threads.emplace_back([&, i] { results[i] = MeasureOnItsOwn(cases[i].text, cases[i].height, kRounds); });
  for (std::thread& t : threads) t.join();

  // Every empty measure stands at the place and height of one of the
  // strings measured: never a mix of two.
  auto measuredSomewhere = [&](const tagFloatRect& e) {
    for (const std::vector<Measured>& engine : results)
      if (!engine.empty() && engine[0].text.y == e.y && engine[0].text.h == e.h) return true;
    return false;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(size_t(kRounds), results[i].size());
    for (const Measured& m : results[i]) {
      SCOPED_TRACE(testing::Message() << "engine " << i);
      EXPECT_GT(m.text.h, 0.0f);
      EXPECT_TRUE(measuredSomewhere(m.empty)) << m.empty.y << " " << m.empty.h;
      EXPECT_EQ(10.0f, m.empty.w);
    }
  }
  EXPECT_NE(results[0][0].text.h, results[1][0].text.h);
}

}  // namespace
