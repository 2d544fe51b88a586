/*
 * Reads and changes the identity the process runs under, and looks up a user's groups in the
 * system's databases. A setter that fails returns false and keeps errno for lastError(). When root
 * is given up, the groups and group ids have to be set before the user ids, because the right to
 * change them goes with root.
 */
#include "bbsfiles/credentials.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace harrowix {

namespace {

// The user's name in the user database, or "" when it has no entry.
std::string userName(uid_t user) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the entry did not fit, so the buffer doubles until it does; a user without an
  // entry leaves `found` null.
  while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(2 * buffer.size());
  return found ? std::string(found->pw_name) : std::string();
}

class ProcessCredentials : public Credentials {
 public:
  uint32_t effectiveUser() override { return static_cast<uint32_t>(::geteuid()); }

  std::vector<uint32_t> groupsOf(uint32_t user, uint32_t group) override {
    const std::string name = userName(static_cast<uid_t>(user));
    if (name.empty()) return {};
    std::vector<gid_t> groups(32);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(name.c_str(), static_cast<gid_t>(group), groups.data(), &count) < 0) {
      // The count is now the number the list needs.
      groups.resize(static_cast<size_t>(count) > groups.size() ? static_cast<size_t>(count)
                                                               : 2 * groups.size());
      count = static_cast<int>(groups.size());
    }
    return std::vector<uint32_t>(groups.begin(), groups.begin() + count);
  }

  bool setGroups(const std::vector<uint32_t>& groups) override {
    const std::vector<gid_t> ids(groups.begin(), groups.end());
    return ::setgroups(ids.size(), ids.empty() ? nullptr : ids.data()) == 0 || failed();
  }

  bool setGroupIds(uint32_t group) override {
    const auto id = static_cast<gid_t>(group);
    // Real, effective and saved ids change together, so the old group cannot be taken back from
    // the saved one.
    return ::setresgid(id, id, id) == 0 || failed();
  }

  bool setUserIds(uint32_t user) override {
    const auto id = static_cast<uid_t>(user);
    return ::setresuid(id, id, id) == 0 || failed();
  }

  int lastError() const override { return error_; }

 private:
  bool failed() {
    // Read straight after the failed call, before another call can overwrite errno.
    error_ = errno;
    return false;
  }

  int error_ = 0;
};

}  // namespace

Credentials& processCredentials() {
  static ProcessCredentials credentials;
  return credentials;
}

}  // namespace harrowix
