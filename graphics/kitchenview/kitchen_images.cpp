// Images of kitchenview: the slots in one allocation, the BMP reader, the built-in carve
// pattern and the upload made before every textured drawing (no texture objects).
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "kitchenview.h"

// Holds the pictures in main memory and hands one to OpenGL whenever a textured surface is drawn.
// allocateImageMemory has to run first, since it sets the slot pointers; initImages then fills the
// slots, and freeImageMemory ends their use. The two upload functions work on the texture that is
// bound, so each upload replaces the picture before it, and they leave texturing switched on for
// the caller to switch off.
unsigned char* mem;
unsigned char* myTile[imageSlots];
// Set by loadBMP for the slot it reads; the carve pattern's size is in tex1Width and tex1Height
// instead.
int abwide[20], abhigh[20];
int tex1Width = 64, tex1Height = 64;
unsigned char carve[64 * 64];
// Five palette colours of three values each: digit 3 starts at entry 9 and gives 125, 91, 32.
int carveRGB[15] = {0, 0, 0, 255, 255, 0, 0, 0, 0, 125, 91, 32, 125, 125, 0};

const char* const imageFiles[10] = {"opengl.bmp", "linux.bmp", "linuxc.bmp", "screen.bmp",
                                    "rock.bmp",   "tile1.bmp", "tile4.bmp",  "tile3.bmp",
                                    "tile5.bmp",  "grass.bmp"};

// One 32 x 32 tile of the carve pattern, palette indices as digits; repeated 2 x 2.
static const char* const carveTile[32] = {
    "34343434343434343434343434343434", "40000000000000000000000000000013",
    "30343434343434343434343434343414", "40434343434343434343434343434313",
    "30343434343434343434343434343414", "40434343434343434343434343434313",
    "30343411111111111111111111343414", "40434313434343434343434340434313",
    "30343414343434343434343430343414", "40434313400000000000001340434313",
    "30343414303434343434341430343414", "40434313404343434343431340434313",
    "30343414303434343434341430343414", "40434313404343434343431340434313",
    "30343414303434111111111430343414", "40434313404343134343434340434313",
    "30343414303434143434343430343414", "40434313404343134000000000434313",
    "30343414303434143034343434343414", "40434313404343134043434343434313",
    "30343414303434143034343434343414", "40434313404343134043434343434313",
    "30343414303434143111111111111114", "40434313404343134343434343434343",
    "30343414303434143434343434343444", "00434313404343100000000000000000",
    "34343414303434343434343434343434", "43434313404343434343434343434343",
    "34343414303434343434343434343434", "43434313404343434343434343434343",
    "11111114311111111111111111111111", "43434343434343434343434343434343"};

bool allocateImageMemory()
{
    // The slots are parts of this one block: only mem may be freed, and the pointers in myTile end
    // with it.
    mem = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(imageSlotBytes) * imageSlots));
    if (mem == nullptr) return false;
    for (int k = 0; k < imageSlots; k++) myTile[k] = mem + k * imageSlotBytes;
    return true;
}

void freeImageMemory()
{
    std::free(mem);
    mem = nullptr;
}

// An image file failed: its message, " Press Enter", one character, status 0.
[[noreturn]] static void imageFailure(const char* format, const char* path)
{
    std::printf(format, path);
    std::puts(" Press Enter");
    std::fflush(stdout);
    std::getchar();
    std::exit(0);
}

int loadBMP(const char* path, int index)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) imageFailure("\n Cannot open %s file \n\n", path);
    unsigned char header[54];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) {
        std::fclose(file);
        imageFailure("\n Error reading %s file headers \n\n", path);
    }
    // Little-endian, and only the low two bytes of each size: bytes 0 and 1 give 256. Each side is
    // thus at most 65535, and the product below fits in 32 bits.
    unsigned int width = header[18] | header[19] << 8;
    unsigned int height = header[22] | header[23] << 8;
    abwide[index] = static_cast<int>(width);
    abhigh[index] = static_cast<int>(height);
    if (width * height > 65536) {
        std::fclose(file);
        imageFailure("\n %s file too many pixels\n\n", path);
    }
    // Read as one run without row padding, which matches a BMP whose width is a multiple of 4. A
    // side of 0 reads nothing and succeeds.
    size_t bytes = static_cast<size_t>(width) * height * 3;
    size_t got = std::fread(myTile[index], 1, bytes, file);
    std::fclose(file);
    if (got != bytes) imageFailure("\n Error reading %s file\n\n", path);
    return 1;
}

void buildCarve()
{
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++) carve[r * 64 + c] = carveTile[r % 32][c % 32] - '0';
    unsigned char* rgba = myTile[carveSlot];
    // Pixel 0 is digit 3, so it becomes 125, 91, 32 with full alpha; GL_DECAL in uploadCarve then
    // shows the texture colour alone.
    for (int i = 0; i < tex1Width * tex1Height; i++) {
        int c = carve[i];
        rgba[4 * i] = carveRGB[3 * c];
        rgba[4 * i + 1] = carveRGB[3 * c + 1];
        rgba[4 * i + 2] = carveRGB[3 * c + 2];
        rgba[4 * i + 3] = 255;
    }
}

void initImages()
{
    buildCarve();
    // The position in imageFiles is the slot number, so reordering the names changes which picture
    // a slot holds. A file that fails ends the program inside loadBMP.
    for (int k = 0; k < 10; k++) loadBMP(imageFiles[k], k);
}

void uploadImage(int slot, GLenum format, GLint envMode, GLint filter, GLint wrap)
{
    // An envMode or wrap of 0 leaves the setting already in force.
    if (envMode != 0) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    // Only level 0 is uploaded, while OpenGL's default minifying filter needs mipmaps, so a plain
    // filter has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    if (wrap != 0) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, 3, abwide[slot], abhigh[slot], 0, format, GL_UNSIGNED_BYTE,
                 myTile[slot]);
    glEnable(GL_TEXTURE_2D);
}

void uploadCarve()
{
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, tex1Width, tex1Height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 myTile[carveSlot]);
    glEnable(GL_TEXTURE_2D);
}
