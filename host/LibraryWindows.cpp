// Loading a plugin library with LoadLibrary.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "host/HeadlessHost.h"
#include "host/LibraryLoader.h"

namespace host::detail {
namespace {

// Our paths are UTF-8; the wide API takes any user or folder name.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text, int length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::string lastErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? narrow(buffer, int(n)) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text + " (error " + std::to_string(code) + ")";
}

}  // namespace

void* openLibrary(const std::string& path, std::string* error) {
  // LoadLibrary wants backslashes in a path.
  std::wstring wide = widen(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  // Keep Windows' "cannot load" message boxes away from a headless run.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE m = LoadLibraryW(wide.c_str());
  const DWORD code = GetLastError();
  SetErrorMode(previousMode);
  if (!m && error) *error = "LoadLibrary(" + path + "): " + lastErrorText(code);
  return reinterpret_cast<void*>(m);
}

void* findSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void closeLibrary(void* module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace host::detail
