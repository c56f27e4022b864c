#include "bridge/call_lock.h"

namespace pelorin {
namespace {

// No spinning: a waiting thread waits for a whole late-bound call, which
// lasts microseconds to milliseconds. The high bit has Windows XP and
// Server 2003 make the lock's wait event now, so that a later
// EnterCriticalSection cannot fail for want of memory; newer systems
// ignore it.
constexpr DWORD kSpinCount = 0x80000000u;

// Constructed at load as a static of the module and destroyed at unload.
CallLock g_callLock;

}  // namespace

CallLock::CallLock()
    : ready_(InitializeCriticalSectionAndSpinCount(&section_, kSpinCount) != 0) {}

CallLock::~CallLock() {
  if (ready_) DeleteCriticalSection(&section_);
}

CallLock& TheCallLock() { return g_callLock; }

}  // namespace pelorin
