// The registry of created objects, on local registries so that no test
// depends on which texts an earlier one created; the process-wide registry
// is exercised through Invoke in invoke_with_fakes_test.cpp.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/object_registry.h"
#include "tests/automation/allocation_failure.h"
#include "tests/automation/test_support.h"
#include "tests/fakes/fake_class_factory.h"
#include "automation/platform_recorder.h"

namespace pelorin {
namespace {

AutomationObject unusedObject;

using fakes::FakeClassFactory;
using fakes::TestClsid;
using fakes::TestClsidText;
using test::Lower;
using test::Wide;

// A request that must succeed; the object it yields.
AutomationObject* Get(ObjectRegistry& registry, std::u16string_view text) {
  AutomationObject* object = nullptr;
  EXPECT_EQ(registry.GetOrCreateObject(text, object), S_OK);
  return object;
}

// A request for `outerText` that, just before its CoCreateInstance, makes
// one for `innerText` on the same thread (a server whose creation calls the
// library again). Returns the outer request's object; `inner` is the inner
// one's.
AutomationObject* GetReentering(ObjectRegistry& registry, PlatformRecorder& recorder,
                                const std::u16string& outerText,
                                const std::u16string& innerText, AutomationObject*& inner) {
  struct Reentry {
    ObjectRegistry& registry;
    const std::u16string& text;
    AutomationObject*& inner;
  } reentry{registry, innerText, inner};
  recorder.BeforeNextCoCreateInstance(
      [](void* context) {
        Reentry& r = *static_cast<Reentry*>(context);
        r.inner = Get(r.registry, r.text);
      },
      &reentry);
  return Get(registry, outerText);
}

TEST(ObjectRegistry, EmptyTextGivesNoObjectAndCallsNothing) {
  ObjectRegistry registry;
  PlatformRecorder recorder;
  AutomationObject* object = &unusedObject;
  EXPECT_EQ(registry.GetOrCreateObject(u"", object), S_OK);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(registry.Size(), 0u);
  EXPECT_EQ(recorder.Record().TotalCalls(), 0);
}

TEST(ObjectRegistry, SameTextGivesSameObjectCreatedOnce) {
  FakeClassFactory factory(TestClsid(1), {});
  ASSERT_EQ(factory.Register(), S_OK);
  ObjectRegistry registry;
  PlatformRecorder recorder;

  AutomationObject* first = Get(registry, Wide(TestClsidText(1)));
  AutomationObject* second = Get(registry, Wide(TestClsidText(1)));

  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  ASSERT_EQ(factory.Created().size(), 1u);
  EXPECT_EQ(first->dispatch, factory.Created()[0].get());
  EXPECT_EQ(factory.CreateInstanceCalls(), 1);
  EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kClsidFromString), 1);
  EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kCoInitialize), 1);
  EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kCoCreateInstance), 1);
  // Only an in-process server may be made: the object is used on the
  // caller's thread, unmarshalled.
  EXPECT_EQ(recorder.Record().classContexts, DWORD{CLSCTX_INPROC_SERVER});
  EXPECT_EQ(registry.Size(), 1u);
}

TEST(ObjectRegistry, CaseFormsOfOneClsidAreTwoObjects) {
  FakeClassFactory factory(TestClsid(2), {});
  ASSERT_EQ(factory.Register(), S_OK);
  ObjectRegistry registry;

  const std::string upper = TestClsidText(2);
  AutomationObject* a = Get(registry, Wide(upper));
  AutomationObject* b = Get(registry, Wide(Lower(upper)));

  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a->dispatch, nullptr);
  EXPECT_NE(b->dispatch, nullptr);
  EXPECT_NE(a->dispatch, b->dispatch);
  EXPECT_EQ(factory.CreateInstanceCalls(), 2);
  EXPECT_EQ(registry.Size(), 2u);
}

