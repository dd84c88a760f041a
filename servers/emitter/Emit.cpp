#include "servers/emitter/Emit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/Utf.h"

namespace lmn45::outside {
namespace {

void WriteWhole(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string Field(const wchar_t* text) { return text ? lmn45::platform::ToUtf8(text) : std::string(); }

}  // namespace

}  // namespace lmn45::outside

extern "C" LMN45_EXPORT void Emit(const wchar_t* vendorKey, unsigned level, unsigned processId, unsigned threadId,
                                  const wchar_t* timeStamp, const wchar_t* moduleAndFeature, const wchar_t* text) {
  using namespace lmn45::outside;
  try {
    std::string line = Field(timeStamp) + "\t" + std::to_string(processId) + "\t" + std::to_string(threadId) + "\t" +
                       std::to_string(level) + "\t" + Field(vendorKey) + "\t" + Field(moduleAndFeature) + "\t" +
                       Field(text) + "\n";
    // O_APPEND: every write lands at the end, one line per write.
    int fd = ::open(DiagnosticsLogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      WriteWhole(fd, line);
      ::close(fd);
    }
    const char* toStderr = std::getenv("LMN45_EMIT_STDERR");
    if (toStderr && std::strcmp(toStderr, "1") == 0) WriteWhole(STDERR_FILENO, line);
  } catch (...) {
    // The emitter drops a line it cannot write; it never throws into the logging module.
  }
}
