// The input of the journal fuzz target, read into one case: a board, the
// programs run on it one after another (each maybe cut after its k-th
// change), the changes made to the undo journal they leave, and the program
// run last, whose outcome is checked. The seed corpus's generator writes
// cases back into inputs (writeCase), value for value as readCase reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace harrowix::fuzzing {

struct CaseUser {
  std::string name;
  uint16_t daysAgo = 0;  // last on, before the first day of the board
  uint8_t guardFlags = 0;
  uint8_t statusFlags = 0;
};

struct CaseMail {
  uint16_t partyA = 0;
  uint16_t partyB = 0;
  uint8_t status = 0;
};

struct CaseBoard {
  std::vector<CaseUser> users;  // users 2, 3, ...
  std::vector<CaseMail> mail;
  std::vector<uint16_t> shortMessages;  // each one's receiver
  std::vector<uint16_t> index;          // each entry's user
  uint16_t userCount = 0;               // as Vellomar.dat holds it
  uint8_t plainLog = 0;
};

enum CaseProgram : uint8_t { kRunProgram = 0, kUndoProgram = 1, kReportProgram = 2 };

struct CaseStep {
  uint8_t program = kRunProgram;  // CaseProgram, modulo 3
  std::vector<std::string> args;
  std::string keys;
  uint16_t daysLater = 0;  // today, after the first day of the board
  uint16_t cutAfter = 0;   // the changes it may make; 0: all
};

// What is done to the journal's bytes; journal_mutation.h gives the kinds.
struct CaseMutation {
  uint8_t kind = 0;
  uint16_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  std::string bytes;
};

struct JournalCase {
  CaseBoard board;
  std::vector<CaseStep> steps;
  std::vector<CaseMutation> mutations;
  CaseStep last;  // its cut is not used
};

// The limits of a case.
constexpr int kMostCaseUsers = 24;
constexpr int kMostCaseMail = 40;
constexpr int kMostCaseMessages = 30;
constexpr int kMostCaseEntries = 30;
constexpr int kMostCaseSteps = 24;
constexpr int kMostCaseArgs = 4;
constexpr int kMostCaseMutations = 8;
constexpr size_t kCaseNameSize = 12;
constexpr size_t kCaseArgSize = 16;
constexpr size_t kCaseKeysSize = 16;
constexpr size_t kCaseBytesSize = 48;
constexpr int kMostCutAfter = 400;
constexpr int kMostDaysLater = 4000;

JournalCase readCase(InputReader& in);
Bytes writeCase(const JournalCase& c);

}  // namespace harrowix::fuzzing
