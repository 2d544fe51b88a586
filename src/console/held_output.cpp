/*
 * Buffers output until release(), which each key read calls first, then passes writes straight to
 * the target.
 */
#include "console/held_output.h"

namespace harrowix {

void HeldOutput::write(std::string_view bytes) {
  if (released_) {
    target_.write(bytes);
  } else {
    held_.append(bytes);
  }
}

void HeldOutput::flush() {
  if (released_) target_.flush();
}

void HeldOutput::release() {
  released_ = true;
  target_.write(held_);
  target_.flush();
  // Every later key read releases again, and text left here would be written twice.
  held_.clear();
}

std::optional<unsigned char> ReleasingKeys::readKey() {
  output_.release();
  return keys_.readKey();
}

}  // namespace harrowix
