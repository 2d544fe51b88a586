// The mail and short-message steps of an undo: the deletion marks the run
// set are cleared on the headers that still name the user, and the short
// messages it emptied get their old length byte and user number back where
// they still hold the run's values.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bbsfiles/env.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/undo_journal.h"
#include "weeding/undo_restore.h"

namespace harrowix {

// What the undo does with one mail header or short message: it writes the
// record back as before the run, or leaves it as it is, listed or not.
struct RecordVerdict {
  std::optional<std::vector<uint8_t>> write;  // the record to write back
  std::optional<LeftReason> left;
};

// The mail rules for a header of `user` whose mark the run set, as the file
// holds it now (nullptr: not whole). The journal holds only the header's
// number: a header neither of whose parties is the user is another message
// now (the BBS packed email.hdr) and stays as it is, listed; one without its
// mark is as before the run and stays; one shared with a user who is left
// stays marked and is listed; any other gets its mark cleared and keeps its
// other bytes.
RecordVerdict judgeMail(const std::vector<uint8_t>* header, int16_t user,
                        const std::set<int16_t>& usersLeft);

// The short-message rules, for the message as the file holds it now
// (nullptr: not whole). A message whose length byte and user number each
// hold the run's before or after value is the run's own, also when a cut
// write of the run left one field before and one after: it gets its old
// length byte and user number back (nothing is written when both are as
// before). A user number of someone else means the BBS gave the slot away;
// another length byte means the BBS rewrote it, and its text may be another
// user's: either way the message stays whole and is listed. (A user number
// torn between its two bytes is neither value, and stays too.)
RecordVerdict judgeMessage(const EmptiedMessage& message, const std::vector<uint8_t>* record);

// email.hdr and shortmsg.dat, each opened at its first use and held open.
// A file that does not exist (the BBS has none now) is nullptr: its records
// cannot go back and are listed, and everything else of the undo goes on.
// Any other failure to open one stops as the run's cleanup does.
class UndoMailFiles {
 public:
  UndoMailFiles(Env& env, std::string mailHeaderPath, std::string shortMessagePath)
      : env_(env),
        mailPath_(std::move(mailHeaderPath)),
        messagePath_(std::move(shortMessagePath)) {}
  CleanupFile* mail();
  CleanupFile* messages();
  void close();

 private:
  struct Opened {
    bool tried = false;
    std::optional<CleanupFile> file;
  };
  CleanupFile* open(Opened& opened, const std::string& path,
                    CleanupFile (*openFile)(Env&, const std::string&));

  Env& env_;
  std::string mailPath_, messagePath_;
  Opened mail_, messages_;
};

// The verdicts on one user's mail headers and short messages, each judged
// from the file as it is before anything of the user is written (a mail
// mark set before the run stays set, unread).
struct UserRecordVerdicts {
  std::vector<std::pair<uint32_t, RecordVerdict>> mail, messages;
  bool writes() const;  // some record goes back
  bool leaves() const;  // some record is left
};

UserRecordVerdicts judgeUserRecords(const UserChange& user, const std::set<int16_t>& usersLeft,
                                    UndoMailFiles& files);

// The two steps for one user of the run: the records the verdicts give
// back are written, mail first; what is left is added to `left`; the
// numbers of the records written go to `mail` and `messages`.
void writeUserRecords(const UserRecordVerdicts& verdicts, int16_t user, UndoMailFiles& files,
                      std::vector<LeftItem>& left, std::vector<uint32_t>* mail,
                      std::vector<uint32_t>* messages);

}  // namespace harrowix
