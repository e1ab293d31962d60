// Voice settings that keep the sound library's mixer inside a sample's data.
#pragma once

#include <cstdint>

// No loop: a voice plays its sample once, however its play mode is set.
const uint64_t NO_LOOP = UINT64_MAX;

// The library's relative frequency (1000 = the sample's own rate) brought
// into the range the mixer handles: a voice's rate in hertz from 0 to what
// its 20.12 fixed-point field holds, a product of the two rates that fits the
// int the library computes it in and, for a voice that loops over
// `loop_frames` frames, at most one turn of the loop per output value, since
// the mixer wraps the position back once per value.
int playable_freq(int sample_freq, int freq, uint64_t loop_frames, int mixer_freq);
