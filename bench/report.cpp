/*
 * Prints the gathered measurements as one plain-text report and changes none of them. PrintReport
 * fixes the order: the legend that explains (1) to (4), then times, allocations, breakdown, lock
 * cost and verdict. The times table lists every case and shows "n/a" for gaps, while the later
 * tables skip a case that has no data for them. The small formatters at the top return strings,
 * whose `c_str()` is used within the same printf statement.
 */
#include "bench/report.h"

#include <cstdio>

#include "bench/stopwatch.h"

namespace pelorin::bench {
namespace {

// Shared by the legend and the verdict, so the goal printed is the goal tested.
constexpr double kGoal = 1.10;

// "n/a" for a figure that was not measured.
std::string Figure(double value, const char* format) {
  // Zero stands for "not measured", so this suits times and ratios but not differences, which can
  // rightly be zero or negative; those go through Difference.
  if (value <= 0) return "n/a";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The sign is always printed, so a call cheaper than the required work shows up as, say, -0.35.
std::string Difference(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%+.2f", value);
  return buffer;
}

// A whole average has no decimals, so a fraction shows that the calls did not all allocate alike:
// 300 over 100 calls prints "3", 250 prints "2.5". `calls` must not be 0, because the remainder is
// an integer division; PrintAllocations skips such cases.
std::string PerCall(uint64_t total, uint32_t calls) {
  char buffer[32];
  const double value = static_cast<double>(total) / calls;
  if (total % calls == 0) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
  }
  return buffer;
}

// Switches to KiB from 10,240 bytes a call: 10,000 prints "10000 B" and 20,480 prints "20 KiB".
std::string Bytes(uint64_t total, uint32_t calls) {
  const double value = static_cast<double>(total) / calls;
  char buffer[32];
  if (value >= 10 * 1024) {
    std::snprintf(buffer, sizeof buffer, "%.0f KiB", value / 1024);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.0f B", value);
  }
  return buffer;
}

// The arguments follow the order of the placeholders in the text. The Wine label and the version
// are separate strings, so both vanish when the version is empty.
void PrintLegend(const RunDescription& run) {
  std::printf(
      "Pelorin benchmark%s%s: %d rounds. In each round every case runs one batch\n"
      "of (1), (2) and (3) of about %.0f ms each, in rotating order, and one cscript\n"
      "process times (4) for every case in a loop of about %.0f ms.\n"
      "Figures: the median over the rounds of the time per call, in microseconds.\n\n"
      "  (1) Invoke    Invoke through the export of Pelorin.dll (LoadLibrary,\n"
      "                GetProcAddress), the result text freed with CoTaskMemFree\n"
      "  (2) required  the COM work a call through type information needs,\n"
      "                made directly: two walks of the type information\n"
      "                (GetFuncDesc for every function, GetDocumentation\n"
      "                for those not restricted), GetIDsOfNames, the argument VARIANTs,\n"
      "                IDispatch::Invoke, clearing the result\n"
      "  (3) floor     IDispatch::Invoke alone, DISPID and arguments made beforehand\n"
      "  (4) VBScript  the same call late-bound in cscript: a timed loop minus an\n"
      "                empty loop\n"
      "  1/2 is our own overhead beside the required work (goal: at most %.2f),\n"
      "  taken within each round, where the two batches run back to back, and\n"
      "  its median and quartiles [p25..p75] over the rounds given; 1/3 and 1/4\n"
      "  are ratios of the medians.\n\n",
      run.wineVersion.empty() ? "" : ", Wine ", run.wineVersion.c_str(), run.rounds,
      run.batchMillis, run.scriptMillis, kGoal);
}

void PrintTimes(const std::vector<std::unique_ptr<CaseMeasurement>>& cases) {
  std::printf("%-30s %9s %9s %8s %8s %8s %6s %15s %7s %6s\n", "case", "(1)",
              "(2)", "(1)-(2)", "(3)", "(4)", "1/2", "[p25..p75]", "1/3", "1/4");
  for (const auto& m : cases) {
    // One median for each path, in the order of the Path enum, which is also how the array is
    // indexed.
    const double t[kPathCount] = {Median(m->perCall[kExported]),
                                  Median(m->perCall[kRequired]),
                                  Median(m->perCall[kFloor]),
                                  Median(m->perCall[kScript])};
    char spread[32];
    std::snprintf(spread, sizeof spread, "[%.3f..%.3f]",
                  Quantile(m->roundRatios, 0.25), Quantile(m->roundRatios, 0.75));
    // The difference and 1/2 need both sides; without this test a missing (2) would make all of
    // (1) look like overhead.
    const bool measured = t[kExported] > 0 && t[kRequired] > 0;
    // The 1/2 column is the median of the rounds' ratios and need not equal the quotient of the
    // columns beside it. With (1) at 10, 12, 20 and (2) at 8, 12, 10 the medians give 12/10 = 1.2,
    // but the ratios 1.25, 1.0 and 2.0 have the median 1.25. The closing "!" points to the failed
    // checks listed by PrintVerdict.
    std::printf("%-30s %9s %9s %8s %8s %8s %6s %15s %7s %6s%s\n",
                m->c.label.c_str(), Figure(t[kExported], "%.2f").c_str(),
                Figure(t[kRequired], "%.2f").c_str(),
                measured ? Difference(t[kExported] - t[kRequired]).c_str() : "n/a",
                Figure(t[kFloor], "%.2f").c_str(), Figure(t[kScript], "%.2f").c_str(),
                measured ? Figure(Median(m->roundRatios), "%.3f").c_str() : "n/a",
                measured ? spread : "",
                t[kFloor] > 0 ? Figure(t[kExported] / t[kFloor], "%.1f").c_str() : "n/a",
                t[kScript] > 0 ? Figure(t[kExported] / t[kScript], "%.2f").c_str() : "n/a",
                m->problems.empty() ? "" : "  !");
  }
}

void PrintAllocations(const RunDescription& run,
                      const std::vector<std::unique_ptr<CaseMeasurement>>& cases) {
  std::printf(
      "\nAllocations per call, counted with Invoke linked into this program (the\n"
      "same sources as the DLL): operator new, malloc/calloc/realloc made directly%s,\n"
      "and SysAllocString and CoTaskMemAlloc through the platform table. (2) shows\n"
      "what the required work itself allocates through the same counters.\n\n",
      run.mallocCounted ? "" : " (NOT counted: the link-time wrap did not take)");
  std::printf("%-30s %18s %18s %8s %8s | %12s %8s\n", "case", "(1) new (bytes)",
              "(1) malloc (bytes)", "(1) BSTR", "(1) task", "(2) new+mall", "(2) BSTR");
  for (const auto& m : cases) {
    // Also guards the divisions in PerCall and Bytes.
    if (m->countedCalls == 0) continue;
    const AllocationCounts& a = m->invokeAllocations;
    const AllocationCounts& r = m->requiredAllocations;
    const uint32_t n = m->countedCalls;
    const std::string news = PerCall(a.news, n) + " (" + Bytes(a.newBytes, n) + ")";
    const std::string mallocs =
        PerCall(a.mallocs, n) + " (" + Bytes(a.mallocBytes, n) + ")";
    // For (2), operator new and malloc share one column, while (1) shows them apart with their
    // bytes.
    std::printf("%-30s %18s %18s %8s %8s | %12s %8s\n", m->c.label.c_str(),
                news.c_str(), mallocs.c_str(), PerCall(a.sysAllocStrings, n).c_str(),
                PerCall(a.coTaskMemAllocs, n).c_str(),
                PerCall(r.news + r.mallocs, n).c_str(),
                PerCall(r.sysAllocStrings, n).c_str());
  }
  std::printf("  BSTR: SysAllocString; task: CoTaskMemAlloc (the result text).\n");
}

void PrintBreakdown(const std::vector<std::unique_ptr<CaseMeasurement>>& cases) {
  std::printf(
      "\nWhere the time of (1) goes: each step of the call flow timed on its own\n"
      "(Invoke linked in), beside the COM work inside that step made directly.\n"
      "Microseconds per call; \"extra\" is ours minus required.\n\n");
  std::printf("%-38s %10s %10s %9s\n", "case / step", "ours", "required", "extra");
  for (const auto& m : cases) {
    if (m->steps.empty()) continue;
    std::printf("%s\n", m->c.label.c_str());
    double ours = 0;
    double required = 0;
    // Points into `m->steps`, which stays unchanged while the loop runs. The whole call is held
    // back so that it prints below the sum wherever it stands in the list; if several steps are
    // marked whole, the last one is printed.
    const StepFigure* whole = nullptr;
    for (const StepFigure& step : m->steps) {
      if (step.whole) {
        whole = &step;
        continue;
      }
      // This time is already inside the step above it, and adding it would count it twice: steps
      // of 2.0 and 1.5 with an inner 0.7 sum to 3.5.
      if (step.within) {
        std::printf("    %-34s %10.3f\n", step.step.c_str(), step.ours);
        continue;
      }
      // A step without COM work shows "-", and all its time counts as extra.
      std::printf("  %-36s %10.3f %10s %9s\n", step.step.c_str(), step.ours,
                  step.required > 0 ? Figure(step.required, "%.3f").c_str() : "-",
                  Difference(step.ours - step.required).c_str());
      ours += step.ours;
      required += step.required;
    }
    std::printf("  %-36s %10.3f %10.3f %9s\n", "sum", ours, required,
                Difference(ours - required).c_str());
    // Timed separately from the steps, so it need not match the sum.
    if (whole != nullptr) {
      std::printf("  %-36s %10.3f %10.3f %9s\n", whole->step.c_str(), whole->ours,
                  whole->required, Difference(whole->ours - whole->required).c_str());
    }
  }
}

void PrintLockCost(const std::vector<std::unique_ptr<CaseMeasurement>>& cases) {
  std::printf(
      "\nThe call lock: one uncontended enter and leave of the lock Invoke holds\n"
      "around every call (the library's own class, linked in), timed in the\n"
      "same rounds as (1); lock/(1) is the median of the rounds' ratios.\n\n");
  std::printf("%-30s %12s %12s %11s\n", "case", "lock (us)", "(1) (us)", "lock/(1)");
  for (const auto& m : cases) {
    if (m->lock.ratio <= 0) continue;
    // The ratio is printed as a percentage: 0.004 becomes 0.4000%.
    std::printf("%-30s %12.4f %12.2f %10.4f%%\n", m->c.label.c_str(), m->lock.pairMicros,
                m->lock.invokeMicros, 100 * m->lock.ratio);
  }
}

void PrintVerdict(const RunDescription& run,
                  const std::vector<std::unique_ptr<CaseMeasurement>>& cases) {
  int met = 0;
  int measured = 0;
  std::string over;
  for (const auto& m : cases) {
    // A case without ratios counts neither as met nor as missed, so "of %d" covers measured cases
    // only.
    if (m->roundRatios.empty()) continue;
    ++measured;
    // Compares the unrounded median: 1.1004 appears as 1.100 in the table and still lands above
    // the goal, while exactly 1.10 meets it.
    if (Median(m->roundRatios) <= kGoal) {
      ++met;
    } else {
      over += "  " + m->c.label + "\n";
    }
  }
  std::printf("\nGoal 1/2 <= %.2f: met on %d of %d cases.\n", kGoal, met, measured);
  if (!over.empty()) std::printf("Above the goal:\n%s", over.c_str());

  bool anyProblem = false;
  for (const auto& m : cases) {
    for (const std::string& problem : m->problems) {
      // The heading waits for the first problem, so a run without any prints no empty section.
      if (!anyProblem) std::printf("\nChecks that failed (cases marked !):\n");
      anyProblem = true;
      std::printf("  %s: %s\n", m->c.label.c_str(), problem.c_str());
    }
  }
  if (!run.fixtureNote.empty()) std::printf("\n%s\n", run.fixtureNote.c_str());
  // Tells a script left out on request from one that was wanted but did not run.
  if (!run.scriptWanted) {
    std::printf("\n(4) left out (--no-vbscript).\n");
  } else if (!run.scriptRan) {
    std::printf("\n(4) not measured: cscript did not run.\n");
  }
  std::printf("\nRun time: %.0f s.\n", run.seconds);
}

}  // namespace

void PrintReport(const RunDescription& run,
                 const std::vector<std::unique_ptr<CaseMeasurement>>& cases) {
  PrintLegend(run);
  PrintTimes(cases);
  PrintAllocations(run, cases);
  PrintBreakdown(cases);
  PrintLockCost(cases);
  PrintVerdict(run, cases);
  // Output to a file or pipe may be buffered; flushing hands the complete report over here.
  std::fflush(stdout);
}

}  // namespace pelorin::bench
