// The mail and short-message steps of an undo: the deletion marks the run
// set are cleared, and the short messages it emptied get their old length
// byte and user number back, where they still hold the run's values.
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

// What the undo does with one mail header or short message.
struct RecordVerdict {
  std::optional<std::vector<uint8_t>> write;  // the record to write back
  bool restored = false;                      // it is put back whole
  std::optional<LeftReason> left;
};

// The mail rules for a header of `user` whose mark the run set, as the file
// holds it now (nullptr: not whole): a header un-marked since the run stays
// as it is and is listed, unless `again` (the user is put back a second
// time, and the header may be as before already); a header shared with a
// user who is left stays marked and is listed; any other gets its mark
// cleared and keeps its other bytes.
RecordVerdict judgeMail(const std::vector<uint8_t>* header, int16_t user, bool again,
                        const std::set<int16_t>& usersLeft);

// The short-message rules, for the message as the file holds it now
// (nullptr: not whole): a message still as the run emptied it gets its old
// length byte and user number back; one already as before the run stays
// when `again`; in any other the fields that still hold the run's value are
// put back and the message is listed as changed.
RecordVerdict judgeMessage(const EmptiedMessage& message, const std::vector<uint8_t>* record,
                           bool again);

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
// added to `left`. They return the records put back whole.
std::vector<uint32_t> putBackMail(const UserChange& user, bool again,
                                  const std::set<int16_t>& usersLeft, UndoMailFiles& files,
                                  std::vector<LeftItem>& left);
std::vector<uint32_t> putBackMessages(const UserChange& user, bool again, UndoMailFiles& files,
                                      std::vector<LeftItem>& left);

}  // namespace harrowix
