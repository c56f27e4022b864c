// Hosts that break the one-call-at-a-time rule: threads calling Invoke at
// the same moment, and a server calling back into Invoke while its own call
// is running. The library's call lock must keep every result right, create
// exactly one object per class text and never hang.
//
// The first calls race across many fresh registries (a fresh load of the
// DLL each round) and in a few fresh processes (this program started again
// for that one case). PELORIN_RACE_ROUNDS=<n> sets the rounds per process.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixture/fixture_probe.h"
#include "tests/fixture/fixture_registration.h"
#include "tests/host/class_texts.h"
#include "tests/support/environment.h"
#include "tests/support/host_call.h"

namespace pelorin::host {
namespace {

using test::Call;
using test::Outcome;

constexpr int kThreads = 8;
constexpr int kDefaultRounds = 150;
constexpr int kChildProcesses = 6;
constexpr const char* kChildRounds = "25";

int Rounds() {
  const long rounds = test::EnvironmentNumber("PELORIN_RACE_ROUNDS", 0);
  return rounds > 0 ? static_cast<int>(rounds) : kDefaultRounds;
}

// Threads wait here until the last one arrives, then all run at once.
class StartLine {
 public:
  explicit StartLine(int runners) : waiting_(runners) {}
  void Wait() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) YieldProcessor();
  }

 private:
  std::atomic<int> waiting_;
};

constexpr DWORD kHangMillis = 60000;

// Runs `body(i)` on `count` new threads (none of them in COM yet), released
// together, and waits for all of them. Threads that have not finished after
// a minute are hung (the library without its lock could loop for ever in a
// damaged map); nothing can end them, so the program ends with exit code 3.
template <typename Body>
void RunTogether(int count, Body body) {
  StartLine line(count);
  std::atomic<int> running(count);
  const HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      line.Wait();
      body(i);
      if (running.fetch_sub(1) == 1) SetEvent(finished);
    });
  }
  if (WaitForSingleObject(finished, kHangMillis) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "%d of %d threads still inside after %lu ms: hung\n",
                 running.load(), count, kHangMillis);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
  }
  for (std::thread& thread : threads) thread.join();
  CloseHandle(finished);
}

// What each thread saw, checked on the main thread afterwards (gtest's
// assertions are not made thread-safe in this build).
struct Seen {
  Outcome first{};
  Outcome put{};
  Outcome got{};
};

class ConcurrentCalls : public testing::Test {
 protected:
  void SetUp() override {
    RegisterFixtureServer();
    ASSERT_NE(FixtureCountersNow(), nullptr) << "PelorinFixture.dll missing";
  }
  static LONG CreateInstanceCalls() { return FixtureCountersNow()->createInstanceCalls; }
};

// Eight threads make their first calls at the same moment on a fresh
// registry: with eight texts (one object each, whose state must stay), and
// with one text (one object for all). Each first call must give its own
// right result, never the "empty class text" a half-made entry gave, and
// each text must be created exactly once.
TEST_F(ConcurrentCalls, FirstCallsOfEightThreads) {
  const int rounds = Rounds();
  for (const bool oneText : {false, true}) {
    const int texts = oneText ? 1 : kThreads;
    for (int round = 1; round <= rounds; ++round) {
      SCOPED_TRACE(testing::Message() << (oneText ? "one text" : "eight texts")
                                      << ", round " << round);
      PelorinLibrary pelorin;
      const PelorinInvokeFunction invoke = pelorin.Invoke();
      ASSERT_NE(invoke, nullptr);
      const LONG createdBefore = CreateInstanceCalls();
      Seen seen[kThreads];
      RunTogether(kThreads, [&](int i) {
        const std::string text = oneText ? std::string(PELORIN_FIXTURE_PROGID)
                                         : FixtureClsidVariant(static_cast<unsigned>(i));
        seen[i].first = Call(invoke, "Add|" + text, "[" + std::to_string(i) + ",1000]");
        if (oneText) return;
        seen[i].put = Call(invoke, "Value|" + text, "[" + std::to_string(i + 1) + "]");
        seen[i].got = Call(invoke, "Value|" + text, "{}");
      });
      for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(testing::Message() << "thread " << i);
        EXPECT_EQ(seen[i].first.status, 0);
        EXPECT_EQ(seen[i].first.text, std::to_string(i + 1000));
        if (oneText) continue;
        EXPECT_EQ(seen[i].put.status, 0);
        EXPECT_EQ(seen[i].got.text, std::to_string(i + 1)) << "the object was replaced";
      }
      ASSERT_EQ(CreateInstanceCalls() - createdBefore, texts)
          << "objects created for " << texts << " texts";
      if (HasFailure()) return;
    }
  }
  std::printf("%d rounds of eight racing first calls, with eight texts and "
              "with one, each on a fresh registry\n", rounds);
}

