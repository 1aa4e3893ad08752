/*
 * Converts reals to and from decimal text through streams fixed to the classic locale. Shortest
 * tries growing digit counts and uses Parse to test which text reads back as the same value, so
 * the two directions must stay in step.
 */
#include "toolkit/numbers.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <ios>
#include <limits>
#include <locale>
#include <sstream>

namespace tk {

namespace {

template <typename Real>
std::optional<Real> Parse(std::string_view text) {
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  Real value{};
  in >> std::noskipws >> value;
  // The whole text must be used up: "12.5 " fails on its trailing blank, and empty text fails in
  // the read.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  // Too small for the type: nonzero digits that read as zero.
  const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  // Looking just at the digits before the exponent lets "0e5" stand as a true zero, while "1e-999"
  // is refused.
  if (value == 0 && mantissa.find_first_of("123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return value;
}

template <typename Real>
std::string Format(Real value, std::ios_base::fmtflags style, int precision) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(style, std::ios_base::floatfield);
  out << std::setprecision(precision) << value;
  return out.str();
}

template <typename Real>
std::string Shortest(Real value) {
  // The fewest significant digits that read back as the value.
  int digits = 1;
  std::string scientific;
  for (; digits <= std::numeric_limits<Real>::max_digits10; ++digits) {
    scientific = Format(value, std::ios_base::scientific, digits - 1);
    if (Parse<Real>(scientific) == value) break;
  }
  // The same digits in fixed notation, when they need no more than that.
  const std::size_t e = scientific.find('e');
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  if (exponent > std::numeric_limits<Real>::max_exponent10) return scientific;
  // 1500 gives "1.5e+03", so digits is 2, exponent 3 and decimals -2, which is raised to 0 for
  // "1500". For 0.1 it is 1 - 1 + 1 = 1.
  const int decimals = digits - 1 - exponent;
  std::string fixed = Format(value, std::ios_base::fixed, decimals < 0 ? 0 : decimals);
  // Without this test, whole numbers such as 100 would lose their own zeros.
  if (decimals > 0) {
    while (fixed.back() == '0') fixed.pop_back();
    if (fixed.back() == '.') fixed.pop_back();
  }
  if (Parse<Real>(fixed) != value) return scientific;
  return fixed.size() <= scientific.size() ? fixed : scientific;
}

}  // namespace

std::optional<double> ParseReal(std::string_view text) { return Parse<double>(text); }

std::string ShortestReal(double value) { return Shortest(value); }
std::string ShortestReal(float value) { return Shortest(value); }

}  // namespace tk
