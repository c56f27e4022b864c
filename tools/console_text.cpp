/*
 * Converts between the UTF-16 of the Windows API and the UTF-8 used inside the program, and writes
 * text out. Conversions call the system converter twice, first to measure and then to fill a
 * string of that size. Reading arguments is strict and fails on malformed text, while the two
 * general converters substitute a replacement character.
 */
#include "console_text.h"

#include <shellapi.h>

namespace pelorin_call {

bool ReadArguments(std::vector<std::string>& arguments) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return false;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    const int length = lstrlenW(wide[i]);
    std::string narrow;
    // The converter rejects a zero length, so an empty argument skips it and is kept as an empty
    // string.
    if (length > 0) {
      const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i],
                                           length, nullptr, 0, nullptr, nullptr);
      narrow.resize(size);
      ok = size > 0 &&
           WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], length,
                               &narrow[0], size, nullptr, nullptr) == size;
    }
    arguments.push_back(std::move(narrow));
  }
  // Reached after a bad argument too, since that only ends the loop; the list is then partial.
  LocalFree(wide);
  return ok;
}

// Invalid bytes become U+FFFD: this is only ever used for display.
std::wstring Utf8ToUtf16(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, &wide[0], size);
  return wide;
}

std::string Utf16ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0,
                                       nullptr, nullptr);
  std::string narrow(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &narrow[0], size, nullptr,
                      nullptr);
  return narrow;
}

void WriteText(DWORD standardHandle, const std::string& text) {
  const HANDLE handle = GetStdHandle(standardHandle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  // This query succeeds only for a console, so a pipe or file falls through to the byte path.
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Utf8ToUtf16(text);
    const wchar_t* next = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    DWORD written = 0;
    while (left > 0 && WriteConsoleW(handle, next, left, &written, nullptr) &&
           written > 0) {
      next += written;
      left -= written;
    }
    return;
  }
  const char* next = text.data();
  DWORD left = static_cast<DWORD>(text.size());
  DWORD written = 0;
  // A write may take only part of the text; stopping at zero written prevents an endless loop.
  while (left > 0 && WriteFile(handle, next, left, &written, nullptr) && written > 0) {
    next += written;
    left -= written;
  }
}

}  // namespace pelorin_call
