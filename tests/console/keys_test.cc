/*
 * Checks how a yes, no or Enter answer is read key by key: which keys count, what is echoed, and
 * what happens when input ends. The first tests feed scripted keys to readAnswer; later ones put
 * FdKeySource on real pipes and pseudo-terminals. In the terminal tests the read blocks on a
 * second thread while the test thread types on the master side. Their order matters: the test
 * waits for the terminal to change mode, types, collects the result, and then checks that the old
 * mode is back.
 */
#include "console/keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/fatal_stop.h"
#include "console/console.h"
#include "console/output.h"
#include "support/doubles.h"
#include "support/stops.h"

namespace harrowix {
namespace {

using testkit::stopsWith;

constexpr char kEndOfInput[] = "\a\nNo answer: end of input!\a";
constexpr StopKind kNoAnswer{StopFile::kNone, StopOp::kNoAnswer};
constexpr int kWaitMillis = 10000;

struct KeyCase {
  std::string keys;
  char expected;  // the key accepted, as it is echoed
  size_t consumed;
};

// The answer of an accepted key.
Answer answerOf(char key) {
  // Anything other than "Y" and "N" maps to Enter, so this is meant for the echoed characters in
  // the table, not for raw keys such as "y".
  return key == 'Y' ? Answer::kYes : key == 'N' ? Answer::kNo : Answer::kEnter;
}

TEST(ReadAnswerKeyTest, AcceptedKeysOnAPipe) {
  const KeyCase cases[] = {
      {"Y", 'Y', 1},
      {"y", 'Y', 1},
      {"N", 'N', 1},
      {"n", 'N', 1},
      {"\n", '\n', 1},
      // Every other key is ignored, the carriage return included.
      {"X1\rY", 'Y', 4},
      {"x\r\r1n", 'N', 5},
      {" \t\x1b[A\x7f\n", '\n', 7},
      {std::string("\0\xff\x80\x19y", 5), 'Y', 5},
      // The first accepted key ends the prompt.
      {"Yn", 'Y', 1},
      {"\nN", '\n', 1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    StringOutput out(false);
    Console console(out);
    console.write("Continue? [Y/n] ");
    ScriptedKeys keys(c.keys);
    EXPECT_EQ(readAnswer(keys, console), answerOf(c.expected));
    // The count covers the ignored keys and the accepted one. After "Yn" it is 1, so the "n" is
    // left for the next question.
    EXPECT_EQ(keys.consumed(), c.consumed);
    // The accepted character is echoed on standard output, once.
    EXPECT_EQ(out.text(), std::string("Continue? [Y/n] ") + c.expected);
  }
}

TEST(ReadAnswerKeyTest, EchoOnATerminalIsPlain) {
  StringOutput out(true);
  Console console(out);
  ScriptedKeys keys("qn");
  EXPECT_EQ(readAnswer(keys, console), Answer::kNo);
  EXPECT_EQ(out.text(), "N");
}

// Records how often the output was flushed when each key was asked for.
class FlushWatchingKeys : public KeySource {
 public:
  FlushWatchingKeys(const StringOutput& out, std::string keys)
      : out_(out), keys_(std::move(keys)) {}
  std::optional<unsigned char> readKey() override {
    // The count is taken before the key is fetched, so it shows what had been flushed at the
    // moment a real read would start to block.
    flushesAtRead.push_back(out_.flushes());
    return keys_.readKey();
  }
  std::vector<int> flushesAtRead;

 private:
  // Held by reference, so the output must outlive this object.
  const StringOutput& out_;
  ScriptedKeys keys_;
};

TEST(ReadAnswerKeyTest, PromptIsFlushedBeforeTheKeyIsRead) {
  StringOutput out(false);
  Console console(out);
  console.write("Continue? [Y/n] ");
  const int flushesBefore = out.flushes();
  FlushWatchingKeys keys(out, "Y");
  EXPECT_EQ(readAnswer(keys, console), Answer::kYes);
  ASSERT_EQ(keys.flushesAtRead.size(), 1u);
  // The earlier count was taken after the prompt was written, so a higher one means readAnswer
  // itself flushed before asking for the key.
  EXPECT_GT(keys.flushesAtRead[0], flushesBefore);
}

TEST(ReadAnswerKeyTest, EndOfInputIsAFatalStop) {
  // One input is empty and the others hold only ignored keys, so the end is reached both at once
  // and after some reading.
  const std::string inputs[] = {"", "X1\r", "abc\r\r"};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(::testing::PrintToString(input));
    StringOutput out(false);
    Console console(out);
    ScriptedKeys keys(input);
    EXPECT_TRUE(stopsWith([&] { readAnswerOrStop(keys, console); }, kNoAnswer, kEndOfInput));
    EXPECT_EQ(keys.consumed(), input.size());
    EXPECT_EQ(out.text(), "") << "nothing is echoed";
  }
}

// A pipe holding `bytes`, its writing end closed.
class FilledPipe {
 public:
  explicit FilledPipe(const std::string& bytes) {
    int fds[2];
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed pipe
    // is reported by throwing.
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    readEnd = fds[0];
    // Nobody is reading yet, so the bytes must fit in the pipe's buffer or this write would block.
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
  }
  ~FilledPipe() { ::close(readEnd); }
  int readEnd = -1;
};

TEST(FdKeySourceTest, PipeIsReadByteByByte) {
  FilledPipe input(std::string("a\xff\0\r\n", 5));
  FdKeySource keys(input.readEnd);
  EXPECT_EQ(keys.readKey(), 'a');
  EXPECT_EQ(keys.readKey(), 0xff);  // a high byte is a key, not the end
  EXPECT_EQ(keys.readKey(), 0);
  EXPECT_EQ(keys.readKey(), '\r');
  EXPECT_EQ(keys.readKey(), '\n');
  EXPECT_EQ(keys.readKey(), std::nullopt);
  // Asking again after the end gives the same result, so the end of input is not a one-time
  // signal.
  EXPECT_EQ(keys.readKey(), std::nullopt);
}

TEST(FdKeySourceTest, AnswersFromAPipeThenEndOfInput) {
  FilledPipe input("q\rn1y");
  FdKeySource keys(input.readEnd);
  StringOutput out(false);
  Console console(out);
  // This answer skips "q" and the carriage return and takes "n". The next skips "1" and takes "y",
  // which leaves nothing for the third.
  EXPECT_EQ(readAnswer(keys, console), Answer::kNo);
  EXPECT_EQ(readAnswer(keys, console), Answer::kYes);
  EXPECT_TRUE(stopsWith([&] { readAnswerOrStop(keys, console); }, kNoAnswer, kEndOfInput));
  EXPECT_EQ(out.text(), "NY");
}

TEST(FdKeySourceTest, ReadErrorIsAFatalStop) {
  // Reading a directory fails at once.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  FdKeySource keys(fd);
  StringOutput out(false);
  Console console(out);
  // A failed read stops the run with the same kind and message as an end of input.
  EXPECT_TRUE(stopsWith([&] { readAnswerOrStop(keys, console); }, kNoAnswer, kEndOfInput));
  ::close(fd);
}

// A pseudo-terminal in its default (canonical, echoing) mode.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
    // The tests detect a waiting read by the loss of canonical mode, which means something only if
    // the terminal starts in it.
    ASSERT_NE(before_.c_lflag & ICANON, 0u);
    ASSERT_NE(before_.c_lflag & ECHO, 0u);
  }
  void TearDown() override {
    // The descriptor is -1 when await has already closed it, and it must not be closed twice.
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }

  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits until the terminal has left canonical mode, and returns that mode.
  bool waitForKeyMode(termios* mode) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMillis);
    while (std::chrono::steady_clock::now() < deadline) {
      // The mode belongs to the terminal, so this thread sees the change that the reading thread
      // makes.
      if (::tcgetattr(slave_, mode) == 0 && (mode->c_lflag & ICANON) == 0) return true;
      ::poll(nullptr, 0, 1);
    }
    return false;
  }

  // Reads the master side until `marker` arrives; returns what came before it.
  std::string readMasterUntil(const std::string& marker) {
    std::string got;
    char buf[256];
    // The marker may arrive split over several reads, so the whole text collected so far is
    // searched each time.
    while (got.find(marker) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, kWaitMillis) <= 0) {
        ADD_FAILURE() << "no " << marker << " from the terminal; got "
                      << ::testing::PrintToString(got);
        return got;
      }
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return got;
      got.append(buf, static_cast<size_t>(n));
    }
    return got.substr(0, got.find(marker));
  }

  // Waits for a result from another thread; if none comes, hangs up the
  // terminal so the blocked read ends, and fails.
  template <typename T>
  bool await(std::future<T>& result, T* value) {
    if (result.wait_for(std::chrono::milliseconds(kWaitMillis)) != std::future_status::ready) {
      ::close(master_);
      master_ = -1;
      try {
        // The thread uses objects on the test's stack, so it has to finish before the test
        // returns. An exception from it is dropped because the failure is reported below anyway.
        result.get();
      } catch (...) {
      }
      ADD_FAILURE() << "the key read did not return";
      return false;
    }
    *value = result.get();
    return true;
  }

  void expectModeRestored() {
    termios after{};
    ASSERT_EQ(::tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before_));
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before_));
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
};

