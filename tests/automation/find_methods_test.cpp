// Method discovery against the strict fake type information: exact name
// matching, records as the descriptions declare them, the two-call
// protocol, failures of each type-information call, and that every
// resource obtained is given back (counted by the fake and the recorder).
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "automation/automation_object.h"
#include "tests/automation/allocation_failure.h"
#include "tests/automation/test_support.h"
#include "tests/fakes/fake_dispatch.h"
#include "automation/platform_recorder.h"

namespace pelorin {
namespace {

using fakes::FakeDispatch;
using fakes::FakeFunction;
using fakes::FakeSetup;
using test::ExpectAllReturned;

constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kOpt = PARAMFLAG_FOPT;
constexpr USHORT kDefault = PARAMFLAG_FHASDEFAULT;
constexpr USHORT kOut = PARAMFLAG_FOUT;

FakeSetup Catalogue() {
  FakeSetup setup;
  setup.functions = {
      {L"Add", 1, INVOKE_FUNC, {{VT_I4}, {VT_I4}}},
      {L"Value", 2, INVOKE_PROPERTYGET, {}},
      {L"Value", 2, INVOKE_PROPERTYPUT, {{VT_I4}}},
      {L"Refresh", 3, INVOKE_FUNC, {}},
      {L"Kinds", 4, INVOKE_FUNC,
       {{VT_PTR, VT_BSTR}, {VT_VARIANT}, {VT_PTR, VT_PTR, VT_I4}}},
      {L"Addx", 5, INVOKE_FUNC, {{VT_I4}}},
      {L"Optional", 6, INVOKE_FUNC, {{VT_I4}, {VT_BSTR}}, 1},
      {L"Picture", 7, INVOKE_PROPERTYPUTREF, {{VT_DISPATCH}}},
      // Trailing parameters flagged optional or with a default may be left
      // out (either flag will do); one in the middle may not.
      {L"Open", 20, INVOKE_FUNC, {{VT_BSTR}, {VT_I4}, {VT_BOOL}}, 0, 0,
       {kIn, kIn | kDefault, kIn | kOpt}},
      {L"Middle", 21, INVOKE_FUNC, {{VT_BSTR}, {VT_I4}, {VT_BOOL}}, 0, 0,
       {kIn, kIn | kOpt, kIn}},
      // A vararg list (cParamsOpt -1) may be empty.
      {L"Format", 22, INVOKE_FUNC, {{VT_BSTR}, {VT_VARIANT}, {VT_SAFEARRAY}}, -1, 0,
       {kIn, kIn | kOpt, kIn}},
      // A put's value is never left out, whatever its flags say.
      {L"Level", 23, INVOKE_PROPERTYPUT, {{VT_I4}, {VT_I4}}, 0, 0, {kIn | kOpt, kIn | kOpt}},
      // Only [out] without [in] is out-only.
      {L"Outs", 24, INVOKE_FUNC, {{VT_PTR, VT_BSTR}, {VT_PTR, VT_VARIANT}, {VT_PTR, VT_I4}},
       0, 0, {kOut, kIn | kOut, kIn}},
  };
  return setup;
}
const size_t kCatalogueSize = Catalogue().functions.size();

// The caller's protocol: count, then fill exactly that many.
std::vector<MethodRecord> Find(const AutomationObject& object,
                               const wchar_t* name) {
  uint32_t count = 0;
  object.FindMethods(name, count, nullptr);
  std::vector<MethodRecord> records(count);
  if (count == 0) return records;
  const uint32_t counted = count;
  object.FindMethods(name, count, records.data());
  EXPECT_EQ(count, counted) << "the filling walk found another number";
  records.resize(count);
  return records;
}

std::vector<int32_t> Kinds(const std::vector<MethodRecord>& records) {
  std::vector<int32_t> kinds;
  for (const MethodRecord& record : records) kinds.push_back(record.invokeKind);
  return kinds;
}

// A record no call should have written.
MethodRecord Sentinel() {
  MethodRecord record;
  record.paramCount = 77;
  record.paramTypes = {77};
  record.invokeKind = 77;
  return record;
}

void ExpectSentinel(const MethodRecord& record) {
  EXPECT_EQ(record.paramCount, 77);
  EXPECT_EQ(record.paramTypes, std::vector<uint32_t>{77});
  EXPECT_EQ(record.invokeKind, 77);
}

class FindMethodsTest : public ::testing::Test {
 protected:
  FindMethodsTest() : fake_(Catalogue()) { object_.dispatch = &fake_; }
  void TearDown() override { ExpectAllReturned(fake_, recorder_); }

