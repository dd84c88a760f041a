// The Global Interface Table and the process's registered class objects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/com/Channel.h"
#include "platform/com/Com.h"
#include "platform/com/tests/ComTest.h"
#include "platform/com/tests/TestObjects.h"

namespace {

using ComThread = ComTest;

// No test here writes this class to the registry, so it can be created only while a
// CoRegisterClassObject registration is in force.
constexpr CLSID kCounterClass = {0x1F0A1000, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00}};

using GlobalInterfaceTable = ComThread;

// Follows one table entry through its life: registered on this thread, fetched on another, then
// revoked, after which its cookie is worth nothing.
TEST_F(GlobalInterfaceTable, AnotherThreadReachesTheObjectUntilRevoked) {
  std::atomic<int> alive{0};
  auto* counter = new TestCounter(&alive);
  _com_ptr_t<IGlobalInterfaceTable> git;
  ASSERT_EQ(git.CreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(git->RegisterInterfaceInGlobal(counter, ITestCounter::kIid, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  // From here the table holds the only reference, so alive shows exactly when the table lets go.
  counter->Release();
  EXPECT_EQ(alive, 1) << "the table keeps the object";

  // The thread is joined at once, so capturing the locals by reference is sound. Its smart
  // pointers are gone before the revocation below, which can therefore bring alive to 0. A failed
  // ASSERT in the lambda leaves only the lambda.
  std::thread([&] {
    _com_ptr_t<ITestCounter> fromTable;
    ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, ITestCounter::kIid, reinterpret_cast<void**>(&fromTable)), S_OK);
    EXPECT_EQ(fromTable->Add(5), 5);
    // The entry was registered for ITestCounter, but another interface may be asked for; the
    // answer depends on whether the object has it.
    _com_ptr_t<ITestMissing> missing;
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, ITestMissing::kIid, reinterpret_cast<void**>(&missing)),
              E_NOINTERFACE);
  }).join();

  EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
  EXPECT_EQ(alive, 0) << "revoking drops the table's reference";
  // A non-null start shows that the failed lookup clears the output pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, ITestCounter::kIid, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
  // A cookie can be revoked once; the second attempt is an invalid argument.
  EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
}

TEST_F(GlobalInterfaceTable, RegisteringAnInterfaceTheObjectLacksFails) {
  std::atomic<int> alive{0};
  auto* counter = new TestCounter(&alive);
  IGlobalInterfaceTable* git = lmn45::com::ProcessGlobalInterfaceTable();
  // Starts non-zero so that the 0 checked below must have been written by the failed call.
  DWORD cookie = 77;
  EXPECT_EQ(git->RegisterInterfaceInGlobal(counter, ITestMissing::kIid, &cookie), E_NOINTERFACE);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(counter->Refs(), 1u) << "nothing kept";
  counter->Release();
}

using ClassObjects = ComThread;

// The class can be created between registration and revocation, and afterwards it is unknown
// again.
TEST_F(ClassObjects, RegisteredClassIsCreatedUntilRevoked) {
  std::atomic<int> alive{0};
  TestCounterFactory factory(&alive);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kCounterClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  {
    // The inner scope releases both smart pointers before alive is checked for 0. That check also
    // shows that the failed request for ITestMissing left no object behind.
    _com_ptr_t<ITestCounter> counter;
    ASSERT_EQ(counter.CreateInstance(kCounterClass), S_OK);
    EXPECT_EQ(counter->Add(2), 2);
    EXPECT_EQ(alive, 1);
    _com_ptr_t<ITestMissing> missing;
    EXPECT_EQ(missing.CreateInstance(kCounterClass), E_NOINTERFACE);
    EXPECT_FALSE(missing);
  }
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.Refs(), 0u) << "revoking releases the class object";
  // The cookie was used up by the first revocation.
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);

  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_ALL, ITestCounter::kIid, &object), REGDB_E_CLASSNOTREG);
}

// A class object is found only if the caller's context shares a bit with the one it was registered
// under. CLSCTX_INPROC_SERVER alone does not meet CLSCTX_LOCAL_SERVER, while CLSCTX_ALL contains
// it.
TEST_F(ClassObjects, ContextMustMatchTheRegistration) {
  std::atomic<int> alive{0};
  TestCounterFactory factory(&alive);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kCounterClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_INPROC_SERVER, ITestCounter::kIid, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_ALL, ITestCounter::kIid, &object), S_OK);
  // The object came back through a void pointer, so no smart pointer releases it; it must go
  // before the revocation and the end of alive.
  static_cast<IUnknown*>(object)->Release();
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

// Whether a server takes connections at the class's name.
bool Offered(REFCLSID clsid) {
  return lmn45::com::channel::TakesConnections(lmn45::com::channel::ClassSocketPath(clsid));
}

