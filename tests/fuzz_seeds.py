"""Makes the seed folders of the fuzz targets (cmake/fuzz.cmake): for each target, the
inputs its fuzzing starts from. The argument parsers get real command lines, their words
joined by NUL bytes as the fuzz targets split them; kitchenview's BMP reader gets the images
the build makes and malformed files made from them; cubeflight's texture reader the
textures the build makes, whole, short, long and missing.

    python3 fuzz_seeds.py --images FOLDER --textures FOLDER OUTPUT_FOLDER
"""

import argparse
import os
import shutil
import struct

# Command lines of each program (after its name), as users type them, and at the edges of
# what each option takes.
ARGUMENTS = {
    "fuzz-prompt": [[], ["N"], ["n"], ["Y"], [""], ["No", "30"]],
    "fuzz-livermore-seconds": [
        ["N"], ["N", "30"], ["n", "60"], ["N", "0"], ["N", "-5"], ["N", "120"], ["N", " 12s"],
        ["N", "2147483647"], ["N", "2147483648"], ["N", "-2147483649"],
        ["N", "99999999999999999999"], ["N", "x"]],
    "fuzz-streampacer-size": [
        ["N"], ["N", "8"], ["N", "120"], ["N", "250"], ["N", "500"], ["N", "1000"], ["N", "2000"],
        ["N", "-1"], ["N", "9999999999"], ["N", "0x100"]],
    "fuzz-files-options": [
        [], ["F", "/mnt/share", "M", "16"], ["M", "32"], ["f", "dir", "m", "8"],
        ["M", "4", "F", "/tmp/x y"], ["F", "d" * 4082], ["F", "d" * 4083, "M", "8"],
        ["M", "99999999999"], ["M", "-3"], ["F", " \t"], ["F"], ["X", "1", "M", "5"]],
    "fuzz-kitchenview-options": [
        [], ["W", "1280", "H", "720", "S", "5"], ["T", "1", "S", "1"], ["M", "10"],
        ["NoHeading", "NoEnd"], ["W", "32767", "H", "32767", "S", "1", "T", "1"],
        ["W", "2147483647", "H", "2147483647"], ["W", "2147483647", "H", "100"], ["T", "0"],
        ["T", "9"], ["M", "99999999999", "T", "2"], ["N"], ["S", "-1", "W", "x"]],
    "fuzz-cubeflight-options": [
        [], ["R", "1"], ["W", "640", "H", "480"], ["R", "60", "W", "1920", "H", "1080"],
        ["R", "9999999999"], ["W", "-1", "H", "0"], ["r", "2147483647"]],
    "fuzz-thermwatch-arguments": [
        [], ["P", "10", "S", "1"], ["P", "3600", "S", "60"], ["S", "0"], ["P", "-1"],
        ["p", "99999999999", "s", "2"], ["P"]],
}

TEXTURE_BYTES = 128 * 128 * 3
# the texture target's first byte: two bits a file (opengl, benchmk, raspi), 0 the rest of
# the input, 1 a whole texture, 2 no file, 3 a folder in its place
REST, WHOLE, MISSING, FOLDER = 0, 1, 2, 3


def kinds(first, second, third):
    return bytes((first | second << 2 | third << 4,))


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def bmp_seeds(images, folder):
    """The made images, then malformed files made from one of them."""
    names = sorted(n for n in os.listdir(images) if n.endswith(".bmp"))
    for name in names:
        shutil.copyfile(os.path.join(images, name), os.path.join(folder, name))
    good = open(os.path.join(images, names[0]), "rb").read()

    def with_header(**fields):
        data = bytearray(good)
        offsets = {"width": (18, "<i"), "height": (22, "<i"), "bits": (28, "<H")}
        for field, value in fields.items():
            offset, layout = offsets[field]
            struct.pack_into(layout, data, offset, value)
        return bytes(data)

    malformed = {
        "empty.bmp": b"",
        "truncated-header.bmp": good[:30],
        "header-only.bmp": good[:54],
        "pixels-one-short.bmp": good[:-1],
        "huge-dimensions.bmp": with_header(width=65535, height=65535),
        "huge-32-bit-width.bmp": with_header(width=0x7FFFFFFF),
        "negative-height.bmp": with_header(height=-128),
        "negative-height-1-wide.bmp": with_header(width=1, height=-1),
        "8-bits-per-pixel.bmp": with_header(bits=8),
        "32-bits-per-pixel.bmp": with_header(bits=32),
        "zero-width.bmp": with_header(width=0),
        "most-pixels.bmp": with_header(width=2, height=32768)[:54] + bytes(65536 * 3),
        "one-pixel-too-many.bmp": with_header(width=257, height=256)[:54] + bytes(65792 * 3),
    }
    for name, data in malformed.items():
        write(folder, name, data)


def raw_seeds(textures, folder):
    """The made textures as each of the three files, then short, long, missing and folder."""
    names = sorted(n for n in os.listdir(textures) if n.endswith(".raw"))
    made = [open(os.path.join(textures, n), "rb").read() for n in names]
    good = made[0]
    for name, data in zip(names, made):
        write(folder, "all-" + name, kinds(REST, REST, REST) + data)
    write(folder, "first", kinds(REST, WHOLE, WHOLE) + good)
    write(folder, "second", kinds(WHOLE, REST, WHOLE) + good)
    write(folder, "third", kinds(WHOLE, WHOLE, REST) + good)
    write(folder, "one-byte-short", kinds(WHOLE, REST, WHOLE) + good[:-1])
    write(folder, "one-byte-long", kinds(REST, WHOLE, WHOLE) + good + b"\0")
    write(folder, "empty-files", kinds(REST, REST, REST))
    write(folder, "second-missing", kinds(WHOLE, MISSING, WHOLE))
    write(folder, "third-a-folder", kinds(WHOLE, WHOLE, FOLDER))
    assert len(good) == TEXTURE_BYTES


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--images", required=True, help="kitchenview's made images")
    parser.add_argument("--textures", required=True, help="cubeflight's made textures")
    parser.add_argument("output")
    options = parser.parse_args()
    for target, lines in ARGUMENTS.items():
        folder = os.path.join(options.output, target)
        shutil.rmtree(folder, ignore_errors=True)
        for number, words in enumerate(lines, 1):
            write(folder, "%02d" % number, b"\0".join(w.encode() for w in words))
    for target, make, made in (("fuzz-kitchenview-bmp", bmp_seeds, options.images),
                               ("fuzz-cubeflight-raw", raw_seeds, options.textures)):
        folder = os.path.join(options.output, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        make(made, folder)


if __name__ == "__main__":
    main()