  FakeDispatch fake_;
  AutomationObject object_;
  PlatformRecorder recorder_{true};
};

TEST_F(FindMethodsTest, NamesMatchExactlyByLengthAndUnits) {
  const struct {
    const wchar_t* name;
    size_t matches;
  } rows[] = {
      {L"Add", 1},  {L"add", 0},   {L"ADD", 0},   {L"Adc", 0},
      {L"Ad", 0},   {L"Add ", 0},  {L" Add", 0},  {L"Addx", 1},
      {L"Value", 2}, {L"", 0},     {L"Missing", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "name \"" << row.name << "\"");
    EXPECT_EQ(Find(object_, row.name).size(), row.matches);
  }
}

TEST_F(FindMethodsTest, RecordsFollowTheDescriptions) {
  const struct {
    const wchar_t* name;
    int32_t paramCount;
    int32_t requiredCount;
    std::vector<uint32_t> types;
    std::vector<uint8_t> byRef;
    int32_t kind;
    std::vector<uint8_t> outOnly = {};  // empty: none
  } rows[] = {
      {L"Add", 2, 2, {VT_I4, VT_I4}, {0, 0}, INVOKE_FUNC},
      {L"Refresh", 0, 0, {}, {}, INVOKE_FUNC},
      // A pointer is resolved one level only: a pointer to a pointer
      // gives VT_PTR, by reference.
      {L"Kinds", 3, 3, {VT_BSTR, VT_VARIANT, VT_PTR}, {1, 0, 1}, INVOKE_FUNC},
      // A positive cParamsOpt alone leaves out nothing: the flags decide.
      {L"Optional", 2, 2, {VT_I4, VT_BSTR}, {0, 0}, INVOKE_FUNC},
      {L"Picture", 1, 1, {VT_DISPATCH}, {0}, INVOKE_PROPERTYPUTREF},
      {L"Open", 3, 1, {VT_BSTR, VT_I4, VT_BOOL}, {0, 0, 0}, INVOKE_FUNC},
      {L"Middle", 3, 3, {VT_BSTR, VT_I4, VT_BOOL}, {0, 0, 0}, INVOKE_FUNC},
      {L"Format", 3, 1, {VT_BSTR, VT_VARIANT, VT_SAFEARRAY}, {0, 0, 0}, INVOKE_FUNC},
      {L"Level", 2, 2, {VT_I4, VT_I4}, {0, 0}, INVOKE_PROPERTYPUT},
      {L"Outs", 3, 3, {VT_BSTR, VT_VARIANT, VT_I4}, {1, 1, 1}, INVOKE_FUNC, {1, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "name \"" << row.name << "\"");
    const std::vector<MethodRecord> records = Find(object_, row.name);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].paramCount, row.paramCount);
    EXPECT_EQ(records[0].requiredCount, row.requiredCount);
    EXPECT_EQ(records[0].paramTypes, row.types);
    EXPECT_EQ(records[0].byRefFlags, row.byRef);
    EXPECT_EQ(records[0].outOnlyFlags,
              row.outOnly.empty() ? std::vector<uint8_t>(row.types.size(), 0) : row.outOnly);
    EXPECT_EQ(records[0].invokeKind, row.kind);
  }
}

TEST_F(FindMethodsTest, AccessorsOfOnePropertyComeInDescriptionOrder) {
  const std::vector<MethodRecord> records = Find(object_, L"Value");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Kinds(records),
            (std::vector<int32_t>{INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT}));
  EXPECT_EQ(records[0].paramCount, 0);
  EXPECT_EQ(records[1].paramCount, 1);
  EXPECT_EQ(records[1].paramTypes, std::vector<uint32_t>{VT_I4});

