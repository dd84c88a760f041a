// A guarded access to a shared segment that its owner cuts short: the fault is caught inside the
// guard's range on its own thread, the access fails and the process goes on; a fault anywhere
// else still ends the process; a view the guard saw fail is not kept for a later view.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/memory/FileMapping.h"
#include "platform/memory/GuardedAccess.h"
#include "platform/memory/testing/MappingTestSupport.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::platform::GuardedAccess;
using lmn45::platform::ReportFaultedAccess;

constexpr size_t kPages = 8;

// A shared mapping of kPages pages over a memory file that the test cuts to one page.
class CutSegment {
 public:
  CutSegment() : m_page(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    m_fd = memfd_create("guarded-access-test", MFD_CLOEXEC);
    if (m_fd >= 0 && ftruncate(m_fd, static_cast<off_t>(Bytes())) == 0)
      m_base = static_cast<BYTE*>(mmap(nullptr, Bytes(), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0));
  }
  ~CutSegment() {
    if (m_base != MAP_FAILED) munmap(m_base, Bytes());
    if (m_fd >= 0) close(m_fd);
  }
  bool Ready() const { return m_base != MAP_FAILED; }
  bool CutToFirstPage() { return ftruncate(m_fd, static_cast<off_t>(m_page)) == 0; }
  size_t Page() const { return m_page; }
  size_t Bytes() const { return kPages * m_page; }
  BYTE* Base() const { return m_base; }
  // The bytes of the memory file at offset, as the owner sees them.
  std::string FileBytes(size_t offset, size_t size) const {
    std::string bytes(size, '\0');
    const ssize_t got = pread(m_fd, bytes.data(), size, static_cast<off_t>(offset));
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
  }

 private:
  size_t m_page;
  int m_fd = -1;
  BYTE* m_base = static_cast<BYTE*>(MAP_FAILED);
};

