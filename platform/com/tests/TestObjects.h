// Small COM objects for the tests of the COM stand-in.
#pragma once

#include <atomic>

#include "platform/com/Com.h"
#include "platform/com/ComObject.h"

// A test interface with a raw_ method and its throwing wrapper.
struct ITestCounter : IUnknown {
  static constexpr IID kIid = {0x1F0A0001, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
  LONG Add(LONG amount) {
    LONG total = 0;
    lmn45::com::CheckResult(raw_Add(amount, &total));
    return total;
  }
  // Adds amount and answers the new total; a negative amount is E_INVALIDARG.
  virtual HRESULT raw_Add(LONG amount, LONG* total) = 0;

 protected:
  ~ITestCounter() = default;
};

// An interface the object does not offer.
struct ITestMissing : IUnknown {
  static constexpr IID kIid = {0x1F0A0002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};

 protected:
  ~ITestMissing() = default;
};

// A reference-counted counter whose life the test can watch through *alive.
class TestCounter final : public lmn45::com::RefCounted<ITestCounter> {
 public:
  explicit TestCounter(std::atomic<int>* alive) : m_alive(alive) { ++*m_alive; }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<ITestCounter*>(this), riid, ppv, {ITestCounter::kIid});
  }
  HRESULT raw_Add(LONG amount, LONG* total) override {
    if (amount < 0) return E_INVALIDARG;
    m_total += amount;
    *total = m_total;
    return S_OK;
  }
  ULONG Refs() const { return RefCount(); }

 private:
  ~TestCounter() override { --*m_alive; }
  std::atomic<int>* m_alive;
  LONG m_total = 0;
};

// A class object that makes TestCounters.
class TestCounterFactory final : public IClassFactory {
 public:
  explicit TestCounterFactory(std::atomic<int>* alive) : m_alive(alive) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }  // a test-owned object
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* counter = new TestCounter(m_alive);
    HRESULT hr = counter->QueryInterface(riid, ppv);
    counter->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ULONG Refs() const { return m_refs; }

 private:
  std::atomic<int>* m_alive;
  std::atomic<ULONG> m_refs{0};
};
