// A Credentials double: runs as the user it is told, answers the account's
// groups from a table, and records each change asked of it in order, failing
// the one it is told to fail; nothing of the test process changes.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bbsfiles/credentials.h"

namespace harrowix::testkit {

class RecordingCredentials : public Credentials {
 public:
  explicit RecordingCredentials(uint32_t effective = 0) : effective_(effective) {}

  // The groups the user database gives `user`; none unless told.
  void giveGroups(uint32_t user, std::vector<uint32_t> groups) { groups_[user] = groups; }
  // The call named ("setgroups", "setresgid", "setresuid") fails with EPERM.
  void failAt(std::string call) { failing_ = std::move(call); }
  // Each change asked, as "setresuid 4242".
  const std::vector<std::string>& calls() const { return calls_; }

  uint32_t effectiveUser() override { return effective_; }
  std::vector<uint32_t> groupsOf(uint32_t user, uint32_t) override {
    const auto found = groups_.find(user);
    return found == groups_.end() ? std::vector<uint32_t>{} : found->second;
  }
  bool setGroups(const std::vector<uint32_t>& groups) override {
    std::string text = "setgroups";
    for (uint32_t g : groups)
      text += " " + std::to_string(g);
    return record("setgroups", text);
  }
  bool setGroupIds(uint32_t group) override {
    return record("setresgid", "setresgid " + std::to_string(group));
  }
  bool setUserIds(uint32_t user) override {
    if (!record("setresuid", "setresuid " + std::to_string(user))) return false;
    effective_ = user;
    return true;
  }
  int lastError() const override { return error_; }

 private:
  bool record(const std::string& call, const std::string& text) {
    calls_.push_back(text);
    if (call != failing_) return true;
    error_ = EPERM;
    return false;
  }

  uint32_t effective_;
  std::map<uint32_t, std::vector<uint32_t>> groups_;
  std::string failing_;
  std::vector<std::string> calls_;
  int error_ = 0;
};

}  // namespace harrowix::testkit
