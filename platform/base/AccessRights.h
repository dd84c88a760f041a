// The standard and generic access rights that every kind of object shares.
#pragma once

#ifndef DELETE
// Each guard keeps a definition made earlier by another header.
#define DELETE 0x00010000u
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000u
#endif
#ifndef WRITE_DAC
#define WRITE_DAC 0x00040000u
#endif
#ifndef WRITE_OWNER
#define WRITE_OWNER 0x00080000u
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#ifndef STANDARD_RIGHTS_REQUIRED
// The union of the four rights DELETE to WRITE_OWNER: 0x10000 + 0x20000 + 0x40000 + 0x80000 =
// 0xF0000. SYNCHRONIZE is not in it.
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#endif
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#endif
#ifndef GENERIC_WRITE
#define GENERIC_WRITE 0x40000000u
#endif
#ifndef GENERIC_EXECUTE
#define GENERIC_EXECUTE 0x20000000u
#endif
#ifndef GENERIC_ALL
// A bit of its own, not the union of the other three.
#define GENERIC_ALL 0x10000000u
#endif
