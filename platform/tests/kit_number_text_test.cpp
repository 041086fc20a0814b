// Numbers as text in every locale: the same text as printf and strtod give
// in the "C" locale, whatever locale the process runs in (the decimal-comma
// run, cmake/CommaLocale.cmake, runs this program too).
#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/VxNumberText.h"

namespace {

TEST(NumberText, WritesAsTheCLocalePrintfDoes) {
  struct Case {
    double value;
    int precision;
    const char* fixed;    // "%.*f"
    const char* general;  // "%.*g"
  };
  const Case cases[] = {
      {2.8f, 6, "2.800000", "2.8"},
      {0.125, 6, "0.125000", "0.125"},
      {-0.5, 6, "-0.500000", "-0.5"},
      {6.7, 1, "6.7", "7"},
      {1234567.0, 9, "1234567.000000000", "1234567"},
      {1e-7, 6, "0.000000", "1e-07"},
      {1e21, 9, "1000000000000000000000.000000000", "1e+21"},
      {0.0, 2, "0.00", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vxtext::FixedText(c.value, c.precision), c.fixed) << c.value;
    EXPECT_EQ(vxtext::GeneralText(c.value, c.precision), c.general) << c.value;
  }
}

TEST(NumberText, ReadsAsTheCLocaleStrtodDoes) {
  struct Case {
    const char* text;
    double value;
    size_t used;  // characters strtod takes; 0: no number
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {" 0.4360 ", 0.436, 7}, {"+2.5", 2.5, 4},   {"-1e3x", -1000, 4}, {"2,8", 2, 1},
      {".5", 0.5, 2},         {"5.", 5, 2},       {"1e", 1, 1},        {"inf", inf, 3},
      {"1e999", inf, 5},      {"-1e999", -inf, 6}, {"1e-999", 0, 6},   {"", 0, 0},
      {"  ", 0, 0},           {"+-1", 0, 0},      {"x1", 0, 0},        {"-", 0, 0},
      {"\t\n1", 1, 3},
  };
  for (const Case& c : cases) {
    const char* end = c.text + std::strlen(c.text);
    double value = -7;
    const char* stop = vxtext::ReadDouble(c.text, end, value);
    EXPECT_EQ(size_t(stop - c.text), c.used) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(vxtext::TextDouble(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(vxtext::TextDouble(nullptr), 0.0);
  // Out of range by its digits alone, as strtod answers: beyond the largest
  // double or below the smallest, whatever the exponent says on its own.
  const std::string many(400, '0');
  const struct {
    std::string text;
    double value;
  } ranges[] = {
      {"1" + many, inf}, {"-1" + many + ".5", -inf}, {"0." + many + "1", 0}, {"0." + many + "1e5", 0},
      {"123.4e400", inf}, {"1" + many + "e-800", 0}, {"0.001e312", inf}, {"1" + many + "e-300", 1e100},
  };
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  ASSERT_NE(c, static_cast<locale_t>(nullptr));
  for (const auto& r : ranges) {
    double value = -7;
    const char* begin = r.text.data();
    EXPECT_EQ(vxtext::ReadDouble(begin, begin + r.text.size(), value), begin + r.text.size()) << r.text;
    EXPECT_EQ(value, r.value) << r.text;
    EXPECT_EQ(value, strtod_l(r.text.c_str(), nullptr, c)) << r.text;
  }
  freelocale(c);
}

}  // namespace
