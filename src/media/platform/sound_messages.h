// The sound library (ALSA) writes its own diagnostics to standard error, such
// as a missing MIDI port or sound card at every start on most desktops.
#pragma once

// Drops the sound library's own messages; the runtime's are not touched.
void quiet_sound_library();
