// The boundary codes of the driver's Read: where the block just read stands in the job. The
// HAL service's Read takes the same codes as the boundary up to which it reads, and hands the
// driver's on in each raster block's descriptor.
#pragma once

#include "platform/base/WinTypes.h"

// The block belongs to a side that continues (also the JPEG header block of a side).
inline constexpr DWORD ZELLLD_BOUNDARY_DATA = 1;
// The block ends one side of a duplex page; the other side follows.
inline constexpr DWORD ZELLLD_BOUNDARY_END_OF_SIDE = 2;
// The block ends a page; the next page is already prepared.
inline constexpr DWORD ZELLLD_BOUNDARY_END_OF_PAGE = 3;
// No job, or the job ended; the next Read starts a job.
inline constexpr DWORD ZELLLD_BOUNDARY_END_OF_JOB = 6;