TEST_F(PtyTest, OneKeyWithoutEnterAndWithoutEcho) {
  FdKeySource keys(slave_);
  // The async policy starts the read at once on its own thread. A deferred call would not run
  // before get, and the wait for the mode change would time out.
  std::future<std::optional<unsigned char>> result =
      std::async(std::launch::async, [&keys] { return keys.readKey(); });
  termios during{};
  ASSERT_TRUE(waitForKeyMode(&during)) << "the terminal stayed in canonical mode";
  EXPECT_EQ(during.c_lflag & ECHO, 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u) << "signals must still be delivered";
  EXPECT_EQ(during.c_iflag, before_.c_iflag) << "input translation is left alone";
  EXPECT_EQ(during.c_oflag, before_.c_oflag);

  // No line end follows the key: in canonical mode the read would keep waiting for one.
  type("k");
  std::optional<unsigned char> key;
  ASSERT_TRUE(await(result, &key));
  EXPECT_EQ(key, 'k');
  expectModeRestored();

  // Anything the terminal echoed would come before this marker.
  ASSERT_EQ(::write(slave_, "END", 3), 3);
  EXPECT_EQ(readMasterUntil("END"), "");
}

TEST_F(PtyTest, EnterAnswersWithLineFeed) {
  FdKeySource keys(slave_);
  StringOutput out(false);
  Console console(out);
  std::future<Answer> result =
      std::async(std::launch::async, [&] { return readAnswer(keys, console); });
  termios during{};
  ASSERT_TRUE(waitForKeyMode(&during));
  // With its default input translation the terminal turns this carriage return into a line feed. A
  // carriage return that reached readAnswer unchanged would be ignored.
  type("\r");
  // Starts as a value other than the expected one, so a result that was not stored cannot pass.
  Answer answer = Answer::kNo;
  ASSERT_TRUE(await(result, &answer));
  EXPECT_EQ(answer, Answer::kEnter);
  EXPECT_EQ(out.text(), "\n");
  expectModeRestored();
  ASSERT_EQ(::write(slave_, "END", 3), 3);
  EXPECT_EQ(readMasterUntil("END"), "");
}

TEST_F(PtyTest, KeyTypedAheadIsKept) {
  // Typed before the program asks: the terminal, still echoing, shows it.
  type("y");
  // Seeing the echo proves that the key has reached the terminal before the read begins.
  EXPECT_EQ(readMasterUntil("y"), "");

  FdKeySource keys(slave_);
  std::future<std::optional<unsigned char>> result =
      std::async(std::launch::async, [&keys] { return keys.readKey(); });
  std::optional<unsigned char> key;
  // If the mode change threw away pending input, the key would be lost and this wait would run
  // out.
  ASSERT_TRUE(await(result, &key));
  EXPECT_EQ(key, 'y');
  expectModeRestored();
}

}  // namespace
}  // namespace harrowix
