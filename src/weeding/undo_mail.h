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
class UndoMailFiles {
 public:
  UndoMailFiles(Env& env, std::string mailHeaderPath, std::string shortMessagePath)
      : env_(env),
        mailPath_(std::move(mailHeaderPath)),
        messagePath_(std::move(shortMessagePath)) {}
  CleanupFile& mail();
  CleanupFile& messages();
  void close();

 private:
  Env& env_;
  std::string mailPath_, messagePath_;
  std::optional<CleanupFile> mail_, messages_;
};

// The two steps for one user of the run: each record is judged and written
// back (a mail mark set before the run stays set, unread); what is left is
// added to `left`. They return the records written back.
std::vector<uint32_t> putBackMail(const UserChange& user, const std::set<int16_t>& usersLeft,
                                  UndoMailFiles& files, std::vector<LeftItem>& left);
std::vector<uint32_t> putBackMessages(const UserChange& user, UndoMailFiles& files,
                                      std::vector<LeftItem>& left);

}  // namespace harrowix
