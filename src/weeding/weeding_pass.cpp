#include "weeding/weeding_pass.h"

#include "bbsfiles/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/mail_cleanup.h"
#include "bbsfiles/paths.h"
#include "calendar/int_text.h"

namespace harrowix {

namespace {

constexpr char kSaveFailed[] = "\n\aError Saving user record!\a";

// "NAME #N... ", the prefix of outcome lines.
std::string prefix(const std::string& name, int16_t userNumber) {
  return name + " #" + std::to_string(userNumber) + "... ";
}

}  // namespace

RecordFile openUserFile(Env& env, const std::string& path) {
  std::unique_ptr<File> file = env.open(resolvePath(env, path), OpenMode::kReadWrite);
  if (!file)
    fatalStop("\a\nCould not open Users.dat!\a");
  return RecordFile(std::move(file), user::kRecordSize);
}

WeededList runWeedingPass(RunContext& ctx, RecordFile& users, ActivityLog& log) {
  Console& console = ctx.console;
  const RunOptions& options = ctx.options;
  WeededList weeded;
  // Records 0 and 1 are not users; a file too short simply has nothing to walk.
  (void)users.file().seek(static_cast<int64_t>(user::kFirstExamined) * user::kRecordSize);
  int16_t userNumber = user::kFirstExamined;
  scanRecords(users, [&](std::vector<uint8_t>& record, int64_t before, int64_t after) {
    const int16_t number = userNumber;
    userNumber = wrap16(static_cast<int32_t>(userNumber) + 1);

    console.setColour(colour::kCyan);
    const std::string name = copyLengthPrefixed(record, user::kName);
    const StoredDate last = parseStoredDate(copyLengthPrefixed(record, user::kLastOnDate));
    const int16_t days =
        wrap16(static_cast<int32_t>(ctx.today) - dayNumberOf(last.month, last.day, last.yy));
    if (options.verbose) {
      console.write(name + " #" + std::to_string(number) + " (" + std::to_string(days) +
                    " days)... ");
    }
    console.setColour(colour::kLightCyan);
    if (days <= options.weedThreshold) {
      if (options.verbose)
        console.write("OK!\n\r");
      return;
    }

    bool weedAnswer = true;
    const bool deleted = (record[user::kStatusFlags] & user::kDeletedBit) != 0;
    auto isProtected = [&] { return (record[user::kGuardFlags] & user::kProtectedBit) != 0; };

    if (options.ask && !isProtected() && !deleted) {
      if (options.verbose)
        console.write("ASKING...\n\r");
      console.setColour(colour::kLightRed);
      console.write("\n\rWeed " + name + " #" + std::to_string(number) + "? (" +
                    std::to_string(days) + " days) [Y/n] ");
      if (readAnswerKey(ctx.keys, console) == 'N') {
        weedAnswer = false;
        console.setColour(colour::kLightBlue);
        console.write("\n\rSet " + name + "'s protection from deletion flag? [y/N] ");
        const char protect = readAnswerKey(ctx.keys, console);
        console.writeStdout("\n");
        if (protect == 'Y') {
          record[user::kGuardFlags] |= user::kProtectedBit;
          rewriteRecord(users, record, before, after, kSaveFailed);
        }
      }
      console.writeStdout("\n");
      console.setColour(colour::kLightCyan);
    }

    if (weedAnswer && !isProtected() && !deleted) {
      markUserMail(ctx.env, ctx.paths.mailHeaderFile, number);
      clearUserShortMessages(ctx.env, ctx.paths.shortMessageFile, number);
      record[user::kStatusFlags] |= user::kDeletedBit;
      console.setColour(colour::kCyan);
      if (!options.verbose)
        console.write(prefix(name, number));
      console.setColour(colour::kBlinkingLightCyan);
      console.write("WAXED!\n\r");
      log.logWeededUser(name, number, ctx.todayText, days);
      weeded.push_back(number);
      rewriteRecord(users, record, before, after, kSaveFailed);
    } else if (isProtected()) {
      console.setColour(colour::kCyan);
      if (!options.verbose)
        console.write(prefix(name, number));
      console.setColour(colour::kLightCyan);
      console.write("Protected!\n\r");
    } else if (deleted && options.verbose) {
      console.setColour(colour::kCyan);
      if (options.ask)
        console.write(prefix(name, number));
      console.setColour(colour::kLightCyan);
      console.write("Already Weeded!\n\r");
    } else if (!weedAnswer && !deleted) {
      console.setColour(colour::kCyan);
      console.write(prefix(name, number));
      console.setColour(colour::kLightCyan);
      console.write("SAVED!\n\r");
    }
  });
  return weeded;
}

}  // namespace harrowix
