// File mappings on shared memory: create-or-open, views, rights, lifetime, other processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/memory/FileMapping.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/HandleGuard.h"
#include "platform/testing/OtherUser.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::Child;
using lmn45::testing::HandleGuard;
using lmn45::testing::Wide;

// Three granules let a view start one or two granules in and still have memory behind it, while
// kSize itself serves as the first offset past the end.
constexpr DWORD kSize = 3 * LMN45_ALLOCATION_GRANULARITY;

// read-mapping NAME OFFSET: prints the text at OFFSET of the named mapping.
LMN45_CHILD_VERB(read_mapping) {
  // The exit codes name the step that failed: 2 for the open, 3 for the view. A parent that
  // expects 0 can tell them apart.
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, Wide(args.at(0)).c_str());
  if (!mapping) return 2;
  // A length of 0 maps from the offset to the end of the mapping, so any OFFSET below its size can
  // be read through this view.
  auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  if (!view) return 3;
  // The text ends at the first zero byte, which the writer's strcpy put there.
  fputs(view + std::stoul(args.at(1)), stdout);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  return 0;
}

// write-mapping NAME TEXT: writes TEXT at the start of the named mapping, which it creates
// when missing (answering 1 then, 0 when it joined an existing one).
LMN45_CHILD_VERB(write_mapping) {
  // kSize counts only when this call makes the mapping; a join keeps the size of the first create.
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, Wide(args.at(0)).c_str());
  if (!mapping) return 2;
  // A join also returns a valid handle, so only the last error tells the two apart. It has to be
  // read here, before MapViewOfFile can change it.
  bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return 3;
  strcpy(view, args.at(1).c_str());
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  // 1 is a success here, not a failure. By now the child has let go of its view and handle, so a
  // mapping it created has no holder left when it exits.
  return created ? 1 : 0;
}

// Whether the page at the address is in this process's page table (touched through this view
// or one it was taken from).
bool PagePresent(const void* address) {
  // The pagemap file holds one 64-bit entry for each virtual page, so the entry's place is the
  // page number times 8. With pages of 4096 bytes, address 0x20000 is page 32 and its entry lies
  // at byte 256.
  const long page = sysconf(_SC_PAGESIZE);
  uint64_t entry = 0;
  const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  const off_t at = static_cast<off_t>(reinterpret_cast<uintptr_t>(address) / static_cast<uintptr_t>(page) * sizeof entry);
  // A failed open or a short read makes the answer false, the same as for an absent page. The
  // check of the descriptor comes first, so pread never gets -1.
  const bool read = pagemap >= 0 && pread(pagemap, &entry, sizeof entry, at) == static_cast<ssize_t>(sizeof entry);
  if (pagemap >= 0) close(pagemap);
  // Bit 63 of an entry says that the page is present in memory.
  return read && (entry >> 63) != 0;
}

// GoogleTest builds a new fixture for each test, so no test shares its root with another. The root
// also outlives the guards declared in a test's body, which are destroyed before the fixture's
// members.
class FileMappings : public ::testing::Test {
 protected:
  lmn45::testing::TempRoot m_root;
};

TEST_F(FileMappings, ViewsOfOneMappingShareTheMemory) {
  // The same checks run for an unnamed and a named mapping. The cast gives both list elements one
  // type; a bare nullptr beside a string literal would not deduce.
  for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"Global\\Raster"}) {
    HandleGuard mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, name));
    ASSERT_NE(mapping.get(), nullptr);
    auto* whole = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    // This view starts one granule into the mapping, so its byte 5 is byte
    // LMN45_ALLOCATION_GRANULARITY + 5 of the whole view. The write below must show up there.
    auto* second = static_cast<unsigned char*>(
        MapViewOfFile(mapping, FILE_MAP_READ, 0, LMN45_ALLOCATION_GRANULARITY, LMN45_ALLOCATION_GRANULARITY));
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(whole[kSize - 1], 0) << "a fresh mapping is zero-filled";
    whole[LMN45_ALLOCATION_GRANULARITY + 5] = 0xA5;
    EXPECT_EQ(second[5], 0xA5);
    EXPECT_TRUE(UnmapViewOfFile(second));
    EXPECT_TRUE(UnmapViewOfFile(whole));
    // An address that was already unmapped is no view any more, so the second call fails instead
    // of being ignored.
    EXPECT_FALSE(UnmapViewOfFile(whole));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  }
}