// The same race in fresh processes, where it is also the process's first
// use of COM and of the fixture: this program again, running only the case
// above.
TEST_F(ConcurrentCalls, FirstCallsInFreshProcesses) {
  const std::wstring self = ExecutableFolder() + L"concurrent_calls_tests.exe";
  SetEnvironmentVariableA("PELORIN_RACE_ROUNDS", kChildRounds);
  std::wstring command = L"\"" + self +
                         L"\" --gtest_filter=ConcurrentCalls.FirstCallsOfEightThreads";
  for (int child = 1; child <= kChildProcesses; ++child) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &process))
        << "CreateProcess error " << GetLastError();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 0u) << "child process " << child;
  }
  SetEnvironmentVariableA("PELORIN_RACE_ROUNDS", nullptr);
}

// Calls of many threads at once never run inside the servers together:
// each Overlap call stays a while and reports how many were inside with it.
TEST_F(ConcurrentCalls, OneCallAtATimeReachesTheServers) {
  PelorinLibrary pelorin;
  const PelorinInvokeFunction invoke = pelorin.Invoke();
  ASSERT_NE(invoke, nullptr);
  constexpr int kCalls = 4;
  Outcome seen[kThreads][kCalls];
  RunTogether(kThreads, [&](int i) {
    const std::string spec = "Overlap|" + FixtureClsidVariant(static_cast<unsigned>(i));
    for (Outcome& outcome : seen[i]) outcome = Call(invoke, spec, "[2]");
  });
  for (int i = 0; i < kThreads; ++i) {
    for (const Outcome& outcome : seen[i]) {
      EXPECT_EQ(outcome.status, 0) << "thread " << i;
      EXPECT_EQ(outcome.text, "1") << "thread " << i << ": calls ran together";
    }
  }
}

// Four threads on one Scripting.Dictionary at once, each adding its own
// keys and reading them back.
TEST_F(ConcurrentCalls, FourThreadsOnOneDictionary) {
  constexpr int kDictionaryThreads = 4;
  constexpr int kKeys = 200;
  constexpr const char* kDictionary = "|Scripting.Dictionary";
  PelorinLibrary pelorin;
  const PelorinInvokeFunction invoke = pelorin.Invoke();
  ASSERT_NE(invoke, nullptr);
  int wrong[kDictionaryThreads] = {};
  std::string firstWrong[kDictionaryThreads];
  RunTogether(kDictionaryThreads, [&](int t) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "\"t" + std::to_string(t) + "-" + std::to_string(k) + "\"";
      const Outcome added =
          Call(invoke, std::string("Add") + kDictionary, "[" + key + "," + std::to_string(k) + "]");
      const Outcome item = Call(invoke, std::string("Item") + kDictionary, "[" + key + "]");
      const Outcome count = Call(invoke, std::string("Count") + kDictionary, "{}");
      const int counted = count.hasText ? std::atoi(count.text.c_str()) : -1;
      if (added.status != 0 || item.status != 0 || item.text != std::to_string(k) ||
          count.status != 0 || counted < k + 1 || counted > kDictionaryThreads * kKeys) {
        if (wrong[t]++ == 0) {
          firstWrong[t] = key + ": Add " + std::to_string(added.status) + ", Item " +
                          std::to_string(item.status) + " '" + item.text + "', Count " +
                          std::to_string(count.status) + " '" + count.text + "'";
        }
      }
    }
  });
  for (int t = 0; t < kDictionaryThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t << ", first: " << firstWrong[t];
  }
  const Outcome total = Call(invoke, std::string("Count") + kDictionary, "{}");
  EXPECT_EQ(total.text, std::to_string(kDictionaryThreads * kKeys));
}

// A server that calls back into its host, which calls Invoke again while
// the first call is still running on the same thread: the fixture's
// CallPelorin calls the loaded DLL's Invoke and returns "<status>:<text>".
TEST_F(ConcurrentCalls, CallReenteringFromInsideACall) {
  const struct {
    const char* label;
    const char* json;  // CallPelorin's arguments: the inner call
    const char* text;
  } rows[] = {
      {"the same text", "[\"Answer|" PELORIN_FIXTURE_PROGID "\",\"{}\"]", "0:42"},
      {"a text created inside the call",
       "[\"Describe|" PELORIN_FIXTURE_CLSID "\",\"[5,\\\"x\\\"]\"]", "0:5 x"},
      {"two levels deep",
       "[\"CallPelorin|" PELORIN_FIXTURE_PROGID "\","
       "\"[\\\"Negate|" PELORIN_FIXTURE_PROGID "\\\",\\\"[3]\\\"]\"]",
       "0:0:-3"},
      {"an inner call that fails", "[\"NoSuchMember|" PELORIN_FIXTURE_PROGID "\",\"{}\"]",
       "3"},
  };
  PelorinLibrary pelorin;
  const PelorinInvokeFunction invoke = pelorin.Invoke();
  ASSERT_NE(invoke, nullptr);
  // On a thread of its own (outside COM at first), watched for a hang: a
  // lock that does not let its owner in again would wait for ever.
  Outcome seen[sizeof rows / sizeof rows[0]];
  RunTogether(1, [&](int) {
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
      seen[i] = Call(invoke, "CallPelorin|" PELORIN_FIXTURE_PROGID, rows[i].json);
    }
  });
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE(rows[i].label);
    EXPECT_EQ(seen[i].status, 0);
    EXPECT_EQ(seen[i].text, rows[i].text);
  }
}

}  // namespace
}  // namespace pelorin::host
