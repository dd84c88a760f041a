// A second process for the session tests: it takes the device semaphore of the scanner named
// on its command line, says "held" on its standard output, keeps the scanner until the named
// release event is set, gives it back and ends.
#include <cstdio>
#include <string>

#include "platform/base/Utf.h"
#include "platform/sync/Sync.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::wstring semaphoreName = lmn45::platform::FromUtf8(argv[1]);
  const std::wstring releaseName = lmn45::platform::FromUtf8(argv[2]);
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, semaphoreName.c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
  if (semaphore == nullptr || release == nullptr) return 3;
  if (WaitForSingleObject(semaphore, 60000) != WAIT_OBJECT_0) return 4;
  std::printf("held\n");
  std::fflush(stdout);
  WaitForSingleObject(release, 60000);
  ReleaseSemaphore(semaphore, 1, nullptr);
  CloseHandle(release);
  CloseHandle(semaphore);
  return 0;
}
