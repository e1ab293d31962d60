// A player's terminal is no place for the sound library's probing: a machine
// without a MIDI port or a card 0 is normal, and the game plays on silently.
#include "media/platform/sound_messages.h"

#include <alsa/asoundlib.h>

namespace {

void drop_message(const char *, int, const char *, int, const char *, ...)
{
}

} // namespace

void quiet_sound_library()
{
    // One handler for the whole process, so it also covers the library's
    // sound drivers, which the graphics library loads as modules.
    snd_lib_error_set_handler(drop_message);
}
