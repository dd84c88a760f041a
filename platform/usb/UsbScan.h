// The control interface of the still-image USB driver: its control codes, pipe identifiers and
// the vendor control request block, as the driver's callers pass them to DeviceIoControl on a
// device handle (platform/io/FileApi.h).
#pragma once

#include "platform/base/WinTypes.h"

// Pipe identifiers: the 4-byte input of IOCTL_RESET_PIPE and IOCTL_CANCEL_IO.
typedef enum _PIPE_TYPE : DWORD {
  EVENT_PIPE = 0,       // the interrupt pipe that carries device events
  READ_DATA_PIPE = 1,   // bulk-in
  WRITE_DATA_PIPE = 2,  // bulk-out
  ALL_PIPE = 3,
} PIPE_TYPE;

// Cancels the handle's pending requests on one pipe.
#define IOCTL_CANCEL_IO 0x80002004u
// Waits for the next device event; output: the event record (the model's is 16 bytes).
#define IOCTL_WAIT_ON_DEVICE_EVENT 0x80002008u
// Resets one pipe: clears a halt and discards what the device had queued on it.
#define IOCTL_RESET_PIPE 0x8000201Cu
// A vendor or class control transfer described by an IO_BLOCK_EX.
#define IOCTL_SEND_USB_REQUEST 0x80002024u

// Input of IOCTL_SEND_USB_REQUEST. The setup packet is bmRequestType, bRequest,
// wValue = uOffset, wIndex = uIndex, wLength = uLength. Host to device: the data are uLength
// bytes at pbyData. Device to host (fTransferDirectionIn): up to uLength bytes arrive in the
// output buffer of the request.
typedef struct _IO_BLOCK_EX {
  ULONG uOffset;
  ULONG uLength;
  BYTE* pbyData;
  ULONG uIndex;
  BYTE bRequest;
  BYTE bmRequestType;
  BYTE fTransferDirectionIn;
} IO_BLOCK_EX, *PIO_BLOCK_EX;

static_assert(sizeof(IO_BLOCK_EX) == (sizeof(void*) == 8 ? 24 : 20), "IO_BLOCK_EX is 24 bytes on a 64-bit host, 20 on a 32-bit one");
