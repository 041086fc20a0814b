// Engines of one module measured on threads of their own: each engine's
// empty string measures where that engine's last non-empty one did.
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

TEST(TitleThreadsTest, EachEngineRemembersItsOwnString) {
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

  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(size_t(kRounds), results[i].size());
    for (const Measured& m : results[i]) {
      SCOPED_TRACE(testing::Message() << "engine " << i);
      EXPECT_GT(m.text.h, 0.0f);
      EXPECT_EQ(m.text.h, m.empty.h);
      EXPECT_EQ(m.text.y, m.empty.y);
      EXPECT_EQ(10.0f, m.empty.w);
    }
  }
  // Different sizes measure different heights, so no engine answered with
  // another's rectangle by chance.
  EXPECT_NE(results[0][0].text.h, results[1][0].text.h);
}

}  // namespace
