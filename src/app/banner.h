// The start-up banner.
#pragma once

#include "console/console.h"

namespace harrowix {

void showBanner(Console& console);

}  // namespace harrowix
