// Class texts for the fixture that the library keeps apart.
#pragma once

#include <string>

#include "tests/fixture/fixture_probe.h"

namespace pelorin::host {

// The fixture's class id with the case of its letter digits taken from the
// bits of `variant`: up to 512 texts that COM reads as one class and the
// registry keeps as separate entries, each with its own object.
inline std::string FixtureClsidVariant(unsigned variant) {
  std::string text = PELORIN_FIXTURE_CLSID;
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') {
      if (variant & 1) c = static_cast<char>(c - 'A' + 'a');
      variant >>= 1;
    }
  }
  return text;
}

}  // namespace pelorin::host
