// work_floor: the least work any run must do to turn a board into the result
// of a run, for the benchmark to time beside the run.
//
//   work_floor plan BOARD RESULT PLAN   compares a board with the result of a
//                                        run on a copy of it; writes PLAN
//   work_floor apply DIR PLAN            does only that work on DIR, a fresh
//                                        copy of the board
//
// The apply step reads every file of the board once in blocks of 1 MiB; in a
// file kept in place, each changed byte range is one positioned write of just
// those bytes; a file that got shorter (the index) is written whole to a new
// file, flushed to disk and renamed over; the bytes a file grew by (the log)
// are appended in one write, and so are the bytes of a file the run created
// (the undo journal).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "work_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

struct Range {
  uint64_t offset = 0;
  Bytes bytes;
};

// What happens to one file of the board.
struct FilePlan {
  enum Kind : uint8_t { kRead, kInPlace, kReplaced, kNew } kind = kRead;
  std::string path;           // relative to the board
  std::vector<Range> ranges;  // kInPlace: the changed byte ranges
  Bytes appended;             // kInPlace: the bytes the file grew by
  Bytes whole;                // kReplaced, kNew: the new contents
};

Bytes readWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("open " + path);
  Bytes bytes;
  uint8_t block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) fail("read " + path);
    if (got == 0) break;
    bytes.insert(bytes.end(), block, block + got);
  }
  ::close(fd);
  return bytes;
}

// Every regular file under `dir`, as paths relative to it.
void listFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>* out) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) fail("list " + dir);
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::stat((dir + "/" + name).c_str(), &st) != 0) fail("stat " + dir + "/" + name);
    if (S_ISDIR(st.st_mode))
      listFiles(dir + "/" + name, prefix + name + "/", out);
    else if (S_ISREG(st.st_mode))
      out->push_back(prefix + name);
  }
  ::closedir(d);
  std::sort(out->begin(), out->end());
}

FilePlan planFile(const std::string& path, const Bytes& before, const Bytes& after) {
  FilePlan plan;
  plan.path = path;
  if (after.size() < before.size()) {
    plan.kind = FilePlan::kReplaced;
    plan.whole = after;
    return plan;
  }
  for (size_t i = 0; i < before.size();) {
    if (before[i] == after[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < before.size() && before[end] != after[end])
      ++end;
    plan.ranges.push_back(
        {i, Bytes(after.begin() + static_cast<long>(i), after.begin() + static_cast<long>(end))});
    i = end;
  }
  plan.appended.assign(after.begin() + static_cast<long>(before.size()), after.end());
  if (!plan.ranges.empty() || !plan.appended.empty()) plan.kind = FilePlan::kInPlace;
  return plan;
}

// The plan file: per file its kind, path, ranges, appended and whole bytes,
// each length as 8 bytes of the machine's order.
void putNumber(Bytes& out, uint64_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(&n);
  out.insert(out.end(), p, p + sizeof n);
}

void putBytes(Bytes& out, const uint8_t* data, size_t n) {
  putNumber(out, n);
  out.insert(out.end(), data, data + n);
}

struct Reader {
  const Bytes& in;
  size_t at = 0;
  void need(uint64_t n) const {
    if (n > in.size() - at) {
      std::fprintf(stderr, "work_floor: damaged plan\n");
      std::exit(1);
    }
  }
  uint64_t number() {
    uint64_t n;
    need(sizeof n);
    std::memcpy(&n, in.data() + at, sizeof n);
    at += sizeof n;
    return n;
  }
  Bytes bytes() {
    const uint64_t n = number();
    need(n);
    Bytes b(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n));
    at += n;
    return b;
  }
};

