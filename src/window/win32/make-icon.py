#!/usr/bin/env python3
"""Draws the updater's icon, the product picture of its window, into an .ico:
a blue rounded square with "Z9" in white, at the sizes Windows asks for at
the common display scales. Run by the build (CMake), so the program carries
no image made elsewhere.

    make-icon.py OUTPUT.ico
    make-icon.py --png SIZE OUTPUT.png   # the same picture for a Linux menu

The Linux package (scripts/pack.sh deb) draws its icons here too, so both
systems show one picture.
"""
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 64, 96)
BORDER = (0x1F, 0x4E, 0x79)
FILL = (0x2E, 0x75, 0xB6)
TEXT = (0xFF, 0xFF, 0xFF)
# Sub-samples per pixel along each axis, for smooth edges.
SAMPLES = 4
# Above this size an edge pixel is a small part of the picture: fewer
# sub-samples keep the large Linux icons quick to draw.
LARGE = 96
LARGE_SAMPLES = 2

GLYPHS = {
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
}
TEXT_SHOWN = "Z9"


def inside_rounded(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_text(x, y, size):
    # Glyphs of 5 x 7 cells with one cell between them, centred.
    cell = size * 0.072
    cols = len(TEXT_SHOWN) * 6 - 1
    left = (size - cols * cell) / 2
    top = (size - 7 * cell) / 2
    col = int((x - left) // cell)
    row = int((y - top) // cell)
    if x < left or y < top or row >= 7 or col >= cols or col % 6 == 5:
        return False
    return GLYPHS[TEXT_SHOWN[col // 6]][row][col % 6] == "#"


def pixel(px, py, size):
    inset = size * 3 / 48
    radius = size * 8 / 48
    border = max(1.0, size * 2 / 48)
    outer = (inset, inset, size - inset, size - inset)
    inner = (inset + border, inset + border, size - inset - border, size - inset - border)
    totals = [0.0, 0.0, 0.0, 0.0]
    samples = SAMPLES if size <= LARGE else LARGE_SAMPLES
    for sy in range(samples):
        for sx in range(samples):
            x = px + (sx + 0.5) / samples
            y = py + (sy + 0.5) / samples
            if not inside_rounded(x, y, *outer, radius):
                continue
            if in_text(x, y, size):
                color = TEXT
            elif inside_rounded(x, y, *inner, max(0.0, radius - border)):
                color = FILL
            else:
                color = BORDER
            for i in range(3):
                totals[i] += color[i]
            totals[3] += 255
    n = samples * samples
    alpha = totals[3] / n
    if alpha == 0:
        return (0, 0, 0, 0)
    # Colour un-premultiplied: the sum of colours over the covered samples.
    covered = totals[3] / 255
    return tuple(int(round(totals[i] / covered)) for i in range(3)) + (int(round(alpha)),)


def image(size):
    rows = []
    for y in reversed(range(size)):  # a DIB is stored bottom-up
        row = bytearray()
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # the alpha channel decides
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, size * size * 4 + len(mask), 0, 0, 0, 0)
    return header + b"".join(rows) + mask


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y, size)) for x in range(size)) for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--png" and sys.argv[2].isdigit():
        with open(sys.argv[3], "wb") as f:
            f.write(png(int(sys.argv[2])))
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = [image(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
