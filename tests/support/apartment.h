// Where a host thread stands in COM, as the host tests name it.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <ostream>

namespace pelorin::test {

// A thread that never initialised COM, one in a single-threaded apartment
// (STA), one in the multithreaded apartment (MTA).
enum class Apartment { kNone, kSta, kMta };

inline std::ostream& operator<<(std::ostream& stream, Apartment apartment) {
  switch (apartment) {
    case Apartment::kNone: return stream << "no COM";
    case Apartment::kSta: return stream << "STA";
    case Apartment::kMta: return stream << "MTA";
  }
  return stream;
}

// Where the calling thread stands. A thread that never joined an apartment
// counts as outside COM even where COM lends it the implicit MTA.
inline Apartment ApartmentOfThisThread() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  if (CoGetApartmentType(&type, &qualifier) != S_OK) return Apartment::kNone;
  if (qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) return Apartment::kNone;
  return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? Apartment::kSta : Apartment::kMta;
}

}  // namespace pelorin::test
