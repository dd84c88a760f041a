// SECURITY_ATTRIBUTES, shared by every stand-in that creates objects (sync, registry, files).
#pragma once

#include "platform/base/WinTypes.h"

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
