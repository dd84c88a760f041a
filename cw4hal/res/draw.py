#!/usr/bin/env python3
"""Draws the module's pictures: presentation.bmp (bitmap 201: two 36 x 36 images of the scanner
side by side, white is transparent; a DIB without file header) and presentation.ico (icon 202,
48 x 48, 32 bits with alpha). Run once; the outputs are kept with the sources."""
import struct


def scanner(size, body, tray, light):
    """Rows (top first) of (r, g, b, a): a sheet-fed scanner seen from the front."""
    px = [[(255, 255, 255, 0)] * size for _ in range(size)]
    s = size / 36.0

    def box(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                px[y][x] = colour + (255,)

    box(8, 4, 28, 14, tray)          # the feeder's sheet tray, leaning back
    box(11, 6, 25, 13, (250, 250, 245))  # a sheet in it
    box(3, 14, 33, 28, body)         # the body
    box(5, 24, 31, 26, (40, 40, 40))  # the output slot
    box(27, 16, 30, 19, light)       # the power light
    box(4, 28, 10, 31, (60, 60, 60))  # feet
    box(26, 28, 32, 31, (60, 60, 60))
    return px


def dib(rows, bits):
    height, width = len(rows), len(rows[0])
    stride = ((width * bits + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, stride * height, 2835, 2835, 0, 0)
    data = b''
    for row in reversed(rows):
        line = b''
        for r, g, b, a in row:
            line += bytes((b, g, r)) if bits == 24 else bytes((b, g, r, a))
        data += line + b'\0' * (stride - len(line))
    return header, data


first = scanner(36, (90, 95, 105), (150, 155, 165), (40, 200, 60))
second = scanner(36, (40, 90, 160), (120, 160, 210), (250, 190, 40))
strip = [a + b for a, b in zip(first, second)]
header, data = dib(strip, 24)
with open('presentation.bmp', 'wb') as f:
    f.write(header + data)

icon = scanner(48, (90, 95, 105), (150, 155, 165), (40, 200, 60))
header, data = dib(icon, 32)
# An icon's DIB counts its height twice (colour and mask) and carries the 1-bit mask after it.
header = header[:8] + struct.pack('<i', 96) + header[12:]
mask = b'\0' * (((48 + 31) // 32) * 4 * 48)
image = header + data + mask
with open('presentation.ico', 'wb') as f:
    f.write(struct.pack('<HHH', 0, 1, 1))
    f.write(struct.pack('<BBBBHHII', 48, 48, 0, 0, 1, 32, len(image), 6 + 16))
    f.write(image)