int plan(const std::string& board, const std::string& result, const std::string& planPath) {
  std::vector<std::string> files, resultFiles;
  listFiles(board, "", &files);
  listFiles(result, "", &resultFiles);
  // A run removes no file; the files it creates are new in the result.
  if (!std::includes(resultFiles.begin(), resultFiles.end(), files.begin(), files.end())) {
    std::fprintf(stderr, "work_floor: the result lacks a file of the board\n");
    return 1;
  }
  Bytes out;
  putNumber(out, resultFiles.size());
  for (const std::string& path : resultFiles) {
    FilePlan p;
    if (std::binary_search(files.begin(), files.end(), path)) {
      p = planFile(path, readWhole(board + "/" + path), readWhole(result + "/" + path));
    } else {
      p.kind = FilePlan::kNew;
      p.path = path;
      p.whole = readWhole(result + "/" + path);
    }
    out.push_back(p.kind);
    putBytes(out, reinterpret_cast<const uint8_t*>(p.path.data()), p.path.size());
    putNumber(out, p.ranges.size());
    for (const Range& r : p.ranges) {
      putNumber(out, r.offset);
      putBytes(out, r.bytes.data(), r.bytes.size());
    }
    putBytes(out, p.appended.data(), p.appended.size());
    putBytes(out, p.whole.data(), p.whole.size());
  }
  const int fd = ::open(planPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
    fail("write " + planPath);
  ::close(fd);
  return 0;
}

void readOnce(int fd, const std::string& path, std::vector<uint8_t>& block) {
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) fail("read " + path);
    if (got == 0) return;
  }
}

void writeInPlace(int fd, const FilePlan& p, const std::string& path) {
  for (const Range& r : p.ranges) {
    if (::pwrite(fd, r.bytes.data(), r.bytes.size(), static_cast<off_t>(r.offset)) !=
        static_cast<ssize_t>(r.bytes.size()))
      fail("write " + path);
  }
  if (!p.appended.empty()) {
    const int log = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (log < 0) fail("open " + path);
    if (::write(log, p.appended.data(), p.appended.size()) !=
        static_cast<ssize_t>(p.appended.size()))
      fail("append " + path);
    ::close(log);
  }
}

void replace(const FilePlan& p, const std::string& path) {
  const std::string temp = path + ".floor";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail("create " + temp);
  if (::write(fd, p.whole.data(), p.whole.size()) != static_cast<ssize_t>(p.whole.size()))
    fail("write " + temp);
  if (::fsync(fd) != 0) fail("flush " + temp);
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("rename over " + path);
}

int apply(const std::string& dir, const std::string& planPath) {
  const Bytes in = readWhole(planPath);
  Reader reader{in};
  std::vector<FilePlan> plans(reader.number());
  for (FilePlan& p : plans) {
    reader.need(1);
    p.kind = static_cast<FilePlan::Kind>(in[reader.at++]);
    const Bytes name = reader.bytes();
    p.path.assign(name.begin(), name.end());
    p.ranges.resize(reader.number());
    for (Range& r : p.ranges) {
      r.offset = reader.number();
      r.bytes = reader.bytes();
    }
    p.appended = reader.bytes();
    p.whole = reader.bytes();
  }
  std::vector<uint8_t> block(1 << 20);
  for (const FilePlan& p : plans) {
    const std::string path = dir + "/" + p.path;
    if (p.kind == FilePlan::kNew) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd < 0) fail("create " + path);
      if (::write(fd, p.whole.data(), p.whole.size()) != static_cast<ssize_t>(p.whole.size()))
        fail("write " + path);
      ::close(fd);
      continue;
    }
    const int fd =
        ::open(path.c_str(), (p.kind == FilePlan::kInPlace ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) fail("open " + path);
    readOnce(fd, path, block);
    if (p.kind == FilePlan::kInPlace) writeInPlace(fd, p, path);
    ::close(fd);
    if (p.kind == FilePlan::kReplaced) replace(p, path);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "plan" && argc == 5) return plan(argv[2], argv[3], argv[4]);
  if (mode == "apply" && argc == 4) return apply(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: work_floor plan BOARD RESULT PLAN\n"
               "       work_floor apply DIR PLAN\n");
  return 2;
}