  // Nothing is cached: each of the two walks reads every description and
  // its name once.
  EXPECT_EQ(fake_.Calls().getTypeInfo, 2);
  // The names are the type information's own, in locale 0.
  EXPECT_EQ(fake_.TypeInfoLocales(), (std::vector<LCID>{0, 0}));
  EXPECT_EQ(fake_.Calls().getTypeAttr, 2);
  EXPECT_EQ(fake_.Calls().getFuncDesc, int(2 * kCatalogueSize));
  EXPECT_EQ(fake_.Calls().getDocumentation, int(2 * kCatalogueSize));
}

// User-defined types resolved through the referenced type information:
// what each declared type is passed as, and everything obtained given back.
TEST(FindMethods, UserDefinedTypesAreResolved) {
  using fakes::FakeReferencedType;
  using fakes::UserDefined;
  enum : HREFTYPE {
    kEnum = 1, kNameAlias, kShadeAlias, kShade, kDispatch, kDual, kPlain, kCoclass,
    kRecord, kUnion, kLoopA, kLoopB, kPointerAlias, kInterfaceAlias, kModule, kMissing = 99,
  };
  FakeSetup setup;
  setup.referencedTypes = {
      {kEnum, {TKIND_ENUM}},
      {kNameAlias, {TKIND_ALIAS, 0, {VT_BSTR}}},
      // Resolved through the alias's own type information, which holds it.
      {kShadeAlias, {TKIND_ALIAS, 0, {UserDefined(kShade)}}},
      {kShade, {TKIND_ENUM}},
      {kDispatch, {TKIND_DISPATCH}},
      {kDual, {TKIND_INTERFACE, TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE}},
      {kPlain, {TKIND_INTERFACE}},
      {kCoclass, {TKIND_COCLASS}},
      {kRecord, {TKIND_RECORD}},
      {kUnion, {TKIND_UNION}},
      // Aliases that name each other in a circle.
      {kLoopA, {TKIND_ALIAS, 0, {UserDefined(kLoopB)}}},
      {kLoopB, {TKIND_ALIAS, 0, {UserDefined(kLoopA)}}},
      {kPointerAlias, {TKIND_ALIAS, 0, {VT_PTR, VT_I4}}},
      {kInterfaceAlias, {TKIND_ALIAS, 0, {VT_PTR, UserDefined(kDual)}}},
      {kModule, {TKIND_MODULE}},
  };
  const struct {
    int line;
    fakes::TypeChain declared;
    VARTYPE vt;
    uint8_t byRef;
  } rows[] = {
      {__LINE__, {UserDefined(kEnum)}, VT_I4, 0},
      {__LINE__, {VT_PTR, UserDefined(kEnum)}, VT_I4, 1},
      {__LINE__, {UserDefined(kNameAlias)}, VT_BSTR, 0},
      {__LINE__, {VT_PTR, UserDefined(kNameAlias)}, VT_BSTR, 1},
      {__LINE__, {UserDefined(kShadeAlias)}, VT_I4, 0},
      // The pointer to an interface is the interface pointer, by value;
      // a pointer to that is the by-reference form.
      {__LINE__, {VT_PTR, UserDefined(kDispatch)}, VT_DISPATCH, 0},
      {__LINE__, {VT_PTR, UserDefined(kDual)}, VT_DISPATCH, 0},
      {__LINE__, {VT_PTR, UserDefined(kPlain)}, VT_UNKNOWN, 0},
      {__LINE__, {VT_PTR, UserDefined(kCoclass)}, VT_DISPATCH, 0},
      {__LINE__, {VT_PTR, VT_PTR, UserDefined(kDual)}, VT_DISPATCH, 1},
      {__LINE__, {UserDefined(kInterfaceAlias)}, VT_DISPATCH, 0},
      {__LINE__, {UserDefined(kDual)}, VT_USERDEFINED, 0},
      // An alias of a pointer is passed by reference.
      {__LINE__, {UserDefined(kPointerAlias)}, VT_I4, 1},
      {__LINE__, {VT_PTR, UserDefined(kPointerAlias)}, VT_PTR, 1},
      // Records and unions take no value, nor does what cannot be resolved.
      {__LINE__, {UserDefined(kRecord)}, VT_RECORD, 0},
      {__LINE__, {VT_PTR, UserDefined(kRecord)}, VT_RECORD, 1},
      {__LINE__, {UserDefined(kUnion)}, VT_RECORD, 0},
      {__LINE__, {UserDefined(kLoopA)}, VT_USERDEFINED, 0},
      {__LINE__, {UserDefined(kModule)}, VT_USERDEFINED, 0},
      {__LINE__, {UserDefined(kMissing)}, VT_USERDEFINED, 0},
  };
  FakeFunction function{L"Typed", 1, INVOKE_FUNC, {}};
  for (const auto& row : rows) function.params.push_back(row.declared);
  setup.functions = {function};
  FakeDispatch fake(setup);
  AutomationObject object;
  object.dispatch = &fake;
  PlatformRecorder recorder(true);
  const std::vector<MethodRecord> records = Find(object, L"Typed");
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].paramTypes.size(), std::size(rows));
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE("row at line " + std::to_string(rows[k].line));
    EXPECT_EQ(records[0].paramTypes[k], rows[k].vt);
    EXPECT_EQ(records[0].byRefFlags[k], rows[k].byRef);
  }
  // Only the filling walk resolves types.
  EXPECT_GT(fake.Calls().getRefTypeInfo, 0);
  ExpectAllReturned(fake, recorder);
}

