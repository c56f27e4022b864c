// Large texts in and out: a Scripting.Dictionary item of 1,048,576 UTF-16
// units of one script, taken as a result (Item) and given as an argument
// (Add, then Remove), through Invoke beside the same calls made directly
// with the system's own converters and beside the calls alone.
#pragma once

#include <string>

#include "pelorin.h"

namespace pelorin::bench {

// Runs `rounds` interleaved rounds of every large-text case whose label
// contains `only` and prints their table. Needs COM initialised on this
// thread.
void RunLargeTexts(PelorinInvokeFunction exported, int rounds, const std::string& only);

}  // namespace pelorin::bench
