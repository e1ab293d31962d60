// The MIDI checks: tracks the library's player and patch scan can read within
// bounds, songs they cannot, and raw bytes for midi_out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/file_checks_midi.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const Bytes END_OF_TRACK = {0x00, 0xff, 0x2f, 0x00};

Bytes with_end(Bytes events)
{
    events.insert(events.end(), END_OF_TRACK.begin(), END_OF_TRACK.end());
    return events;
}

int song_ok(const std::vector<Bytes> &tracks, int divisions = 96)
{
    MIDI midi;
    memset(&midi, 0, sizeof midi);
    midi.divisions = divisions;
    for (size_t i = 0; i < tracks.size(); i++) {
        // A track of no bytes still has data, as the library's loader gives it.
        static unsigned char none[1];
        midi.track[i].data = tracks[i].empty() ? none : const_cast<unsigned char *>(tracks[i].data());
        midi.track[i].len = static_cast<int>(tracks[i].size());
    }
    return midi_acceptable(&midi);
}

} // namespace

TEST(MidiChecks, Tracks)
{
    struct Case {
        const char *name;
        Bytes track;
        int ok;
    } cases[] = {
        {"end of track alone", END_OF_TRACK, 1},
        {"notes with running status", with_end({0x00, 0x90, 60, 100, 0x60, 62, 100, 0x60, 0x80, 60, 0}), 1},
        {"program change and pitch bend", with_end({0x00, 0xc1, 5, 0x00, 0xe1, 0x00, 0x40}), 1},
        {"tempo and a text event", with_end({0x00, 0xff, 0x51, 3, 0x07, 0xa1, 0x20, 0x00, 0xff, 0x01, 2, 'h', 'i'}), 1},
        {"sysex", with_end({0x00, 0xf0, 3, 1, 2, 0xf7}), 1},
        {"four-byte delta", with_end({0x00, 0x90, 60, 100, 0x81, 0x80, 0x80, 0x00, 0x80, 60, 0}), 1},
        {"bytes after the end are scanned too", {0x00, 0xff, 0x2f, 0x00, 0x00, 0xc0, 0x05}, 1},
        {"empty track", {}, 0},
        {"no end of track", {0x00, 0x90, 60, 100}, 0},
        {"end event cut short", {0x00, 0xff, 0x2f}, 0},
        {"note above 127", with_end({0x00, 0x90, 0xc8, 100}), 0},
        {"velocity above 127", with_end({0x00, 0x90, 60, 0xc8}), 0},
        {"program above 127", with_end({0x00, 0xc0, 0x85}), 0},
        {"five-byte delta", with_end({0x00, 0x90, 60, 100, 0x81, 0x80, 0x80, 0x80, 0x00, 0x80, 60, 0}), 0},
        {"sysex longer than the track", with_end({0x00, 0xf0, 0x7f, 1, 2}), 0},
        {"meta longer than the track", {0x00, 0xff, 0x01, 0x40, 'x', 0x00, 0xff, 0x2f, 0x00}, 0},
        {"tempo at the very end", {0x00, 0xff, 0x51, 0x00}, 0},
        // The patch scan reads the first delta time as an event: 0x81 reads
        // as a note-off, and the scan, out of step with the player, then
        // finds a program change 0xc0 0xff inside the text event's bytes.
        {"first delta misread by the patch scan", with_end({0x81, 0x00, 0xff, 0x01, 0x04, 0x00, 0x00, 0xc0, 0xff}), 0},
        {"program change after the end marker", {0x00, 0xff, 0x2f, 0x00, 0x00, 0xc0, 0x85}, 0},
        {"truncated after the end marker", {0x00, 0xff, 0x2f, 0x00, 0x00, 0xff}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(song_ok({c.track}), c.ok) << c.name;
}

TEST(MidiChecks, Songs)
{
    EXPECT_EQ(song_ok({END_OF_TRACK, with_end({0x00, 0x99, 36, 100})}), 1);
    EXPECT_EQ(song_ok({END_OF_TRACK, with_end({0x00, 0x99, 0xa4, 100})}), 0);   // drum above 127
    EXPECT_EQ(song_ok({END_OF_TRACK}, 0), 0);                                    // no tick rate
    EXPECT_EQ(midi_acceptable(nullptr), 0);

    // A long rest is fine; one so long that the beat counters would run for
    // hours is not.
    Bytes rest = {0x00, 0x90, 60, 100, 0xff, 0xff, 0xff, 0x7f, 0x80, 60, 0};
    EXPECT_EQ(song_ok({with_end(rest)}, 96), 1);
    EXPECT_EQ(song_ok({with_end(rest)}, 1), 0);
}

TEST(MidiChecks, RawOutput)
{
    struct Case {
        const char *name;
        Bytes bytes;
        int ok;
    } cases[] = {
        {"note on", {0x90, 60, 100}, 1},
        {"note on, then running status", {0x90, 60, 100, 62, 100}, 1},
        {"program change, read on into the padding", {0xc0, 5}, 1},
        {"clock and sysex", {0xf8, 0xf0, 2, 1, 2}, 1},
        {"text meta event", {0xff, 0x01, 1, 'x'}, 1},
        {"incomplete note", {0x90, 60}, 0},
        {"data byte without a status", {0x40}, 0},
        {"running status of a clock does not move on", {0xf8, 0x40}, 0},
        {"note above 127", {0x90, 0xc8, 100}, 0},
        {"end of track", {0xff, 0x2f, 0x00}, 0},
        {"tempo", {0xff, 0x51, 3, 1, 2, 3}, 0},
        {"sysex longer than the bytes", {0xf0, 5, 1}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(midi_out_acceptable(c.bytes.data(), static_cast<long>(c.bytes.size())), c.ok) << c.name;
    EXPECT_EQ(midi_out_acceptable(nullptr, 0), 0);
}
