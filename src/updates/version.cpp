/*
 * Parses version text into three numbers and an optional pre-release part, and orders two such
 * values. The digit parser serves both: parsing refuses a part that is not a number, while
 * comparing uses it to tell numeric identifiers from text. Build metadata is dropped in parsing,
 * so versions that differ only there compare equal.
 */
#include "updates/version.h"

#include <tuple>
#include <vector>

namespace kavo::updates {

namespace {

std::optional<uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(ch - '0');
    // Tested before multiplying, so the sum cannot wrap. With v at 1844674407370955161, digit 5
    // gives exactly UINT64_MAX and passes; digit 6 lowers the bound to 1844674407370955160 and is
    // refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Keeps empty pieces, so "1..2" gives three and parse refuses the middle one. The pieces are views
// into `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (size_t pos = 0;;) {
    size_t end = s.find(sep, pos);
    out.push_back(s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return out;
    pos = end + 1;
  }
}

bool space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

}  // namespace

std::optional<ReleaseVersion> ReleaseVersion::parse(std::string_view text) {
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Cut before looking for "-", since metadata may hold one: "1.2.3+a-b" has no pre-release part.
  text = text.substr(0, text.find('+'));
  ReleaseVersion v;
  // Only the first dash splits, so "1.2.3-rc-1" has the pre-release "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    if (dash + 1 == text.size()) return std::nullopt;
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  auto major = number(parts[0]), minor = number(parts[1]), patch = number(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // The operands are swapped because false orders before true: with a pre-release only on `a`,
  // false <=> true gives less. With none on either side the result is equal.
  if (!a.pre || !b.pre) return b.pre.has_value() <=> a.pre.has_value();  // no pre-release is greater
  auto x = split(*a.pre, '.'), y = split(*b.pre, '.');
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    auto nx = number(x[i]), ny = number(y[i]);
    // Two numbers compare by value, so "rc.2" is below "rc.10", which text order would reverse. A
    // number ranks below text.
    std::strong_ordering c = nx && ny ? *nx <=> *ny
                             : nx     ? std::strong_ordering::less
                             : ny     ? std::strong_ordering::greater
                                      : x[i].compare(y[i]) <=> 0;
    if (c != 0) return c;
  }
  // With all shared identifiers equal, the longer list is greater: "alpha" is below "alpha.1".
  return x.size() <=> y.size();
}

}  // namespace kavo::updates
