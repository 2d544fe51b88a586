#include "weeding/usage.h"

#include "base/fatal_stop.h"

namespace harrowix {

void showUsage(Console& console) {
  static const char* const kPieces[] = {
      "\nUsage:  HARROWIX <days> [/V] [/A] [/L=<filename>] [/Y] [/D]\n\n",
      "\tWhere <days> is the number of days of ",
      "inactivity before deletion.\n\n",
      "\t\t/V is an optional flag which will ",
      "set VERBOSE mode.\n\n",
      "\t\t/A is an optional flag which will ask ",
      "for confirmation\n\t\t   before weeding any ",
      "users.\n\n",
      "\t\t/L=<filename> lets you specify a seperate ",
      "file to log to.\n\t\t   The default file ",
      "is Vellomar's SYSOP.LOG.\n\n",
      "\t\t/Y lets Harrowix know that you want to ",
      "continue even if\n\t\t   it thinks the system date ",
      "may be wrong.  The default\n\t\t   is to stop ",
      "and ask for confirmation.\n\n",
      "\t\t/D# specifies the number of days to use with ",
      "the internal date check.\n\n",
  };
  for (const char* piece : kPieces)
    console.writeStdout(piece);
  fatalStop({StopFile::kNone, StopOp::kUsage});
}

}  // namespace harrowix
