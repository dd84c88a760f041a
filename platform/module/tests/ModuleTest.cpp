// Loading modules from the staged drive tree through the Windows-style Path.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/fs/Environment.h"
#include "platform/module/Module.h"
#include "platform/sync/Sync.h"
#include "platform/testing/TempRoot.h"
#include "platform/thread/TestPoint.h"

namespace lmn45::module {
namespace {

const wchar_t kFolder[] = L"C:\\Program Files\\Common Files\\Kestrelon";
const wchar_t kPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45modtest.dll";

typedef int (*CountFn)();
typedef HMODULE (*SelfFn)();
typedef void (*Observer)(DWORD, LPVOID);
typedef void (*ObserveFn)(Observer);
typedef bool (*StartThreadFn)(HANDLE, HANDLE);

int g_detaches = 0;
// Starts as neither null nor the value passed at process end, so a null found later proves that
// OnDetach ran.
LPVOID g_detachReserved = reinterpret_cast<LPVOID>(-1);
void OnDetach(DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) ++g_detaches;
  g_detachReserved = reserved;
}

std::wstring FileName(HMODULE module) {
  WCHAR buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
  return n ? std::wstring(buffer, n) : std::wstring();
}

// Each test gets its own staged root and environment snapshot. The snapshot is declared second, so
// it is destroyed while the root still exists.
class Modules : public ::testing::Test {
 protected:
  testing::TempRoot m_root{testing::TempRoot::Staged};
  platform::fs::EnvironmentSnapshot m_environment;
};

TEST_F(Modules, ABareNameIsFoundThroughPathOnlyWhenItsFolderIsOnIt) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(L"lmn45modtest.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // Two details of the search are covered here: a first folder without the module must be passed
  // over, and the trailing backslash must be stripped before the file name is joined on.
  std::wstring path = std::wstring(L"C:\\Windows;") + kFolder + L"\\";
  ASSERT_TRUE(SetEnvironmentVariableW(L"Path", path.c_str()));
  HMODULE module = LoadLibraryW(L"LMN45MODTEST");  // extension added, case ignored
  ASSERT_NE(module, nullptr);
  // Loaded in capitals and without extension, the module still reports the spelling of the file on
  // disk.
  EXPECT_EQ(FileName(module), kPath);
  EXPECT_EQ(GetModuleHandleW(L"lmn45modtest.dll"), module);

  auto count = reinterpret_cast<CountFn>(GetProcAddress(module, "TestModuleAttachCount"));
  auto self = reinterpret_cast<SelfFn>(GetProcAddress(module, "TestModuleSelf"));
  auto attachHandle = reinterpret_cast<SelfFn>(GetProcAddress(module, "TestModuleAttachHandle"));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(self(), module);
  EXPECT_EQ(attachHandle(), module);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // Leaves the module unloaded, since the next test expects an attach count of exactly 1 from a
  // fresh load.
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Modules, LoadsAreCountedAndTheLastFreeDetaches) {
  HMODULE first = LoadLibraryW(kPath);
  ASSERT_NE(first, nullptr);
  // Only the case of a folder differs, so the loaded module is found by its stored path and its
  // count goes from 1 to 2.
  HMODULE second = LoadLibraryW(L"C:\\PROGRAM FILES\\Common Files\\Kestrelon\\lmn45modtest.dll");
  ASSERT_EQ(second, first);
  auto count = reinterpret_cast<CountFn>(GetProcAddress(first, "TestModuleAttachCount"));
  EXPECT_EQ(count(), 1);  // attached once
  reinterpret_cast<ObserveFn>(GetProcAddress(first, "TestModuleObserveDetach"))(&OnDetach);
  g_detaches = 0;
  // The first free takes the count from 2 to 1 and must not detach; the second reaches 0 and must.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(g_detaches, 0);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(g_detaches, 1);
  EXPECT_EQ(g_detachReserved, nullptr);  // unloaded by FreeLibrary, not by process end
  EXPECT_EQ(GetModuleHandleW(L"lmn45modtest.dll"), nullptr);
  // The handle is now just a key that the table no longer holds, so the call fails without
  // touching the unloaded image.
  EXPECT_FALSE(FreeLibrary(first));
}

TEST_F(Modules, MissingAndBrokenFilesFail) {
  struct Case {
    const wchar_t* name;
    DWORD error;
  } cases[] = {
      {L"C:\\Program Files\\Common Files\\Kestrelon\\missing.dll", ERROR_MOD_NOT_FOUND},
      {L"C:\\notes.dll", ERROR_BAD_EXE_FORMAT},
      {L"relative\\x.dll", ERROR_MOD_NOT_FOUND},
  };
  std::filesystem::create_directories(m_root.Path() + "/drive_c");
  // This file exists, so the search succeeds and the failure comes from dlopen; the missing file
  // fails before dlopen is reached.
  FILE* text = fopen((m_root.Path() + "/drive_c/notes.dll").c_str(), "w");
  fputs("not a module", text);
  fclose(text);
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(Modules, SystemModulesAnswerThePlatformsProcedures) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(LoadLibraryW(L"KERNEL32"), kernel);
  // Both sides must be the same address: the kernel32 handle answers the platform's function, not
  // a copy.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel, "GetModuleFileNameW")),
            reinterpret_cast<void*>(&GetModuleFileNameW));
  EXPECT_EQ(FileName(kernel), L"C:\\Windows\\System32\\kernel32.dll");
  EXPECT_TRUE(FreeLibrary(kernel));
  // This program does not link the version library: its procedures come from the staged file.
  HMODULE version = LoadLibraryW(L"Version.dll");
  ASSERT_NE(version, nullptr);
  EXPECT_NE(GetProcAddress(version, "VerQueryValueW"), nullptr);
  EXPECT_EQ(GetProcAddress(version, "NoSuchProcedure"), nullptr);
}

