// A fresh temporary directory for one test, removed with everything in it.
#pragma once

#include <string>

namespace harrowix::testkit {

class TempDir {
 public:
  // Under $TMPDIR, or /tmp.
  TempDir();
  // Under `base`.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Changes the current directory for the life of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();

 private:
  std::string previous_;
};

}  // namespace harrowix::testkit
