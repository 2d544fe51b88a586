#include "weeding/typo_question.h"

#include <string>

namespace harrowix {

bool goOnDespiteDoubts(const CommandLineNotes& doubts, KeySource& keys, Console& console,
                       Diagnostics& errors) {
  std::string question;
  for (const std::string& doubt : doubts)
    question += (question.empty() ? "" : ", and ") + doubt;
  // The run's echoes go out first, so the question comes after them.
  console.flush();
  errors.begin(question + ". Go on? [y/N] ");
  const std::optional<unsigned char> key = keys.readKey();
  const bool yes = key && (*key == 'y' || *key == 'Y');
  errors.end(yes ? "y" : "n");
  return yes;
}

}  // namespace harrowix
