// The cap on how many users a run without /A weeds: --max-weed=N users, or
// --max-weed=P% of the users it examines. A run that would weed more stops
// before its first change (run_prerequisites.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace harrowix {

struct WeedCap {
  bool given = false;
  bool percent = false;  // `limit` is P of P%, else N users
  int32_t limit = 0;
};

// The option's name, as harrowix and harrowix-report take it.
constexpr char kWeedCapOption[] = "--max-weed";

// Whether `arg` names the option: "--max-weed" or "--max-weed=...".
bool isWeedCapOption(const std::string& arg);

// Reads the option: N of 0 to 32767, or P% of 0% to 100%, in decimal digits.
// Anything else gives nullopt and sets *error to the usage error's line,
// without the program's name.
std::optional<WeedCap> readWeedCapOption(const std::string& arg, std::string* error);

// The option as it is read: "--max-weed=10" or "--max-weed=10%".
std::string weedCapText(const WeedCap& cap);

// Whether weeding `weeded` of the `examined` users goes over the cap; never
// when none is given.
bool overWeedCap(const WeedCap& cap, size_t weeded, size_t examined);

// What a run over the cap would do, for its stop: "35 users would be
// weeded, more than --max-weed=10" or "35 of the 200 users examined would
// be weeded, more than --max-weed=10%".
std::string overWeedCapText(const WeedCap& cap, size_t weeded, size_t examined);

}  // namespace harrowix
