// The process-wide lock that keeps Invoke to one call at a time.
//
// What it guarantees: two threads are never inside Invoke at once; a second
// thread waits until the first call returns. The thread that holds it may
// enter again (a server, or COM while a call waits, calling back into the
// host, which calls Invoke again): the lock counts the entries of its owner.
// What it does not do: it marshals nothing and does not look at apartments;
// an object is still used from whatever thread calls. And a call that waits
// for another thread which is itself waiting to enter Invoke never returns.
#pragma once

#include <windows.h>

namespace pelorin {

class CallLock {
 public:
  // Made at module load, before Invoke can be called; needs no COM.
  CallLock();
  // Deleted at module unload.
  ~CallLock();
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;

  // False when the lock could not be made (Windows XP and Server 2003 may
  // run out of memory for it); then it must not be entered.
  bool Ready() const { return ready_; }

  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
  bool ready_;
};

// Holds `lock` for its own lifetime.
class CallLockHolder {
 public:
  explicit CallLockHolder(CallLock& lock) : lock_(lock) { lock_.Enter(); }
  ~CallLockHolder() { lock_.Leave(); }
  CallLockHolder(const CallLockHolder&) = delete;
  CallLockHolder& operator=(const CallLockHolder&) = delete;

 private:
  CallLock& lock_;
};

// The module's lock, constructed at load and destroyed at unload.
CallLock& TheCallLock();

}  // namespace pelorin
