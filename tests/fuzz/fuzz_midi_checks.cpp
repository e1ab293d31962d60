// The MIDI checks against the library's own readers: every track and every
// raw byte string that the checks accept is walked by copies of the library's
// player, patch scan and midi_out loop (their pointer steps as they stand in
// the library), over buffers of exactly the input's size, so that the
// sanitizers see any read outside; table indices and stalls abort. Song files
// go through the checks into the library's own loader, and every track of a
// song loaded so is walked the same way.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "media/file_checks.h"
#include "media/file_checks_midi.h"
#include "fuzz_loader_support.h"

// First input byte, its low two bits: 0 reads the rest as one track, 1 as
// bytes for midi_out, 2 and 3 as a song file.

static unsigned long parse_var_len(const unsigned char **data)
{
   unsigned long val = **data & 0x7F;
   while (**data & 0x80) { (*data)++; val <<= 7; val += (**data & 0x7F); }
   (*data)++;
   return val;
}

static int ended;
static void process_meta_event(const unsigned char **pos)
{
   unsigned char metatype = *((*pos)++);
   long length = parse_var_len(pos);
   if (metatype == 0x2F) { *pos = NULL; ended = 1; return; }
   if (metatype == 0x51) { volatile long tempo = (*pos)[0] * 0x10000L + (*pos)[1] * 0x100 + (*pos)[2]; (void)tempo; }
   (*pos) += length;
}

static void process_midi_event(const unsigned char **pos, unsigned char *running_status)
{
   unsigned char byte1, byte2, event;
   event = *((*pos)++);
   if (event & 0x80) {
      if ((event != 0xF0) && (event != 0xF7) && (event != 0xFF)) *running_status = event;
      byte1 = (*pos)[0]; byte2 = (*pos)[1];
   } else {
      byte1 = event; byte2 = (*pos)[0]; event = *running_status; (*pos)--;
   }
   switch (event>>4) {
      case 0x08: case 0x09: if (byte1 >= 128) abort(); (void)byte2; (*pos) += 2; break;
      case 0x0A: (*pos) += 2; break;
      case 0x0B: (*pos) += 2; break;
      case 0x0C: if (byte1 >= 128) abort(); (*pos) += 1; break;
      case 0x0D: (*pos) += 1; break;
      case 0x0E: (*pos) += 2; break;
      case 0x0F:
	 switch (event) {
	    case 0xF0: case 0xF7: { long l = parse_var_len(pos); (*pos) += l; break; }
	    case 0xF2: (*pos) += 2; break;
	    case 0xF3: (*pos)++; break;
	    case 0xFF: process_meta_event(pos); break;
	    default: break;
	 }
	 break;
      default: break;
   }
}

static void load_patches_walk(const unsigned char *p, const unsigned char *end)
{
   char patches[128], drums[128];
   unsigned char running_status = 0, event;
   long l;
   while (p < end) {
      event = *p;
      if (event & 0x80) { p++; if ((event != 0xF0) && (event != 0xF7) && (event != 0xFF)) running_status = event; }
      else event = running_status;
      switch (event>>4) {
	 case 0x0C: patches[*p] = 1; p++; break;
	 case 0x09: if ((event & 0x0F) == 9) drums[*p] = 1; p += 2; break;
	 case 0x08: case 0x0A: case 0x0B: case 0x0E: p += 2; break;
	 case 0x0D: p += 1; break;
	 case 0x0F:
	    switch (event) {
	       case 0xF0: case 0xF7: l = parse_var_len(&p); p += l; break;
	       case 0xF2: p += 2; break;
	       case 0xF3: p++; break;
	       case 0xFF: p++; l = parse_var_len(&p); p += l; break;
	       default: break;
	    }
	    break;
	 default: break;
      }
      if (p < end) parse_var_len(&p);
   }
   (void)patches; (void)drums;
}

// A track the checks passed, walked as the library's patch scan and player walk it.
static void walk_track(const unsigned char *bytes, long len)
{
   load_patches_walk(bytes, bytes + len);
   const unsigned char *pos = bytes;
   unsigned char rs = 0;
   ended = 0;
   parse_var_len(&pos);
   for (long guard = 0; !ended; guard++) {
      if (guard > 1000000) abort();
      process_midi_event(&pos, &rs);
      if (pos) parse_var_len(&pos);
   }
}

static void load_song_file(const uint8_t *data, size_t size)
{
   fuzz_init_allegro();
   const char *path = fuzz_write_input("mid", data, size);
   MIDI *midi = load_midi_checked(path);
   unlink(path);
   if (!midi) return;
   for (int c = 0; c < MIDI_TRACKS; c++) {
      if (!midi->track[c].data) continue;
      // The library allocated exactly the track's length: a walk past it is seen.
      if (midi->track[c].len <= 0 || (size_t)midi->track[c].len > size) abort();
      walk_track(midi->track[c].data, midi->track[c].len);
   }
   destroy_midi(midi);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
   if (size < 1) return 0;
   int mode = data[0] & 3;
   if (mode >= 2) {
      load_song_file(data + 1, size - 1);
      return 0;
   }
   std::vector<unsigned char> buf(data + 1, data + size);   // exact size: ASan sees overreads
   unsigned char *bytes = buf.empty() ? nullptr : buf.data();
   if (mode == 0) {
      if (!bytes) return 0;
      MIDI m; memset(&m, 0, sizeof m);
      m.divisions = 96;
      m.track[0].data = bytes; m.track[0].len = (int)buf.size();
      if (!midi_acceptable(&m)) return 0;
      walk_track(bytes, (long)buf.size());
   } else {
      if (!midi_out_acceptable(bytes, (long)buf.size()) || buf.empty()) return 0;
      std::vector<unsigned char> copy(buf.size() + MIDI_OUT_PADDING, 0);
      memcpy(copy.data(), bytes, buf.size());
      const unsigned char *pos = copy.data();
      unsigned char rs = 0;
      ended = 0;
      while (pos < copy.data() + buf.size()) {
         const unsigned char *before = pos;
         process_midi_event(&pos, &rs);
         if (ended || pos == NULL || pos <= before) abort();
      }
   }
   return 0;
}