// Restricted functions are left out of both walks; hidden ones are not.
TEST(FindMethods, RestrictedFunctionsAreNotFound) {
  FakeSetup setup;
  setup.functions = {
      {L"Release", 1, INVOKE_FUNC, {}, 0, FUNCFLAG_FRESTRICTED},
      {L"Item", 2, INVOKE_PROPERTYGET, {{VT_I4}}, 0, FUNCFLAG_FRESTRICTED},
      {L"Item", 2, INVOKE_PROPERTYGET, {{VT_BSTR}}},
      {L"Quiet", 3, INVOKE_FUNC, {}, 0,
       FUNCFLAG_FHIDDEN | FUNCFLAG_FNONBROWSABLE},
  };
  FakeDispatch fake(setup);
  AutomationObject object;
  object.dispatch = &fake;
  PlatformRecorder recorder(true);
  EXPECT_TRUE(Find(object, L"Release").empty());
  const std::vector<MethodRecord> items = Find(object, L"Item");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].paramTypes, std::vector<uint32_t>{VT_BSTR});
  EXPECT_EQ(Find(object, L"Quiet").size(), 1u);
  ExpectAllReturned(fake, recorder);
}

TEST_F(FindMethodsTest, NullDispatchCallsNothing) {
  object_.dispatch = nullptr;
  MethodRecord records[2] = {Sentinel(), Sentinel()};
  for (uint32_t onEntry : {0u, 2u}) {
    uint32_t count = onEntry;
    object_.FindMethods(L"Value", count, records);
    EXPECT_EQ(count, 0u);
  }
  ExpectSentinel(records[0]);
  EXPECT_EQ(fake_.Calls().Methods(), 0);
  EXPECT_EQ(recorder_.Record().TotalCalls(), 0);
}

TEST_F(FindMethodsTest, CountingCallWritesNoRecordEvenWithAnArray) {
  MethodRecord records[2] = {Sentinel(), Sentinel()};
  uint32_t count = 0;
  object_.FindMethods(L"Value", count, records);
  EXPECT_EQ(count, 2u);
  ExpectSentinel(records[0]);
  ExpectSentinel(records[1]);
}

// Type information that changes between the counting and the filling walk:
// the filling walk stays within the capacity it was given and reports how
// many it filled.
TEST_F(FindMethodsTest, FillingStaysWithinCapacityWhenTypeInfoChanges) {
  uint32_t count = 0;
  object_.FindMethods(L"Value", count, nullptr);
  ASSERT_EQ(count, 2u);

  auto& functions = fake_.Setup().functions;
  functions.insert(functions.begin(),
                   FakeFunction{L"Value", 2, INVOKE_PROPERTYGET, {{VT_BSTR}}});
  MethodRecord records[3] = {Sentinel(), Sentinel(), Sentinel()};
  object_.FindMethods(L"Value", count, records);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(records[0].paramTypes, std::vector<uint32_t>{VT_BSTR});
  EXPECT_EQ(records[1].paramCount, 0);
  ExpectSentinel(records[2]);

  functions.erase(functions.begin(), functions.begin() + 3);
  MethodRecord fewer[2] = {Sentinel(), Sentinel()};
  count = 2;
  object_.FindMethods(L"Value", count, fewer);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(fewer[0].invokeKind, INVOKE_PROPERTYPUT);
  ExpectSentinel(fewer[1]);
}

