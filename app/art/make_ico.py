#!/usr/bin/env python3
"""Packs a 32 x 32 RGBA picture into a Windows icon of 16 colours (4 bits per pixel).

    make_ico.py PICTURE.rgba OUTPUT.ico

PICTURE.rgba holds raw 8-bit RGBA rows, top row first (ImageMagick: `convert x.png rgba:x.rgba`).
Every pixel takes the nearest of the 16 standard Windows colours; a pixel less than half opaque
becomes transparent through the icon's AND mask.
"""
import struct
import sys

SIZE = 32
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]


def nearest(rgb):
    return min(range(len(PALETTE)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb, PALETTE[i])))


def main(source, target):
    data = open(source, 'rb').read()
    if len(data) != SIZE * SIZE * 4:
        sys.exit(f'{source}: expected {SIZE}x{SIZE} RGBA, got {len(data)} bytes')
    indices, transparent = [], []
    for p in range(SIZE * SIZE):
        r, g, b, a = data[4 * p:4 * p + 4]
        clear = a < 128
        transparent.append(clear)
        indices.append(0 if clear else nearest((r, g, b)))

    # Rows are stored bottom-up; 4-bit rows of 32 pixels are 16 bytes, mask rows 4 bytes.
    xor, mask = bytearray(), bytearray()
    for y in reversed(range(SIZE)):
        row = indices[y * SIZE:(y + 1) * SIZE]
        xor += bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2))
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | transparent[y * SIZE + x]
        mask += struct.pack('>I', bits)

    header = struct.pack('<IiiHHIIiiII', 40, SIZE, 2 * SIZE, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for r, g, b in PALETTE)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    with open(target, 'wb') as out:
        out.write(directory + image)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
