// MIDI checks: the library's two readings of a track (its player, event by
// event after each delta time, and its patch scan, which walks every byte of
// the track and reads the first delta time as an event) and its reading of
// raw bytes handed to midi_out, each replayed with bounds.
#include "media/file_checks_midi.h"
#include "media/file_checks_read.h"

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

typedef const unsigned char *Pos;

// A variable-length quantity of at most four bytes inside [p, end).
int read_var_len(Pos *p, Pos end, unsigned long *value)
{
    unsigned long v = 0;
    for (int i = 0; i < 4; i++) {
        if (*p >= end)
            return 0;
        unsigned char b = *(*p)++;
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            *value = v;
            return 1;
        }
    }
    return 0;
}

enum EventResult { EVENT_BAD, EVENT_OK, EVENT_END };

// One event as the player's event handler reads it. The handler reads two
// bytes past every status byte whatever the message; `slack` is how many
// bytes past `end` it may read so (midi_out's copy is padded with zero
// bytes, which is what they read as here). `raw` is
// midi_out's reading, where meta events have no song to act on and nothing
// but the event itself moves the reader on.
EventResult player_event(Pos *pos, Pos end, unsigned char *running, int raw, long slack)
{
    Pos p = *pos;
    if (p >= end)
        return EVENT_BAD;
    unsigned char event = *p++;
    unsigned char byte1, byte2;
    if (event & 0x80) {
        if (event != 0xf0 && event != 0xf7 && event != 0xff)
            *running = event;
        if (end - p + slack < 2)
            return EVENT_BAD;
        byte1 = end - p > 0 ? p[0] : 0;
        byte2 = end - p > 1 ? p[1] : 0;
    } else {
        if (end - p + slack < 1)
            return EVENT_BAD;
        byte1 = event;
        byte2 = p < end ? p[0] : 0;
        event = *running;
        p--;
    }
    long skip = 0;
    switch (event >> 4) {
    case 0x8: case 0x9: case 0xa: case 0xb: case 0xe:
        if ((byte1 | byte2) & 0x80)
            return EVENT_BAD;
        skip = 2;
        break;
    case 0xc: case 0xd:
        if (byte1 & 0x80)
            return EVENT_BAD;
        skip = 1;
        break;
    case 0xf:
        switch (event) {
        case 0xf0: case 0xf7: {
            unsigned long l;
            if (!read_var_len(&p, end, &l) || l > static_cast<unsigned long>(end - p))
                return EVENT_BAD;
            skip = static_cast<long>(l);
            break;
        }
        case 0xf2: skip = 2; break;
        case 0xf3: skip = 1; break;
        case 0xff: {
            if (p >= end)
                return EVENT_BAD;
            unsigned char type = *p++;
            unsigned long l;
            if (!read_var_len(&p, end, &l))
                return EVENT_BAD;
            if (raw && (type == 0x2f || type == 0x51))
                return EVENT_BAD;
            if (type == 0x2f) {
                *pos = end;
                return EVENT_END;
            }
            // A tempo is read as three bytes whatever the event's length.
            if ((type == 0x51 && end - p < 3) || l > static_cast<unsigned long>(end - p))
                return EVENT_BAD;
            skip = static_cast<long>(l);
            break;
        }
        default:
            break;
        }
        break;
    default:
        break;
    }
    if (skip > end - p)
        return EVENT_BAD;
    p += skip;
    if (raw && p == *pos)
        return EVENT_BAD;
    *pos = p;
    return EVENT_OK;
}

// The player and its seek count a song's position beat by beat, so a song
// of ever so few events but vast delta times would keep them busy for hours;
// a track may run this many beats (97 days at 120 beats a minute).
const uint64_t MAX_TRACK_BEATS = 1u << 24;

int player_track_ok(Pos p, Pos end, int divisions)
{
    unsigned long delta;
    unsigned char running = 0;
    if (!read_var_len(&p, end, &delta))
        return 0;
    uint64_t ticks = delta;
    for (;;) {
        if (ticks / static_cast<unsigned>(divisions) > MAX_TRACK_BEATS)
            return 0;
        EventResult r = player_event(&p, end, &running, 0, 0);
        if (r == EVENT_END)
            return 1;
        if (r == EVENT_BAD || !read_var_len(&p, end, &delta))
            return 0;
        ticks += delta;
    }
}

// Moves on by up to n bytes; the scan stops at the end of the track.
void advance(Pos *p, Pos end, long n)
{
    *p += end - *p < n ? end - *p : n;
}

