// Fuzz target of cubeflight's texture reader. The input's first byte says what each of the
// three files is, two bits a file from the lowest: 0 the rest of the input, 1 a whole
// texture, 2 no file, 3 a folder in its place. A read either stops the program with status
// 1, its buffers freed, or leaves three whole textures.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "cubeflight.h"
#include "fuzzing.h"

// The display's state, which the program's display set-up owns; the reader fills its buffers.
static CUBE_STATE_T fuzzState;
CUBE_STATE_T* state = &fuzzState;
int textureSize;
int textureDim;

static const char* const textureNames[3] = {"opengl.raw", "benchmk.raw", "raspi.raw"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool inScratch = chdir(scratchFolder().c_str()) == 0;
    require(inScratch, "the scratch folder is the current folder");
    textureSize = 49152;  // as the program sets them before it reads
    textureDim = 128;
    static const std::vector<uint8_t> whole(textureSize, 0x5a);

    const int kinds = size > 0 ? data[0] : 0;
    const uint8_t* rest = size > 0 ? data + 1 : data;
    const size_t restSize = size > 0 ? size - 1 : 0;
    for (int k = 0; k < 3; k++) {
        const char* name = textureNames[k];
        if (unlink(name) != 0) rmdir(name);
        switch ((kinds >> (2 * k)) & 3) {
        case 0: writeFile(name, rest, restSize); break;
        case 1: writeFile(name, whole.data(), whole.size()); break;
        case 2: break;
        default: mkdir(name, 0700); break;
        }
    }

    *state = CUBE_STATE_T{};
    const StepEnd end = runStep(loadTextures);
    char* buffers[3] = {state->texture1, state->texture2, state->texture3};
    if (end.exited) {
        require(end.status == 1, "a texture that cannot be read stops the program with status 1");
        for (char* buffer : buffers) require(buffer == nullptr, "the buffers are freed");
        return 0;
    }
    for (char* buffer : buffers) {
        require(buffer != nullptr, "every texture has its buffer");
        std::free(buffer);
    }
    return 0;
}
