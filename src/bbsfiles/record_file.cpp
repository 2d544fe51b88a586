#include "bbsfiles/record_file.h"

namespace harrowix {

const char kGetMarkerFailed[] = "\a\nError Getting File Marker!\a";
const char kSetMarkerFailed[] = "\a\nError Setting File Marker!\a";

std::string copyLengthPrefixed(const std::vector<uint8_t>& record, size_t offset) {
  if (offset >= record.size()) return std::string();
  const auto length = static_cast<int8_t>(record[offset]);
  if (length <= 0) return std::string();
  size_t available = record.size() - offset - 1;
  size_t n = static_cast<size_t>(length) < available ? static_cast<size_t>(length) : available;
  return std::string(reinterpret_cast<const char*>(record.data()) + offset + 1, n);
}

void scanRecords(RecordFile& file, const RecordVisitor& visit) {
  std::vector<uint8_t> record(file.recordSize());
  for (;;) {
    int64_t before;
    if (!file.file().tell(&before)) file.stop(kGetMarkerFailed, StopOp::kPosition);
    int64_t got = file.file().read(record.data(), record.size());
    if (got != static_cast<int64_t>(record.size())) return;
    int64_t after;
    if (!file.file().tell(&after)) file.stop(kGetMarkerFailed, StopOp::kPosition);
    visit(record, before, after);
  }
}

void rewriteRecord(RecordFile& file, const std::vector<uint8_t>& record, int64_t positionBefore,
                   int64_t positionAfter, const std::string& saveFailureMessage) {
  if (!file.file().seek(positionBefore)) file.stop(kSetMarkerFailed, StopOp::kPosition);
  if (!file.file().write(record.data(), record.size()))
    file.stop(saveFailureMessage, StopOp::kWrite);
  if (!file.file().seek(positionAfter)) file.stop(kSetMarkerFailed, StopOp::kPosition);
}

}  // namespace harrowix
