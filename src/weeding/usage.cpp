/*
 * Holds the command-line help as constant text and ends the run when the usage must be shown. One
 * array of pieces feeds both usageText, which joins them, and showUsage, which writes them to the
 * console in the same order, so both give the same text. The long options' help stands apart, and
 * neither function includes it.
 */
#include "weeding/usage.h"

#include "base/fatal_stop.h"

namespace harrowix {

namespace {

// Array order is output order, and each piece carries its own tabs and line breaks, since nothing
// is added between pieces.
const char* const kPieces[] = {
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

}  // namespace

// The extern declaration in the header gives this const array external linkage; without it, it
// would be local to this source file.
const char kLongOptionsHelp[] =
    "\t<days> is a number from 1 to 32767; /D# takes the same.\n\n"
    "\t\t--dry-run runs the whole run, questions and all, and\n"
    "\t\t   changes nothing on the board: the same output and\n"
    "\t\t   exit status as the run, in any place on the line.\n\n"
    "\t\t--board=DIR (or --board DIR) works in DIR, the\n"
    "\t\t   board's directory, as if started there.\n\n"
    "\t\t--quiet writes nothing on standard output after a\n"
    "\t\t   complete run; a question, a stop and standard\n"
    "\t\t   error are as ever.\n\n"
    "\t\t--max-weed=N stops the run before its first change\n"
    "\t\t   when it would weed more than N users (0 to 32767),\n"
    "\t\t   --max-weed=P% when more than P% of the users it\n"
    "\t\t   examines (0% to 100%); not with /A.\n\n"
    "\t\t--as-root keeps root on a board whose directory\n"
    "\t\t   belongs to another account; root otherwise works\n"
    "\t\t   as that account.\n\n"
    "\t\t--help (or -h, or /? alone) shows this text; -n is\n"
    "\t\t   read as --dry-run.\n\n"
    "\t\t--version shows the program's name and version.\n\n";

std::string usageText() {
  std::string text;
  for (const char* piece : kPieces)
    text += piece;
  return text;
}

void showUsage(Console& console, Diagnostics* diagnostics, const std::string& line) {
  for (const char* piece : kPieces)
    console.writeStdout(piece);
  // After the text it explains, so a shared terminal shows it last.
  console.flush();
  // The default arguments give the usage text alone; a line passed with null diagnostics is
  // dropped.
  if (diagnostics && !line.empty()) diagnostics->report(line);
  // This call must not come back, because returning from a [[noreturn]] function is undefined
  // behaviour.
  fatalStop({StopFile::kNone, StopOp::kUsage});
}

}  // namespace harrowix
