// Text in and out of the console program: UTF-8 inside, whatever the console
// code page outside.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace pelorin_call {

// The program's arguments as UTF-8, read from the UTF-16 command line, so the
// console code page never touches them. Element 0 is the program itself.
// Returns false when an argument is not valid UTF-16 (a lone surrogate) or
// the command line cannot be split.
bool ReadArguments(std::vector<std::string>& arguments);

std::wstring Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::wstring& text);

// Writes UTF-8 text to a standard handle. A console gets it as UTF-16 through
// WriteConsoleW: raw bytes would be read in the console's code page (Wine
// shows "é" as "├⌐" under code page 437). A pipe or file gets the UTF-8
// bytes unchanged.
void WriteText(DWORD standardHandle, const std::string& text);

}  // namespace pelorin_call