// Texts that reach no class: the failure is kept, and asking again calls
// nothing.
TEST(ObjectRegistry, FailedCreationIsKeptAndNeverRetried) {
  FakeClassFactory registered(TestClsid(3), {});
  ASSERT_EQ(registered.Register(), S_OK);
  const std::string braced = TestClsidText(3);
  const std::string unbraced = braced.substr(1, braced.size() - 2);
  const struct {
    const char* label;
    std::string text;
  } rows[] = {
      {"no CLSID at all", "not a class"},
      {"registered CLSID without braces", unbraced},
      {"CLSID of no class", TestClsidText(4)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ObjectRegistry registry;
    AutomationObject* first;
    {
      PlatformRecorder recorder;
      first = Get(registry, Wide(row.text));
      EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kCoInitialize), 1);
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dispatch, nullptr);

    PlatformRecorder recorder;
    EXPECT_EQ(Get(registry, Wide(row.text)), first);
    EXPECT_EQ(recorder.Record().TotalCalls(), 0);
    EXPECT_EQ(registry.Size(), 1u);
  }
  EXPECT_EQ(registered.CreateInstanceCalls(), 0);
}

// Memory for a new entry (the object, the copy of the text, room in the
// entries) is had before anything is created: each allocation failing in
// turn gives E_OUTOFMEMORY, keeps no entry and calls no COM, and the entries
// kept before stay found. The first entry makes the entries' block and the
// ninth grows it. The texts name no class, whose failed creations are kept
// like objects.
TEST(ObjectRegistry, AllocationFailureKeepsNoEntryAndCreatesNothing) {
  ObjectRegistry registry;
  std::vector<AutomationObject*> kept;
  for (int n = 1; n <= 9; ++n) {
    const std::u16string text = Wide("no class " + std::to_string(n));
    int failures = 0;
    for (int skip = 0;; ++skip) {
      SCOPED_TRACE(::testing::Message() << "entry " << n << ", allocation " << skip + 1 << " failing");
      PlatformRecorder recorder;
      AutomationObject* object = &unusedObject;
      test::FailAllocationAfter(skip);
      const HRESULT hr = registry.GetOrCreateObject(text, object);
      const bool failed = !test::AllocationFailurePending();
      test::FailAllocationAfter(-1);
      if (!failed) {
        ASSERT_EQ(hr, S_OK);
        ASSERT_NE(object, nullptr);
        kept.push_back(object);
        break;
      }
      ++failures;
      EXPECT_EQ(hr, E_OUTOFMEMORY);
      EXPECT_EQ(object, nullptr);
      EXPECT_EQ(recorder.Record().ComCalls(), 0);
      EXPECT_EQ(registry.Size(), kept.size());
      for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(Get(registry, Wide("no class " + std::to_string(i + 1))), kept[i]);
      }
    }
    EXPECT_EQ(failures, n == 1 || n == 9 ? 3 : 2) << "entry " << n;
  }
  EXPECT_EQ(registry.Size(), 9u);
}

// What the calling thread's COM start-up answers decides whether creation
// is tried and whether anything is kept. RPC_E_CHANGED_MODE means the thread
// is already in COM, in the multithreaded apartment: creation goes on. Any
// other failure belongs to the thread, not to the class: it is returned and
// nothing is kept, so a later request creates the object.
TEST(ObjectRegistry, ThreadStartUpFailureIsReturnedAndNotKept) {
  const struct {
    HRESULT coInitialize;
    HRESULT returned;
    bool created;
  } rows[] = {
      {S_FALSE, S_OK, true},
      {RPC_E_CHANGED_MODE, S_OK, true},
      {E_OUTOFMEMORY, E_OUTOFMEMORY, false},
      {E_INVALIDARG, E_INVALIDARG, false},
      {E_UNEXPECTED, E_UNEXPECTED, false},
  };
  int number = 0x10;
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "CoInitialize answers 0x" << std::hex
                                    << static_cast<unsigned long>(row.coInitialize));
    FakeClassFactory factory(TestClsid(number), {});
    ASSERT_EQ(factory.Register(), S_OK);
    const std::u16string text = Wide(TestClsidText(number++));
    ObjectRegistry registry;
    {
      PlatformRecorder recorder;
      recorder.FailAlways(PlatformEntry::kCoInitialize, row.coInitialize);
      AutomationObject* object = &unusedObject;
      EXPECT_EQ(registry.GetOrCreateObject(text, object), row.returned);
      EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kCoCreateInstance), row.created ? 1 : 0);
      EXPECT_EQ(registry.Size(), row.created ? 1u : 0u);
      if (row.created) {
        ASSERT_NE(object, nullptr);
        EXPECT_NE(object->dispatch, nullptr);
      } else {
        EXPECT_EQ(object, nullptr);
      }
    }
    // Asked again with a working start-up: the object is there, or made now.
    AutomationObject* later = Get(registry, text);
    ASSERT_NE(later, nullptr);
    EXPECT_NE(later->dispatch, nullptr);
    EXPECT_EQ(factory.CreateInstanceCalls(), 1);
    EXPECT_EQ(registry.Size(), 1u);
  }
}

