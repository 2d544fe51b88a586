// An Env over the real file system where another program extends a file
// right after its size was asked: the first status query of a file opened as
// `path` is answered, then the file is grown to `size` bytes (sparse).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bbsfiles/env.h"

namespace harrowix::testkit {

class GrowingEnv : public EnvWrapper {
 public:
  GrowingEnv(std::string path, int64_t size)
      : EnvWrapper(posixEnv()), path_(std::move(path)), size_(size) {}

  std::unique_ptr<File> open(const std::string& path, OpenMode mode) override {
    std::unique_ptr<File> file = target().open(path, mode);
    if (!file || path != path_) return file;
    return std::make_unique<GrowingFile>(std::move(file), *this);
  }

  bool grown() const { return grown_; }

 private:
  class GrowingFile : public FileWrapper {
   public:
    GrowingFile(std::unique_ptr<File> file, GrowingEnv& env)
        : FileWrapper(std::move(file)), env_(env) {}
    bool status(FileStatus* status) override {
      const bool answered = target().status(status);
      if (!env_.grown_) env_.grown_ = ::truncate(env_.path_.c_str(), env_.size_) == 0;
      return answered;
    }

   private:
    GrowingEnv& env_;
  };

  std::string path_;
  int64_t size_;
  bool grown_ = false;
};

}  // namespace harrowix::testkit
