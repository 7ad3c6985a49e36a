// Numbers given on a command line or in a plan: the whole text is one plain
// decimal number, finite and inside the caller's range. No sign prefix, no
// spaces, no hexadecimal, nothing after it; "" is not 0. Header-only so the
// game and the tools share it whatever targets they link.
#pragma once
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

namespace nest {

inline std::optional<long long> ParseStrictInt(std::string_view s, long long min, long long max) {
  long long v = 0;
  const char* end = s.data() + s.size();
  auto [stop, ec] = std::from_chars(s.data(), end, v);
  if (s.empty() || ec != std::errc() || stop != end || v < min || v > max) return std::nullopt;
  return v;
}

inline std::optional<double> ParseStrictDouble(std::string_view s, double min, double max) {
  double v = 0;
  const char* end = s.data() + s.size();
  auto [stop, ec] = std::from_chars(s.data(), end, v, std::chars_format::general);
  // from_chars reads "inf" and "nan" too: those are not numbers of anything.
  if (s.empty() || ec != std::errc() || stop != end || !std::isfinite(v) || v < min || v > max) return std::nullopt;
  return v;
}

}  // namespace nest
