// Sizes and field offsets of every record the program reads or changes. All
// numbers are 16-bit little-endian signed; every byte not named here is kept.
#pragma once

#include <cstddef>
#include <cstdint>

namespace harrowix {

// Vellomar.dat: one configuration record, the whole file.
namespace config {
constexpr size_t kRecordSize = 6387;
constexpr size_t kDataDirectory = 0;    // length-prefixed, at most 40 characters
constexpr size_t kLogDirectory = 123;   // length-prefixed, at most 40 characters
constexpr size_t kMailDirectory = 164;  // length-prefixed, at most 40 characters
constexpr size_t kDirectoryFieldSize = 41;
constexpr size_t kPlainLogSwitch = 1026;  // nonzero: log without colour codes
constexpr size_t kUserCount = 5906;
}  // namespace config

// users.dat: record k is user number k; records 0 and 1 are never examined.
namespace user {
// User numbers are 16-bit: there are this many of them.
constexpr size_t kUserNumbers = 65536;
constexpr size_t kRecordSize = 2211;
constexpr size_t kName = 0;  // length-prefixed
constexpr size_t kNameFieldSize = 38;
constexpr size_t kLastOnDate = 126;  // length-prefixed, MM/DD/YY
constexpr size_t kLastOnDateFieldSize = 10;
constexpr size_t kGuardFlags = 372;
constexpr uint8_t kProtectedBit = 0x80;
constexpr size_t kStatusFlags = 373;
constexpr uint8_t kDeletedBit = 0x02;
// The bytes the weeding decision reads: the fields above, the flags last. A
// length-prefixed field holds at most 127 characters (its length is signed),
// so both texts end inside them.
constexpr size_t kFactsBytes = kStatusFlags + 1;
static_assert(kGuardFlags < kFactsBytes && kName + 1 + 127 <= kFactsBytes &&
                  kLastOnDate + 1 + 127 <= kFactsBytes,
              "every field the decision reads lies in the first kFactsBytes");
constexpr int16_t kFirstExamined = 2;
// User numbers are 16-bit signed: record 32768 would be user -32768, and
// record 65538 user 2 again.
constexpr int64_t kMostRecords = 32768;
}  // namespace user

// email.hdr
namespace mail {
constexpr size_t kRecordSize = 326;
constexpr size_t kPartyUserA = 1;
constexpr size_t kPartyUserB = 123;
constexpr size_t kStatus = 257;
constexpr uint8_t kDeletedBit = 0x01;
}  // namespace mail

// shortmsg.dat
namespace shortmsg {
constexpr size_t kRecordSize = 163;
constexpr size_t kTextLength = 0;
constexpr size_t kUserNumber = 161;
constexpr int16_t kNoUser = -1;
}  // namespace shortmsg

// users.idx
namespace userindex {
constexpr size_t kRecordSize = 39;
constexpr size_t kUserNumber = 37;
}  // namespace userindex

}  // namespace harrowix
