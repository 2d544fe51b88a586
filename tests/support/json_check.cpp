#include "support/json_check.h"

namespace harrowix::testkit {

ProcessResult queryJson(const std::string& document, const std::string& expression) {
  const std::string script =
      "import json, sys\n"
      "d = json.loads(sys.stdin.buffer.read().decode('utf-8', 'strict'))\n"
      "sys.stdout.buffer.write((str(" +
      expression + ") + '\\n').encode('utf-8'))\n";
  // Through the shell, so python3 is found on the PATH.
  return runProcess("/bin/sh", {"-c", "exec python3 -c \"$0\"", script}, ".", document);
}

}  // namespace harrowix::testkit
