// A patch set for the library's software MIDI driver (DIGMID), so that songs
// are heard on a machine with a sound card but no MIDI synthesiser. Debian's
// freepats package ships GUS patches indexed in timidity's format; the
// library reads its own format, so a translated index is kept in the user's
// cache folder and offered to the library as a place to look for one.
#pragma once

#include <cstddef>
#include <string>

// freepats' index in timidity's format.
extern const char freepats_config_path[];

// Translates a timidity configuration (bank 0 and drum set 0; other banks,
// options and keywords are passed over) into the library's index format:
// "N path" for program N - 1, a "129 begin_multipatch" block with "K path"
// for drum key K. Names are resolved against the "dir" lines to absolute
// paths of existing files; a name the library could not read back (spaces,
// '=', '#', no extension, too long) is left out. A program the set lacks
// takes the nearest one of its family of eight, so that a song written for it
// is still heard. Returns the number of patches found (programs before
// filling, plus drums); 0 leaves *index empty.
int translate_timidity_config(const char *text, size_t length, std::string *index);

// The folder for the index: $XDG_CACHE_HOME/murvane/freepats, else
// ~/.cache/murvane/freepats (relative or empty variables are not used).
// Returns 0 and fills out, or -1 when there is no usable folder.
int patch_cache_dir(char *out, size_t size);

// Makes sure dir/default.cfg holds an index translated from `source`: made
// when missing, made again when the source is newer or the patches it names
// are gone, always written whole under a temporary name and renamed into
// place. Creates dir as needed. Returns 0 when a usable index is there.
int update_patch_index(const char *source, const char *dir);

// Called before install_sound: when the configuration names no patch set,
// leaves song output and digital output on, and the library finds no patch
// set of the machine's own, the freepats index is made and its folder added
// to the library's resource paths, where its MIDI detection finds it. The
// configuration is not touched, so nothing is written back to the game's
// file. Without freepats nothing happens.
void offer_patch_set();
