// The USB hub interface: the control codes that host controllers ("\\.\HCD0" to "\\.\HCD9") and
// hubs ("\\.\" + a hub name) answer through DeviceIoControl, and their request and answer
// records. The records are byte-packed as the hub driver lays them out; names are UTF-16 code
// units (WORD), whatever wchar_t is on the host.
#pragma once

#include "platform/base/WinTypes.h"

// Host controller: the root hub's name (USB_ROOT_HUB_NAME). Hub: the hub's node information
// (USB_NODE_INFORMATION). The same code on two kinds of handle.
#define IOCTL_USB_GET_ROOT_HUB_NAME 0x220408u
#define IOCTL_USB_GET_NODE_INFORMATION 0x220408u
// Hub: what is on one port (USB_NODE_CONNECTION_INFORMATION).
#define IOCTL_USB_GET_NODE_CONNECTION_INFORMATION 0x22040Cu
// Hub: a descriptor of the device on one port, read over its default pipe (USB_DESCRIPTOR_REQUEST).
#define IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION 0x220410u
// Hub: the name of the hub on one port (USB_NODE_CONNECTION_NAME).
#define IOCTL_USB_GET_NODE_CONNECTION_NAME 0x220414u
// Hub: the driver key name of the device on one port (USB_NODE_CONNECTION_DRIVERKEY_NAME).
#define IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME 0x220420u
// Hub: what is on one port, with the device's speed (USB_NODE_CONNECTION_INFORMATION_EX).
#define IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX 0x220448u

#pragma pack(push, 1)

// Names: ActualLength is the size in bytes of the whole record that holds the name and its
// terminator; a caller first asks with the fixed part only to learn it.
typedef struct _USB_ROOT_HUB_NAME {
  ULONG ActualLength;
  WORD RootHubName[1];
} USB_ROOT_HUB_NAME, *PUSB_ROOT_HUB_NAME;

typedef struct _USB_NODE_CONNECTION_NAME {
  ULONG ConnectionIndex;  // in: the port, from 1
  ULONG ActualLength;
  WORD NodeName[1];
} USB_NODE_CONNECTION_NAME, *PUSB_NODE_CONNECTION_NAME;

typedef struct _USB_NODE_CONNECTION_DRIVERKEY_NAME {
  ULONG ConnectionIndex;  // in: the port, from 1
  ULONG ActualLength;
  WORD DriverKeyName[1];
} USB_NODE_CONNECTION_DRIVERKEY_NAME, *PUSB_NODE_CONNECTION_DRIVERKEY_NAME;

typedef struct _USB_HUB_DESCRIPTOR {
  BYTE bDescriptorLength;
  BYTE bDescriptorType;  // 0x29
  BYTE bNumberOfPorts;
  USHORT wHubCharacteristics;
  BYTE bPowerOnToPowerGood;
  BYTE bHubControlCurrent;
  BYTE bRemoveAndPowerMask[64];
} USB_HUB_DESCRIPTOR, *PUSB_HUB_DESCRIPTOR;

typedef struct _USB_HUB_INFORMATION {
  USB_HUB_DESCRIPTOR HubDescriptor;
  BYTE HubIsBusPowered;
} USB_HUB_INFORMATION;

typedef enum _USB_HUB_NODE : ULONG { UsbHub = 0, UsbMIParent = 1 } USB_HUB_NODE;

typedef struct _USB_NODE_INFORMATION {
  USB_HUB_NODE NodeType;
  union {
    USB_HUB_INFORMATION HubInformation;
  } u;
} USB_NODE_INFORMATION, *PUSB_NODE_INFORMATION;

typedef struct _USB_DEVICE_DESCRIPTOR {
  BYTE bLength;
  BYTE bDescriptorType;
  USHORT bcdUSB;
  BYTE bDeviceClass;
  BYTE bDeviceSubClass;
  BYTE bDeviceProtocol;
  BYTE bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  BYTE iManufacturer;
  BYTE iProduct;
  BYTE iSerialNumber;
  BYTE bNumConfigurations;
} USB_DEVICE_DESCRIPTOR, *PUSB_DEVICE_DESCRIPTOR;

typedef struct _USB_ENDPOINT_DESCRIPTOR {
  BYTE bLength;
  BYTE bDescriptorType;
  BYTE bEndpointAddress;
  BYTE bmAttributes;
  USHORT wMaxPacketSize;
  BYTE bInterval;
} USB_ENDPOINT_DESCRIPTOR;

typedef struct _USB_PIPE_INFO {
  USB_ENDPOINT_DESCRIPTOR EndpointDescriptor;
  ULONG ScheduleOffset;
} USB_PIPE_INFO;

typedef enum _USB_CONNECTION_STATUS : ULONG {
  NoDeviceConnected = 0,
  DeviceConnected = 1,
} USB_CONNECTION_STATUS;

typedef enum _USB_DEVICE_SPEED : BYTE { UsbLowSpeed = 0, UsbFullSpeed = 1, UsbHighSpeed = 2 } USB_DEVICE_SPEED;

// The fixed part is 35 bytes; callers pass room for their pipes after it (NumberOfOpenPipes of
// them are filled in).
typedef struct _USB_NODE_CONNECTION_INFORMATION {
  ULONG ConnectionIndex;  // in: the port, from 1
  USB_DEVICE_DESCRIPTOR DeviceDescriptor;
  BYTE CurrentConfigurationValue;
  BYTE LowSpeed;
  BYTE DeviceIsHub;
  USHORT DeviceAddress;
  ULONG NumberOfOpenPipes;
  USB_CONNECTION_STATUS ConnectionStatus;
  USB_PIPE_INFO PipeList[1];
} USB_NODE_CONNECTION_INFORMATION, *PUSB_NODE_CONNECTION_INFORMATION;

typedef struct _USB_NODE_CONNECTION_INFORMATION_EX {
  ULONG ConnectionIndex;  // in: the port, from 1
  USB_DEVICE_DESCRIPTOR DeviceDescriptor;
  BYTE CurrentConfigurationValue;
  BYTE Speed;  // a USB_DEVICE_SPEED
  BYTE DeviceIsHub;
  USHORT DeviceAddress;
  ULONG NumberOfOpenPipes;
  USB_CONNECTION_STATUS ConnectionStatus;
  USB_PIPE_INFO PipeList[1];
} USB_NODE_CONNECTION_INFORMATION_EX, *PUSB_NODE_CONNECTION_INFORMATION_EX;

// In: the port and the setup packet (the hub sends a standard GET_DESCRIPTOR with wValue, wIndex
// and wLength). Out: the same header followed by the descriptor; the bytes returned are the 12
// of the header plus the descriptor's.
typedef struct _USB_DESCRIPTOR_REQUEST {
  ULONG ConnectionIndex;
  struct {
    BYTE bmRequest;
    BYTE bRequest;
    USHORT wValue;
    USHORT wIndex;
    USHORT wLength;
  } SetupPacket;
  BYTE Data[1];
} USB_DESCRIPTOR_REQUEST, *PUSB_DESCRIPTOR_REQUEST;

#pragma pack(pop)

inline constexpr DWORD kUsbConnectionInformationFixedSize = 35;
inline constexpr DWORD kUsbDescriptorRequestHeaderSize = 12;

static_assert(sizeof(USB_ROOT_HUB_NAME) == 6);
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == 10);
static_assert(sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME) == 10);
static_assert(sizeof(USB_NODE_INFORMATION) == 76);
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_PIPE_INFO) == 11);
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) == kUsbConnectionInformationFixedSize + sizeof(USB_PIPE_INFO));
static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == kUsbDescriptorRequestHeaderSize + 1);