// The patch scan: indexes 128-entry tables with program numbers and drum
// notes, and reads the length of every block it skips.
int patch_scan_ok(Pos p, Pos end)
{
    unsigned char running = 0;
    unsigned long l;
    while (p < end) {
        unsigned char event = *p;
        if (event & 0x80) {
            p++;
            if (event != 0xf0 && event != 0xf7 && event != 0xff)
                running = event;
        } else {
            event = running;
        }
        switch (event >> 4) {
        case 0xc:
            if (p >= end || (*p & 0x80))
                return 0;
            p++;
            break;
        case 0x9:
            if ((event & 0x0f) == 9 && (p >= end || (*p & 0x80)))
                return 0;
            advance(&p, end, 2);
            break;
        case 0x8: case 0xa: case 0xb: case 0xe:
            advance(&p, end, 2);
            break;
        case 0xd:
            advance(&p, end, 1);
            break;
        case 0xf:
            if (event == 0xf0 || event == 0xf7 || event == 0xff) {
                if (event == 0xff) {
                    if (p >= end)
                        return 0;
                    p++;
                }
                if (!read_var_len(&p, end, &l))
                    return 0;
                advance(&p, end, l > static_cast<unsigned long>(end - p) ? end - p : static_cast<long>(l));
            } else if (event == 0xf2) {
                advance(&p, end, 2);
            } else if (event == 0xf3) {
                advance(&p, end, 1);
            }
            break;
        default:
            break;
        }
        if (p < end && !read_var_len(&p, end, &l))
            return 0;
    }
    return 1;
}

// The song file as the library's loader reads it: in order, nothing read
// twice, and a read that runs past the end is a failure.
struct SongReader {
    const unsigned char *data;
    size_t size, pos;

    size_t left() const { return size - pos; }
    const unsigned char *take(size_t n)
    {
        if (n > left())
            return nullptr;
        pos += n;
        return data + pos - n;
    }
    int number(size_t n, int big_endian, unsigned long *value)
    {
        const unsigned char *b = take(n);
        if (!b)
            return 0;
        unsigned long v = 0;
        for (size_t i = 0; i < n; i++)
            v |= static_cast<unsigned long>(b[big_endian ? i : n - 1 - i]) << (8 * (n - 1 - i));
        *value = v;
        return 1;
    }
    // A chunk length the library then skips or reads: within the file and
    // within its int arithmetic.
    int length(int big_endian, unsigned long *value)
    {
        return number(4, big_endian, value) && *value <= left() && *value <= INT_MAX;
    }
};

int is_id(const unsigned char *at, const char *id)
{
    return at && memcmp(at, id, 4) == 0;
}

} // namespace

int midi_file_acceptable(const unsigned char *bytes, size_t size)
{
    SongReader r = {bytes, bytes ? size : 0, 0};
    const unsigned char *head = r.take(4);
    unsigned long value;
    if (is_id(head, "RIFF")) {
        if (!r.take(4))
            return 0;
        // The library looks for the RMID form chunk by chunk until the end.
        for (;;) {
            if (r.left() == 0)
                return 0;
            if (is_id(r.take(4), "RMID"))
                break;
            if (!r.length(0, &value))
                return 0;
            r.pos += value;
        }
        if (r.left() == 0 || !r.take(8))
            return 0;
        head = r.take(4);
    }
    if (!is_id(head, "MThd") || !r.take(4))
        return 0;
    unsigned long type, tracks;
    if (!r.number(2, 1, &type) || (type != 0 && type != 1))
        return 0;
    if (!r.number(2, 1, &tracks) || tracks < 1 || tracks > MIDI_TRACKS || !r.take(2))
        return 0;
    for (unsigned long t = 0; t < tracks; t++) {
        if (!is_id(r.take(4), "MTrk") || !r.length(1, &value))
            return 0;
        r.pos += value;
    }
    return 1;
}

int midi_acceptable(const MIDI *midi)
{
    if (!midi || midi->divisions <= 0)
        return 0;
    for (int c = 0; c < MIDI_TRACKS; c++) {
        const unsigned char *data = midi->track[c].data;
        if (!data)
            continue;
        if (midi->track[c].len <= 0)
            return 0;
        Pos end = data + midi->track[c].len;
        if (!player_track_ok(data, end, midi->divisions) || !patch_scan_ok(data, end))
            return 0;
    }
    return 1;
}

MIDI *load_midi_checked(const char *path)
{
    if (!file_name_usable(path))
        return nullptr;
    std::vector<unsigned char> bytes;
    if (!read_packfile_bytes(path, bytes) || !midi_file_acceptable(bytes.data(), bytes.size()))
        return nullptr;
    MemoryFile m = {bytes.data(), static_cast<long>(bytes.size()), 0};
    PACKFILE *f = open_memory_packfile(&m);
    if (!f)
        return nullptr;
    MIDI *midi = load_midi_pf(f);
    pack_fclose(f);
    if (midi && !midi_acceptable(midi)) {
        destroy_midi(midi);
        midi = nullptr;
    }
    return midi;
}

int midi_out_acceptable(const unsigned char *bytes, long length)
{
    if (!bytes || length < 0)
        return 0;
    Pos p = bytes, end = bytes + length;
    unsigned char running = 0;
    while (p < end)
        if (player_event(&p, end, &running, 1, MIDI_OUT_PADDING) != EVENT_OK)
            return 0;
    return 1;
}
