// The BMP check and the library's loader behind it, for pictures and image fonts.
#include "media/file_checks.h"
#include "fuzz_loader_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_load_image("bmp", data, size);
}
