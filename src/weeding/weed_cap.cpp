/*
 * Parses the option that caps how many users a run may weed, and tests a run's figures against it.
 * An argument passes isWeedCapOption first, then readWeedCapOption, whose WeedCap feeds the test
 * and the message texts. The cap is a count or a percentage of the users examined.
 */
#include "weeding/weed_cap.h"

namespace harrowix {

namespace {

constexpr int32_t kMostUsers = 32767;
constexpr int32_t kMostPercent = 100;

// The decimal digits of `text` as a number up to `most`; nullopt for an
// empty text, any other character, or more than `most`.
std::optional<int32_t> readDigits(const std::string& text, int32_t most) {
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so value stays within 10 * most + 9 and cannot overflow: with most
    // 32767, "32768" is refused at its fifth digit.
    if (value > most) return std::nullopt;
  }
  return value;
}

std::string users(size_t n) {
  return std::to_string(n) + (n == 1 ? " user" : " users");
}

}  // namespace

bool isWeedCapOption(const std::string& arg) {
  const std::string name = kWeedCapOption;
  // The bare name matches too, so readWeedCapOption can refuse it with its error; a longer word
  // that merely starts with the name does not.
  return arg.compare(0, name.size(), name) == 0 &&
         (arg.size() == name.size() || arg[name.size()] == '=');
}

std::optional<WeedCap> readWeedCapOption(const std::string& arg, std::string* error) {
  const std::string name = kWeedCapOption;
  // Skips the character after the name unchecked, so arg must have passed isWeedCapOption.
  const std::string value = arg.size() > name.size() ? arg.substr(name.size() + 1) : "";
  WeedCap cap;
  cap.given = true;
  cap.percent = !value.empty() && value.back() == '%';
  const std::optional<int32_t> limit =
      cap.percent ? readDigits(value.substr(0, value.size() - 1), kMostPercent)
                  : readDigits(value, kMostUsers);
  if (!limit) {
    *error = arg + ": the cap is a number of users from 0 to 32767 (" + name +
             "=N) or a share of the users examined from 0% to 100% (" + name + "=P%)";
    return std::nullopt;
  }
  cap.limit = *limit;
  return cap;
}

std::string weedCapText(const WeedCap& cap) {
  return std::string(kWeedCapOption) + "=" + std::to_string(cap.limit) + (cap.percent ? "%" : "");
}

bool overWeedCap(const WeedCap& cap, size_t weeded, size_t examined) {
  if (!cap.given) return false;
  const auto limit = static_cast<size_t>(cap.limit);
  // Multiplied out so no division rounds: for 10% of 25 examined, 2 weeded gives 200 against 250
  // and passes, 3 gives 300 and is over. Exactly at the cap passes, as does 0 of 0.
  if (cap.percent) return weeded * kMostPercent > limit * examined;
  return weeded > limit;
}

std::string overWeedCapText(const WeedCap& cap, size_t weeded, size_t examined) {
  const std::string who = cap.percent
                              ? std::to_string(weeded) + " of the " + users(examined) + " examined"
                              : users(weeded);
  return who + " would be weeded, more than " + weedCapText(cap);
}

}  // namespace harrowix
