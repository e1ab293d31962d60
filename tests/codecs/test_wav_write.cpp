// The WAV writer's exact output for small samples, its size limits and its
// behaviour when the sink fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "codecs/wav_write.h"

namespace {

// Collects what the writer sends to its sink in memory, so the tests can compare whole files byte
// for byte. write_wav runs a sample through capture_sink and returns the bytes, which the tests
// hold against literal arrays or against header and cat. The failure and refusal tests call
// wav_write with a Capture of their own, because they need the number of sink calls as well as the
// bytes.
struct Capture {
    std::vector<uint8_t> bytes;
    int calls = 0;
    int fail_from = -1;   // calls at and after this index fail
};

// The bytes are stored before the result is decided, so a failing call still shows what was
// offered. A nonzero return means failure; with fail_from at -1 no call fails.
int capture_sink(void *user, const void *bytes, size_t count)
{
    Capture *c = static_cast<Capture *>(user);
    int index = c->calls++;
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    c->bytes.insert(c->bytes.end(), b, b + count);
    return c->fail_from >= 0 && index >= c->fail_from;
}

std::vector<uint8_t> write_wav(const WavSample &s)
{
    Capture c;
    // EXPECT rather than ASSERT, since gtest's fatal assertions only compile in functions
    // returning void.
    EXPECT_EQ(wav_write(&s, capture_sink, &c), 0);
    return c.bytes;
}

// Header of a file in the writer's layout, from its fields.
std::vector<uint8_t> header(uint32_t data_size, int channels, uint32_t freq, int block, int bits)
{
    std::vector<uint8_t> h;
    auto tag = [&](const char *t) { h.insert(h.end(), t, t + 4); };
    auto u16 = [&](unsigned v) { h.push_back(v & 0xff); h.push_back((v >> 8) & 0xff); };
    auto u32 = [&](uint32_t v) { u16(v & 0xffff); u16(v >> 16); };
    // The RIFF size leaves out its own tag and size field: 4 bytes of WAVE, 24 of the fmt chunk
    // and 8 of the data chunk's head make the 36.
    tag("RIFF"); u32(data_size + 36); tag("WAVE");
    // The block is the bytes of one frame over all channels, so freq * block is the byte rate:
    // 44100 * 4 = 176400 for 16-bit stereo.
    tag("fmt "); u32(16); u16(1); u16(channels); u32(freq); u32(freq * block); u16(block); u16(bits);
    tag("data"); u32(data_size);
    return h;
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Three data bytes give a RIFF size of 39 and a file of 47 bytes; the odd length adds no fill
// byte.
TEST(WavWrite, EightBitMonoIsStoredAsIsWithoutPad)
{
    const uint8_t values[3] = {0x00, 0x80, 0xff};
    WavSample s{8, 0, 8000, 3, values};
    const std::vector<uint8_t> want = {
        'R', 'I', 'F', 'F', 39, 0, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
        0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0, 1, 0, 8, 0,
        'd', 'a', 't', 'a', 3, 0, 0, 0, 0x00, 0x80, 0xff};
    EXPECT_EQ(write_wav(s), want);
}

// The length counts frames, so one stereo frame takes both values. 0x8000 becomes 0x0000, and
// 0x0000 becomes 0x8000, stored as 00 80.
TEST(WavWrite, SixteenBitStereoFlipsTheTopBitLowByteFirst)
{
    const uint16_t values[2] = {0x8000, 0x0000};
    WavSample s{16, 1, 44100, 1, values};
    const std::vector<uint8_t> want = {
        'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
        0x44, 0xac, 0, 0, 0x10, 0xb1, 0x02, 0, 4, 0, 16, 0,
        'd', 'a', 't', 'a', 4, 0, 0, 0, 0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(write_wav(s), want);
}

TEST(WavWrite, TableOfFormats)
{
    // The stereo cases use two frames, four bytes; the fifth would show up in the output if the
    // writer read too far.
    const uint8_t bytes8[5] = {1, 2, 3, 4, 5};
    const uint16_t words[3] = {0x0000, 0xffff, 0x1234};
    struct Case {
        const char *name;
        WavSample s;
        std::vector<uint8_t> want;
    } cases[] = {
        {"16-bit mono", {16, 0, 22050, 3, words},
         cat(header(6, 1, 22050, 2, 16), {0x00, 0x80, 0xff, 0x7f, 0x34, 0x92})},
        {"8-bit stereo, odd frame count", {8, 1, 11025, 2, bytes8},
         cat(header(4, 2, 11025, 2, 8), {1, 2, 3, 4})},
        {"any nonzero stereo flag is two channels", {8, 7, 8000, 2, bytes8},
         cat(header(4, 2, 8000, 2, 8), {1, 2, 3, 4})},
        {"empty 8-bit", {8, 0, 8000, 0, nullptr}, header(0, 1, 8000, 1, 8)},
        {"empty 16-bit stereo", {16, 1, 8000, 0, nullptr}, header(0, 2, 8000, 4, 16)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(write_wav(c.s), c.want) << c.name;
}

TEST(WavWrite, LongSixteenBitDataCrossesWriteChunks)
{
    std::vector<uint16_t> words(5001);
    // The odd multiplier gives each of the 5001 words a different value, so a lost, repeated or
    // swapped chunk cannot go unnoticed.
    for (size_t i = 0; i < words.size(); i++)
        words[i] = static_cast<uint16_t>(i * 40503u);
    WavSample s{16, 0, 8000, words.size(), words.data()};
    std::vector<uint8_t> got = write_wav(s);
    // Fatal, because the loop below indexes got up to this size.
    ASSERT_EQ(got.size(), 44 + 2 * words.size());
    for (size_t i = 0; i < words.size(); i++) {
        uint16_t v = static_cast<uint16_t>(got[44 + 2 * i] | got[45 + 2 * i] << 8);
        ASSERT_EQ(v, words[i] ^ 0x8000) << i;
    }
}

// All three calls fail, yet the header and both data chunks arrive, 6044 bytes in total. A writer
// that stopped at the first error would leave calls at 1.
TEST(WavWrite, EveryWriteIsAttemptedAfterAFailure)
{
    std::vector<uint16_t> words(3000, 0x8000);   // two data chunks after the header
    WavSample s{16, 0, 8000, words.size(), words.data()};
    Capture c;
    c.fail_from = 0;
    EXPECT_NE(wav_write(&s, capture_sink, &c), 0);
    EXPECT_EQ(c.calls, 3);
    EXPECT_EQ(c.bytes.size(), 44 + 2 * words.size());
}

// The RIFF size, data plus 36, must fit in 32 bits, so the data may hold at most 4294967259 bytes.
// In 16-bit stereo that is 1073741814 frames; one more needs 4294967260. The last case needs 2^63
// bytes, whose low 32 bits are zero, so a size cut to 32 bits would pass for an empty sample.
TEST(WavWrite, SamplesBeyondThe32BitSizesAreRefusedUnwritten)
{
    struct Case {
        WavSample s;
        bool fits;
    } cases[] = {
        {{8, 0, 8000, 0xffffffffu - 36, nullptr}, true},
        {{8, 0, 8000, 0xffffffffu - 35, nullptr}, false},
        {{16, 1, 8000, (0xffffffffu - 36) / 4, nullptr}, true},
        {{16, 1, 8000, (0xffffffffu - 36) / 4 + 1, nullptr}, false},
        {{16, 0, 8000, UINT64_C(1) << 62, nullptr}, false},
    };
    for (const Case &c : cases) {
        uint32_t size = 0;
        EXPECT_EQ(wav_data_size(&c.s, &size) == 0, c.fits) << c.s.len;
        // Only refused samples go to wav_write: their data pointer is null, and a fitting one
        // would have it read.
        if (!c.fits) {
            Capture cap;
            EXPECT_NE(wav_write(&c.s, capture_sink, &cap), 0);
            EXPECT_EQ(cap.calls, 0);
        }
    }
}

TEST(WavWrite, OnlyEightAndSixteenBitsAreWritten)
{
    // Any other count would give a header whose block and sizes disagree
    // with the bytes that follow it.
    const uint16_t values[8] = {};
    for (int bits : {0, 1, 4, 7, 9, 12, 15, 17, 24, 32, -8, -16}) {
        for (int stereo : {0, 1}) {
            WavSample s{bits, stereo, 8000, 2, values};
            uint32_t size = 0;
            EXPECT_NE(wav_data_size(&s, &size), 0) << bits;
            Capture c;
            EXPECT_NE(wav_write(&s, capture_sink, &c), 0) << bits;
            EXPECT_EQ(c.calls, 0) << bits;
        }
    }
}

TEST(WavWrite, FileOutputMatchesTheSink)
{
    const uint16_t values[4] = {1, 2, 0x8001, 0xfffe};
    WavSample s{16, 1, 48000, 2, values};
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(wav_write_file(&s, f), 0);
    // The position after writing is the file's length, so it must be taken before rewind, which is
    // also needed to switch the stream from writing to reading.
    long n = ftell(f);
    rewind(f);
    std::vector<uint8_t> got(static_cast<size_t>(n));
    ASSERT_EQ(fread(got.data(), 1, got.size(), f), got.size());
    fclose(f);
    EXPECT_EQ(got, write_wav(s));
}
