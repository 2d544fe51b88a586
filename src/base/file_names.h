// The names of the board's files and of the program's own files beside them,
// as the program opens them (a name is matched without regard to case where
// the file already exists), and how the messages spell those they spell
// otherwise. Low enough for the catalogue of stops to spell them.
#pragma once

namespace harrowix {

// The BBS's configuration, in the current directory.
constexpr char kConfigFileName[] = "Vellomar.dat";

// In the data directory.
constexpr char kUserFileName[] = "users.dat";
constexpr char kShortMessageFileName[] = "shortmsg.dat";
constexpr char kUserIndexName[] = "users.idx";
// The day of the last run, and the file beside it that it is rewritten
// through.
constexpr char kLastRunFileName[] = "Harrowix.DAT";
constexpr char kLastRunTempName[] = "Harrowix.NEW";
// The undo journal, and the file beside it that it is rewritten through.
constexpr char kUndoJournalName[] = "Harrowix.UND";
constexpr char kUndoJournalTempName[] = "Harrowix.UNT";

// In the mail directory.
constexpr char kMailHeaderFileName[] = "email.hdr";

// The BBS's own operator log in its log directory, unless /L names another.
constexpr char kDefaultLogName[] = "SYSOP.LOG";

// The new index, made in the current directory and renamed over the old one.
constexpr char kIndexTempName[] = "users.tmp";

// The spelling of the messages, where it is not the name above.
constexpr char kUserFileShownName[] = "Users.dat";
constexpr char kMailHeaderShownName[] = "Email.hdr";
constexpr char kShortMessageShownName[] = "Shortmsg.dat";
constexpr char kUserIndexShownName[] = "Users.idx";

}  // namespace harrowix