TEST_F(FileMappings, SecondCreateJoinsWithTheFirstSize) {
  HandleGuard first(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, L"Global\\Joined"));
  // A create that makes a new object reports ERROR_SUCCESS; that is how a caller knows it did not
  // join an existing one.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // This asks for 1 byte only, to show that the size of a joining create is ignored.
  HandleGuard second(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, L"Global\\Joined"));
  ASSERT_NE(second.get(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // An offset of two granules would lie past the end of a 1-byte mapping, but leaves one granule
  // of the first create's three.
  void* view = MapViewOfFile(second, FILE_MAP_READ, 0, 2 * LMN45_ALLOCATION_GRANULARITY, 0);
  EXPECT_NE(view, nullptr) << "the mapping keeps the first create's size";
  UnmapViewOfFile(view);
}

TEST_F(FileMappings, RefusesBadRequests) {
  HandleGuard mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, L"Global\\Checked"));
  HandleGuard readOnly(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\Checked"));
  // The event gives the cases below both a live handle of the wrong kind and a name already taken
  // by another kind of object.
  HandleGuard event(CreateEventW(nullptr, TRUE, FALSE, L"Global\\NotAMapping"));
  struct Case {
    const char* what;
    HANDLE handle;
    DWORD access, offset;
    SIZE_T bytes;
    DWORD error;
  };
  // Each case breaks one rule. The second, for example, starts at granule two, where one granule
  // is left, and asks for one byte more than that; the third starts exactly at the end, where
  // nothing is left to map.
  for (Case c : {Case{"offset off the granularity", mapping, FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
                 Case{"past the end", mapping, FILE_MAP_READ, 2 * LMN45_ALLOCATION_GRANULARITY,
                      LMN45_ALLOCATION_GRANULARITY + 1, ERROR_ACCESS_DENIED},
                 Case{"offset at the end", mapping, FILE_MAP_READ, kSize, 0, ERROR_ACCESS_DENIED},
                 Case{"write through a read handle", readOnly, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
                 Case{"not a mapping", event, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE}}) {
    // Clearing the last error keeps a code left by the case before from passing for this one's.
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(c.handle, c.access, 0, c.offset, c.bytes), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  struct CreateCase {
    const char* what;
    HANDLE file;
    DWORD protect, size;
    const wchar_t* name;
    DWORD error;
  };
  // With no file behind it a mapping needs a size, so 0 is refused. The other two cases ask for a
  // valid size and fail on the handle or the name alone.
  for (CreateCase c : {CreateCase{"size 0", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, nullptr, ERROR_INVALID_PARAMETER},
                       CreateCase{"a file", event, PAGE_READWRITE, 1, nullptr, ERROR_INVALID_HANDLE},
                       CreateCase{"an event's name", INVALID_HANDLE_VALUE, PAGE_READWRITE, 1, L"Global\\NotAMapping",
                                  ERROR_INVALID_HANDLE}}) {
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingW(c.file, nullptr, c.protect, 0, c.size, c.name), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  SetLastError(0);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\Missing"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileMappings, AViewKeepsTheMappingAfterItsLastHandle) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, L"Global\\Viewed");
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  strcpy(view, "kept");
  // From here on the view is all that holds the mapping; the open by name below works only if a
  // view counts as a holder.
  ASSERT_TRUE(CloseHandle(mapping));
  HandleGuard reopened(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\Viewed"));
  ASSERT_NE(reopened.get(), nullptr) << "the view holds the mapping";
  auto* again = static_cast<char*>(MapViewOfFile(reopened, FILE_MAP_READ, 0, 0, 0));
  EXPECT_STREQ(again, "kept");
  UnmapViewOfFile(again);
  UnmapViewOfFile(view);
}

TEST_F(FileMappings, AViewTakenAgainWhileTheMappingIsHeldKeepsItsPagesAndTheNameStillGoesWithTheLast) {
  // This handle stays open across both requests. It is what lets a view that one request let go be
  // handed to the next.
  HANDLE holder = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, L"Global\\Kept");
  ASSERT_NE(holder, nullptr);
  char* first = nullptr;
  {
    // One request: its own handle and view, both let go at its end.
    HandleGuard request(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, L"Global\\Kept"));
    first = static_cast<char*>(MapViewOfFile(request, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(first, nullptr);
    strcpy(first, "page 1");
    // To the caller the view is gone once this returns, even if its pages are kept for a later
    // view. The second unmap must therefore fail.
    EXPECT_TRUE(UnmapViewOfFile(first));
    EXPECT_FALSE(UnmapViewOfFile(first)) << "a view is taken back once";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  }
  {
    HandleGuard request(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, L"Global\\Kept"));
    auto* again = static_cast<char*>(MapViewOfFile(request, FILE_MAP_WRITE, 0, 0, 0));
    // Equal addresses show that the earlier view was taken up again, since this request has a
    // handle of its own and the first one's is closed.
    EXPECT_EQ(again, first) << "the same memory, range and access, while the holder's handle is open";
    EXPECT_STREQ(again, "page 1");
    // Range and access both differ from the view above, so it cannot stand in for this one. The
    // two still share memory: byte 0 here is the first byte of the other's second granule.
    auto* part = static_cast<char*>(
        MapViewOfFile(request, FILE_MAP_READ, 0, LMN45_ALLOCATION_GRANULARITY, LMN45_ALLOCATION_GRANULARITY));
    ASSERT_NE(part, nullptr) << "another range is a view of its own";
    again[LMN45_ALLOCATION_GRANULARITY] = 'x';
    EXPECT_EQ(part[0], 'x');
    EXPECT_TRUE(UnmapViewOfFile(part));
    EXPECT_TRUE(UnmapViewOfFile(again));
  }
  // A copy-on-write view's pages are its own: none is handed to a later view.
  auto* copy = static_cast<char*>(MapViewOfFile(holder, FILE_MAP_COPY, 0, 0, 0));
  ASSERT_NE(copy, nullptr);
  strcpy(copy, "private");
  EXPECT_TRUE(UnmapViewOfFile(copy));
  // The text must still be "page 1": the write to the copy stayed in its private pages and never
  // reached the mapping.
  auto* shared = static_cast<char*>(MapViewOfFile(holder, FILE_MAP_READ, 0, 0, 0));
  EXPECT_STREQ(shared, "page 1");
  EXPECT_TRUE(UnmapViewOfFile(shared));
  // A second copy has to start from the mapping's contents. Had the first copy's pages been handed
  // out again, it would read "private".
  copy = static_cast<char*>(MapViewOfFile(holder, FILE_MAP_COPY, 0, 0, 0));
  EXPECT_STREQ(copy, "page 1");
  EXPECT_TRUE(UnmapViewOfFile(copy));

  // With the last handle closed nothing keeps the mapping: the name is free, and a mapping
  // made under it is new and zero-filled.
  ASSERT_TRUE(CloseHandle(holder));
  SetLastError(0);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\Kept"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Two granules instead of three make the new mapping distinguishable by size as well as by
  // content: an offset of two granules is its end, while in the old mapping it was still valid.
  HandleGuard fresh(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2 * LMN45_ALLOCATION_GRANULARITY, L"Global\\Kept"));
  ASSERT_NE(fresh.get(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  auto* view = static_cast<char*>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 0);
  EXPECT_EQ(MapViewOfFile(fresh, FILE_MAP_READ, 0, 2 * LMN45_ALLOCATION_GRANULARITY, 0), nullptr)
      << "it has its own size";
  UnmapViewOfFile(view);
}

// The serial of a view tells a view taken up again (pages in place) from a fresh mapping.
TEST_F(FileMappings, AViewTakenUpAgainKeepsItsSerialAndAFreshViewGetsANewOne) {
  HandleGuard holder(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, L"Global\\Serial"));
  ASSERT_NE(holder.get(), nullptr);
  void* first = MapViewOfFile(holder, FILE_MAP_WRITE, 0, 0, 0);
  ASSERT_NE(first, nullptr);
  // A serial of 0 means that the address is not the start of a live view, so a real view must have
  // another value.
  const uint64_t serial = lmn45::platform::GetViewSerial(first);
  EXPECT_NE(serial, 0u);
  EXPECT_EQ(lmn45::platform::GetViewSerial(static_cast<char*>(first) + 1), 0u) << "not the start of a view";
  // The first view is still mapped and the access differs, so this is a separate view even though
  // it covers the same range.
  void* other = MapViewOfFile(holder, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(lmn45::platform::GetViewSerial(other), serial) << "a second view of its own";
  ASSERT_TRUE(UnmapViewOfFile(first));
  // The view may be kept for reuse, yet it has no serial until it is mapped again.
  EXPECT_EQ(lmn45::platform::GetViewSerial(first), 0u) << "a view taken back is no view";
  void* again = MapViewOfFile(holder, FILE_MAP_WRITE, 0, 0, 0);
  // The serials can be compared only if this is the same view, so a different address ends the
  // test here.
  ASSERT_EQ(again, first) << "the kept view, taken up again";
  EXPECT_EQ(lmn45::platform::GetViewSerial(again), serial);
  // A copy-on-write view is never kept: each is fresh.
  void* copy = MapViewOfFile(holder, FILE_MAP_COPY, 0, 0, 0);
  ASSERT_NE(copy, nullptr);
  const uint64_t copySerial = lmn45::platform::GetViewSerial(copy);
  EXPECT_NE(copySerial, serial);
  ASSERT_TRUE(UnmapViewOfFile(copy));
  copy = MapViewOfFile(holder, FILE_MAP_COPY, 0, 0, 0);
  ASSERT_NE(copy, nullptr);
  // The new copy may land at the old address, so the serial, not the address, tells the two apart.
  EXPECT_NE(lmn45::platform::GetViewSerial(copy), copySerial);
  UnmapViewOfFile(copy);
  UnmapViewOfFile(other);
  UnmapViewOfFile(again);
}

// A service that maps a client's buffer for each request and lets it go after: the view of
// that memory is taken up again by the next open while the client holds the name, never for
// other memory made under the name, and the name still goes with the client.
TEST_F(FileMappings, AViewLetGoIsTakenUpAgainOnlyForTheSameMemoryAndKeepsNoNameAlive) {
  SECURITY_ATTRIBUTES shared{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), FALSE};
  // The event resets itself after each wait it satisfies. The signal of the first client is used
  // up by its wait, so the later wait is answered only by the second client.
  HandleGuard ready(CreateEventW(&shared, FALSE, FALSE, L"Global\\ClientReady"));
  ASSERT_NE(ready.get(), nullptr);
  const std::string size = std::to_string(kSize);
  // One request: opens the name, maps the whole, checks and marks the text, lets all go.
  // Whether the view came with its first page in place (a view let go, taken up again: a fresh
  // view has no page of its own before it is touched); false too when the name does not open.
  auto request = [](const char* expected, const char* mark) {
    HandleGuard mapping(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, L"Global\\Client"));
    if (!mapping.get()) return false;
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    EXPECT_NE(view, nullptr);
    if (!view) return false;
    // This has to come before the text is read: the first read brings the page in, and a fresh
    // view would then look like one taken up again.
    const bool warm = PagePresent(view);
    EXPECT_STREQ(view, "held");
    EXPECT_STREQ(view + 100, expected);
    strcpy(view + 100, mark);
    EXPECT_TRUE(UnmapViewOfFile(view));
    return warm;
  };
  {
    Child client({"hold_mapping", "Global\\Client", size, "root", "Global\\ClientReady"});
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "the client made its mapping";
    EXPECT_FALSE(request("", "first")) << "the first view is fresh";
    EXPECT_TRUE(request("first", "second")) << "the same memory: the view let go is taken up again";
    // The client is killed while it holds the mapping, so it closes nothing itself. The name has
    // to go all the same.
    client.Kill();
  }
  SetLastError(0);
  // This process has no handle or mapped view left here, only what it may have kept for reuse, and
  // that must not keep the name alive.
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\Client"), nullptr) << "the view kept the name";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The client makes a new mapping under the name: its memory is new, whatever this process kept.
  Child client({"hold_mapping", "Global\\Client", size, "root", "Global\\ClientReady"});
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "the client made its new mapping";
  // If the view of the dead client's memory were reused, the page would be present and byte 100
  // would still hold "second".
  EXPECT_FALSE(request("", "third")) << "new memory under the name gets a fresh view";
  EXPECT_TRUE(request("third", "fourth")) << "the new memory's view is kept in turn";
  client.Kill();
}

TEST_F(FileMappings, SharedWithChildProcessesAndGoneAfterTheLast) {
  {
    // The guard closes this handle at the end of the block, so the name is free before the creator
    // child starts.
    HandleGuard mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, L"Global\\Meta"));
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // The text sits at byte 100 so that the writer child's text at the start, 15 bytes with its
    // terminator, leaves it alone.
    strcpy(view + 100, "from the parent");
    Child reader({"read_mapping", "Global\\Meta", "100"});
    EXPECT_EQ(reader.Wait(), 0);
    EXPECT_EQ(reader.Output(), "from the parent");
    Child writer({"write_mapping", "Global\\Meta", "from the child"});
    EXPECT_EQ(writer.Wait(), 0) << "the child joined the parent's mapping";
    EXPECT_STREQ(view, "from the child");
    UnmapViewOfFile(view);
  }
  // The same verb now finds no mapping, so it creates one and answers 1. It lets go of it before
  // it exits, so nothing is left to open afterwards.
  Child creator({"write_mapping", "Global\\Meta", "x"});
  EXPECT_EQ(creator.Wait(), 1) << "with the parent's last handle closed the name was free";
  SetLastError(0);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\Meta"), nullptr) << "and the child's mapping ended with it";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// As nobody: what opening and creating the named mapping answer ("denied <code>" or the text).
LMN45_CHILD_VERB(mapping_as_nobody) {
  // The user changes before anything is opened, so the answers are nobody's and not root's. Code
  // 90 keeps a failed change apart from a refusal, which is printed with exit code 0.
  if (!lmn45::testing::BecomeNobody()) return 90;
  std::wstring name = Wide(args.at(0));
  std::string answer;
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  if (mapping == nullptr) {
    // The code is taken right after the failed open, before another call can replace it.
    answer = "denied " + std::to_string(GetLastError());
  } else {
    auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    answer = view ? view : "no view";
    if (view) UnmapViewOfFile(view);
    CloseHandle(mapping);
  }
  // The create uses the same name, which the parent still holds, so it tests joining an existing
  // mapping. What it answers is added to the text of the open.
  answer += lmn45::testing::CreateAnswer(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, name.c_str()));
  fputs(answer.c_str(), stdout);
  return 0;
}

