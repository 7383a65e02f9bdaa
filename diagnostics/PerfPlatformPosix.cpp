// POSIX half of the performance log's OS layer (Linux and macOS).
#include <sys/stat.h>
#if defined(__APPLE__)
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "diagnostics/PerfLog.h"
#include "diagnostics/PerfPlatform.h"

namespace orv {

namespace {

// Strict decoder: overlong forms, surrogates, values past U+10FFFF and cut-off
// sequences all fail, so the caller can fall back to single bytes.
bool decodeUtf8(const std::string& text, std::u16string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    char32_t cp = 0;
    int extra = 0;
    char32_t minimum = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, extra = 1, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, extra = 2, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, extra = 3, minimum = 0x10000;
    } else {
      return false;
    }
    if (extra > 0 && i + std::size_t(extra) >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned d = p[i + std::size_t(k)];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (extra > 0 && cp < minimum) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += std::size_t(extra) + 1;
  }
  return true;
}

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

#if !defined(__APPLE__)
// user-dirs.dirs writes paths as "$HOME/..." (or ${HOME}); nothing else is
// expanded by the XDG tools either.
std::string expandHome(std::string path, const std::string& home) {
  for (const char* token : {"${HOME}", "$HOME"}) {
    const std::string t(token);
    for (std::size_t at = path.find(t); at != std::string::npos; at = path.find(t, at + home.size()))
      path.replace(at, t.size(), home);
  }
  return path;
}

// XDG_DOCUMENTS_DIR from the user-dirs.dirs file, unexpanded, or empty.
std::string documentsFromUserDirs(const std::string& home) {
  std::string config = envText("XDG_CONFIG_HOME");
  if (config.empty()) {
    if (home.empty()) return {};
    config = home + "/.config";
  }
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  std::string found;
  while (std::getline(file, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    found = value;  // the last assignment wins, as in a shell
  }
  return found;
}
#endif

}  // namespace

WidePath toWidePath(const std::string& text) {
  if (text.empty()) return {};
  std::u16string out;
  if (decodeUtf8(text, out)) return out;
  // No ANSI code page here; Latin-1 keeps every byte as one character.
  out.clear();
  for (unsigned char c : text) out.push_back(char16_t(c));
  return out;
}

namespace perfos {

std::optional<std::string> documentsUnderHome(const std::string& homeVariable, const std::string& accountHome) {
  std::string home = homeVariable.empty() ? accountHome : homeVariable;
  if (home.empty()) return std::nullopt;
  while (!home.empty() && home.back() == '/') home.pop_back();
  return home + "/Documents";
}

#if defined(__APPLE__)
namespace {
// The home folder the user database gives this process's user, or empty.
std::string accountHome() {
  const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? std::size_t(hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return {};
  return found->pw_dir;
}
}  // namespace

std::optional<std::string> documentsFolder() {
  const std::string home = envText("HOME");
  return documentsUnderHome(home, home.empty() ? accountHome() : std::string());
}
#else
std::optional<std::string> documentsFolder() {
  const std::string home = envText("HOME");
  std::string docs = envText("XDG_DOCUMENTS_DIR");
  if (docs.empty()) docs = documentsFromUserDirs(home);
  if (!docs.empty()) docs = expandHome(docs, home);
  while (docs.size() > 1 && docs.back() == '/') docs.pop_back();
  if (!docs.empty()) return docs;
  return documentsUnderHome(home, std::string());
}
#endif

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool appendText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  std::fprintf(f, "%s", text.c_str());
  std::fclose(f);
  return true;
}

std::string localTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char buffer[32] = {};
  if (localtime_r(&now, &local)) std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

}  // namespace perfos
}  // namespace orv
