#include "bbsfiles/mail_cleanup.h"

#include "bbsfiles/coding.h"
#include "bbsfiles/fatal_stop.h"
#include "bbsfiles/layouts.h"
#include "bbsfiles/paths.h"
#include "bbsfiles/record_file.h"

namespace harrowix {

namespace {

RecordFile openRecords(Env& env, const std::string& path, size_t recordSize,
                       const char* openFailure) {
  std::unique_ptr<File> file = env.open(resolvePath(env, path), OpenMode::kReadWrite);
  if (!file)
    fatalStop(openFailure);
  return RecordFile(std::move(file), recordSize);
}

}  // namespace

void markUserMail(Env& env, const std::string& mailHeaderPath, int16_t userNumber) {
  RecordFile file =
      openRecords(env, mailHeaderPath, mail::kRecordSize, "\a\nCould not open Email.hdr!\a");
  scanRecords(file, [&](std::vector<uint8_t>& record, int64_t before, int64_t after) {
    if (decodeInt16(&record[mail::kPartyUserB]) == userNumber ||
        decodeInt16(&record[mail::kPartyUserA]) == userNumber) {
      record[mail::kStatus] |= mail::kDeletedBit;
      rewriteRecord(file, record, before, after, "\n\aError Saving email record!\a");
    }
  });
  file.close();
}

void clearUserShortMessages(Env& env, const std::string& shortMessagePath, int16_t userNumber) {
  RecordFile file = openRecords(env, shortMessagePath, shortmsg::kRecordSize,
                                "\a\nCould not open Shortmsg.dat!\a");
  scanRecords(file, [&](std::vector<uint8_t>& record, int64_t before, int64_t after) {
    if (decodeInt16(&record[shortmsg::kUserNumber]) == userNumber) {
      encodeInt16(&record[shortmsg::kUserNumber], shortmsg::kNoUser);
      record[shortmsg::kTextLength] = 0;
      rewriteRecord(file, record, before, after, "\n\aError Saving Shortmsg record!\a");
    }
  });
  file.close();
}

}  // namespace harrowix
