"""Checks the BMP images the build made for kitchenview: the layout the program reads
(24-bit, pixels right after the 54-byte header, width divisible by 4, at most 65,536
pixels), pictures that are not blank, and a generator that makes the same bytes again.

    python3 kitchen_images_test.py make_kitchen_images.py IMAGE...
"""

import os
import struct
import subprocess
import sys
import tempfile


def check_layout(path):
    """Problems with one image file, as texts; an empty list when it is sound."""
    data = open(path, "rb").read()
    if len(data) < 54:
        return [f"only {len(data)} bytes"]
    problems = []
    magic, size, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    info, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if magic != b"BM" or info != 40 or planes != 1:
        problems.append("not a Windows BMP file")
    if bits != 24 or compression != 0:
        problems.append(f"{bits} bits, compression {compression}")
    if offset != 54:
        problems.append(f"pixels at byte {offset}")
    if width <= 0 or height <= 0 or width % 4 != 0:
        problems.append(f"size {width} x {height}")
    if width * height > 65536:
        problems.append(f"{width * height} pixels")
    if size != len(data) or len(data) != 54 + width * height * 3:
        problems.append(f"{len(data)} bytes for {width} x {height}")
    pixels = data[54:]
    colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
    if len(colours) < 16:
        problems.append(f"only {len(colours)} colours")
    return problems


def main():
    generator, images = sys.argv[1], sys.argv[2:]
    failures = []
    if len(images) != 10:
        failures.append(f"{len(images)} images instead of 10")
    for path in images:
        failures += [f"{os.path.basename(path)}: {p}" for p in check_layout(path)]
    with tempfile.TemporaryDirectory() as again:
        subprocess.run([sys.executable, generator, again], check=True)
        for path in images:
            name = os.path.basename(path)
            if open(path, "rb").read() != open(os.path.join(again, name), "rb").read():
                failures.append(f"{name}: a second run of the generator made other bytes")
    for failure in failures:
        print("FAIL", failure)
    if failures:
        sys.exit(1)
    print(f"PASS {len(images)} images")


if __name__ == "__main__":
    main()
