#!/usr/bin/env python3
"""Draws the app icon (a speech bubble with text lines and a sparkle on a blue
tile) and writes the PNG sizes plus .ico and .icns into icons/, and the
installed theme icons into icons/hicolor/. Pure Python."""
import math
import re
import struct
import sys
import zlib
from pathlib import Path


def smooth(d, aa):
    # coverage from a signed distance (negative inside)
    return max(0.0, min(1.0, 0.5 - d / aa))


def rounded_rect(px, py, cx, cy, hw, hh, r):
    qx = abs(px - cx) - hw + r
    qy = abs(py - cy) - hh + r
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - r


def star(px, py, cx, cy, size):
    x = abs(px - cx) / size
    y = abs(py - cy) / size
    # astroid-like four-point star: |x|^0.5 + |y|^0.5 = 1
    v = math.sqrt(x) + math.sqrt(y)
    return (v - 1.0) * size * 0.35


def blend(dst, src, a):
    return tuple(d * (1 - a) + s * a for d, s in zip(dst, src))


def render(n):
    s = n / 512.0
    aa = 1.2
    pixels = bytearray()
    for j in range(n):
        pixels.append(0)  # filter byte
        for i in range(n):
            x = (i + 0.5) / s
            y = (j + 0.5) / s
            # tile with a diagonal blue-to-violet gradient
            t = (x + y) / 1024.0
            tile = (0x00 * (1 - t) + 0x7c * t, 0x78 * (1 - t) + 0x3a * t, 0xd4 * (1 - t) + 0xed * t)
            a_tile = smooth(rounded_rect(x, y, 256, 256, 232, 232, 96) * s, aa)
            col = tile
            # bubble body and tail
            d_body = rounded_rect(x, y, 240, 236, 150, 112, 56)
            tx, ty = x - 150, y - 370
            d_tail = max(-tx - 10, ty - 0, (tx * 0.9 + ty * 0.6) - 48, -ty - 60)
            d_bubble = min(d_body, d_tail)
            col = blend(col, (255, 255, 255), smooth(d_bubble * s, aa))
            # text lines in the bubble
            for (ly, lw) in ((196, 96), (246, 70), (296, 46)):
                d_line = rounded_rect(x, y, 240 - (96 - lw), ly, lw, 14, 14)
                col = blend(col, (0x00, 0x78, 0xd4), smooth(d_line * s, aa))
            # sparkle at the top right
            d_star = star(x, y, 410, 110, 70)
            col = blend(col, (0xfe, 0xf0, 0x8a), smooth(d_star * s, aa))
            pixels += bytes(int(round(c)) for c in col) + bytes([int(round(255 * a_tile))])
    return pixels


def png(n, raw):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


# The application id, set once in the top CMakeLists.txt.
APP_ID = re.search(r"^set\(QUILLBOX_APP_ID\s+([^)\s]+)\)",
                   (Path(__file__).resolve().parent.parent / "CMakeLists.txt").read_text(), re.M).group(1)
# The hicolor theme's usual sizes; the icon's name is the application id.
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def main(out_dir):
    out = Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    images = {n: png(n, render(n)) for n in THEME_SIZES}
    (out / "32x32.png").write_bytes(images[32])
    (out / "128x128.png").write_bytes(images[128])
    (out / "128x128@2x.png").write_bytes(images[256])
    (out / "icon.png").write_bytes(images[512])
    # .ico with PNG-compressed entries
    sizes = (16, 32, 48, 256)
    entries, blobs, offset = b"", b"", 6 + 16 * len(sizes)
    for n in sizes:
        data = images[n]
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    (out / "icon.ico").write_bytes(struct.pack("<HHH", 0, 1, len(sizes)) + entries + blobs)
    # .icns with PNG entries: ic07 128, ic08 256, ic09 512
    body = b"".join(tag + struct.pack(">I", 8 + len(images[n])) + images[n]
                    for tag, n in ((b"ic07", 128), (b"ic08", 256), (b"ic09", 512)))
    (out / "icon.icns").write_bytes(b"icns" + struct.pack(">I", 8 + len(body)) + body)
    for n in THEME_SIZES:
        folder = out / "hicolor" / f"{n}x{n}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"{APP_ID}.png").write_bytes(images[n])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "icons")
