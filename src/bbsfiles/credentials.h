// The seam of the process's own credentials: who it runs as, the groups the
// user database gives an account, and the calls that make the process work
// as that account. Tests pass a recording double, so the decision is checked
// without the test process giving up root.
#pragma once

#include <cstdint>
#include <vector>

namespace harrowix {

class Credentials {
 public:
  virtual ~Credentials() = default;
  // The effective user id; 0 is root.
  virtual uint32_t effectiveUser() = 0;
  // The supplementary groups the user database gives `user`, whose primary
  // group is `group` (getgrouplist); none when it has no entry there.
  virtual std::vector<uint32_t> groupsOf(uint32_t user, uint32_t group) = 0;
  // The process's supplementary groups (setgroups).
  virtual bool setGroups(const std::vector<uint32_t>& groups) = 0;
  // The real, effective and saved group ids (setresgid).
  virtual bool setGroupIds(uint32_t group) = 0;
  // The real, effective and saved user ids (setresuid).
  virtual bool setUserIds(uint32_t user) = 0;
  // The system's error number of the last call that failed; 0 before any.
  virtual int lastError() const = 0;
};

// The process's own.
Credentials& processCredentials();

}  // namespace harrowix
