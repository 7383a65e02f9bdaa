// Windows half of the performance log's OS layer: the shell's documents
// folder and the wide-character file functions, so non-ASCII user names work.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/PerfLog.h"
#include "diagnostics/PerfPlatform.h"

namespace orv {

WidePath toWidePath(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  UINT codePage = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int count = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
  if (count <= 0) {
    // Not UTF-8: older callers hand us paths in the ANSI code page.
    codePage = CP_ACP;
    flags = 0;
    count = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (count <= 0) return {};
  }
  std::wstring out(static_cast<std::size_t>(count), L'\0');
  if (MultiByteToWideChar(codePage, flags, text.data(), length, &out[0], count) != count) return {};
  return out;
}

namespace perfos {

std::optional<std::string> documentsFolder() {
  // Looked up at run time so the plugin does not pull shell32 in at load.
  HMODULE shell = LoadLibraryA("shell32.dll");
  if (!shell) return std::nullopt;
  using GetFolderPathW = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  FARPROC proc = GetProcAddress(shell, "SHGetFolderPathW");
  if (!proc) return std::nullopt;
  GetFolderPathW getFolderPath = nullptr;
  static_assert(sizeof(getFolderPath) == sizeof(proc));
  std::memcpy(&getFolderPath, &proc, sizeof proc);

  wchar_t path[260] = {};
  // 5: the user's documents folder; 0: its current path, not the default one.
  if (getFolderPath(nullptr, 5, nullptr, 0, path) != 0) return std::nullopt;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::nullopt;
  std::vector<char> utf8(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8.data(), bytes, nullptr, nullptr) != bytes) return std::nullopt;
  std::string folder(utf8.data());
  if (folder.empty()) return std::nullopt;
  return folder;
}

bool pathExists(const std::string& path) {
  const std::wstring wide = toWidePath(path);
  struct _stat64 info {};
  return _wstat64(wide.c_str(), &info) == 0;
}

bool appendText(const std::string& path, const std::string& text) {
  const std::wstring wide = toWidePath(path);
  std::FILE* f = _wfopen(wide.c_str(), L"ab");
  if (!f) return false;
  std::fprintf(f, "%s", text.c_str());
  std::fclose(f);
  return true;
}

std::string localTimeText() {
  __time64_t now = 0;
  _time64(&now);
  char buffer[32] = {};
  // _localtime64 hands back the CRT's per-thread buffer; copy nothing but the text.
  if (const struct tm* local = _localtime64(&now)) std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", local);
  return buffer;
}

}  // namespace perfos
}  // namespace orv
