/*
 * Maps names written without regard to case onto those the disk holds. directoryPrefix normalises
 * separators and drive letters, then passes its candidates to resolvePath, which corrects case one
 * component at a time, and tests the results with isDirectory. No state is kept between calls;
 * what is known of the disk comes through Env.
 */
#include "bbsfiles/paths.h"

#include <cctype>
#include <vector>

namespace harrowix {

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Empty components vanish, so "/a//b/" gives "a" and "b"; callers must note leading and trailing
// slashes themselves.
std::vector<std::string> splitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '/') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

bool exists(Env& env, const std::string& path, NameLinks links) {
  FileStatus st;
  return links == NameLinks::kFollow ? env.status(path, &st) : env.linkStatus(path, &st);
}

}  // namespace

bool isDirectory(Env& env, const std::string& path) {
  FileStatus st;
  return env.status(path, &st) && st.isDirectory;
}

std::string resolvePath(Env& env, const std::string& path, NameLinks links) {
  if (path.empty() || exists(env, path, links)) return path;
  const bool absolute = path[0] == '/';
  const bool trailingSlash = path.back() == '/';
  std::string resolved = absolute ? "/" : "";
  bool found = true;  // whether `resolved` names something that exists
  std::vector<std::string> names;
  for (const std::string& part : splitComponents(path)) {
    std::string candidate = resolved + part;
    // After a component without a match, `found` stays false and the rest is appended as written,
    // with no more lookups below a missing directory.
    if (found && part != "." && part != ".." && !exists(env, candidate, links)) {
      found = false;
      if (env.listDirectory(resolved.empty() ? "." : resolved, &names)) {
        for (const std::string& name : names) {
          // When several names differ only in case, the first one listed wins.
          if (equalsIgnoringCase(name, part)) {
            candidate = resolved + name;
            found = true;
            break;
          }
        }
      }
    }
    resolved = candidate + "/";
  }
  // The loop ends every component with a slash, so the last is removed unless the caller wrote
  // one.
  if (!trailingSlash && !resolved.empty() && resolved.back() == '/') resolved.pop_back();
  return resolved;
}

std::string directoryPrefix(Env& env, const std::string& directoryText) {
  std::string text = directoryText;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  const bool drivePath =
      text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
  if (!drivePath) return text;
  const std::vector<std::string> parts = splitComponents(text.substr(2));
  if (parts.empty()) return "";  // the drive's root: the current directory
  const bool trailingSlash = text.back() == '/';
  // "C:\BBS\DATA\" tries "BBS/DATA", then "DATA".
  for (size_t first = 0; first < parts.size(); ++first) {
    std::string form;
    for (size_t i = first; i < parts.size(); ++i) {
      if (!form.empty()) form += '/';
      form += parts[i];
    }
    std::string found = resolvePath(env, form);
    if (isDirectory(env, found)) return trailingSlash ? found + "/" : found;
  }
  // The drive is still in this text, with its backslashes already turned: "C:/BBS/DATA/".
  return text;
}

std::string parentDirectory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace harrowix
