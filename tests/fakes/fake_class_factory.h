// A class factory making fake dispatch objects, registered for the running
// process with CoRegisterClassObject, so that CoCreateInstance (and through it
// the object registry and Invoke) reaches the fakes by CLSID.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <objbase.h>

#include "tests/fakes/fake_dispatch.h"
#include "tests/fakes/fake_setup.h"

namespace pelorin::fakes {

// Class ids reserved for tests: {8C6A4F10-2B7D-4E55-9A31-0000000000NN} with
// NN the number in hex, and that text, braced and in upper case.
CLSID TestClsid(int number);
std::string TestClsidText(int number);

class FakeClassFactory final : public IClassFactory {
 public:
  FakeClassFactory(const CLSID& clsid, FakeSetup setup);
  // Revokes the registration. The objects made are destroyed with the
  // factory, so whoever still holds one must be gone by then; a factory
  // whose objects go into the process-wide registry lives until exit.
  ~FakeClassFactory();
  FakeClassFactory(const FakeClassFactory&) = delete;
  FakeClassFactory& operator=(const FakeClassFactory&) = delete;

  // CoRegisterClassObject for CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE on
  // the calling thread's apartment. Returns its HRESULT.
  HRESULT Register();
  void Revoke();

  // What objects made from now on start from.
  FakeSetup& Setup() { return setup_; }
  int CreateInstanceCalls() const { return createInstanceCalls_; }
  // The objects made, oldest first.
  const std::vector<std::unique_ptr<FakeDispatch>>& Created() const {
    return created_;
  }

  // IUnknown. Never deleted through Release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IClassFactory.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid,
                                           void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  CLSID clsid_;
  FakeSetup setup_;
  DWORD cookie_ = 0;
  bool registered_ = false;
  LONG refs_ = 1;
  int createInstanceCalls_ = 0;
  std::vector<std::unique_ptr<FakeDispatch>> created_;
};

}  // namespace pelorin::fakes