TEST_F(FileMappings, TheDescriptorDecidesWhichUsersOpenAMapping) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  SECURITY_ATTRIBUTES shared{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), TRUE};
  // Attributes that carry no descriptor must act like no attributes at all; both cases in the
  // table expect the same refusal.
  SECURITY_ATTRIBUTES noDescriptor{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  struct Case {
    const wchar_t* name;
    SECURITY_ATTRIBUTES* attributes;
    const char* answer;
  };
  // Each answer is the open's result followed by the create's. The 5 is ERROR_ACCESS_DENIED, and
  // "for every user" is the text that root writes below.
  const Case cases[] = {
      {L"Global\\SharedRaster", &shared, "for every user, joined"},
      {L"Global\\PrivateRaster", &noDescriptor, "denied 5, create denied 5"},
      {L"Global\\DefaultRaster", nullptr, "denied 5, create denied 5"},
  };
  for (const Case& c : cases) {
    // The mapping and its view stay alive while the child runs, so the child meets an existing
    // object and is judged by its descriptor.
    HandleGuard mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, c.attributes, PAGE_READWRITE, 0, kSize, c.name));
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    strcpy(view, "for every user");
    // Copying each wide character into a char is enough here, because the names in the table are
    // plain ASCII.
    std::string name(c.name, c.name + wcslen(c.name));
    Child child({"mapping_as_nobody", name});
    EXPECT_EQ(child.Wait(), 0) << name;
    EXPECT_EQ(child.Output(), c.answer) << name;
    UnmapViewOfFile(view);
  }
}

}  // namespace
