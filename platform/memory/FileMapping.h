// File mappings backed by shared memory (CreateFileMappingW with INVALID_HANDLE_VALUE) and
// their views.
//
// Named mappings share the namespaces of the named sync objects ("Global\", "Local\", none) in
// the root: a create of an existing name answers it with ERROR_ALREADY_EXISTS (and its own
// size); a name held by another type of object fails with ERROR_INVALID_HANDLE; an open of a
// missing name fails with ERROR_FILE_NOT_FOUND. A named mapping is open to every local user
// when its security attributes say so (the named-object descriptor), else to its creator's
// user and root: others get ERROR_ACCESS_DENIED (platform/security/NamedObjectSecurity.h). A mapping lives while any process holds a
// handle or a view of it; a fresh one is zero-filled. Mappings of files are not offered.
//
// A named mapping's memory is a POSIX shared-memory segment named from its key, in a folder every
// user may write: its creator makes it new (O_EXCL) and keeps that descriptor; a joiner opens it
// without following a link and takes it only as a regular file with one name, owned by the
// mapping's creator (else ERROR_ACCESS_DENIED), and as large as the memory is, whatever the
// object's file says. The segment goes with its object: with the last holder, or at the next
// sweep of the namespace once every holder has ended (platform/sync/NamedObject.h).
#pragma once

#include <sys/types.h>

#include "platform/base/Handle.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/sync/Sync.h"

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132L
#endif
#ifndef ERROR_COMMITMENT_LIMIT
#define ERROR_COMMITMENT_LIMIT 1455L
#endif

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define SEC_COMMIT 0x08000000u
#define SEC_RESERVE 0x04000000u

#define SECTION_QUERY 0x0001u
#define SECTION_MAP_WRITE 0x0002u
#define SECTION_MAP_READ 0x0004u
#define SECTION_ALL_ACCESS 0x000F001Fu
#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE SECTION_MAP_WRITE
#define FILE_MAP_READ SECTION_MAP_READ
#define FILE_MAP_ALL_ACCESS SECTION_ALL_ACCESS

// Views start at multiples of this.
#define LMN45_ALLOCATION_GRANULARITY 0x10000u

// file must be INVALID_HANDLE_VALUE (else ERROR_INVALID_HANDLE); the size (high, low) must
// not be 0 (ERROR_INVALID_PARAMETER). Null on failure.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCWSTR name);
HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// bytesToMap 0 maps up to the end. The offset must be a multiple of the allocation
// granularity (ERROR_MAPPED_ALIGNMENT); a range past the end fails (ERROR_ACCESS_DENIED), as
// does write access to a read-only mapping or handle. Null on failure.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh,
                     DWORD fileOffsetLow, SIZE_T bytesToMap);
// FALSE with ERROR_INVALID_ADDRESS for an address that is not the start of a view.
BOOL UnmapViewOfFile(LPCVOID baseAddress);

namespace lmn45::platform {

// The mapping's size in bytes, as its memory is (not as another process says); false for a
// handle that is no mapping.
bool GetFileMappingSize(HANDLE mapping, uint64_t* size);
// A number of the view that starts at baseAddress: the same for a view that UnmapViewOfFile kept
// and a later MapViewOfFile took up again (its pages are still in place), new for each fresh
// mapping of a view; 0 for an address that starts no view.
uint64_t GetViewSerial(LPCVOID baseAddress);
// The host user that owns the mapping's memory (the user whose process created it); false for
// a handle that is no mapping.
bool GetFileMappingOwner(HANDLE mapping, uid_t* owner);
// The view that holds address is unmapped when it is unmapped, instead of being kept for a later
// view: some of its pages may not be the mapping's any more (GuardedAccess.h).
void DiscardViewOnUnmap(const void* address);

}  // namespace lmn45::platform
