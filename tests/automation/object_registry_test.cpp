// The registry of created objects, on local registries so that no test
// depends on which texts an earlier one created; the process-wide registry
// is exercised through Invoke in invoke_with_fakes_test.cpp.
#include <string>

#include <gtest/gtest.h>

#include "automation/object_registry.h"
#include "tests/automation/test_support.h"
#include "tests/fakes/fake_class_factory.h"
#include "tests/fakes/platform_spy.h"

namespace pelorin {
namespace {

using fakes::FakeClassFactory;
using fakes::PlatformSpy;
using fakes::TestClsid;
using fakes::TestClsidText;
using testing::Lower;
using testing::Wide;

TEST(ObjectRegistry, EmptyTextGivesNoObjectAndCallsNothing) {
  ObjectRegistry registry;
  PlatformSpy spy;
  EXPECT_EQ(registry.GetOrCreateObject(u""), nullptr);
  EXPECT_EQ(registry.Size(), 0u);
  EXPECT_EQ(spy.counts.Total(), 0);
}

TEST(ObjectRegistry, SameTextGivesSameObjectCreatedOnce) {
  FakeClassFactory factory(TestClsid(1), {});
  ASSERT_EQ(factory.Register(), S_OK);
  ObjectRegistry registry;
  PlatformSpy spy;

  AutomationObject* first = registry.GetOrCreateObject(Wide(TestClsidText(1)));
  AutomationObject* second = registry.GetOrCreateObject(Wide(TestClsidText(1)));

  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  ASSERT_EQ(factory.Created().size(), 1u);
  EXPECT_EQ(first->dispatch, factory.Created()[0].get());
  EXPECT_EQ(factory.CreateInstanceCalls(), 1);
  EXPECT_EQ(spy.counts.clsidFromString, 1);
  EXPECT_EQ(spy.counts.coInitialize, 1);
  EXPECT_EQ(spy.counts.coCreateInstance, 1);
  EXPECT_EQ(registry.Size(), 1u);
}

TEST(ObjectRegistry, CaseFormsOfOneClsidAreTwoObjects) {
  FakeClassFactory factory(TestClsid(2), {});
  ASSERT_EQ(factory.Register(), S_OK);
  ObjectRegistry registry;

  const std::string upper = TestClsidText(2);
  AutomationObject* a = registry.GetOrCreateObject(Wide(upper));
  AutomationObject* b = registry.GetOrCreateObject(Wide(Lower(upper)));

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
      PlatformSpy spy;
      first = registry.GetOrCreateObject(Wide(row.text));
      EXPECT_EQ(spy.counts.coInitialize, 1);
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dispatch, nullptr);

    PlatformSpy spy;
    EXPECT_EQ(registry.GetOrCreateObject(Wide(row.text)), first);
    EXPECT_EQ(spy.counts.Total(), 0);
    EXPECT_EQ(registry.Size(), 1u);
  }
  EXPECT_EQ(registered.CreateInstanceCalls(), 0);
}

// CoInitialize fails on a thread of the multithreaded apartment, so that
// text never gets an object, even when asked for later from a
// single-threaded apartment where creation would work.
TEST(ObjectRegistry, FirstRequestFromMultithreadedApartmentFailsForGood) {
  FakeClassFactory factory(TestClsid(5), {});
  ASSERT_EQ(factory.Register(), S_OK);
  const std::u16string text = Wide(TestClsidText(5));
  ObjectRegistry registry;
  PlatformSpy spy;

  AutomationObject* fromMta = nullptr;
  testing::RunInMultithreadedApartment(
      [&] { fromMta = registry.GetOrCreateObject(text); });
  ASSERT_NE(fromMta, nullptr);
  EXPECT_EQ(fromMta->dispatch, nullptr);
  EXPECT_EQ(spy.counts.coInitialize, 1);
  EXPECT_EQ(spy.counts.coCreateInstance, 0);

  EXPECT_EQ(registry.GetOrCreateObject(text), fromMta);
  EXPECT_EQ(fromMta->dispatch, nullptr);
  EXPECT_EQ(spy.counts.Com(), 2);
  EXPECT_EQ(factory.CreateInstanceCalls(), 0);
}

}  // namespace
}  // namespace pelorin
