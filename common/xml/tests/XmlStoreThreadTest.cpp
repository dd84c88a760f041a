// Stores on different threads at once: the library is set up once, whichever thread comes
// first, and stores share no state.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/xml/XmlStore.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::testing {
namespace {

TEST(XmlStoreThreadTest, StoresOnSeveralThreadsWorkIndependently) {
  TempRoot root;
  constexpr int kThreads = 6;
  // Sized before the threads start and never resized; each thread writes only its own element, so
  // no lock is needed.
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &good] {
      for (int i = 0; i < 40; ++i) {
        // A new store for each round makes creation and destruction overlap between threads as
        // well.
        MSXML6StoreSTL store;
        const std::wstring text = L"<R><T>" + std::to_wstring(t) + L"</T><I>" + std::to_wstring(i) + L"</I></R>";
        if (!store.ParseXML(text.c_str()) || !store.SeekRootNode()) continue;
        // The sum is different for each pair, for example 3007 for thread 3 in round 7, so a value
        // from another store would show. Any failed step skips the count, leaving it below 40.
        if (!store.SetInt(L"Sum", t * 1000 + i) || store.GetInt(L"/R/T", -1) != t) continue;
        std::wstring xml;
        if (!store.GetXML(xml)) continue;
        const std::wstring expected = L"<R><T>" + std::to_wstring(t) + L"</T><I>" + std::to_wstring(i) +
                                      L"</I><Sum>" + std::to_wstring(t * 1000 + i) + L"</Sum></R>";
        if (xml == expected && !store.SetContext(L"count(*)")) ++good[t];
      }
    });
  }
  // The counts may be read only after all threads have ended.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], 40) << "thread " << t;
}

}  // namespace
}  // namespace lmn45::testing