TEST_F(Modules, TheExecutablesNameIsTheOneItWasStartedByOrTheOneSet) {
  // The left side comes from the program headers, the right from dladdr on a function of this
  // program; both must name the same image start.
  EXPECT_EQ(GetModuleHandleW(nullptr), ModuleFromAddress(reinterpret_cast<const void*>(&FileName)));
  std::wstring name = FileName(nullptr);
  EXPECT_NE(name.find(L"platform_module_test"), std::wstring::npos);
  SetExecutablePath(L"C:\\Windows\\System32\\lmn45halsvc_0003_7.exe");
  EXPECT_EQ(FileName(nullptr), L"C:\\Windows\\System32\\lmn45halsvc_0003_7.exe");
  WCHAR small[8];
  // With 8 places, 7 characters and the terminator are stored and the return value equals the
  // buffer size.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_STREQ(small, L"C:\\Wind");
  // An empty path ends the override, so later calls work the path out from argv[0] again.
  SetExecutablePath(L"");
}

// The module's thread is told to end by its detach and first makes its message queue then: the
// unload waits for it (the queue is made without the loader), and FreeLibrary returns only after
// the thread has ended.
TEST_F(Modules, FreeLibraryWaitsForTheThreadsOfTheModule) {
  HMODULE module = LoadLibraryW(kPath);
  ASSERT_NE(module, nullptr);
  auto start = reinterpret_cast<StartThreadFn>(GetProcAddress(module, "TestModuleStartThread"));
  ASSERT_NE(start, nullptr);
  HANDLE queueMade = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(start(queueMade, release));

  std::mutex lock;
  std::condition_variable changed;
  bool unloadWaits = false;
  bool freed = false;
  // Set before the unloader starts, so the moment FreeLibrary begins to wait cannot be missed.
  platform::SetTestPointHandler([&](const char* point) {
    if (std::string(point) != "WaitForModuleThreads") return;
    std::lock_guard<std::mutex> guard(lock);
    unloadWaits = true;
    changed.notify_all();
  });
  // FreeLibrary has to block here, so it runs on its own thread while this one watches and later
  // releases the module's thread.
  std::thread unloader([&] {
    FreeLibrary(module);
    std::lock_guard<std::mutex> guard(lock);
    freed = true;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return unloadWaits || freed; }))
        << "FreeLibrary neither returned nor waited for the module's thread";
    if (freed) {
      // The thread is left waiting for its release: it must not run the unloaded code.
      ADD_FAILURE() << "FreeLibrary returned while the module's thread still ran";
      guard.unlock();
      unloader.join();
      platform::SetTestPointHandler(nullptr);
      return;
    }
  }
  // Checked while the unload is still in progress and before release is set, because the module's
  // thread must be able to make its queue during that time.
  if (WaitForSingleObject(queueMade, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the module's thread could not make its message queue while the module unloaded";
    std::abort();  // the unload can never end now
  }
  SetEvent(release);
  {
    std::unique_lock<std::mutex> guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return freed; }))
        << "FreeLibrary did not return after the module's thread ended";
  }
  // The handler and the thread use this function's locals by reference, so the thread is joined
  // and the handler removed before those locals go.
  unloader.join();
  platform::SetTestPointHandler(nullptr);
  EXPECT_EQ(GetModuleHandleW(L"lmn45modtest.dll"), nullptr);
  CloseHandle(queueMade);
  CloseHandle(release);
}

}  // namespace
}  // namespace lmn45::module
