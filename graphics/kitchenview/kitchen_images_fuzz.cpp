// Fuzz target of kitchenview's BMP reader: the input is the image file, read into a slot of
// its own allocation (so that a write past the slot is an AddressSanitizer finding). A read
// either stops the program with its message or leaves a picture that fits its slot.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzzing.h"
#include "kitchenview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = scratchFolder() + "/image.bmp";
    static unsigned char* slot = static_cast<unsigned char*>(std::malloc(imageSlotBytes));
    constexpr int index = imgGrass;  // the last file's slot, below the carve pattern's
    myTile[index] = slot;
    abwide[index] = abhigh[index] = -1;
    writeFile(path, data, size);

    const StepEnd end = runStep([] { loadBMP(path.c_str(), index); });
    if (end.exited) {
        require(end.status == 0, "a file that cannot be read stops the program with status 0");
        return 0;
    }
    // the upload hands OpenGL abwide x abhigh pixels of 3 bytes from the slot
    require(abwide[index] >= 0 && abhigh[index] >= 0, "the image size is set");
    require(static_cast<long long>(abwide[index]) * abhigh[index] * 3 <= imageSlotBytes,
            "the image fits its slot");
    return 0;
}
