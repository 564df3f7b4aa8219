"""Makes cubeflight's three textures, raw 128 x 128 RGB images with no header, the same bytes
on every run: opengl.raw (a blue "GL ES" badge), benchmk.raw (a bar chart) and raspi.raw
(a raspberry). Rows are written from the bottom of the picture up, the order OpenGL takes.

    python3 make_textures.py FOLDER
"""

import math
import os
import sys

SIZE = 128

# 5 x 7 letters of the badge, one string per row, top row first.
FONT = {
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
}


class Picture:
    """An RGB picture drawn with y = 0 at the top."""

    def __init__(self, colour):
        self.pixels = [[colour] * SIZE for _ in range(SIZE)]

    def fill(self, inside, colour):
        """Paints every pixel whose centre (x + 0.5, y + 0.5) satisfies inside(x, y)."""
        for y in range(SIZE):
            for x in range(SIZE):
                if inside(x + 0.5, y + 0.5):
                    self.pixels[y][x] = colour

    def disc(self, cx, cy, radius, colour):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2, colour)

    def rectangle(self, left, top, right, bottom, colour):
        self.fill(lambda x, y: left <= x < right and top <= y < bottom, colour)

    def text(self, word, left, top, scale, colour):
        for n, letter in enumerate(word):
            for row, bits in enumerate(FONT[letter]):
                for col, bit in enumerate(bits):
                    if bit == "#":
                        x = left + (n * 6 + col) * scale
                        y = top + row * scale
                        self.rectangle(x, y, x + scale, y + scale, colour)

    def raw(self):
        out = bytearray()
        for row in reversed(self.pixels):
            for colour in row:
                out += bytes(colour)
        return bytes(out)


def badge():
    """White ground, a blue disc in a red ring, "GL" large and "ES" below it."""
    p = Picture((255, 255, 255))
    p.disc(64, 64, 62, (200, 30, 40))
    p.disc(64, 64, 55, (20, 70, 160))
    p.text("GL", 35, 24, 5, (255, 255, 255))
    p.text("ES", 50, 70, 3, (255, 220, 80))
    p.rectangle(30, 96, 98, 100, (255, 255, 255))
    return p


def bar_chart():
    """A dark panel in a yellow frame with grid lines and five rising bars."""
    p = Picture((230, 190, 20))
    p.rectangle(6, 6, 122, 122, (25, 30, 45))
    for y in range(26, 118, 18):
        p.rectangle(12, y, 116, y + 1, (70, 80, 100))
    colours = [(220, 60, 60), (240, 150, 30), (230, 220, 60), (80, 200, 90), (60, 140, 230)]
    for n, colour in enumerate(colours):
        left = 16 + n * 20
        height = 20 + n * 18
        p.rectangle(left, 116 - height, left + 14, 116, colour)
        p.rectangle(left, 116 - height, left + 14, 118 - height, (255, 255, 255))
    p.rectangle(12, 116, 116, 118, (220, 220, 220))
    return p


def raspberry():
    """Pale ground, two green leaves and a berry of shaded red drupelets."""
    p = Picture((250, 235, 240))
    for angle in (-0.6, 0.6):
        cx, cy = 64 + 22 * math.sin(angle), 30 - 6 * math.cos(angle)
        c, s = math.cos(angle), math.sin(angle)

        def leaf(x, y, cx=cx, cy=cy, c=c, s=s):
            u = (x - cx) * c + (y - cy) * s
            v = -(x - cx) * s + (y - cy) * c
            return (u / 26) ** 2 + (v / 11) ** 2 <= 1

        p.fill(leaf, (40, 150, 50))
    p.rectangle(62, 8, 66, 30, (30, 110, 40))
    rows = [(44, 3), (58, 4), (72, 5), (86, 4), (100, 3), (112, 2)]
    for cy, count in rows:
        for i in range(count):
            cx = 64 + (i - (count - 1) / 2) * 17
            p.disc(cx, cy, 9.5, (150, 10, 50))
            p.disc(cx - 1, cy - 1, 7.5, (210, 30, 70))
            p.disc(cx - 3, cy - 3, 2.5, (255, 170, 190))
    return p


TEXTURES = {"opengl.raw": badge, "benchmk.raw": bar_chart, "raspi.raw": raspberry}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, draw in TEXTURES.items():
        data = draw().raw()
        assert len(data) == SIZE * SIZE * 3
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
