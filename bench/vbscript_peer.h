// The same calls made late-bound from VBScript: one cscript process per
// round times every case once with Timer, in a loop inside the script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::bench {

struct ScriptCase {
  std::string progId;
  std::string call;     // an expression on the object variable "o"
  uint32_t iterations;  // calls in the timed loop
};

struct ScriptRound {
  // Microseconds per call, the empty loop's share taken off; negative where
  // the case gave no figure (the class could not be created, or the script
  // stopped before it).
  std::vector<double> perCallMicros;
  double emptyLoopMicros = 0;  // per iteration of the empty loop
  std::string output;          // what cscript printed, for the report
  bool ran = false;            // cscript started and printed its first line
};

// Writes the script to the temporary folder, runs
// "cscript //nologo <script>" and reads its figures. `emptyIterations` is
// the length of the empty loop timed once per round.
ScriptRound RunScriptRound(const std::vector<ScriptCase>& cases,
                           uint32_t emptyIterations);

}  // namespace pelorin::bench
