// harrowix: weeds the users of a Vellomar board who have not called for a
// given number of days. Run it in the board's directory.
#include "app/run.h"

int main(int argc, char** argv) {
  return harrowix::runProcess(argc, argv, harrowix::kHarrowix, harrowix::runHarrowix);
}
