// The shared-memory file under a client's buffer of the raster memory manager, as the client
// sees it: what the cut tests use to cut a buffer short under the service (the file truncated to
// the segment's header and table, so that its data area goes) and to see the service map it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "servers/rastermm/RasterMM.h"

namespace lmn45::halsvc::testing {

struct BufferSegment {
  std::string path;         // the file this process maps
  uint64_t dataOffset = 0;  // where the data area starts in it
};

// The segment of the buffer, from this process's mapping of it; false when it is not found.
bool FindBufferSegment(IVBuffer* buffer, BufferSegment* segment);
// Truncates the file to its data offset; false when that fails.
bool CutToHeader(const BufferSegment& segment);
// Waits (bounded, 60 s) until a process other than this one and those named maps the file: the
// process id of one that does, 0 when none did.
pid_t AwaitMappingByAnother(const std::string& path, std::initializer_list<pid_t> besides = {});

}  // namespace lmn45::halsvc::testing