// Whether the process ended by a fault: the default action's SIGBUS, or a sanitizer's report
// of it (which aborts or exits with its own code).
bool EndedByTheFault(int status) {
  return (WIFSIGNALED(status) && (WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT)) ||
         (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

TEST(GuardedAccess, AFaultInsideTheRangeFailsTheAccessAndTheProcessGoesOn) {
  struct Case {
    const char* what;
    bool write;
  };
  for (const Case& c : {Case{"writes across the cut", true}, Case{"reads across the cut", false}}) {
    SCOPED_TRACE(c.what);
    CutSegment segment;
    ASSERT_TRUE(segment.Ready());
    std::memset(segment.Base(), 'x', segment.Bytes());
    ASSERT_TRUE(segment.CutToFirstPage());
    unsigned sum = 0;
    bool failed = false;
    {
      GuardedAccess access(segment.Base(), segment.Bytes());
      if (c.write) {
        std::memset(segment.Base(), 'z', segment.Bytes());
      } else {
        for (size_t i = 0; i < segment.Bytes(); ++i) sum += static_cast<volatile BYTE*>(segment.Base())[i];
      }
      failed = access.Failed();
    }
    EXPECT_TRUE(failed);
    if (c.write) {
      EXPECT_EQ(segment.FileBytes(0, segment.Page()), std::string(segment.Page(), 'z')) << "the page kept is written";
    } else {
      EXPECT_EQ(sum, 'x' * segment.Page()) << "the pages cut read as zero";
    }
    // A guard over memory that stays whole does not fail.
    GuardedAccess whole(segment.Base(), segment.Page());
    std::memset(segment.Base(), 'y', segment.Page());
    EXPECT_FALSE(whole.Failed());
  }
}

TEST(GuardedAccess, AFaultCountsForTheInnermostGuardThatHoldsIt) {
  CutSegment segment;
  ASSERT_TRUE(segment.Ready());
  ASSERT_TRUE(segment.CutToFirstPage());
  GuardedAccess outer(segment.Base(), segment.Bytes());
  {
    GuardedAccess inner(segment.Base(), segment.Page());  // the page that stays
    segment.Base()[2 * segment.Page()] = 1;                // outside the inner range
    EXPECT_FALSE(inner.Failed());
  }
  EXPECT_TRUE(outer.Failed());
}

TEST(GuardedAccess, AReceiveAnotherThreadReportsFailsTheGuardThatHoldsIt) {
  CutSegment segment;
  ASSERT_TRUE(segment.Ready());
  GuardedAccess access(segment.Base() + segment.Page(), segment.Page());
  bool inside = false, outside = true;
  std::thread io([&] {
    outside = ReportFaultedAccess(segment.Base(), segment.Page());  // the page before
    inside = ReportFaultedAccess(segment.Base() + segment.Page() + 16, 64);
  });
  io.join();
  EXPECT_FALSE(outside);
  EXPECT_TRUE(inside);
  EXPECT_TRUE(access.Failed());
}

TEST(GuardedAccessDeathTest, AFaultOutsideEveryGuardStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    bool guardElsewhere;  // a guard lives on the thread, over other memory
    bool otherThread;     // the guard lives on another thread, over the same memory
  };
  const Case cases[] = {{"no guard at all", false, false},
                        {"a guard over other memory", true, false},
                        {"a guard of another thread over this memory", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          CutSegment segment;
          if (!segment.Ready() || !segment.CutToFirstPage()) _exit(0);
          BYTE other[64];
          GuardedAccess elsewhere(other, c.guardElsewhere ? sizeof(other) : 0);
          std::atomic<bool> guarded{false};
          if (c.otherThread) {
            // It holds its guard, without touching the memory, until the process ends.
            std::thread([&] {
              GuardedAccess theirs(segment.Base(), segment.Bytes());
              guarded = true;
              for (;;) pause();
            }).detach();
            while (!guarded) std::this_thread::yield();
          }
#if defined(__SANITIZE_THREAD__)
          // The sanitizer's account of this fault is the death the test expects, not a finding:
          // it goes to this child's stderr, not to the tree's report folder.
          __sanitizer_set_report_path("stderr");
#endif
          segment.Base()[4 * segment.Page()] = 1;
          _exit(0);
        },
        EndedByTheFault, "");
  }
}

// Through a named mapping: the view a failed guard saw is unmapped, not kept, so that a later
// view of the memory (made whole again by its owner) is the memory's own.
TEST(GuardedAccess, AViewThatFailedIsNotKeptForTheNextView) {
  lmn45::testing::TempRoot root;
  const std::string name = "GuardedView";
  const std::wstring wide = L"Global\\GuardedView";
  const DWORD bytes = 4 * 65536;
  lmn45::testing::HandleGuard mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, wide.c_str()));
  ASSERT_NE(mapping.get(), nullptr);
  const int file = open(lmn45::testing::GlobalSegmentFile(name).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(file, 0);
  auto* view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes));
  ASSERT_NE(view, nullptr);
  const uint64_t serial = lmn45::platform::GetViewSerial(view);
  ASSERT_EQ(ftruncate(file, 4096), 0);
  {
    GuardedAccess access(view, bytes);
    std::memset(view, 'a', bytes);
    EXPECT_TRUE(access.Failed());
  }
  ASSERT_TRUE(UnmapViewOfFile(view));
  ASSERT_EQ(ftruncate(file, bytes), 0);  // the owner makes it whole again

  auto* again = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes));
  ASSERT_NE(again, nullptr);
  EXPECT_NE(lmn45::platform::GetViewSerial(again), serial) << "a fresh view, not the one that failed";
  again[bytes - 1] = 'b';
  char last = 0;
  EXPECT_EQ(pread(file, &last, 1, bytes - 1), 1);
  EXPECT_EQ(last, 'b') << "what the new view writes reaches the memory";
  UnmapViewOfFile(again);
  close(file);
}

}  // namespace
