#include "console/held_output.h"

namespace harrowix {

void HeldOutput::release() {
  target_.write(held_);
  target_.flush();
  held_.clear();
}

std::optional<unsigned char> ReleasingKeys::readKey() {
  output_.release();
  return keys_.readKey();
}

}  // namespace harrowix
