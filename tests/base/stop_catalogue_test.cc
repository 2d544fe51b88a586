/*
 * Fixes the two texts a stop can give: the message from stopMessage, which a FatalStop also
 * returns from what(), and the standard-error line from stopLine. Both start from a StopKind, a
 * pair of file and operation; the message also depends on the side of the work, and the line on
 * path, error, side and scene. Two tables go through the kinds, asking once with the separate
 * values and once through a FatalStop built from them. A last test checks when the line carries a
 * hint.
 */
#include "base/stop_catalogue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/stops.h"

namespace harrowix {
namespace {

// The message is compared whole, with its bells and newlines. Their order is part of the text: the
// messages that begin "Error Saving" open with a newline and then the bell, the other non-empty
// ones with the bell and then the newline.
struct MessageCase {
  StopKind kind;
  // Passed to stopMessage as it stands, kAny included. For a position failure in Users.dat,
  // kReading gives the "Getting" text and kAny the "Setting" one.
  StopSide side;
  const char* message;
};

// Every message the programs show, by the kind of stop; where one operation
// on one file has two, the side of the work tells them apart.
TEST(StopCatalogueTest, EachKindHasItsMessage) {
  // Six rows share this text: on the writing side, a failure on the index or its temporary file is
  // shown as a failed rebuild, whichever call failed. The same read failure of the index with kAny
  // names Users.idx instead.
  const char* const kRebuild = "\a\nError rebuilding user index!\a";
  // kUsage and kAborted have an empty message, and an empty line in the next test as well, so
  // neither text adds anything for such a stop.
  const MessageCase cases[] = {
      {{StopFile::kNone, StopOp::kInterrupted}, StopSide::kAny, "\a\nInterrupted!\a"},
      {{StopFile::kNone, StopOp::kNoAnswer}, StopSide::kAny, "\a\nNo answer: end of input!\a"},
      {{StopFile::kNone, StopOp::kDateTooLate},
       StopSide::kAny,
       "\a\nSystem date is past 9/18/174, the last date the board can hold!\a"},
      {{StopFile::kNone, StopOp::kUsage}, StopSide::kAny, ""},
      {{StopFile::kNone, StopOp::kAborted}, StopSide::kAny, ""},
      {{StopFile::kConfig, StopOp::kOpen}, StopSide::kAny, "\a\nCould not open Vellomar.dat!\a"},
      {{StopFile::kConfig, StopOp::kRead}, StopSide::kAny, "\a\nError reading Vellomar.dat!\a"},
      {{StopFile::kConfig, StopOp::kTooShort}, StopSide::kAny, "\a\nVellomar.dat is too short!\a"},
      {{StopFile::kConfig, StopOp::kWrite}, StopSide::kAny, "\n\aError Saving Vellomar.dat!\a"},
      {{StopFile::kUsers, StopOp::kOpen}, StopSide::kAny, "\a\nCould not open Users.dat!\a"},
      {{StopFile::kUsers, StopOp::kLock},
       StopSide::kAny,
       "\a\nUsers.dat is in use by another run!\a"},
      {{StopFile::kUsers, StopOp::kRead}, StopSide::kAny, "\a\nError reading Users.dat!\a"},
      {{StopFile::kUsers, StopOp::kWrite}, StopSide::kAny, "\n\aError Saving user record!\a"},
      {{StopFile::kUsers, StopOp::kTooLarge},
       StopSide::kAny,
       "\a\nUsers.dat holds more than 32768 records!\a"},
      {{StopFile::kUsers, StopOp::kPosition},
       StopSide::kReading,
       "\a\nError Getting File Marker!\a"},
      {{StopFile::kUsers, StopOp::kPosition}, StopSide::kAny, "\a\nError Setting File Marker!\a"},
      {{StopFile::kMail, StopOp::kOpen}, StopSide::kAny, "\a\nCould not open Email.hdr!\a"},
      {{StopFile::kMail, StopOp::kRead}, StopSide::kAny, "\a\nError reading Email.hdr!\a"},
      {{StopFile::kMail, StopOp::kWrite}, StopSide::kAny, "\n\aError Saving email record!\a"},
      {{StopFile::kShortMessages, StopOp::kOpen},
       StopSide::kAny,
       "\a\nCould not open Shortmsg.dat!\a"},
      {{StopFile::kShortMessages, StopOp::kRead},
       StopSide::kAny,
       "\a\nError reading Shortmsg.dat!\a"},
      {{StopFile::kShortMessages, StopOp::kWrite},
       StopSide::kAny,
       "\n\aError Saving Shortmsg record!\a"},
      // The rebuild's own calls, and the walk and the reads of the index.
      {{StopFile::kIndex, StopOp::kOpen}, StopSide::kWriting, kRebuild},
      {{StopFile::kIndex, StopOp::kRead}, StopSide::kWriting, kRebuild},
      {{StopFile::kIndex, StopOp::kPosition}, StopSide::kWriting, kRebuild},
      {{StopFile::kIndex, StopOp::kRename}, StopSide::kWriting, kRebuild},
      {{StopFile::kIndexTemp, StopOp::kOpen}, StopSide::kWriting, kRebuild},
      {{StopFile::kIndexTemp, StopOp::kSync}, StopSide::kWriting, kRebuild},
      {{StopFile::kIndex, StopOp::kRead}, StopSide::kAny, "\a\nError reading Users.idx!\a"},
      {{StopFile::kIndex, StopOp::kPosition},
       StopSide::kReading,
       "\a\nError Getting File Marker!\a"},
      {{StopFile::kIndex, StopOp::kPosition}, StopSide::kAny, "\a\nError Setting File Marker!\a"},
      {{StopFile::kLastRun, StopOp::kOpen}, StopSide::kAny, "\a\nError Opening .DAT file!\a"},
      {{StopFile::kLastRun, StopOp::kRead}, StopSide::kAny, "\a\nError reading Harrowix.DAT!\a"},
      {{StopFile::kLog, StopOp::kOpen}, StopSide::kAny, "\a\nError Opening Log file!\a"},
      // The journal: one message for reading it, one for writing it.
      {{StopFile::kUndoJournal, StopOp::kOpen},
       StopSide::kReading,
       "\a\nError reading Harrowix.UND!\a"},
      {{StopFile::kUndoJournal, StopOp::kDamaged},
       StopSide::kReading,
       "\a\nError reading Harrowix.UND!\a"},
      {{StopFile::kUndoJournal, StopOp::kOpen},
       StopSide::kWriting,
       "\a\nError writing Harrowix.UND!\a"},
      {{StopFile::kUndoJournal, StopOp::kRename},
       StopSide::kWriting,
       "\a\nError writing Harrowix.UND!\a"},
  };
  for (const MessageCase& c : cases) {
    // Some kinds occur twice with different sides, so the trace needs both to single out a row.
    SCOPED_TRACE(::testing::PrintToString(c.kind) + " side " +
                 std::to_string(static_cast<int>(c.side)));
    EXPECT_EQ(stopMessage(c.kind, c.side), c.message);
    // The path "p" and the error 5 are fillers: what() must equal the catalogue's message, which
    // shows neither.
    const FatalStop stop(c.kind, "p", 5, c.side);
    // what() returns a C string, so the characters are compared; EXPECT_EQ on two char pointers
    // would compare addresses.
    EXPECT_STREQ(stop.what(), c.message);
    EXPECT_EQ(stop.kind(), c.kind);
  }
}

// The path is no field, because every row is run with "D/f", and that is where the expected lines
// get it.
struct LineCase {
  StopKind kind;
  // An errno value, or 0 for none. With 0 the write row reads "unknown error", while forms that
  // have no place for a reason, such as the one for a file too short, leave it out. The lock row
  // passes EWOULDBLOCK, yet its line gives no system reason either.
  int error;
  StopScene scene;
  const char* line;
};

// The standard-error forms, filled with the path, the system's reason and
// what the program adds.
TEST(StopCatalogueTest, EachKindHasItsLine) {
  // Changes the program name in the hint for a missing Vellomar.dat. With a default scene the hint
  // names harrowix, as the last test shows.
  StopScene report;
  report.program = "harrowix-report";
  StopScene interrupted;
  interrupted.signal = "SIGTERM";
  // Added to the end of the line unchanged, so the text brings its own semicolon and space.
  interrupted.progress = "; no user was weeded";
  StopScene tooLarge;
  tooLarge.progress = "; nothing was weeded";
  // The reasons are spelled as glibc words them, for example "Invalid cross-device link" for
  // EXDEV; a C library with other wording would fail these rows. Rows of the same kind differ in
  // error or scene: kConfig with kOpen gets its hint for ENOENT but not for EACCES.
  const LineCase cases[] = {
      {{StopFile::kUsers, StopOp::kOpen}, ENOENT, {}, "cannot open D/f: No such file or directory"},
      {{StopFile::kConfig, StopOp::kOpen},
       ENOENT,
       report,
       "cannot open D/f: No such file or directory; harrowix-report runs in the board's "
       "directory, the one that holds Vellomar.dat"},
      // A hint only where it is the cause: a file that is there but refused
      // is not in another directory, nor is it missing.
      {{StopFile::kConfig, StopOp::kOpen}, EACCES, report, "cannot open D/f: Permission denied"},
      {{StopFile::kLastRun, StopOp::kOpen}, EROFS, {}, "cannot open D/f: Read-only file system"},
      {{StopFile::kLastRun, StopOp::kOpen},
       ENOENT,
       {},
       "cannot open D/f: No such file or directory; an empty file is a valid first last-run file "
       "(touch D/f)"},
      {{StopFile::kMail, StopOp::kRead}, EIO, {}, "cannot read D/f: Input/output error"},
      {{StopFile::kUsers, StopOp::kWrite}, 0, {}, "cannot write D/f: unknown error"},
      {{StopFile::kLog, StopOp::kWrite},
       ENOSPC,
       {},
       "cannot write to the activity log D/f: No space left on device"},
      {{StopFile::kIndex, StopOp::kPosition},
       ESPIPE,
       {},
       "cannot get or set the position in D/f: Illegal seek"},
      {{StopFile::kIndexTemp, StopOp::kSync},
       EIO,
       {},
       "cannot flush D/f to disk: Input/output error"},
      {{StopFile::kUsers, StopOp::kLock}, EWOULDBLOCK, {}, "another run holds D/f"},
      {{StopFile::kIndex, StopOp::kRename},
       EXDEV,
       {},
       "cannot rename the new index over D/f: Invalid cross-device link"},
      {{StopFile::kUndoJournal, StopOp::kRename},
       EXDEV,
       {},
       "cannot rename the rewritten undo journal over D/f: Invalid cross-device link"},
      {{StopFile::kUsers, StopOp::kTooLarge},
       0,
       tooLarge,
       "D/f holds more than 32768 records: user numbers past 32767 would name other users; "
       "nothing was weeded"},
      {{StopFile::kConfig, StopOp::kTooShort},
       0,
       {},
       "D/f is too short: it must hold one whole configuration record"},
      {{StopFile::kNone, StopOp::kInterrupted},
       0,
       interrupted,
       "interrupted by SIGTERM; no user was weeded"},
      {{StopFile::kNone, StopOp::kNoAnswer}, 0, {}, "no answer: end of input"},
      {{StopFile::kUndoJournal, StopOp::kUnknownVersion},
       0,
       {},
       "D/f is an undo journal of a version this program does not know"},
      {{StopFile::kUndoJournal, StopOp::kUnknownRecord},
       0,
       {},
       "D/f holds a record of a type this program does not know"},
      {{StopFile::kUndoJournal, StopOp::kIsFifo}, 0, {}, "D/f is a FIFO, not a file"},
      {{StopFile::kUndoJournal, StopOp::kIsCharacterDevice},
       0,
       {},
       "D/f is a character device, not a file"},
      {{StopFile::kUndoJournal, StopOp::kIsBlockDevice},
       0,
       {},
       "D/f is a block device, not a file"},
      {{StopFile::kUndoJournal, StopOp::kNotAFile}, 0, {}, "D/f is not a file"},
      {{StopFile::kNone, StopOp::kUsage}, 0, {}, ""},
      {{StopFile::kNone, StopOp::kAborted}, 0, {}, ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.kind));
    // Asks with the separate values, without a side.
    EXPECT_EQ(stopLine(c.kind, "D/f", c.error, c.scene), c.line);
    // The stop is built without a side too, so it takes the constructor's default. The hints for
    // ENOENT in the table must appear under that default as well.
    EXPECT_EQ(stopLine(FatalStop(c.kind, "D/f", c.error), c.scene), c.line);
  }
}

// The hints of a missing Vellomar.dat and Harrowix.DAT belong to the start,
// where they are read: the same failure when they are opened to be written
// later says only what failed, and what the run had done comes at the end.
TEST(StopCatalogueTest, HintsOnlyOnTheSideTheyFit) {
  StopScene weeded;
  // The count is plain text here; stopLine only has to append it.
  weeded.progress = "; 3 users had been weeded before the stop";
  const StopKind config{StopFile::kConfig, StopOp::kOpen};
  const StopKind lastRun{StopFile::kLastRun, StopOp::kOpen};
  // No scene is passed, so the program name in the hint is the default one.
  EXPECT_EQ(stopLine(FatalStop(config, "V", ENOENT, StopSide::kReading)),
            "cannot open V: No such file or directory; harrowix runs in the board's directory, "
            "the one that holds Vellomar.dat");
  // Kind, path and error are those of the check before; the writing side removes the hint, and the
  // progress follows the reason directly.
  EXPECT_EQ(stopLine(FatalStop(config, "V", ENOENT, StopSide::kWriting), weeded),
            "cannot open V: No such file or directory; 3 users had been weeded before the stop");
  // Neither condition for the hint holds here: the file is not missing, and the side is writing.
  // The progress is still added.
  EXPECT_EQ(stopLine(FatalStop(config, "V", EACCES, StopSide::kWriting), weeded),
            "cannot open V: Permission denied; 3 users had been weeded before the stop");
  // The hint repeats the stop's path, so the touch command names the file that was tried.
  EXPECT_EQ(stopLine(FatalStop(lastRun, "H", ENOENT, StopSide::kReading)),
            "cannot open H: No such file or directory; an empty file is a valid first last-run "
            "file (touch H)");
  // With the hint gone and no scene given, the line ends at the system's reason.
  EXPECT_EQ(stopLine(FatalStop(lastRun, "H", ENOENT, StopSide::kWriting)),
            "cannot open H: No such file or directory");
  // The reading side alone does not bring the hint; the error must be ENOENT too. Creating an
  // empty file would not help where access to it is refused.
  EXPECT_EQ(stopLine(FatalStop(lastRun, "H", EACCES, StopSide::kReading)),
            "cannot open H: Permission denied");
}

}  // namespace
}  // namespace harrowix
