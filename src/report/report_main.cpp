// harrowix-report: shows the state of a Vellomar board and what a weeding run
// would do to it, without changing anything. Run it in the board's directory.
#include "report/report_run.h"

int main(int argc, char** argv) {
  return harrowix::runProcess(argc, argv, harrowix::kHarrowixReport, harrowix::runReport);
}
