#include "weeding/weeding_pass.h"

#include "bbsfiles/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/paths.h"
#include "calendar/int_text.h"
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
                      const std::string& name, int16_t number, int16_t days, int64_t before,
                      int64_t after) {
  Console& console = ctx.console;
  if (ctx.options.verbose) console.write("ASKING...\n\r");
  console.setColour(colour::kLightRed);
  console.write("\n\rWeed ");
  console.writeName(name);
  console.write(" #" + std::to_string(number) + "? (" + std::to_string(days) + " days) [Y/n] ");
  const char weed = readAnswerKey(ctx.keys, console);
  if (weed == kInterruptedAnswer) throw PassInterrupted();
  if (weed == 'N') {
    console.setColour(colour::kLightBlue);
    console.write("\n\rSet ");
    console.writeName(name);
    console.write("'s protection from deletion flag? [y/N] ");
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
  MailCleanup cleanup(ctx.env, ctx.paths.mailHeaderFile, ctx.paths.shortMessageFile);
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
      // "NAME #N... ", the prefix of outcome lines.
      const auto writePrefix = [&] {
        console.writeName(user.name);
        console.write(" #" + std::to_string(number) + "... ");
      };
      if (options.verbose) {
        console.writeName(user.name);
        console.write(" #" + std::to_string(number) + " (" + std::to_string(user.inactivityDays) +
                      " days)... ");
      }
      console.setColour(colour::kLightCyan);
      if (!isCandidate(user, options.weedThreshold)) {
        if (options.verbose) console.write("OK!\n\r");
        return;
      }

      bool weedAnswer = true;
      if (options.ask && !user.isProtected && !user.deleted) {
        weedAnswer = askBeforeWeeding(ctx, users, record, user.name, number, user.inactivityDays,
                                      before, after);
        // Records read ahead before the wait are read again, so a change made
        // meanwhile is never overwritten with old bytes.
        users.file().dropReadAhead();
      }
      const bool isProtected = (record[user::kGuardFlags] & user::kProtectedBit) != 0;

      if (weedAnswer && !isProtected && !user.deleted) {
        cleanup.markUserMail(number);
        cleanup.clearUserShortMessages(number);
        record[user::kStatusFlags] |= user::kDeletedBit;
        console.setColour(colour::kCyan);
        if (!options.verbose) writePrefix();
        console.setColour(colour::kBlinkingLightCyan);
        console.write("WAXED!\n\r");
        log.logWeededUser(user.name, number, ctx.todayText, user.inactivityDays);
        result.weeded.push_back(number);
        rewriteRecord(users, record, before, after, kSaveFailed);
      } else if (isProtected) {
        console.setColour(colour::kCyan);
        if (!options.verbose) writePrefix();
        console.setColour(colour::kLightCyan);
        console.write("Protected!\n\r");
      } else if (user.deleted && options.verbose) {
        console.setColour(colour::kCyan);
        if (options.ask) writePrefix();
        console.setColour(colour::kLightCyan);
        console.write("Already Weeded!\n\r");
      } else if (!weedAnswer && !user.deleted) {
        console.setColour(colour::kCyan);
        writePrefix();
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