// A class is offered to other processes by one registration at a time: one made while another
// offers the class is refused, and the class's name stays with the first. A name that a server
// left behind without taking it away (it was killed) does not count.
TEST_F(ClassObjects, ALocalClassIsOfferedByOneRegistrationAtATime) {
  // Leaves the class's name behind with nobody listening, as a killed server would. The first
  // registration below must succeed in spite of it.
  int stale = lmn45::com::channel::Listen(lmn45::com::channel::ClassSocketPath(kCounterClass));
  ASSERT_GE(stale, 0);
  close(stale);
  ASSERT_FALSE(Offered(kCounterClass));
  std::atomic<int> alive{0};
  TestCounterFactory first(&alive), second(&alive);
  // refused starts at 77 so that the 0 expected after the refusal has to be written by the call.
  DWORD offered = 0, refused = 77, suspended = 0;
  ASSERT_EQ(CoRegisterClassObject(kCounterClass, &first, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &offered), S_OK);
  EXPECT_TRUE(Offered(kCounterClass));
  EXPECT_EQ(CoRegisterClassObject(kCounterClass, &second, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &refused),
            CO_E_OBJISREG);
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(second.Refs(), 0u) << "a refused registration keeps nothing";
  // A suspended registration is accepted while another one offers the class, because it does not
  // offer it yet. The conflict appears only when it is resumed.
  ASSERT_EQ(CoRegisterClassObject(kCounterClass, &second, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED,
                                  &suspended),
            S_OK);
  EXPECT_EQ(CoResumeClassObjects(), CO_E_OBJISREG) << "the suspended one is not offered beside the first";
  EXPECT_TRUE(Offered(kCounterClass)) << "the first still offers the class";
  EXPECT_EQ(CoRevokeClassObject(offered), S_OK);
  EXPECT_FALSE(Offered(kCounterClass));
  // The earlier failed resume did not discard the suspended registration, so a second call can
  // still bring it into service.
  EXPECT_EQ(CoResumeClassObjects(), S_OK) << "once the first is revoked, the other is offered";
  EXPECT_TRUE(Offered(kCounterClass));
  // Suspending withdraws the offer but keeps the registration and its cookie, which is revoked
  // further down.
  EXPECT_EQ(CoSuspendClassObjects(), S_OK);
  EXPECT_FALSE(Offered(kCounterClass));
  // Reuses offered, whose earlier cookie has already been revoked. The roles are now swapped:
  // first offers the class and second waits suspended.
  EXPECT_EQ(CoRegisterClassObject(kCounterClass, &first, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &offered), S_OK)
      << "a suspended class leaves the class to another registration";
  EXPECT_EQ(CoResumeClassObjects(), CO_E_OBJISREG);
  EXPECT_EQ(CoRevokeClassObject(offered), S_OK);
  EXPECT_EQ(CoRevokeClassObject(suspended), S_OK);
  EXPECT_FALSE(Offered(kCounterClass));
  // Each look at the class was a connection that holds the class object until its reader has
  // seen it end, which may be after the look returned: the factories must not go before that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every millisecond and stops as soon as both counts are 0, so the 30 seconds are spent
  // only on failure. The steady clock keeps the limit independent of changes to the system time.
  while (first.Refs() + second.Refs() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(first.Refs() + second.Refs(), 0u);
}

// With neither a registration nor a registry entry, the request fails and the output pointer,
// non-null beforehand, is cleared.
TEST_F(ClassObjects, LocalServerRequestForAClassNobodyServesIsNotRegistered) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kCounterClass, nullptr, CLSCTX_LOCAL_SERVER, ITestCounter::kIid, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

// Covers the smart pointer alone: adopting a reference, converting through QueryInterface,
// copying, and turning failures into _com_error.
TEST(ComPtr, ConversionsReferencesAndErrors) {
  std::atomic<int> alive{0};
  {
    // The false means the pointer adopts the reference from new without adding one. With true the
    // count would stay one too high and alive would not return to 0.
    _com_ptr_t<ITestCounter> counter(new TestCounter(&alive), false);
    IUnknownPtr unknown(counter);
    // Goes from IUnknown back to ITestCounter by QueryInterface, which has to give the same
    // address as the original pointer.
    _com_ptr_t<ITestCounter> again(unknown);
    EXPECT_EQ(again.GetInterfacePtr(), counter.GetInterfacePtr());
    _com_ptr_t<ITestMissing> missing(unknown);
    EXPECT_FALSE(missing) << "a conversion to an interface the object lacks is null";
    _com_ptr_t<ITestCounter> copy = counter;
    // Drops only the copy's reference; counter, unknown and again still hold the object.
    copy = nullptr;
    EXPECT_EQ(alive, 1);

    try {
      counter->Add(-1);
      // Reached only if the call above did not throw; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "a failing HRESULT must be raised";
    } catch (const _com_error& e) {
      EXPECT_EQ(e.Error(), E_INVALIDARG);
      EXPECT_STREQ(e.ErrorMessage(), L"The parameter is incorrect.");
    }
    try {
      // missing is null, so the arrow operator raises E_POINTER before any method is called.
      missing->AddRef();
      ADD_FAILURE() << "a null pointer must be raised";
    } catch (const _com_error& e) {
      EXPECT_EQ(e.Error(), E_POINTER);
    }
  }
  EXPECT_EQ(alive, 0) << "every reference was released";
}

// Copying a VT_UNKNOWN variant adds a reference and clearing one releases it, so the object lives
// as long as the last variant that holds it.
TEST(ComHooks, VariantsCountTheInterfacesTheyHold) {
  std::atomic<int> alive{0};
  auto* counter = new TestCounter(&alive);
  VARIANT held;
  VariantInit(&held);
  held.vt = VT_UNKNOWN;
  held.punkVal = counter;  // the variant adopts the reference
  VARIANT copy;
  // VariantCopy clears its destination first, so the destination must be a valid variant before
  // the call.
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &held), S_OK);
  EXPECT_EQ(counter->Refs(), 2u);
  // The count goes from 2 to 1 here, and clearing the copy takes it to 0 and destroys the counter.
  EXPECT_EQ(VariantClear(&held), S_OK);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(alive, 0);
}

}  // namespace
