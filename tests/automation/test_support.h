// Helpers shared by the object-layer tests: the test process's apartment,
// the fakes' class ids as the texts a host passes, and the checks that
// everything a fake handed out came back.
#pragma once

#include <functional>
#include <string>

#include "tests/fakes/fake_class_factory.h"
#include "tests/fakes/fake_dispatch.h"
#include "automation/platform_recorder.h"

namespace pelorin::test {

// ASCII text as the registry's key type.
std::u16string Wide(const std::string& ascii);
std::string Lower(std::string text);

// Every type information obtained was released (referenced types'
// included), every TYPEATTR and FUNCDESC given back, and every string the
// fake handed out released exactly once (by SysFreeString or VariantClear)
// while `recorder`, which logs, was installed.
void ExpectAllReturned(const fakes::FakeDispatch& fake,
                       const PlatformRecorder& recorder);

// A factory for test class `number`, registered on the main thread's
// apartment for the rest of the process: objects it makes may be kept by the
// process-wide registry, so neither may go away before exit.
fakes::FakeClassFactory& ProcessFactory(int number, fakes::FakeSetup setup);

// Runs `work` on a new thread that joined the multithreaded apartment, and
// waits for it.
void RunInMultithreadedApartment(const std::function<void()>& work);

}  // namespace pelorin::test
