#include "tests/automation/test_support.h"

#include <algorithm>
#include <cctype>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <objbase.h>

namespace pelorin::test {
namespace {

// The main thread is in a single-threaded apartment for the whole run, as a
// host's thread would be; it is never left, since objects made in it are
// kept until exit.
class ApartmentEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(::CoInitialize(nullptr), S_OK); }
};

const auto* const kApartment =
    ::testing::AddGlobalTestEnvironment(new ApartmentEnvironment);

}  // namespace

std::u16string Wide(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(c));
  return text;
}

void ExpectAllReturned(const fakes::FakeDispatch& fake,
                       const PlatformRecorder& recorder) {
  EXPECT_EQ(fake.TypeInfo().Refs(), 1) << "type information not released";
  EXPECT_EQ(fake.TypeInfo().OutstandingTypeAttrs(), 0u);
  EXPECT_EQ(fake.TypeInfo().OutstandingFuncDescs(), 0u);
  EXPECT_EQ(fake.TypeInfo().OutstandingReferenced(), 0u)
      << "referenced type information or its attributes not given back";
  // Compared as multisets: oleaut32 caches freed strings, so one address
  // may be handed out again after it was released.
  EXPECT_FALSE(recorder.Record().overflowed) << "the recorder's log ran out of room";
  std::vector<const void*> handed(fake.HandedOutStrings().begin(),
                                  fake.HandedOutStrings().end());
  std::vector<const void*> released = recorder.ReleasedStrings();
  std::sort(handed.begin(), handed.end());
  std::sort(released.begin(), released.end());
  EXPECT_EQ(handed, released) << "strings handed out " << handed.size()
                              << ", released " << released.size();
}

fakes::FakeClassFactory& ProcessFactory(int number, fakes::FakeSetup setup) {
  // Deliberately never destroyed.
  auto* factory = new fakes::FakeClassFactory(fakes::TestClsid(number),
                                              std::move(setup));
  EXPECT_EQ(factory->Register(), S_OK);
  return *factory;
}

void RunInMultithreadedApartment(const std::function<void()>& work) {
  HRESULT joined = E_FAIL;
  std::thread thread([&] {
    joined = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    work();
    if (SUCCEEDED(joined)) ::CoUninitialize();
  });
  thread.join();
  EXPECT_EQ(joined, S_OK);
}

}  // namespace pelorin::test
