#include "weeding/weeding_pass.h"

#include "bbsfiles/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/paths.h"
#include "calendar/int_text.h"
#include "console/display_name.h"
#include "console/interrupts.h"
#include "weeding/user_facts.h"

namespace harrowix {

namespace {

constexpr char kSaveFailed[] = "\n\aError Saving user record!\a";

// Ends the walk over the user file when a signal arrives.
struct PassInterrupted {};

// Asks whether to weed a candidate and, on N, whether to protect the user.
// Returns the weed answer; a protection is stored at once.
bool askBeforeWeeding(RunContext& ctx, RecordFile& users, std::vector<uint8_t>& record,
                      const std::string& shownName, int16_t number, int16_t days, int64_t before,
                      int64_t after) {
  Console& console = ctx.console;
  if (ctx.options.verbose) console.write("ASKING...\n\r");
  console.setColour(colour::kLightRed);
  console.write("\n\rWeed " + shownName + " #" + std::to_string(number) + "? (" +
                std::to_string(days) + " days) [Y/n] ");
  const char weed = readAnswerKey(ctx.keys, console);
  if (weed == kInterruptedAnswer) throw PassInterrupted();
  if (weed == 'N') {
    console.setColour(colour::kLightBlue);
    console.write("\n\rSet " + shownName + "'s protection from deletion flag? [y/N] ");
    const char protect = readAnswerKey(ctx.keys, console);
    if (protect == kInterruptedAnswer) throw PassInterrupted();
    console.writeStdout("\n");
    if (protect == 'Y') {
      record[user::kGuardFlags] |= user::kProtectedBit;
      rewriteRecord(users, record, before, after, kSaveFailed);
    }
  }
  console.writeStdout("\n");
  console.setColour(colour::kLightCyan);
  return weed != 'N';
}

}  // namespace

RecordFile openUserFile(Env& env, const std::string& path) {
  std::unique_ptr<File> file = env.open(resolvePath(env, path), OpenMode::kReadWrite);
  if (!file) fatalStop("\a\nCould not open Users.dat!\a");
  if (!file->lockExclusive()) fatalStop("\a\nUsers.dat is in use by another run!\a");
  return RecordFile(std::move(file), user::kRecordSize);
}

PassResult runWeedingPass(RunContext& ctx, RecordFile& users, ActivityLog& log) {
  Console& console = ctx.console;
  const RunOptions& options = ctx.options;
  PassResult result;
  // Records 0 and 1 are not users; a file too short simply has nothing to walk.
  (void)users.file().seek(static_cast<int64_t>(user::kFirstExamined) * user::kRecordSize);
  int16_t userNumber = user::kFirstExamined;
  try {
    scanRecords(users, [&](std::vector<uint8_t>& record, int64_t before, int64_t after) {
      // A signal is acted on between users, never in the middle of one.
      if (interruptRequested()) throw PassInterrupted();
      const int16_t number = userNumber;
      userNumber = wrap16(static_cast<int32_t>(userNumber) + 1);

      console.setColour(colour::kCyan);
      const UserFacts user = readUserFacts(record, ctx.today);
      // On a terminal a name can carry no control sequence.
      const std::string shown = console.isTerminal() ? terminalSafeName(user.name) : user.name;
      const std::string prefix = shown + " #" + std::to_string(number) + "... ";
      if (options.verbose) {
        console.write(shown + " #" + std::to_string(number) + " (" +
                      std::to_string(user.inactivityDays) + " days)... ");
      }
      console.setColour(colour::kLightCyan);
      if (!isCandidate(user, options.weedThreshold)) {
        if (options.verbose) console.write("OK!\n\r");
        return;
      }

      bool weedAnswer = true;
      if (options.ask && !user.isProtected && !user.deleted) {
        weedAnswer =
            askBeforeWeeding(ctx, users, record, shown, number, user.inactivityDays, before, after);
      }
      const bool isProtected = (record[user::kGuardFlags] & user::kProtectedBit) != 0;

      if (weedAnswer && !isProtected && !user.deleted) {
        markUserMail(ctx.env, ctx.paths.mailHeaderFile, number);
        clearUserShortMessages(ctx.env, ctx.paths.shortMessageFile, number);
        record[user::kStatusFlags] |= user::kDeletedBit;
        console.setColour(colour::kCyan);
        if (!options.verbose) console.write(prefix);
        console.setColour(colour::kBlinkingLightCyan);
        console.write("WAXED!\n\r");
        log.logWeededUser(user.name, number, ctx.todayText, user.inactivityDays);
        result.weeded.push_back(number);
        rewriteRecord(users, record, before, after, kSaveFailed);
      } else if (isProtected) {
        console.setColour(colour::kCyan);
        if (!options.verbose) console.write(prefix);
        console.setColour(colour::kLightCyan);
        console.write("Protected!\n\r");
      } else if (user.deleted && options.verbose) {
        console.setColour(colour::kCyan);
        if (options.ask) console.write(prefix);
        console.setColour(colour::kLightCyan);
        console.write("Already Weeded!\n\r");
      } else if (!weedAnswer && !user.deleted) {
        console.setColour(colour::kCyan);
        console.write(prefix);
        console.setColour(colour::kLightCyan);
        console.write("SAVED!\n\r");
      }
    });
  } catch (const PassInterrupted&) {
    result.interrupted = true;
  }
  return result;
}

}  // namespace harrowix
