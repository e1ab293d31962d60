// Checks in front of the sound library's MIDI player. The player and its
// patch scan read track data and raw MIDI bytes without bounds: they run off
// a track that lacks its end marker, index tables of 128 entries with any
// data byte, divide by a song's zero tick rate and loop forever on bytes that
// do not advance. Songs and byte strings that would do so are refused.
#pragma once

#include <stddef.h>

#include <allegro.h>

// 1 when the library's player can play the song: a nonzero tick rate and, in
// every track, events that stay within the track, data bytes below 128,
// delta times of at most four bytes and an end-of-track event.
int midi_acceptable(const MIDI *midi);

// 1 when the library's song loader reads the file within its bytes: each
// read it makes finds its bytes, and each chunk length that it skips by or
// allocates a track of lies within the file. It trusts those lengths: one
// cut off by the end of the file reads as -1 and reaches the allocator as the
// largest size there is, and a negative one in a RIFF wrapper moves it back
// over the same chunk for ever.
int midi_file_acceptable(const unsigned char *bytes, size_t size);

// Reads the file once; midi_file_acceptable, the library's loader over those
// very bytes, then midi_acceptable. Null when the name names no file
// (file_name_usable), or the song is not loaded or refused.
MIDI *load_midi_checked(const char *path);

// The library reads up to two bytes past the last message it is handed, so
// bytes for `midi_out` go to it from a copy with this many zero bytes after.
#define MIDI_OUT_PADDING 2

// 1 when `midi_out` can take the bytes from such a copy: whole messages with
// data bytes below 128, each one moving the reader forward, and no meta event
// that ends a track or changes the tempo (the library handles those only
// inside a song).
int midi_out_acceptable(const unsigned char *bytes, long length);
