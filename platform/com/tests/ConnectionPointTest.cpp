/*
 * Checks how event sinks connect to a source's connection point, receive its events and
 * disconnect. Each test puts a Source on its stack and advises RecordingSink objects on it, either
 * through DispEventAdvise or directly on the point, then fires events and compares what the sinks
 * recorded. The last test adds two promises shared between threads, which hold a sink inside an
 * event while another thread unadvises it.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "platform/com/Com.h"

namespace {

constexpr IID kEvents = {0x1F0A2000, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00}};
constexpr IID kOtherEvents = {0x1F0A2001, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01}};

// A source with one connection point; owned by the test.
class Source final : public IConnectionPointContainer {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IConnectionPointContainer)) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants and nothing is deleted at zero, because the test's stack frame owns
  // the source; it must outlive its sinks' connections.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override {
    if (!IsEqualGUID(riid, kEvents)) return CONNECT_E_NOCONNECTION;
    *cp = &point;
    return S_OK;
  }
  lmn45::com::ConnectionPoint point{this, kEvents};
};

// Records the events it receives; optionally blocks inside one until released.
class RecordingSink final : public lmn45::com::DispEventSink {
 public:
  explicit RecordingSink(REFIID iid = kEvents) : DispEventSink(iid) {}
  ~RecordingSink() = default;
  std::vector<DISPID> received;
  std::promise<void>* entered = nullptr;
  std::shared_future<void> release;

 protected:
  HRESULT OnDispEvent(DISPID dispId, DISPPARAMS*, VARIANT* result) override {
    received.push_back(dispId);
    // The pointer is cleared after one use because a promise can be set only once: a second event
    // would otherwise throw, and it now passes without blocking.
    if (entered) {
      entered->set_value();
      entered = nullptr;
      release.wait();
    }
    result->vt = VT_I4;
    result->lVal = 0;
    return S_OK;
  }
};

TEST(ConnectionPoint, EveryAdvisedSinkReceivesEachEventUntilItUnadvises) {
  Source source;
  RecordingSink first, second;
  ASSERT_EQ(first.DispEventAdvise(&source), S_OK);
  ASSERT_EQ(second.DispEventAdvise(&source), S_OK);
  EXPECT_TRUE(first.IsAdvised());
  EXPECT_EQ(source.point.ConnectionCount(), 2u);

  EXPECT_EQ(source.point.FireDispatch(1), 2u);
  ASSERT_EQ(second.DispEventUnadvise(&source), S_OK);
  EXPECT_FALSE(second.IsAdvised());
  EXPECT_EQ(source.point.FireDispatch(7), 1u);

  EXPECT_EQ(first.received, (std::vector<DISPID>{1, 7}));
  EXPECT_EQ(second.received, (std::vector<DISPID>{1}));
  EXPECT_EQ(first.DispEventUnadvise(&source), S_OK);
  EXPECT_EQ(source.point.FireDispatch(1), 0u);
}

TEST(ConnectionPoint, AdviseAndUnadviseErrors) {
  Source source;
  RecordingSink wrongInterface(kOtherEvents);
  EXPECT_EQ(wrongInterface.DispEventAdvise(&source), CONNECT_E_NOCONNECTION) << "the source has no such point";

  // Starts nonzero so that the check for 0 below proves that the failed Advise cleared it.
  DWORD cookie = 1;
  // Calling the point directly skips the IID check in FindConnectionPoint, so the point itself has
  // to refuse the sink.
  EXPECT_EQ(source.point.Advise(&wrongInterface, &cookie), CONNECT_E_CANNOTCONNECT)
      << "a sink without the event interface";
  EXPECT_EQ(cookie, 0u);

  RecordingSink sink;
  ASSERT_EQ(source.point.Advise(&sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(source.point.Unadvise(cookie + 100), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(source.point.Unadvise(cookie), S_OK);
  EXPECT_EQ(source.point.Unadvise(cookie), CONNECT_E_NOCONNECTION) << "a cookie is good once";

  IID iid{};
  EXPECT_EQ(source.point.GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualGUID(iid, kEvents));
}

// A sink may be destroyed right after Unadvise returns: the call in progress has ended.
TEST(ConnectionPoint, UnadviseWaitsForTheEventInProgress) {
  Source source;
  auto sink = std::make_unique<RecordingSink>();
  std::promise<void> entered;
  std::promise<void> release;
  sink->entered = &entered;
  sink->release = release.get_future().share();
  ASSERT_EQ(sink->DispEventAdvise(&source), S_OK);

  std::thread firer([&] { source.point.FireDispatch(1); });
  // Unadvise may start only once the sink is inside its event; otherwise it could return at once
  // with nothing to wait for.
  entered.get_future().wait();
  // Runs on its own thread because the call is expected to block until this thread sets release.
  auto unadvised = std::async(std::launch::async, [&] { return sink->DispEventUnadvise(&source); });
  EXPECT_EQ(unadvised.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "Unadvise returned while the sink was still inside its event";
  release.set_value();
  EXPECT_EQ(unadvised.get(), S_OK);
  // Destroyed before the join on purpose: the firing thread may still be returning from
  // FireDispatch, which must not touch the sink any more.
  sink.reset();
  firer.join();
}

}  // namespace