// Each type-information call failing on its own; in every row all that was
// obtained is given back.
TEST(FindMethods, FailingTypeInformationCalls) {
  const struct {
    const char* label;
    std::function<void(FakeSetup&)> change;
    const wchar_t* name;
    std::vector<int32_t> kinds;
  } rows[] = {
      {"GetTypeInfo fails",
       [](FakeSetup& s) { s.getTypeInfoResult = E_NOTIMPL; }, L"Value", {}},
      {"GetTypeAttr fails",
       [](FakeSetup& s) { s.getTypeAttrResult = E_OUTOFMEMORY; }, L"Value", {}},
      {"GetFuncDesc fails for the getter",
       [](FakeSetup& s) { s.failingFuncDescs = {1}; }, L"Value",
       {INVOKE_PROPERTYPUT}},
      {"GetFuncDesc fails for both accessors",
       [](FakeSetup& s) { s.failingFuncDescs = {1, 2}; }, L"Value", {}},
      {"GetDocumentation fails: the name is not found",
       [](FakeSetup& s) { s.failingDocumentation = {3}; }, L"Refresh", {}},
      {"GetDocumentation fails: the member counts as unnamed",
       [](FakeSetup& s) { s.failingDocumentation = {3}; }, L"",
       {INVOKE_FUNC}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    FakeSetup setup = Catalogue();
    row.change(setup);
    FakeDispatch fake(setup);
    AutomationObject object;
    object.dispatch = &fake;
    PlatformRecorder recorder(true);
    EXPECT_EQ(Kinds(Find(object, row.name)), row.kinds);
    ExpectAllReturned(fake, recorder);
  }
}

// Allocating a record's arrays fails in the filling walk, just after the
// matching name was read: FindMethods gives E_OUTOFMEMORY and no records,
// with the name, the description, the attributes and the type information
// released.
TEST(FindMethods, AllocationFailureWhileFillingReleasesEverything) {
  // Records keep short parameter lists inside; a longer one takes heap
  // blocks, and that is where the filling walk can run out of memory.
  const std::vector<fakes::TypeChain> longList(kInlineParams + 1, {VT_I4});
  for (int skip : {0, 1, 2}) {
    const char* const arrays[] = {"types array", "by-reference array", "out-only array"};
    SCOPED_TRACE(arrays[skip]);
    bool filling = false;
    FakeSetup setup = Catalogue();
    setup.functions.push_back({L"Long", 9, INVOKE_FUNC, longList});
    setup.afterDocumentation = [&](MEMBERID memid) {
      if (filling && memid == 9) test::FailAllocationAfter(skip);
    };
    FakeDispatch fake(setup);
    AutomationObject object;
    object.dispatch = &fake;
    PlatformRecorder recorder(true);

    uint32_t count = 0;
    object.FindMethods(L"Long", count, nullptr);
    ASSERT_EQ(count, 1u);
    MethodRecord record;
    filling = true;
    EXPECT_EQ(object.FindMethods(L"Long", count, &record), E_OUTOFMEMORY);
    EXPECT_EQ(count, 0u);
    filling = false;
    EXPECT_FALSE(test::AllocationFailurePending());
    test::FailAllocationAfter(-1);
    ExpectAllReturned(fake, recorder);
  }

  // With memory to spare, the long list is filled like a short one.
  FakeSetup setup = Catalogue();
  setup.functions.push_back({L"Long", 9, INVOKE_FUNC, longList});
  FakeDispatch fake(setup);
  AutomationObject object;
  object.dispatch = &fake;
  const std::vector<MethodRecord> records = Find(object, L"Long");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].paramCount, static_cast<int32_t>(kInlineParams + 1));
  EXPECT_EQ(records[0].paramTypes, std::vector<uint32_t>(kInlineParams + 1, VT_I4));
  EXPECT_EQ(records[0].byRefFlags, std::vector<uint8_t>(kInlineParams + 1, 0));
}

}  // namespace
}  // namespace pelorin
