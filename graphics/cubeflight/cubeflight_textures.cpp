// cubeflight's texture reader: the three raw 128 x 128 RGB files opengl.raw, benchmk.raw
// and raspi.raw from the current directory, each into a buffer of its own.
#include <cstdio>
#include <cstdlib>

#include "cubeflight.h"

const TextureFile textures[3] = {{"opengl.raw", "texture1", &CUBE_STATE_T::texture1},
                                 {"benchmk.raw", "texture2", &CUBE_STATE_T::texture2},
                                 {"raspi.raw", "texture3", &CUBE_STATE_T::texture3}};

// Frees the pixel buffers, each once, and ends the program with status 1.
[[noreturn]] static void texturesFailed()
{
    for (const TextureFile& t : textures) {
        std::free(state->*t.pixels);
        state->*t.pixels = nullptr;
    }
    std::exit(1);
}

void loadTextures()
{
    for (const TextureFile& t : textures) {
        state->*t.pixels = static_cast<char*>(std::malloc(textureSize));
        if (state->*t.pixels == nullptr) {
            std::printf(" Cannot allocate memory for %s\n", t.buffer);
            texturesFailed();
        }
    }
    for (const TextureFile& t : textures) {
        FILE* in = std::fopen(t.file, "rb");
        if (in == nullptr) {
            std::printf(" Cannot open file %s\n", t.file);
            texturesFailed();
        }
        size_t got = std::fread(state->*t.pixels, 1, textureSize, in);
        std::fclose(in);
        if (got != static_cast<size_t>(textureSize)) {
            std::printf(" Error reading %s\n", t.file);
            texturesFailed();
        }
    }
}
