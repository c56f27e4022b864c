// Calls from every kind of thread a host has: one that never initialised
// COM, one in a single-threaded apartment (STA), one in the multithreaded
// apartment (MTA). The first call for a class text creates the object on
// its thread; a later call with the same text comes from a thread of
// another kind while the first is still alive, as in a host. What Wine 8
// does is pinned here: the result must be right or a clear status, never a
// crash or a hang.
//
// Observed: a class that wants an STA (ThreadingModel Apartment: the
// fixture, Scripting.Dictionary) first named on an MTA thread is created by
// COM in an STA of its own and handed back as a proxy, which carries every
// call to COM's thread. That proxy belongs to the MTA: from a thread that
// never initialised COM (which COM counts as in the MTA while one exists)
// it works, but an STA thread gets RPC_E_WRONG_THREAD from it, so the call
// finds no type information and answers 3. An object created in an STA is
// a direct pointer, and the library uses it from whatever thread calls.
// A class for any apartment (Both: Scripting.FileSystemObject) is always
// made in the caller's apartment and works from every thread.
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"
#include "tests/support/apartment.h"
#include "tests/support/host_call.h"

namespace pelorin::host {
namespace {

using test::Call;
using test::Outcome;
using test::Apartment;
using test::ApartmentOfThisThread;

constexpr Apartment kApartments[] = {Apartment::kNone, Apartment::kSta, Apartment::kMta};
constexpr DWORD kJobTimeoutMillis = 30000;

// A host thread of one kind: joins its apartment when it starts (an STA
// thread then pumps no messages, like a host thread busy elsewhere), runs
// the jobs it is given one at a time and lives until destroyed.
class HostThread {
 public:
  explicit HostThread(Apartment kind)
      : ready_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        thread_([this, kind] { Main(kind); }) {}
  ~HostThread() {
    Run(nullptr);
    thread_.join();
    CloseHandle(ready_);
    CloseHandle(done_);
  }
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  DWORD Id() const { return id_; }

  // Runs `job` on this thread and waits for it; a job that never returns
  // ends the test program, since nothing else can end it.
  void Run(std::function<void()> job) {
    job_ = std::move(job);
    SetEvent(ready_);
    if (WaitForSingleObject(done_, kJobTimeoutMillis) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "a call hung for %lu ms\n", kJobTimeoutMillis);
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }

 private:
  void Main(Apartment kind) {
    id_ = GetCurrentThreadId();
    if (kind == Apartment::kSta) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (kind == Apartment::kMta) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
      WaitForSingleObject(ready_, INFINITE);
      const bool last = !job_;
      if (!last) job_();
      SetEvent(done_);
      if (last) break;
    }
    // Objects made on this thread are kept by the registry, so its
    // apartment is never left, as in a host.
  }

  HANDLE ready_;
  HANDLE done_;
  std::function<void()> job_;
  DWORD id_ = 0;
  std::thread thread_;
};

class Apartments : public testing::Test {
 protected:
  void SetUp() override {
    RegisterFixtureServer();
    ASSERT_NE(FixtureCountersNow(), nullptr) << "PelorinFixture.dll missing";
  }
};

// Each class from each kind of thread first, then from each kind later.
TEST_F(Apartments, FirstAndLaterCallsFromEveryKindOfThread) {
  const struct {
    const char* spec;
    const char* json;
    const char* text;
    bool wantsSta;  // ThreadingModel Apartment
  } classes[] = {
      {"Describe|" PELORIN_FIXTURE_PROGID, "[7,\"ab\"]", "7 ab", true},
      {"Count|Scripting.Dictionary", "{}", "0", true},
      {"BuildPath|Scripting.FileSystemObject", "[\"a\",\"b\"]", "a\\b", false},
  };
  for (const auto& c : classes) {
    for (const Apartment first : kApartments) {
      for (const Apartment later : kApartments) {
        SCOPED_TRACE(testing::Message() << c.spec << ", first from " << first
                                        << ", later from " << later);
        PelorinLibrary pelorin;  // a fresh registry
        const PelorinInvokeFunction invoke = pelorin.Invoke();
        ASSERT_NE(invoke, nullptr);
        HostThread firstThread(first);
        HostThread laterThread(later);
        Outcome firstCall{}, laterCall{}, firstAgain{};
        firstThread.Run([&] { firstCall = Call(invoke, c.spec, c.json); });
        laterThread.Run([&] { laterCall = Call(invoke, c.spec, c.json); });
        firstThread.Run([&] { firstAgain = Call(invoke, c.spec, c.json); });

        EXPECT_EQ(firstCall.status, 0);
        EXPECT_EQ(firstCall.text, c.text);
        EXPECT_EQ(firstAgain.status, 0);
        EXPECT_EQ(firstAgain.text, c.text);
        const bool wrongApartment =
            c.wantsSta && first == Apartment::kMta && later == Apartment::kSta;
        if (wrongApartment) {
          EXPECT_EQ(laterCall.status, 3) << "the MTA's proxy used from an STA";
          EXPECT_FALSE(laterCall.hasText);
        } else {
          EXPECT_EQ(laterCall.status, 0);
          EXPECT_EQ(laterCall.text, c.text);
        }
      }
    }
  }
}

// Where the fixture's calls run and where the calling threads end up.
TEST_F(Apartments, WhereCallsRunAndWhichApartmentThreadsJoin) {
  constexpr const char* kThreadId = "ThreadId|" PELORIN_FIXTURE_PROGID;
  for (const Apartment first : kApartments) {
    for (const Apartment later : kApartments) {
      SCOPED_TRACE(testing::Message() << "first from " << first
                                      << ", later from " << later);
      PelorinLibrary pelorin;
      const PelorinInvokeFunction invoke = pelorin.Invoke();
      ASSERT_NE(invoke, nullptr);
      HostThread firstThread(first);
      HostThread laterThread(later);
      Outcome firstRan{}, laterRan{};
      Apartment firstAfter{}, laterAfter{};
      firstThread.Run([&] {
        firstRan = Call(invoke, kThreadId, "{}");
        firstAfter = ApartmentOfThisThread();
      });
      laterThread.Run([&] {
        laterRan = Call(invoke, kThreadId, "{}");
        laterAfter = ApartmentOfThisThread();
      });
      ASSERT_EQ(firstRan.status, 0);
      const std::string firstId = std::to_string(firstThread.Id());
      const std::string laterId = std::to_string(laterThread.Id());

      // The first call joins an STA only on a thread outside COM; the
      // lookup of an existing object calls no COM function at all.
      EXPECT_EQ(firstAfter, first == Apartment::kNone ? Apartment::kSta : first);
      EXPECT_EQ(laterAfter, later);

      if (first != Apartment::kMta) {
        // A direct pointer: every call runs on the thread that makes it.
        EXPECT_EQ(firstRan.text, firstId);
        EXPECT_EQ(laterRan.status, 0);
        EXPECT_EQ(laterRan.text, laterId);
      } else {
        // A proxy: calls run on COM's own thread, the same one each time.
        EXPECT_NE(firstRan.text, firstId);
        if (later == Apartment::kSta) {
          EXPECT_EQ(laterRan.status, 3);
        } else {
          EXPECT_EQ(laterRan.status, 0);
          EXPECT_EQ(laterRan.text, firstRan.text);
        }
      }
    }
  }
}

}  // namespace
}  // namespace pelorin::host
