/*
 * Words what harrowix-undo shows: the list of runs, the preview before the question and the result
 * after it. The list is worked out from the journal's records, while the preview and the result
 * both read an UndoResult, one from the dry run and one from the real undo. The items left behind
 * are printed by one helper for both, so the result repeats them only when their number differs
 * from the preview's. Colour stays set on the console, so each part that changes it goes back to
 * the text colour before it returns.
 */
#include "undo/undo_text.h"

#include <vector>

#include "console/display_name.h"
#include "weeding/run_journal.h"
#include "weeding/run_recovery.h"

namespace harrowix {

namespace {

constexpr int kHeadingColour = colour::kYellow;
constexpr int kTextColour = colour::kLightGrey;
constexpr int kGoodColour = colour::kLightGreen;
constexpr int kBadColour = colour::kLightRed;

// The separator goes in only once there is text before it: 4 and 9 give "4, 9", and an empty list
// gives an empty string.
std::string numbers(const std::vector<uint32_t>& list) {
  std::string text;
  for (const uint32_t n : list)
    text += (text.empty() ? "" : ", ") + std::to_string(n);
  return text;
}

// Zero takes the plural: "0 users".
std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Writes no line end, so the caller can add its details and must finish the line.
void userLabel(Console& console, const std::string& name, int16_t user) {
  console.write("  ");
  console.writeName(name.empty() ? std::string("(no name)") : name);
  console.write(" #" + std::to_string(user));
}

std::string runLine(const RunHeader& run) {
  return "the run of " + run.dateText + " (day " + std::to_string(run.dayNumber) +
         "): " + runCommandText(run);
}

// A left item carries only the user's number, so the name is looked up in the three lists of the
// result. The pointer points into `r` and is good only as long as `r` is; nullptr means that no
// list has the user.
const std::string* nameOf(const UndoResult& r, int16_t user) {
  for (const RestoredUser& u : r.restored) {
    if (u.user == user) return &u.name;
  }
  for (const LeftUser& u : r.usersLeft) {
    if (u.user == user) return &u.name;
  }
  for (const LeftUser& u : r.asBefore) {
    if (u.user == user) return &u.name;
  }
  return nullptr;
}

void showLeft(const UndoResult& r, Console& console) {
  console.setColour(kBadColour);
  console.write("Left because it changed since the run:\n");
  console.setColour(kTextColour);
  for (const LeftItem& item : r.left) {
    // User 0 marks an item that belongs to no user, so the reason alone makes the line.
    if (item.user == 0) {
      console.write(std::string("  ") + leftReasonText(item.reason) + "\n");
      continue;
    }
    const std::string* name = nameOf(r, item.user);
    userLabel(console, name ? *name : std::string(), item.user);
    switch (item.reason) {
      case LeftReason::kUserRecordChanged:
      case LeftReason::kUserRecordGone:
        console.write(std::string(": ") + leftReasonText(item.reason) + "\n");
        break;
      case LeftReason::kMailNotTheUsers:
      case LeftReason::kMailShared:
      case LeftReason::kMailGone:
      case LeftReason::kMailFileMissing:
        console.write(": mail header " + std::to_string(item.record) + " " +
                      leftReasonText(item.reason) + "\n");
        break;
      // Every other reason is worded as a short message, so a new reason about anything else needs
      // its own case above.
      default:
        console.write(": short message " + std::to_string(item.record) + " " +
                      leftReasonText(item.reason) + "\n");
        break;
    }
  }
}

// What the run did, as its journal tells it. A run that marks its end and
// has no such mark was cut short: the next run finishes it, unless an undo
// began on it or it is not the last. Of a run that wrote no end mark, one
// that weeded anyone and finished has lowered the count; without that record
// it stopped before its end (an interrupted pass still ends with the count).
std::string runDone(const JournalRun& run, bool finishedNext) {
  const bool cutShort = run.marksItsEnd() && !run.ended;
  // A run cut short before it changed a user must not end here: it goes on to read "0 users
  // weeded, 0 protected, then the run stopped before its end".
  if (!run.changedUsers() && !cutShort) return "nobody weeded or protected, Harrowix.DAT only";
  std::string text = plural(run.weededCount(), "user", "users") + " weeded, " +
                     std::to_string(run.protectedCount()) + " protected";
  if (cutShort) {
    return text + ", then the run stopped before its end" +
           (finishedNext ? ": the next harrowix run finishes it" : "");
  }
  // A run that weeded nobody never lowers the count, so a missing count tells something only when
  // users were weeded.
  if (run.weededCount() > 0 && !run.count) text += ", then the run stopped before its end";
  return text;
}

// undo_outlook.h has an enum of this name in harrowix; including it here would make the name
// ambiguous in showRunList.
struct UndoState {
  std::string text;
  int colour;
};

// How far undos of the run went.
UndoState undoState(const JournalRun& run) {
  if (run.undone && run.usersLeft == 0) return {"undone", kGoodColour};
  if (run.undone) {
    return {"partly undone: " + plural(run.usersLeft, "user", "users") +
                " left because they changed since the run",
            kBadColour};
  }
  // Looked at only after `undone`, so a run whose undo reached its end is not shown as cut short,
  // whatever marks of a begun undo it has.
  if (!run.undoBegun.empty())
    return {"partly undone: an undo was cut short, and harrowix-undo finishes it", kBadColour};
  return {"not undone", kTextColour};
}

}  // namespace

void showRunList(const Journal& journal, const std::string& journalPath, Console& console) {
  // The path, the date text and the log's name come from the board's files:
  // shown with control bytes as "?" on any output.
  console.setColour(kHeadingColour);
  console.write(terminalSafeName("Runs in " + journalPath + ", newest first") + "\n");
  console.setColour(kTextColour);
  if (journal.runs.empty()) console.write("  none\n");
  // Points at a run inside `journal`, and the loop compares addresses; it must walk the journal's
  // own runs, since a copy would never match.
  const JournalRun* finishedNext = runToFinish(journal);
  for (auto run = journal.runs.rbegin(); run != journal.runs.rend(); ++run) {
    const std::string done = runDone(*run, &*run == finishedNext);
    console.write(terminalSafeName("  " + run->header.dateText + "  " +
                                   runCommandText(run->header) + ": " + done + "; "));
    // Written apart from the line's start because it has its own colour.
    const UndoState state = undoState(*run);
    console.setColour(state.colour);
    console.write(state.text + "\n");
    console.setColour(kTextColour);
  }
}

void showUndoPreview(const UndoResult& r, Console& console) {
  console.setColour(kHeadingColour);
  console.write("Undo " + runLine(r.run) + "\n");
  console.setColour(kTextColour);
  if (r.nothingToPutBack()) {
    console.write("Nothing to put back: every byte the run changed is as before it\n");
    return;
  }
  // This counts the users the run changed, not those put back: if all of them changed since, the
  // other branch says "Puts back 0 users:" and the reasons follow below.
  if (r.runUsers == 0) {
    console.write("The run weeded and protected nobody: only Harrowix.DAT goes back\n");
  } else {
    console.write("Puts back " + plural(r.restored.size(), "user", "users") + ":\n");
  }
  for (const RestoredUser& u : r.restored) {
    userLabel(console, u.name, u.user);
    // Each part is added only when it has something to tell, for example " (weeded): put back by
    // an earlier undo; mail headers 4, 9; index entry 12".
    std::string parts = u.weeded ? " (weeded)" : " (protected)";
    if (u.earlier) parts += ": put back by an earlier undo";
    if (!u.mail.empty())
      parts += (u.mail.size() == 1 ? "; mail header " : "; mail headers ") + numbers(u.mail);
    if (!u.messages.empty()) {
      parts +=
          (u.messages.size() == 1 ? "; short message " : "; short messages ") + numbers(u.messages);
    }
    if (!u.index.empty())
      parts += (u.index.size() == 1 ? "; index entry " : "; index entries ") + numbers(u.index);
    console.write(parts + "\n");
  }
  if (!r.asBefore.empty()) {
    console.write("Already as before the run, left as " +
                  std::string(r.asBefore.size() == 1 ? "it is" : "they are") + ":\n");
    for (const LeftUser& u : r.asBefore) {
      userLabel(console, u.name, u.user);
      console.write("\n");
    }
  }
  if (r.countRaised) {
    console.write("  user count " + std::to_string(r.countBefore) + " -> " +
                  std::to_string(r.countAfter) + "\n");
  }
  if (r.lastRunRestored) console.write("  Harrowix.DAT as it was before the run\n");
  if (!r.left.empty()) showLeft(r, console);
}

void showUndoOutcome(const UndoResult& outcome, const UndoResult& preview, Console& console) {
  // With equal numbers the list shown before the question stands, and the closing line's "as
  // listed" refers to it.
  const bool sameLeft = outcome.left.size() == preview.left.size();
  if (!sameLeft && !outcome.left.empty()) showLeft(outcome, console);
  console.setColour(outcome.whole() ? kGoodColour : kBadColour);
  if (outcome.nothingToPutBack()) {
    console.write("Nothing put back; the run is marked undone!\n");
    console.setColour(kTextColour);
    return;
  }
  // A run that changed no user has only Harrowix.DAT to name; otherwise the users are counted,
  // even when that gives "0 users RESTORED".
  std::string line =
      outcome.runUsers == 0
          ? std::string(outcome.lastRunRestored ? "Harrowix.DAT" : "Nothing") + " RESTORED"
          : plural(outcome.restored.size(), "user", "users") + " RESTORED";
  if (!outcome.asBefore.empty())
    line += ", " + plural(outcome.asBefore.size(), "user", "users") + " already as before";
  if (!outcome.usersLeft.empty())
    line += ", " + plural(outcome.usersLeft.size(), "user", "users") + " left";
  // Items can be left while no user is, such as one mail header of a restored user, so this asks
  // `left` and not `usersLeft`. With 3 restored and 1 left the line reads "3 users RESTORED, 1
  // user left; what changed since the run is left as listed!". After a signal it is omitted, and
  // the stop that follows tells how to finish.
  if (!outcome.left.empty() && !outcome.interrupted)
    line += "; what changed since the run is left as listed";
  console.write(line + "!\n");
  console.setColour(kTextColour);
}

}  // namespace harrowix
