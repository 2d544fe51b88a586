/*
 * Prints the start-up text through the given console in three colours, and leaves green set for
 * whatever is written after it returns.
 */
#include "app/banner.h"

#include "base/version.h"

namespace harrowix {

void showBanner(Console& console) {
  console.setColour(colour::kYellow);
  console.write("\n\r Harrowix v.");
  console.write(kVersionText);
  console.setColour(colour::kLightGreen);
  console.write(" by the Harrowix developers, 2026\n\r");
  console.setColour(colour::kGreen);
  console.write(" User weeding for the Vellomar BBS, from the Harrowix developers\n\r\n\r");
}

}  // namespace harrowix
