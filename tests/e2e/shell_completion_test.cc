// The bash completion of the three programs, loaded in bash as
// bash-completion loads it and called as bash calls it on a Tab: the words of
// the line split at COMP_WORDBREAKS, the last one being completed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace harrowix::testkit {
namespace {

// Sources the script ($1), sets the words that follow as the line, calls the
// function `complete` names for the command (the first word) with the
// current and the previous word, and prints each reply on a line.
const char kCompleteLine[] = R"(
source "$1" || exit 9
shift
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
rule=$(complete -p "$1") || exit 8
function=${rule#*-F }
function=${function%% *}
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

ProcessResult completeIn(const std::string& dir, const std::vector<std::string>& words) {
  std::vector<std::string> args = {"--norc",      "--noprofile", "-c",
                                   kCompleteLine, "bash",        HARROWIX_COMPLETION_SCRIPT};
  args.insert(args.end(), words.begin(), words.end());
  return runProcess("/bin/bash", args, dir);
}

struct CompletionCase {
  std::vector<std::string> words;  // the line, the last word being completed
  std::string replies;             // one a line, in the script's order
};

TEST(ShellCompletionTest, EachProgramCompletesItsOwnOptions) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "LOGS").c_str(), 0755), 0);
  writeText(dir / "LOGS/WEED.LOG", "");
  writeText(dir / "weeds.txt", "");
  const CompletionCase cases[] = {
      // <days> comes first: there only the long options.
      {{"harrowix", ""},
       "--dry-run\n--quiet\n--board=\n--max-weed=\n--as-root\n--help\n--version\n"},
      {{"harrowix", "--q"}, "--quiet\n"},
      {{"harrowix", "180", "--b"}, "--board=\n"},
      {{"harrowix", "--d"}, "--dry-run\n"},
      {{"harrowix", "180", "/"}, "/V\n/A\n/L=\n/Y\n/D\n"},
      // Either case, and an option given before (with any switch
      // character) is not offered again.
      {{"harrowix", "180", "/v"}, "/V\n"},
      {{"harrowix", "180", "-v", "/y", "/"}, "/A\n/L=\n/D\n"},
      {{"harrowix", "180", "/L=", "/"}, "/V\n/A\n/Y\n/D\n"},
      // A file name after /L=, whole or split off at the = as bash splits
      // it.
      {{"harrowix", "180", "/L=w"}, "/L=weeds.txt\n"},
      {{"harrowix", "180", "/l=LOGS/"}, "/l=LOGS/WEED.LOG\n"},
      {{"harrowix", "180", "/L", "=", "L"}, "LOGS\n"},
      {{"harrowix-report", "180", "/"}, "/D\n/L=\n"},
      {{"harrowix-report", "--"},
       "--max-weed=\n--csv\n--json\n--board=\n--as-root\n--help\n--version\n"},
      // --max-weed= waits for a number; after it, whole or split off at the
      // = as bash splits it, nothing is offered.
      {{"harrowix", "180", "--m"}, "--max-weed=\n"},
      {{"harrowix", "180", "--max-weed=1"}, "\n"},
      {{"harrowix", "180", "--max-weed", "=", ""}, "\n"},
      {{"harrowix-report", "180", "--max-weed", "=", "1"}, "\n"},
      {{"harrowix-report", "180", "/L", "=", "w"}, "weeds.txt\n"},
      {{"harrowix-undo", "--"},
       "--list\n--json\n--dry-run\n--yes\n--board=\n--as-root\n--help\n--version\n"},
      // A directory after --board, joined by = or as the next word; no file.
      {{"harrowix", "--board=L"}, "--board=LOGS/\n"},
      {{"harrowix", "--board", "=", "L"}, "LOGS\n"},
      {{"harrowix-report", "--board", ""}, "LOGS\n"},
      {{"harrowix-undo", "--board", "w"}, "\n"},
      {{"harrowix-undo", "--list", "--y"}, "--yes\n"},
      {{"harrowix-undo", "/"}, "\n"},
  };
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const ProcessResult result = completeIn(dir.path(), c.words);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.replies);
  }
}

}  // namespace
}  // namespace harrowix::testkit
