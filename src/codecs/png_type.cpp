// Placeholder until the png file type lands.
#include "codecs/file_types.h"

void register_png_type() {}
