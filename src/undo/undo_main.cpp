// harrowix-undo: puts back what the most recent harrowix run changed, from
// the undo journal. Run it in the board's directory.
#include "undo/undo_run.h"

int main(int argc, char** argv) {
  return harrowix::runProcess(argc, argv, harrowix::kHarrowixUndo, harrowix::runUndo);
}
