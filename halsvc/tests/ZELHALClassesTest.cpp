// The instance classes created inside an outer object (aggregation): the outer object gets the
// inner unknown only, the inner object's interfaces answer with the outer object's identity and
// count, and releasing the inner unknown ends the object and its scanner.
#include <gtest/gtest.h>

#include <memory>

#include "halsvc/ZELHALClasses.h"
#include "halsvc/ZELHALServiceModule.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/IZELHALEvents.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::halsvc {
namespace {

// An outer object that counts its own references and hands out the inner object's interfaces.
class OuterObject final : public IUnknown {
 public:
  // IUnknown is answered here, which makes this object the identity of the whole. Other interfaces
  // are passed to the inner unknown, and the inner object then counts the new reference on this
  // one. With no inner object set the answer is E_NOINTERFACE.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack

  // The inner object's own unknown, which does not delegate to the outer one. The pointer owns one
  // reference, and releasing it ends the inner object.
  IUnknown* inner = nullptr;
  // Starts at 1 for the test itself, so a count back at 1 means that no interface pointer is
  // outstanding.
  ULONG refs = 1;
};

class ZELHALClassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstanceIdentity identity;
    ASSERT_EQ(ParseInstanceName(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0000_4.exe", &identity), 0);
    // The module and the class object lookup use the same identity, so the factory found by its
    // clsid is the one this module serves.
    m_module = std::make_unique<CZELHALServiceModuleT>(identity);
    m_factory = ClassObjectOf(identity.clsid);
    ASSERT_NE(m_factory, nullptr);
  }

  // Declared first and so destroyed last, after the module.
  lmn45::testing::TempRoot m_root;
  std::unique_ptr<CZELHALServiceModuleT> m_module;
  IClassFactory* m_factory = nullptr;
};

TEST_F(ZELHALClassesTest, AnOuterObjectMayAskForTheInnerUnknownOnly) {
  OuterObject outer;
  for (const IID& iid : {IID_IZELHAL, IID_IDispatch, IID_IConnectionPointContainer}) {
    // A non-null start value makes the check below meaningful: the pointer is null afterwards only
    // if the refused call cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_factory->CreateInstance(&outer, iid, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(m_module->ClientCount(), 0u) << "a refused creation makes no scanner";
  EXPECT_EQ(LiveClientObjects(), 0);
}

TEST_F(ZELHALClassesTest, TheAggregatedObjectAnswersWithTheOuterIdentityAndCount) {
  OuterObject outer;
  // COM lets an outer object ask for IUnknown alone at creation, because this is the one pointer
  // whose count and identity stay the inner object's own.
  ASSERT_EQ(m_factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  ASSERT_NE(outer.inner, nullptr);
  EXPECT_NE(outer.inner, static_cast<IUnknown*>(&outer));
  EXPECT_EQ(m_module->ClientCount(), 1u);
  EXPECT_EQ(outer.refs, 1u) << "creating the inner object does not count on the outer";

  IZELHAL* hal = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IZELHAL, reinterpret_cast<void**>(&hal)), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "the inner object's interfaces count on the outer object";
  // Asking an inner interface for IUnknown must lead back to the outer object. If it gave the
  // inner unknown, a client would see two identities for one object.
  IUnknown* identity = nullptr;
  ASSERT_EQ(hal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(hal->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  IConnectionPoint* point = nullptr;
  // The same rule is followed one step further: from the connection point back to its container,
  // and from there to the outer identity.
  ASSERT_EQ(container->FindConnectionPoint(IID_IZELHALEvents, &point), S_OK);
  IConnectionPointContainer* back = nullptr;
  ASSERT_EQ(point->GetConnectionPointContainer(&back), S_OK);
  ASSERT_EQ(back->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  // With these four released, hal holds the one reference above the outer object's own, so the
  // count after hal->Release() can be checked for exactly 1.
  for (IUnknown* held : {static_cast<IUnknown*>(identity), static_cast<IUnknown*>(back), static_cast<IUnknown*>(point),
                         static_cast<IUnknown*>(container)})
    held->Release();

  BSTR out = nullptr;
  VARIANT in, result;
  VariantInit(&in);
  VariantInit(&result);
  EXPECT_EQ(hal->raw_Control(15, nullptr, &out, &in, &result), S_OK) << "calls reach the inner object";
  hal->Release();
  EXPECT_EQ(outer.refs, 1u);

  // The outer object's end releases the inner unknown: the object and its scanner go.
  EXPECT_EQ(outer.inner->Release(), 0u);
  // Cleared so that a later QueryInterface on the outer object does not reach the ended inner one.
  outer.inner = nullptr;
  EXPECT_EQ(m_module->ClientCount(), 0u);
  EXPECT_EQ(LiveClientObjects(), 0);
}

TEST_F(ZELHALClassesTest, AnObjectOnItsOwnIsItsOwnIdentity) {
  IZELHAL* hal = nullptr;
  ASSERT_EQ(m_factory->CreateInstance(nullptr, IID_IZELHAL, reinterpret_cast<void**>(&hal)), S_OK);
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(hal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(hal->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  ASSERT_EQ(container->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
  // COM compares identity by the IUnknown pointer, so both routes, from IZELHAL and from the
  // container, must give the same address.
  EXPECT_EQ(first, second);
  for (IUnknown* held : {first, second, static_cast<IUnknown*>(container)}) held->Release();
  // The pointer in hal is the last one left and still keeps the scanner. Its release returns 0 and
  // takes the client count to 0 with it.
  EXPECT_EQ(m_module->ClientCount(), 1u);
  EXPECT_EQ(hal->Release(), 0u);
  EXPECT_EQ(m_module->ClientCount(), 0u);
}

// A global, so that the callback can count without capturing anything.
int g_serverEnds = 0;

// What ends a plain local server: its last object or its clients' last server lock, whichever
// goes last; an unlock without a lock changes nothing.
TEST_F(ZELHALClassesTest, AServerLockKeepsTheServerAsAnObjectDoes) {
  g_serverEnds = 0;
  SetLastObjectOrLockReleased([] { ++g_serverEnds; });
  IZELHAL* hal = nullptr;
  ASSERT_EQ(m_factory->CreateInstance(nullptr, IID_IZELHAL, reinterpret_cast<void**>(&hal)), S_OK);
  EXPECT_EQ(m_factory->LockServer(TRUE), S_OK);
  // The object goes while one server lock remains, so the callback must wait for the unlock below.
  hal->Release();
  EXPECT_EQ(g_serverEnds, 0) << "the server lock still holds";
  EXPECT_EQ(m_factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(g_serverEnds, 1);
  EXPECT_EQ(m_factory->LockServer(FALSE), S_OK) << "an unlock without a lock";
  EXPECT_EQ(g_serverEnds, 1);
  // Two locks need two unlocks. This also shows that the spare unlock above was not stored as a
  // debt: had the lock count gone to -1, lock, lock, unlock would bring it to 0 and end the server
  // one call too early.
  EXPECT_EQ(m_factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(m_factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(m_factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(g_serverEnds, 1);
  EXPECT_EQ(m_factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(g_serverEnds, 2);
  ASSERT_EQ(m_factory->CreateInstance(nullptr, IID_IZELHAL, reinterpret_cast<void**>(&hal)), S_OK);
  hal->Release();
  EXPECT_EQ(g_serverEnds, 3) << "an object alone";
  // The callback is taken away again, so objects and locks of later tests do not reach this
  // counter.
  SetLastObjectOrLockReleased(nullptr);
}

}  // namespace
}  // namespace lmn45::halsvc
