"""Makes the ten 24-bit BMP images that kitchenview reads from its folder: stone, grass, four
ceramic tiles, a screen pattern, two flyer emblems and a sphere map. Deterministic (its own
hash noise, no random module) and written in the layout the program reads: a 54-byte header,
then bottom-up rows of blue, green, red with no padding (every width is divisible by 4), at
most 65,536 pixels each.

    python3 make_kitchen_images.py OUTPUT_FOLDER
"""

import math
import os
import struct
import sys


# ---- BMP file ---------------------------------------------------------------------------

def bmp_bytes(width, height, pixel):
    """The file for an image whose colour at (x, y), y = 0 the top row, is pixel(x, y)."""
    assert width % 4 == 0 and width * height <= 65536
    size = width * height * 3
    header = b"BM" + struct.pack("<IHHI", 54 + size, 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, size, 2835, 2835, 0, 0)
    rows = bytearray()
    for y in range(height - 1, -1, -1):  # bottom row first
        for x in range(width):
            r, g, b = pixel(x, y)
            rows += bytes((clamp(b), clamp(g), clamp(r)))
    return header + bytes(rows)


def clamp(value):
    return max(0, min(255, int(round(value))))


# ---- Noise ------------------------------------------------------------------------------

def lattice(ix, iy, seed):
    """A repeatable value in [0, 1) for one lattice point."""
    h = (ix * 374761393 + iy * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65536.0


class Noise:
    """Value noise that repeats every `period` cells, so a texture made of it tiles."""

    def __init__(self, period_x, period_y, seed):
        self.px, self.py = period_x, period_y
        self.grid = [[lattice(i, j, seed) for i in range(period_x)] for j in range(period_y)]

    def at(self, u, v):
        """Noise at (u, v) in cells."""
        x0, y0 = math.floor(u), math.floor(v)
        fx, fy = u - x0, v - y0
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        g = self.grid
        x0, y0 = x0 % self.px, y0 % self.py
        x1, y1 = (x0 + 1) % self.px, (y0 + 1) % self.py
        top = g[y0][x0] + (g[y0][x1] - g[y0][x0]) * fx
        bottom = g[y1][x0] + (g[y1][x1] - g[y1][x0]) * fx
        return top + (bottom - top) * fy


def fbm(width, height, cells, octaves, seed):
    """Fractal noise over a width x height image, tiling, values about 0 to 1, as rows."""
    layers = [Noise(cells << o, cells << o, seed + o) for o in range(octaves)]
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            total, weight, amp = 0.0, 0.0, 1.0
            for o, layer in enumerate(layers):
                scale = (cells << o)
                total += amp * layer.at(x * scale / width, y * scale / height)
                weight += amp
                amp *= 0.5
            row.append(total / weight)
        out.append(row)
    return out


def mix(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def smooth(edge0, edge1, x):
    t = max(0.0, min(1.0, (x - edge0) / (edge1 - edge0)))
    return t * t * (3 - 2 * t)


# ---- The images -------------------------------------------------------------------------

def rock():
    """Rough grey-brown stone: lumpy grain, rust stains and dark cracks; tiles both ways."""
    size = 256
    base = fbm(size, size, 8, 5, 11)
    cracks = fbm(size, size, 4, 4, 23)
    stains = fbm(size, size, 2, 3, 29)

    def pixel(x, y):
        n = base[y][x]
        c = abs(cracks[y][x] - 0.5)
        grain = lattice(x, y, 17) - 0.5
        colour = mix((70, 66, 60), (190, 180, 162), smooth(0.2, 0.8, n))
        colour = mix(colour, (150, 105, 70), smooth(0.55, 0.8, stains[y][x]) * 0.5)
        dark = 1.0 - 0.7 * (1.0 - smooth(0.0, 0.025, c))
        return tuple((v + 40 * grain) * dark for v in colour)
    return size, size, pixel


def grass():
    """A lawn: blades stretched upwards over patchy greens, a few yellow stalks."""
    size = 256
    patches = fbm(size, size, 4, 3, 31)
    blades = [Noise(64, 8, 41 + i) for i in range(2)]

    def pixel(x, y):
        streak = 0.6 * blades[0].at(x / 4.0, y / 32.0) + 0.4 * blades[1].at(x / 2.0, y / 16.0)
        colour = mix((30, 70, 20), (90, 160, 45), smooth(0.3, 0.7, patches[y][x]))
        colour = mix(colour, (20, 45, 12), 1 - smooth(0.2, 0.5, streak))
        colour = mix(colour, (170, 180, 70), smooth(0.78, 0.9, streak))
        return colour
    return size, size, pixel


def grouted(size_x, size_y, grout, body):
    """A tile image: body(x, y) inside, a grey grout line around the edge."""
    def pixel(x, y):
        if x < grout or y < grout or x >= size_x - grout or y >= size_y - grout:
            return (150, 146, 140)
        return body(x, y)
    return pixel


def tile_floor():
    """tile1.bmp: a terracotta quarry floor tile."""
    size = 128
    mottle = fbm(size, size, 4, 4, 51)

    def body(x, y):
        colour = mix((150, 62, 32), (205, 110, 62), smooth(0.2, 0.8, mottle[y][x]))
        edge = min(x, y, size - 1 - x, size - 1 - y)
        return tuple(v * (0.85 + 0.15 * smooth(2, 10, edge)) for v in colour)
    return size, size, grouted(size, size, 3, body)


def tile_wall():
    """tile4.bmp: a white glazed wall tile with a blue diamond motif."""
    size = 128
    glaze = fbm(size, size, 2, 2, 61)

    def body(x, y):
        u, v = (x - 63.5) / 64.0, (y - 63.5) / 64.0
        colour = mix((226, 228, 232), (250, 250, 252), glaze[y][x])
        d = abs(u) + abs(v)
        if 0.42 < d < 0.5 or d < 0.12:
            colour = (40, 80, 170)
        elif abs(d - 0.3) < 0.03 and (abs(u) < 0.06 or abs(v) < 0.06):
            colour = (70, 120, 200)
        shine = smooth(0.6, 0.0, math.hypot(u + 0.4, v + 0.4))
        return mix(colour, (255, 255, 255), 0.35 * shine)
    return size, size, grouted(size, size, 2, body)


def tile_border():
    """tile3.bmp: a narrow blue border tile with a running wave."""
    width, height = 128, 32

    def body(x, y):
        wave = 16 + 7 * math.sin(2 * math.pi * x / 64.0)
        if y < 6 or y >= height - 6:
            return (20, 40, 110)
        if abs(y - wave) < 2.5:
            return (235, 200, 90)
        return mix((50, 100, 185), (90, 150, 220), y / height)
    return width, height, grouted(width, height, 1, body)


def tile_worktop():
    """tile5.bmp: a dark green speckled worktop tile."""
    size = 128
    speckle = fbm(size, size, 16, 2, 71)
    cloud = fbm(size, size, 3, 3, 73)

    def body(x, y):
        colour = mix((18, 60, 45), (40, 100, 75), smooth(0.2, 0.8, cloud[y][x]))
        s = speckle[y][x]
        if s > 0.72:
            colour = mix(colour, (225, 225, 210), smooth(0.72, 0.82, s))
        elif s < 0.22:
            colour = mix(colour, (5, 15, 10), smooth(0.22, 0.12, s))
        return colour
    return size, size, grouted(size, size, 2, body)


def screen():
    """screen.bmp: a monitor screen showing colour bars in a dark bezel."""
    size = 128
    bars = [(192, 192, 192), (192, 192, 0), (0, 192, 192), (0, 192, 0),
            (192, 0, 192), (192, 0, 0), (0, 0, 192)]

    def pixel(x, y):
        if x < 8 or y < 8 or x >= size - 8 or y >= size - 8:
            return (40, 40, 46) if (x + y) % 16 else (70, 70, 80)
        u, v = x - 8, y - 8
        if v < 72:
            colour = bars[u * 7 // 112]
        elif v < 84:
            colour = bars[6 - u * 7 // 112] if (u // 16) % 2 == 0 else (16, 16, 16)
        else:
            colour = (int(255 * u / 111),) * 3
        if u % 28 == 0 or v % 28 == 0:
            colour = (255, 255, 255)
        return colour
    return size, size, pixel


GLYPHS = {  # 5 x 7 capitals, one string of five characters per row
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
}


def text_mask(text, x0, y0, scale):
    """Set of pixels covered by `text` in the 5 x 7 font, top-left at (x0, y0)."""
    mask = set()
    for k, letter in enumerate(text):
        for row, bits in enumerate(GLYPHS[letter]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            mask.add((x0 + (k * 6 + col) * scale + dx, y0 + row * scale + dy))
    return mask


def opengl_emblem():
    """opengl.bmp: a round blue badge with OPEN above a large GL and a red swoosh."""
    size = 128
    open_text = text_mask("OPEN", 64 - 35, 26, 3)
    gl_text = text_mask("GL", 64 - 33, 54, 6)

    def pixel(x, y):
        r = math.hypot(x - 63.5, y - 63.5)
        if r > 62:
            return (250, 250, 250)
        if r > 56:
            return (200, 30, 40)
        if (x, y) in open_text or (x, y) in gl_text:
            return (255, 255, 255)
        swoosh = abs(y - (100 + 10 * math.sin((x - 20) / 18.0)))
        if swoosh < 3 and 18 < x < 110:
            return (220, 40, 50)
        return mix((20, 70, 160), (60, 130, 210), y / size)
    return size, size, pixel


def linux_emblem():
    """linux.bmp: a penguin on a pale circle."""
    size = 128

    def inside(x, y, cx, cy, rx, ry):
        return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0

    def pixel(x, y):
        if inside(x, y, 50, 112, 14, 7) or inside(x, y, 78, 112, 14, 7):
            return (245, 170, 20)                     # feet
        if inside(x, y, 64, 44, 11, 6) and y > 42:
            return (250, 190, 30)                     # beak
        for cx in (55, 73):
            if inside(x, y, cx, 33, 3, 4):
                return (20, 20, 20)                   # pupils
            if inside(x, y, cx, 33, 7, 8):
                return (255, 255, 255)                # eyes
        light = smooth(60, 0, math.hypot(x - 50, y - 40))  # lit from the upper left
        if inside(x, y, 64, 78, 24, 30):
            return mix((215, 208, 190), (255, 252, 240), light)   # belly
        if inside(x, y, 64, 36, 22, 24) or inside(x, y, 64, 76, 34, 38):
            return mix((15, 15, 20), (70, 70, 85), light)         # head and body
        if math.hypot(x - 63.5, y - 63.5) < 63:
            return mix((150, 190, 230), (215, 235, 250), 1 - y / size)
        return (255, 255, 255)
    return size, size, pixel


def sphere_map():
    """linuxc.bmp: a planet map wrapping in longitude: seas, land, deserts and ice caps."""
    width, height = 256, 128
    land = fbm(width, height, 4, 5, 81)
    dry = fbm(width, height, 3, 3, 83)

    def pixel(x, y):
        latitude = abs(y - 63.5) / 64.0
        n = land[y][x]
        if latitude > 0.85 - 0.1 * n:
            return (235, 240, 248)
        if n < 0.5:
            return mix((10, 30, 100), (40, 90, 170), smooth(0.2, 0.5, n))
        colour = mix((50, 120, 40), (120, 150, 60), smooth(0.5, 0.8, n))
        return mix(colour, (200, 170, 110), smooth(0.55, 0.75, dry[y][x]) * (1 - latitude))
    return width, height, pixel


IMAGES = {
    "opengl.bmp": opengl_emblem,
    "linux.bmp": linux_emblem,
    "linuxc.bmp": sphere_map,
    "screen.bmp": screen,
    "rock.bmp": rock,
    "tile1.bmp": tile_floor,
    "tile4.bmp": tile_wall,
    "tile3.bmp": tile_border,
    "tile5.bmp": tile_worktop,
    "grass.bmp": grass,
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, make in IMAGES.items():
        data = bmp_bytes(*make())
        path = os.path.join(folder, name)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
