// The report's promise: the users, mail headers, short messages and index
// entries it says `harrowix <days> /Y` would change, and the new user count,
// are exactly what a real run of the built program changes on a copy of the
// same board, also when a missing file stops the run half-way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <set>

#include "bbsfiles/layouts.h"
#include "report/board_survey.h"
#include "report/run_forecast.h"
#include "report_boards.h"

namespace harrowix::testkit {
namespace {

// Holds the forecast against the real program byte by byte. reportThenRun writes one board into
// two directories, reports on the first and runs harrowix in the second. expectRunMatchesForecast
// then takes the bytes the builder made, applies to them just the changes the forecast names, and
// compares the result with what the run left behind. The tests feed this pair with varied boards,
// with a threshold nobody reaches and with boards damaged so that the run stops. Record numbers
// are compared as sets, so their order does not matter.
std::set<size_t> changedRecords(const Bytes& before, const Bytes& after, size_t recordSize) {
  std::set<size_t> records;
  // Whole division turns a byte offset into its record: with records of 128 bytes, offset 300 lies
  // in record 2. Several changed bytes in one record count once.
  for (size_t offset : differingOffsets(before, after))
    records.insert(offset / recordSize);
  return records;
}

// Brings int16_t user numbers and size_t record numbers to the one type changedRecords returns.
// Duplicates vanish here, so a check for them has to look at the vector's size.
template <typename T>
std::set<size_t> asSet(const std::vector<T>& values) {
  std::set<size_t> out;
  for (T v : values)
    out.insert(static_cast<size_t>(v));
  return out;
}

// The user numbers of the run's console lines "NAME #N... <verdict>".
std::set<size_t> usersShownAs(const std::string& out, const std::string& verdict) {
  std::set<size_t> users;
  // The verdict becomes part of the pattern as it stands; one with a dot or a bracket in it would
  // have to be escaped first.
  const std::regex line(" #([0-9]+)\\.\\.\\. " + verdict);
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
    users.insert(std::stoul((*it)[1]));
  return users;
}

std::set<size_t> numbersOf(const std::vector<SurveyedUser>& users) {
  std::set<size_t> out;
  for (const SurveyedUser& u : users)
    out.insert(static_cast<size_t>(u.number));
  return out;
}

struct Outcome {
  // Kept as the source of the bytes before the run, which the run's own directory no longer holds.
  BoardBuilder board;
  BoardReport report;
  ProcessResult run;
  // Must outlive reportThenRun, because the comparison reads the files the run left there. The
  // report's directory is needed only inside the lambda.
  std::unique_ptr<TempDir> runDir;
};

using Damage = std::function<void(const std::string& root)>;

// Writes the same board twice, reports on one copy in-process and runs the
// built harrowix on the other, both with today's system date.
Outcome reportThenRun(const VariedBoardPlan& plan, const Damage& damage = nullptr) {
  Outcome o;
  runOnSystemDate([&](const CalendarDate& today) {
    TempDir reportDir;
    o.runDir = std::make_unique<TempDir>();
    // Built inside the lambda from the date it is given, so that the board, the report and the run
    // count from the same day.
    o.board = variedBoard(plan, today);
    o.board.write(reportDir.path());
    o.board.write(o.runDir->path());
    if (damage) {
      // Both copies get the same damage, or the report and the run would be looking at different
      // boards.
      damage(reportDir.path());
      damage(o.runDir->path());
    }
    o.report = reportIn(reportDir.path(), today, plan.threshold);
    o.run = runHarrowixProcess({std::to_string(plan.threshold), "/Y"}, o.runDir->path());
    return o.run;
  });
  return o;
}

// Compares every board file of the run's copy with the builder's bytes
// changed exactly as the forecast says; a file the damage removed is skipped.
void expectRunMatchesForecast(const Outcome& o) {
  // A failed ASSERT leaves only this function, not the test that called it, so the tests that use
  // the forecast themselves check it too.
  ASSERT_TRUE(o.report.forecast.has_value());
  const RunForecast& f = *o.report.forecast;
  const std::string root = o.runDir->path();
  const std::string data = root + "/" + o.board.dataDir();
  const std::string mailDir = root + "/" + o.board.mailDir();
  const BoardBytes before = builtBytes(o.board);
  BoardBytes expected = before;

  const Bytes users = readBytes(data + "users.dat");
  // The first comparison tells which records were touched and names them on a failure; the one of
  // whole files below then finds a wrong byte inside the right record.
  EXPECT_EQ(changedRecords(before.users, users, user::kRecordSize), asSet(f.changedUsers))
      << "user records";
  for (int16_t u : f.changedUsers)
    setUserDeleted(expected.users, u);
  EXPECT_TRUE(sameBytes(users, expected.users)) << "users.dat";

  if (fileExists(mailDir + "email.hdr")) {
    const Bytes mail = readBytes(mailDir + "email.hdr");
    EXPECT_EQ(changedRecords(before.mail, mail, mail::kRecordSize), asSet(f.changedMail))
        << "mail headers";
    for (size_t m : f.changedMail)
      setMailMarked(expected.mail, m);
    EXPECT_TRUE(sameBytes(mail, expected.mail)) << "email.hdr";
  }

  if (fileExists(data + "shortmsg.dat")) {
    const Bytes messages = readBytes(data + "shortmsg.dat");
    EXPECT_EQ(changedRecords(before.shortMessages, messages, shortmsg::kRecordSize),
              asSet(f.changedShortMessages))
        << "short messages";
    for (size_t s : f.changedShortMessages)
      clearShortMessage(expected.shortMessages, s);
    EXPECT_TRUE(sameBytes(messages, expected.shortMessages)) << "shortmsg.dat";
  }

  if (fileExists(data + "users.idx")) {
    // Without a rewrite the expected index stays as built, and the run must not have touched it.
    if (f.indexRewritten) {
      const std::set<size_t> dropped = asSet(f.droppedIndexEntries);
      std::vector<size_t> kept;
      // The division counts whole entries only. With entries of 20 bytes, an index of 105 bytes
      // has 5 entries and a tail of 5 bytes, and the forecast must give that tail as
      // droppedIndexBytes.
      for (size_t i = 0; i < before.index.size() / userindex::kRecordSize; ++i) {
        if (dropped.count(i) == 0) kept.push_back(i);
      }
      expected.index = keepIndexEntries(before.index, kept);
      EXPECT_EQ(f.droppedIndexBytes,
                static_cast<int64_t>(before.index.size() % userindex::kRecordSize));
    }
    EXPECT_TRUE(sameBytes(readBytes(data + "users.idx"), expected.index)) << "users.idx";
  }

  if (f.newUserCount) setUserCount(expected.config, *f.newUserCount);
  const Bytes config = readBytes(root + "/Vellomar.dat");
  EXPECT_TRUE(sameBytes(config, expected.config)) << "Vellomar.dat";
  // The file comparison covers the count already; this one shows the two numbers when they differ.
  // With no new count in the forecast, the old one must still stand.
  EXPECT_EQ(userCountOf(config), f.newUserCount.value_or(userCountOf(before.config)));
}

TEST(ReportPromiseTest, WhatTheReportSaysARunChangesIsWhatTheRunChanges) {
  const VariedBoardPlan plans[] = {
      {1, 180, 40, 60, 30, false, false}, {2, 30, 60, 80, 40, true, true},
      {3, 365, 25, 40, 20, false, true},  {4, 1, 30, 30, 30, true, false},
      {7, 730, 80, 120, 60, true, true},  {8, 90, 40, 50, 30, false, false, 45},
  };
  for (const VariedBoardPlan& plan : plans) {
    SCOPED_TRACE("seed " + std::to_string(plan.seed) + ", " + std::to_string(plan.threshold) +
                 " days");
    const Outcome o = reportThenRun(plan);
    EXPECT_EQ(o.run.status, 0) << o.run.out;
    ASSERT_TRUE(o.report.forecast.has_value());
    const RunForecast& f = *o.report.forecast;
    EXPECT_EQ(f.stop, RunStop::kNone);
    expectRunMatchesForecast(o);

    // Users 2 and 3 are weeded on every such board: the forecast cannot be
    // trivially empty, and it carries the cases the run must agree on.
    ASSERT_GE(f.weeded.size(), 2u);
    EXPECT_EQ(f.weeded[0].number, 2);
    EXPECT_EQ(f.weeded[1].number, 3);
    // One changed record for each weeded user; taken from the vectors, so a user listed twice
    // would show.
    EXPECT_EQ(f.changedUsers.size(), f.weeded.size());
    const std::set<size_t> mail = asSet(f.changedMail);
    EXPECT_EQ(mail.count(0), 1u) << "mail between two weeded users";
    EXPECT_EQ(mail.count(1), 0u) << "already marked: rewritten with the same bytes";
    EXPECT_EQ(mail.count(2), 1u) << "mail to oneself";
    EXPECT_EQ(asSet(f.changedShortMessages).count(0), 1u);
    EXPECT_EQ(asSet(f.changedShortMessages).count(1), 0u) << "a short message for -1";
    // At least one entry for each weeded user and a second for user 2: with 5 users weeded, 6
    // entries or more.
    EXPECT_GE(f.droppedIndexEntries.size(), f.weeded.size() + 1) << "user 2 has two entries";
    EXPECT_EQ(usersShownAs(o.run.out, "WAXED!"), numbersOf(f.weeded));
    EXPECT_EQ(usersShownAs(o.run.out, "Protected!"), numbersOf(f.spared));
    EXPECT_FALSE(f.spared.empty());
    // The limit lies between 30 and 31 days: a last run 30 days ago gives no warning, one 31 days
    // ago does.
    EXPECT_EQ(f.dateWarning, plan.lastRunDaysAgo > 30);
    // Works both ways: the run must warn when the forecast says so and keep quiet when it does
    // not.
    EXPECT_EQ(o.run.out.find("Possible problem with System Date!") != std::string::npos,
              f.dateWarning);
    EXPECT_NE(o.run.out.find("\n\r" + std::to_string(f.weeded.size()) + " user(s) WEEDED!"),
              std::string::npos)
        << o.run.out;
  }
}

TEST(ReportPromiseTest, AThresholdAboveEveryUsersDaysChangesNothing) {
  // 20000 days are more than 54 years, yet still within the 32767 the program accepts.
  const VariedBoardPlan plan{5, 20000, 30, 30, 20, true, true};
  const Outcome o = reportThenRun(plan);
  EXPECT_EQ(o.run.status, 0) << o.run.out;
  ASSERT_TRUE(o.report.forecast.has_value());
  EXPECT_TRUE(o.report.forecast->weeded.empty());
  EXPECT_FALSE(o.report.forecast->indexRewritten);
  EXPECT_FALSE(o.report.forecast->newUserCount.has_value());
  EXPECT_NE(o.run.out.find("No users WEEDED!"), std::string::npos);
  // With nothing in the forecast the expected bytes are the built ones, so each file compared must
  // come out of the run unchanged.
  expectRunMatchesForecast(o);
}

TEST(ReportPromiseTest, AMissingFileStopsTheRunWhereTheReportSays) {
  struct Case {
    const char* name;
    Damage damage;
    RunStop stop;
  };
  // Looks in the board's root, so it suits only a plan that keeps the data and mail files there.
  // The inner lambda keeps the bare pointer, which is good for string literals. ASSERT_EQ needs a
  // function that returns void, and a failure ends only that lambda.
  auto removeFile = [](const char* name) {
    return
        [name](const std::string& root) { ASSERT_EQ(std::remove((root + "/" + name).c_str()), 0); };
  };
  const Case cases[] = {
      {"no shortmsg.dat", removeFile("shortmsg.dat"), RunStop::kNoShortMessageFile},
      {"no email.hdr", removeFile("email.hdr"), RunStop::kNoMailFile},
      {"no users.idx", removeFile("users.idx"), RunStop::kNoIndexFile},
      {"no Harrowix.DAT", removeFile("Harrowix.DAT"), RunStop::kNoLastRunFile},
      {"no log directory",
       [](const std::string& root) { ASSERT_EQ(::rmdir((root + "/logs").c_str()), 0); },
       RunStop::kNoActivityLog},
      {"a directory named users.tmp",
       [](const std::string& root) { ASSERT_EQ(::mkdir((root + "/users.tmp").c_str(), 0777), 0); },
       RunStop::kIndexTempBlocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same plan each time, so the cases differ by their damage alone.
    const Outcome o = reportThenRun(VariedBoardPlan{6, 180, 30, 40, 20, false, false}, c.damage);
    EXPECT_EQ(o.run.status, 1) << o.run.out;
    ASSERT_TRUE(o.report.forecast.has_value());
    const RunForecast& f = *o.report.forecast;
    EXPECT_EQ(f.stop, c.stop);
    // The weeded list names the users who are due even when the stop keeps them untouched; what
    // really changes is in changedUsers, empty in four of these six cases.
    ASSERT_GE(f.weeded.size(), 2u);
    // For a missing last-run file or log directory this is the main check: whatever the run did
    // before it stopped must be just what the forecast lists.
    expectRunMatchesForecast(o);
    // Each of these is known before the pass's first change: the run stops
    // there, having changed no user and no mail.
    if (c.stop != RunStop::kNoLastRunFile && c.stop != RunStop::kNoActivityLog) {
      EXPECT_TRUE(f.stopBeforeChange);
      EXPECT_TRUE(f.changedUsers.empty());
      EXPECT_TRUE(f.changedMail.empty());
      EXPECT_TRUE(f.changedShortMessages.empty());
      EXPECT_FALSE(f.indexRewritten);
      EXPECT_FALSE(f.newUserCount.has_value());
      EXPECT_NE(o.run.err.find("; nothing was weeded\n"), std::string::npos) << o.run.err;
    }
  }
}

}  // namespace
}  // namespace harrowix::testkit