// A real thread of the multithreaded apartment: CoInitialize there answers
// RPC_E_CHANGED_MODE, and the class registered for that apartment is made.
TEST(ObjectRegistry, ThreadInMultithreadedApartmentCreatesTheObject) {
  FakeClassFactory factory(TestClsid(5), {});
  const std::u16string text = Wide(TestClsidText(5));
  ObjectRegistry registry;
  PlatformRecorder recorder;

  AutomationObject* fromMta = nullptr;
  test::RunInMultithreadedApartment([&] {
    // Classes registered with CoRegisterClassObject belong to the apartment
    // that registered them.
    ASSERT_EQ(factory.Register(), S_OK);
    fromMta = Get(registry, text);
    factory.Revoke();
  });
  ASSERT_NE(fromMta, nullptr);
  ASSERT_EQ(factory.Created().size(), 1u);
  EXPECT_EQ(fromMta->dispatch, factory.Created()[0].get());
  EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kCoInitialize), 1);
  EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kCoCreateInstance), 1);

  EXPECT_EQ(Get(registry, text), fromMta);
  EXPECT_EQ(recorder.Record().ComCalls(), 3) << "the second request called COM";
}

// A request for the same text that arrives while the object is being
// created (the creating thread re-entering) makes and publishes its own
// object. That entry stays; the object the first request made, which no
// caller has seen, is released.
TEST(ObjectRegistry, EntryPublishedDuringCreationIsKept) {
  FakeClassFactory factory(TestClsid(6), {});
  ASSERT_EQ(factory.Register(), S_OK);
  const std::u16string text = Wide(TestClsidText(6));
  ObjectRegistry registry;
  PlatformRecorder recorder;

  AutomationObject* inner = nullptr;
  AutomationObject* outer = GetReentering(registry, recorder, text, text, inner);

  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(outer, inner);
  ASSERT_EQ(factory.Created().size(), 2u);
  EXPECT_EQ(inner->dispatch, factory.Created()[0].get())
      << "the entry made inside is the one kept";
  // A fake starts with the factory's own reference.
  EXPECT_EQ(factory.Created()[0]->Refs(), 2) << "the kept object's reference";
  EXPECT_EQ(factory.Created()[1]->Refs(), 1) << "the duplicate was not released";
  EXPECT_EQ(registry.Size(), 1u);
}

// A creation that makes a call naming another class text, one that sorts
// before the text being created (a server whose creation calls the library
// again): the inner entry is published while the outer object is being
// made, so the outer one's place must be found again before it goes in.
// Both texts are found afterwards, each with its one object, and nothing is
// created twice.
TEST(ObjectRegistry, EntryForAnEarlierTextPublishedDuringCreationKeepsBothFound) {
  FakeClassFactory outerFactory(TestClsid(0x31), {});
  FakeClassFactory innerFactory(TestClsid(0x30), {});
  ASSERT_EQ(outerFactory.Register(), S_OK);
  ASSERT_EQ(innerFactory.Register(), S_OK);
  const std::u16string outerText = Wide(TestClsidText(0x31));
  const std::u16string innerText = Wide(TestClsidText(0x30));
  ASSERT_LT(innerText, outerText);
  ObjectRegistry registry;
  PlatformRecorder recorder;

  AutomationObject* inner = nullptr;
  AutomationObject* const outer = GetReentering(registry, recorder, outerText, innerText, inner);

  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(outer, inner);
  EXPECT_EQ(registry.Size(), 2u);
  EXPECT_EQ(Get(registry, innerText), inner);
  EXPECT_EQ(Get(registry, outerText), outer);
  ASSERT_EQ(innerFactory.Created().size(), 1u);
  ASSERT_EQ(outerFactory.Created().size(), 1u);
  EXPECT_EQ(inner->dispatch, innerFactory.Created()[0].get());
  EXPECT_EQ(outer->dispatch, outerFactory.Created()[0].get());
  EXPECT_EQ(recorder.Record().Calls(PlatformEntry::kCoCreateInstance), 2);
}

}  // namespace
}  // namespace pelorin
