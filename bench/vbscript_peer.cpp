#include "bench/vbscript_peer.h"

#include <cstdio>
#include <sstream>

#include <windows.h>

namespace pelorin::bench {
namespace {

// Timer is the seconds since midnight as a Single: under Wine 8 it moves in
// steps of 1/128 s late in the day, so every timed loop runs for a good part
// of a second. A loop across midnight gets its day back.
std::string ScriptText(const std::vector<ScriptCase>& cases,
                       uint32_t emptyIterations) {
  std::ostringstream s;
  s << "Option Explicit\n"
       "Function Span(t)\n"
       "  Span = Timer - t\n"
       "  If Span < 0 Then Span = Span + 86400\n"
       "End Function\n"
       "Function EmptyLoop(n)\n"
       "  Dim i, t\n"
       "  t = Timer\n"
       "  For i = 1 To n : Next\n"
       "  EmptyLoop = Span(t)\n"
       "End Function\n"
       "Function Make(progId)\n"
       "  Set Make = Nothing\n"
       "  On Error Resume Next\n"
       "  Set Make = CreateObject(progId)\n"
       "End Function\n";
  for (size_t k = 0; k < cases.size(); ++k) {
    s << "Function Case" << k << "(o, n)\n"
      << "  Dim i, r, t\n"
      << "  t = Timer\n"
      << "  For i = 1 To n : r = " << cases[k].call << " : Next\n"
      << "  Case" << k << " = Span(t)\n"
      << "End Function\n";
  }
  s << "Dim o\n"
    << "WScript.Echo \"empty \" & CLng(EmptyLoop(" << emptyIterations
    << ") * 1000000)\n";
  for (size_t k = 0; k < cases.size(); ++k) {
    s << "Set o = Make(\"" << cases[k].progId << "\")\n"
      << "If o Is Nothing Then WScript.Echo \"nocreate " << k << "\" Else "
      << "WScript.Echo \"case " << k << " \" & CLng(Case" << k << "(o, "
      << cases[k].iterations << ") * 1000000)\n";
  }
  return s.str();
}

bool WriteText(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

// Runs `commandLine` with stdout and stderr into one pipe and returns what
// came out; false when the process could not be started.
bool RunCapturing(std::string commandLine, std::string& output) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got != 0) {
      output.append(buffer, got);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return started;
}

}  // namespace

ScriptRound RunScriptRound(const std::vector<ScriptCase>& cases,
                           uint32_t emptyIterations) {
  ScriptRound round;
  round.perCallMicros.assign(cases.size(), -1);

  char folder[MAX_PATH];
  const DWORD length = GetTempPathA(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) return round;
  const std::string path = std::string(folder) + "pelorin-bench.vbs";
  if (!WriteText(path, ScriptText(cases, emptyIterations))) return round;
  const bool started =
      RunCapturing("cscript.exe //nologo \"" + path + "\"", round.output);
  DeleteFileA(path.c_str());
  if (!started) return round;

  std::istringstream lines(round.output);
  std::string word;
  while (lines >> word) {
    if (word == "empty") {
      double micros = 0;
      if (!(lines >> micros)) break;
      round.emptyLoopMicros = micros / emptyIterations;
      round.ran = true;
    } else if (word == "case") {
      size_t k = 0;
      double micros = 0;
      if (!(lines >> k >> micros) || k >= cases.size()) break;
      // Timer's steps can make a very cheap call come out below the empty
      // loop; such a figure is kept tiny but present.
      const double perCall = micros / cases[k].iterations - round.emptyLoopMicros;
      round.perCallMicros[k] = perCall > 0.001 ? perCall : 0.001;
    }
  }
  return round;
}

}  // namespace pelorin::bench
