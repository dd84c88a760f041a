// SetupAPI and the configuration manager over the devices of the still-image class: the
// scanners present now (simulated or real, platform/usb) and those installed before, whose
// device keys stay (platform/pnp). A device that is present for the first time gets its device
// key when a device-information set is taken.
//
// A set is a snapshot: devices that arrive or leave later do not change it. Interface paths
// are "\\?\usb#vid_xxxx&pid_yyyy#<serial>#{6bdd1fc6-810f-11d0-bec7-08002be2092f}".
#pragma once

#include "platform/base/Guid.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// The registry key handle of platform/registry/Registry.h, named here so that this header does
// not bring in the whole registry interface.
typedef struct HKEY__* HKEY;
typedef DWORD REGSAM;

typedef HANDLE HDEVINFO;
typedef DWORD DEVINST;
typedef DWORD CONFIGRET;

#define DIGCF_DEFAULT 0x00000001u
#define DIGCF_PRESENT 0x00000002u
#define DIGCF_ALLCLASSES 0x00000004u
#define DIGCF_PROFILE 0x00000008u
#define DIGCF_DEVICEINTERFACE 0x00000010u

#define SPINT_ACTIVE 0x00000001u
#define SPINT_DEFAULT 0x00000002u
#define SPINT_REMOVED 0x00000004u

// Device registry properties
#define SPDRP_DEVICEDESC 0x00000000u
#define SPDRP_HARDWAREID 0x00000001u
#define SPDRP_COMPATIBLEIDS 0x00000002u
#define SPDRP_CLASS 0x00000007u
#define SPDRP_CLASSGUID 0x00000008u
#define SPDRP_DRIVER 0x00000009u
#define SPDRP_MFG 0x0000000Bu
#define SPDRP_FRIENDLYNAME 0x0000000Cu

#define DICS_FLAG_GLOBAL 0x00000001u
#define DIREG_DEV 0x00000001u
#define DIREG_DRV 0x00000002u

#define CR_SUCCESS 0x00000000u
#define CR_INVALID_POINTER 0x00000003u
#define CR_INVALID_DEVNODE 0x00000005u
#define CR_NO_SUCH_DEVNODE 0x0000000Du
#define DN_DRIVER_LOADED 0x00000002u
#define DN_STARTED 0x00000008u
#define DN_DISABLEABLE 0x00002000u
#define DN_REMOVABLE 0x00004000u

#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif
#ifndef ERROR_NO_SUCH_DEVINST
#define ERROR_NO_SUCH_DEVINST 0xE000020BL
#endif
#ifndef ERROR_INVALID_REG_PROPERTY
#define ERROR_INVALID_REG_PROPERTY 0xE0000209L
#endif
#ifndef ERROR_KEY_DOES_NOT_EXIST
#define ERROR_KEY_DOES_NOT_EXIST 0xE0000204L
#endif

typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;  // sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W): the fixed part
  WCHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_W, *PSP_DEVICE_INTERFACE_DETAIL_DATA_W;

// The still-image interface class and device setup class.
extern const GUID GUID_DEVINTERFACE_IMAGE;
extern const GUID GUID_DEVCLASS_IMAGE;

// A snapshot of the class's devices: with DIGCF_PRESENT those present now, else also those
// installed before. Only the still-image class is known; other classes give an empty set.
// INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER without a class and DIGCF_ALLCLASSES.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);
// FALSE with ERROR_NO_MORE_ITEMS past the last device.
BOOL SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                 const GUID* interfaceClassGuid, DWORD memberIndex,
                                 PSP_DEVICE_INTERFACE_DATA deviceInterfaceData);
// Without a buffer: FALSE with ERROR_INSUFFICIENT_BUFFER and the size in *requiredSize. With
// one: its cbSize must be sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) (else
// ERROR_INVALID_USER_BUFFER) and the size at least the required one.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W deviceInterfaceDetailData,
                                      DWORD deviceInterfaceDetailDataSize, LPDWORD requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData);
// SPDRP_DRIVER (REG_SZ), SPDRP_HARDWAREID (REG_MULTI_SZ), SPDRP_DEVICEDESC, SPDRP_FRIENDLYNAME,
// SPDRP_MFG, SPDRP_CLASS, SPDRP_CLASSGUID; sizes in bytes of sizeof(WCHAR) per character, as
// the registry counts them. ERROR_INSUFFICIENT_BUFFER with the size when the buffer is small,
// ERROR_INVALID_DATA for a property the device lacks.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       LPDWORD propertyRegDataType, LPBYTE propertyBuffer,
                                       DWORD propertyBufferSize, LPDWORD requiredSize);
// The device key (DIREG_DRV) of the device, or INVALID_HANDLE_VALUE with the last error.
HKEY SetupDiOpenDevRegKey(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD scope, DWORD hwProfile,
                          DWORD keyType, REGSAM samDesired);

// DN_STARTED for a device present now; CR_NO_SUCH_DEVNODE for one that is not.
CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problemNumber, DEVINST devInst, ULONG flags);
