/*
 * Uses the /proc memory maps to tie a buffer's address to the file behind it, and to spot other
 * processes that map the same file. FindBufferSegment yields the path and offset that the cut and
 * the wait then work with.
 */
#include "halsvc/tests/BufferSegment.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace lmn45::halsvc::testing {

bool FindBufferSegment(IVBuffer* buffer, BufferSegment* segment) {
  BYTE* data = nullptr;
  if (!buffer || FAILED(buffer->raw_Map(0, 1, &data)) || !data) return false;
  // Only the address is needed from here on, as a number to look up.
  buffer->raw_Unmap(data);
  const auto at = reinterpret_cast<uintptr_t>(data);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    unsigned long long begin = 0, end = 0, offset = 0;
    char name[4096] = {};
    // Skips permissions, device and inode; a mapping without a name yields three fields and is
    // passed over.
    if (std::sscanf(line.c_str(), "%llx-%llx %*s %llx %*s %*s %4095[^\n]", &begin, &end, &offset, name) != 4) continue;
    if (at < begin || at >= end) continue;
    segment->path = name;
    // For example, address 0x5040 in a range from 0x4000 with file offset 0x1000 gives 0x2040.
    segment->dataOffset = offset + (at - begin);
    return true;
  }
  return false;
}

bool CutToHeader(const BufferSegment& segment) {
  const int file = open(segment.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return false;
  const bool cut = ftruncate(file, static_cast<off_t>(segment.dataOffset)) == 0;
  close(file);
  return cut;
}

namespace {

pid_t MappedByAnother(const std::string& path, std::initializer_list<pid_t> besides) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == getpid() || std::find(besides.begin(), besides.end(), pid) != besides.end()) continue;
    // When the maps cannot be read, as for a process that has just ended, the loop below finds no
    // line and the search goes on.
    std::ifstream maps(entry.path() / "maps");
    for (std::string line; std::getline(maps, line);)
      if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return pid;
  }
  return 0;
}

}  // namespace

pid_t AwaitMappingByAnother(const std::string& path, std::initializer_list<pid_t> besides) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // Looks before checking the deadline, so a mapping that already exists is found without
    // sleeping.
    if (const pid_t mapper = MappedByAnother(path, besides); mapper != 0) return mapper;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace lmn45::halsvc::testing
