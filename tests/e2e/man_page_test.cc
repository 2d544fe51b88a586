// The manual pages: each has the sections a sysop looks for, and formats
// without a warning, as man formats it when lintian checks the package and
// with every warning of groff.
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

const char* const kPages[] = {"harrowix.1", "harrowix-report.1", "harrowix-undo.1"};

struct Formatter {
  const char* binary;
  std::vector<std::string> args;  // the page's path follows them
};

TEST(ManPageTest, EachPageHasItsSectionsAndFormatsWithoutAWarning) {
  TempDir dir;
  const Formatter formatters[] = {
      {"/usr/bin/man", {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z"}},
      {"/usr/bin/groff", {"-ww", "-b", "-z", "-man", "-Tutf8"}},
  };
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    const std::string path = std::string(HARROWIX_MAN_DIR) + "/" + page;
    const std::string text = readText(path);
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
      EXPECT_NE(text.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
    for (const Formatter& formatter : formatters) {
      SCOPED_TRACE(formatter.binary);
      std::vector<std::string> args = formatter.args;
      args.push_back(path);
      const ProcessResult result = runProcess(formatter.binary, args, dir.path());
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
    }
  }
}

}  // namespace
}  // namespace harrowix::testkit
