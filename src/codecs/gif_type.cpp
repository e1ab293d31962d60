// Placeholder until the gif file type lands.
#include "codecs/file_types.h"

void register_gif_type() {}
