#include "status_text.h"

#include <cstdio>

#include <windows.h>

#include "console_text.h"
#include "pelorin.h"

namespace pelorin_call {
namespace {

struct KnownCode {
  uint32_t code;
  const char* text;
};

// Messages for codes that Automation calls commonly fail with but that Wine's
// FormatMessage does not know (it knows a few Win32 codes only). The
// 0x800A.... codes are run-time error numbers in the control facility; their
// text normally comes with the server's exception information, which Invoke
// does not pass on, and no system message table holds them.
constexpr KnownCode kKnownCodes[] = {
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified error"},
    {0x8000FFFF, "Catastrophic failure"},
    {0x80020003, "Member not found"},
    {0x80020004, "Parameter not found"},
    {0x80020005, "Type mismatch"},
    {0x80020006, "Unknown name"},
    {0x80020008, "Bad variable type"},
    {0x80020009, "Exception occurred"},
    {0x8002000A, "Out of present range"},
    {0x8002000B, "Invalid index"},
    {0x8002000E, "Invalid number of parameters"},
    {0x8002000F, "Parameter not optional"},
    {0x80040154, "Class not registered"},
    {0x800401F0, "CoInitialize has not been called"},
    {0x800401F3, "Invalid class string"},
    {0x800A0005, "Invalid procedure call or argument"},
    {0x800A0006, "Overflow"},
    {0x800A0007, "Out of memory"},
    {0x800A0009, "Subscript out of range"},
    {0x800A000B, "Division by zero"},
    {0x800A000D, "Type mismatch"},
    {0x800A0034, "Bad file name or number"},
    {0x800A0035, "File not found"},
    {0x800A0036, "Bad file mode"},
    {0x800A0037, "File already open"},
    {0x800A0039, "Device I/O error"},
    {0x800A003A, "File already exists"},
    {0x800A003D, "Disk full"},
    {0x800A003E, "Input past end of file"},
    {0x800A0043, "Too many files"},
    {0x800A0044, "Device unavailable"},
    {0x800A0046, "Permission denied"},
    {0x800A0047, "Disk not ready"},
    {0x800A004A, "Can't rename with different drive"},
    {0x800A004B, "Path/File access error"},
    {0x800A004C, "Path not found"},
    {0x800A005B, "Object variable not set"},
    {0x800A01A8, "Object required"},
    {0x800A01AD, "ActiveX component can't create object"},
    {0x800A01B6, "Object doesn't support this property or method"},
    {0x800A01C2, "Wrong number of arguments or invalid property assignment"},
    {0x800A01C9, "This key is already associated with an element of this collection"},
};

// What the library means by the HRESULTs it returns of its own (a server's
// failed call can return the same values), and what hides behind
// DISP_E_EXCEPTION, the usual failure of a server built on type information.
constexpr uint32_t Code(int32_t status) { return static_cast<uint32_t>(status); }

constexpr KnownCode kLibraryMeanings[] = {
    {Code(PELORIN_STATUS_NOT_UTF8), "a text is not UTF-8, or the method refused an argument"},
    {Code(PELORIN_STATUS_OUT_OF_MEMORY), "memory ran out during the call"},
    {Code(PELORIN_STATUS_NULL_POINTER), "a null call text or result pointer"},
    {Code(PELORIN_STATUS_UNEXPECTED), "an unexpected error inside the library"},
    {Code(PELORIN_STATUS_TYPE_MISMATCH), "a JSON value does not fit its parameter's type"},
    {Code(PELORIN_STATUS_OVERFLOW), "a JSON number is out of its parameter's range"},
    {0x80020009, "the method failed; its own error code is not passed on"},
    {Code(PELORIN_STATUS_BAD_ARGUMENT_COUNT), "no signature of the method takes that many arguments"},
};

const char* Find(const KnownCode* table, size_t size, uint32_t code) {
  for (size_t i = 0; i < size; ++i) {
    if (table[i].code == code) return table[i].text;
  }
  return nullptr;
}

// The system's message text without its trailing period and line break;
// empty when the system has none.
std::string SystemMessage(uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' ||
                           text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  for (wchar_t& c : text) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  return Utf16ToUtf8(text);
}

// The system's message, or the program's own for a value it has none for.
std::string MessageOf(uint32_t code) {
  std::string message = SystemMessage(code);
  if (message.empty()) {
    const char* known = Find(kKnownCodes, sizeof kKnownCodes / sizeof *kKnownCodes, code);
    message = known != nullptr ? known : "no message text for this value";
  }
  return message;
}

}  // namespace

std::string HexText(int32_t value) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(static_cast<uint32_t>(value)));
  return hex;
}

std::string HresultText(int32_t hr) {
  if (hr == 0) return HexText(hr) + " (S_OK)";
  return HexText(hr) + " (" + MessageOf(static_cast<uint32_t>(hr)) + ")";
}

std::string DescribeStatus(int32_t status) {
  switch (status) {
    case PELORIN_STATUS_EMPTY_CLASS_TEXT:  // also PELORIN_STATUS_S_FALSE
      return "status 1: empty class text after \"|\" (or the method returned S_FALSE)";
    case PELORIN_STATUS_BAD_PARAMETER_TEXT:  // also PELORIN_STATUS_NOT_FOUND
      return "status 3: bad JSON text, or no such method, or the class cannot be created";
    case PELORIN_STATUS_NO_TEXT_FORM:
      return "status 4: the call succeeded, but its result type has no text form";
    default:
      break;
  }
  if (status > 0) {
    return "status " + std::to_string(status) +
           ": the method returned a success code other than S_OK, which counts as a failed call";
  }
  const uint32_t code = static_cast<uint32_t>(status);
  std::string line = HexText(status) + ": " + MessageOf(code);
  const char* meaning =
      Find(kLibraryMeanings, sizeof kLibraryMeanings / sizeof *kLibraryMeanings, code);
  if (meaning != nullptr) line += std::string(" (") + meaning + ")";
  return line;
}

}  // namespace pelorin_call
