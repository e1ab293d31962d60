// The MIDI checks: song files the library's loader reads within their bytes,
// tracks its player and patch scan can read within bounds, songs they cannot,
// and raw bytes for midi_out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "media/file_checks_midi.h"
#include "test_support.h"

namespace {

// Builds songs, song files and raw messages byte by byte and compares the answers of
// midi_acceptable, midi_out_acceptable and midi_file_acceptable with an expected 1 or 0. The
// helpers nest: header and chunk join their parts with cat, riff wraps finished chunks, and
// song_ok lays tracks into a MIDI structure without going through a file. The tables keep a name
// beside the bytes, printed when a case fails. The last test writes songs to a temporary file and
// compares load_midi_checked with load_midi, which it calls only for songs that
// midi_file_acceptable took.
typedef std::vector<unsigned char> Bytes;

// Delta time 0, then the meta event 0xff 0x2f with length 0.
const Bytes END_OF_TRACK = {0x00, 0xff, 0x2f, 0x00};

// Takes its argument by value, so the end marker goes onto a copy. Cases about a missing, cut or
// early end marker spell out their bytes instead.
Bytes with_end(Bytes events)
{
    events.insert(events.end(), END_OF_TRACK.begin(), END_OF_TRACK.end());
    return events;
}

// Borrows the bytes of the vectors instead of copying them, so the structure must not outlive the
// call or go to destroy_midi. The caller must pass no more than MIDI_TRACKS tracks, since the loop
// does not check the index.
int song_ok(const std::vector<Bytes> &tracks, int divisions = 96)
{
    MIDI midi;
    // Leaves the tracks beyond those given with null data and length 0.
    memset(&midi, 0, sizeof midi);
    midi.divisions = divisions;
    for (size_t i = 0; i < tracks.size(); i++) {
        // A track of no bytes still has data, as the library's loader gives it.
        static unsigned char none[1];
        // The structure holds plain pointers, hence the cast from const data.
        midi.track[i].data = tracks[i].empty() ? none : const_cast<unsigned char *>(tracks[i].data());
        midi.track[i].len = static_cast<int>(tracks[i].size());
    }
    return midi_acceptable(&midi);
}

} // namespace

TEST(MidiChecks, Tracks)
{
    // Track events start with a delta time. In the running status case 0x60 is the delta, and 62
    // 100 is a second note-on because the status 0x90 still holds. The four-byte delta 0x81 0x80
    // 0x80 0x00 is 1 << 21 = 2097152 ticks; a delta one byte longer must be refused.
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
    // A case is a song of one track at the default 96 divisions, so a refusal comes from the
    // track's bytes and not from the tick rate.
    for (const Case &c : cases)
        EXPECT_EQ(song_ok({c.track}), c.ok) << c.name;
}

TEST(MidiChecks, Songs)
{
    EXPECT_EQ(song_ok({END_OF_TRACK, with_end({0x00, 0x99, 36, 100})}), 1);
    // The bad byte, 0xa4 = 164, sits in the second track behind a good one, so a check that
    // stopped after the first track would fail here.
    EXPECT_EQ(song_ok({END_OF_TRACK, with_end({0x00, 0x99, 0xa4, 100})}), 0);   // drum above 127
    // The same track passes at 96 divisions, which leaves the 0 as the sole reason for the
    // refusal.
    EXPECT_EQ(song_ok({END_OF_TRACK}, 0), 0);                                    // no tick rate
    EXPECT_EQ(midi_acceptable(nullptr), 0);

    // A long rest is fine; one so long that the beat counters would run for
    // hours is not.
    Bytes rest = {0x00, 0x90, 60, 100, 0xff, 0xff, 0xff, 0x7f, 0x80, 60, 0};
    // The delta 0xff 0xff 0xff 0x7f is 268435455 ticks, the most four bytes can hold. At 96 ticks
    // a beat that is about 2.8 million beats; at 1 tick a beat it is all 268435455.
    EXPECT_EQ(song_ok({with_end(rest)}, 96), 1);
    EXPECT_EQ(song_ok({with_end(rest)}, 1), 0);
}

TEST(MidiChecks, RawOutput)
{
    // Messages here follow one another without delta times. End of track and tempo, which a track
    // may carry, must be refused in raw output, while the text meta event passes in both.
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

namespace {

// MIDI files store lengths with the high byte first: be32(6) gives 0 0 0 6.
Bytes be32(uint32_t v)
{
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// Joins the parts in order with nothing between them, so padding or a length field has to be
// passed as a part of its own.
Bytes cat(std::vector<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Makes 14 bytes: the id, the length 6, then type, track count and 96 divisions as two-byte
// numbers. The high bytes of type and count are fixed at 0, so values must stay below 256.
Bytes header(int type, int tracks)
{
    return cat({{'M', 'T', 'h', 'd'}, be32(6),
                {0, static_cast<unsigned char>(type), 0, static_cast<unsigned char>(tracks), 0, 96}});
}

// Writes the true length of the body. Cases that need a false or cut length put the id and length
// together by hand. The id must have at least four characters, as four are read.
Bytes chunk(const char *id, Bytes body)
{
    return cat({Bytes(id, id + 4), be32(static_cast<uint32_t>(body.size())), body});
}

// Only the low byte of the size is filled in, so the body must stay below 256 bytes. The size
// counts what follows it, not the eight bytes of id and size.
Bytes riff(std::vector<Bytes> chunks)
{
    Bytes body = cat(chunks);
    Bytes size = {static_cast<unsigned char>(body.size()), 0, 0, 0};
    return cat({{'R', 'I', 'F', 'F'}, size, body});
}

// RIFF lengths have the low byte first, unlike those inside the song. le32(0xfffffff8) is -8 when
// read as a signed int, just the size of a chunk's id and length.
Bytes le32(uint32_t v)
{
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}

} // namespace

TEST(MidiChecks, SongFiles)
{
    // 14 bytes of header and 12 of track make 26, so the first 12 bytes used in a case below end
    // inside the header.
    const Bytes one_track = cat({header(0, 1), chunk("MTrk", END_OF_TRACK)});
    const Bytes wrapped_song = cat({{'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'}, le32(one_track.size()), one_track});
    struct Case {
        const char *name;
        Bytes file;
        int ok;
    } cases[] = {
        {"one track", one_track, 1},
        {"two tracks of type 1", cat({header(1, 2), chunk("MTrk", END_OF_TRACK), chunk("MTrk", END_OF_TRACK)}), 1},
        {"bytes after the last track", cat({one_track, {1, 2, 3}}), 1},
        {"in a RIFF wrapper", riff({wrapped_song}), 1},
        {"a RIFF chunk before the song", riff({{'L', 'I', 'S', 'T'}, le32(2), {0, 0}, wrapped_song}), 1},
        {"empty", {}, 0},
        {"no header", chunk("MTrk", END_OF_TRACK), 0},
        {"header cut short", Bytes(one_track.begin(), one_track.begin() + 12), 0},
        {"type 2", cat({header(2, 1), chunk("MTrk", END_OF_TRACK)}), 0},
        {"no tracks", header(0, 0), 0},
        {"33 tracks", header(1, 33), 0},
        {"fewer tracks than the header counts", cat({header(1, 2), chunk("MTrk", END_OF_TRACK)}), 0},
        {"a track that is not MTrk", cat({header(0, 1), chunk("MTrx", END_OF_TRACK)}), 0},
        // The library reads the cut length as -1 and allocates that.
        {"file ends inside the track length", cat({header(0, 1), {'M', 'T', 'r', 'k', 0, 0}}), 0},
        {"file ends after the track length", cat({header(0, 1), {'M', 'T', 'r', 'k'}, be32(4)}), 0},
        {"track longer than the file", cat({header(0, 1), {'M', 'T', 'r', 'k'}, be32(5), END_OF_TRACK}), 0},
        {"track length past the int range", cat({header(0, 1), {'M', 'T', 'r', 'k'}, be32(0xffffffff), END_OF_TRACK}), 0},
        {"RIFF without RMID", riff({{'L', 'I', 'S', 'T'}, le32(0)}), 0},
        // A negative length moves the library's reader back over the chunk.
        {"RIFF chunk of negative length", riff({{'L', 'I', 'S', 'T'}, le32(0xfffffff8), wrapped_song}), 0},
        {"RIFF chunk past the end", riff({{'L', 'I', 'S', 'T'}, le32(100), {0, 0}}), 0},
        {"RMID with nothing after it", riff({{'R', 'M', 'I', 'D'}}), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(midi_file_acceptable(c.file.data(), c.file.size()), c.ok) << c.name;
    EXPECT_EQ(midi_file_acceptable(nullptr, 0), 0);
}

// What passes the checks loads as the library alone loads it, from the
// bytes read once.
TEST(MidiChecks, LoadsThroughTheChecks)
{
    init_headless_allegro();
    // Must be a writable array, because mkstemp puts the chosen name in place of the X characters.
    char path[] = "/tmp/murvane_midi_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const Bytes track = with_end({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0});
    // The first song passes the checks and the second, cut inside its track length, does not, so
    // both branches of the loop run.
    const Bytes songs[] = {
        cat({header(1, 2), chunk("MTrk", END_OF_TRACK), chunk("MTrk", track)}),
        cat({header(0, 1), {'M', 'T', 'r', 'k', 0, 0}}),
    };
    for (const Bytes &song : songs) {
        // Opening for writing empties the file, so no bytes of the longer first song remain behind
        // the shorter second one.
        FILE *f = fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        fwrite(song.data(), 1, song.size(), f);
        fclose(f);
        MIDI *checked = load_midi_checked(path);
        // A refused song must give null and goes no further: the library's own loader is not to be
        // run on it.
        if (!midi_file_acceptable(song.data(), song.size())) {
            EXPECT_EQ(checked, nullptr);
            continue;
        }
        MIDI *plain = load_midi(path);
        ASSERT_NE(checked, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(checked->divisions, plain->divisions);
        // Goes over all slots and not just the two in use, so the unused ones must agree as well.
        for (int c = 0; c < MIDI_TRACKS; c++) {
            // Equal lengths must be established first, since memcmp below reads that many bytes
            // from both.
            ASSERT_EQ(checked->track[c].len, plain->track[c].len) << c;
            if (plain->track[c].len > 0) {
                EXPECT_EQ(memcmp(checked->track[c].data, plain->track[c].data, plain->track[c].len), 0) << c;
            }
        }
        // The two loads return separate songs, and the test has to free both.
        destroy_midi(checked);
        destroy_midi(plain);
    }
    unlink(path);
}
