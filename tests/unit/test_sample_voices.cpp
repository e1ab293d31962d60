// Voice frequencies brought into the range where the mixer stays inside a
// sample: exact cases, and the bounds over a spread of inputs.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "api/sample_voices.h"

namespace {

// The voice rate the library derives from the relative frequency.
int64_t voice_hz(int sample_freq, int freq)
{
    return freq == 1000 ? sample_freq : static_cast<int64_t>(sample_freq) * freq / 1000;
}

} // namespace

TEST(SampleVoices, ExactCases)
{
    struct Case {
        int sample_freq, freq;
        uint64_t loop;
        int mixer, want;
    } cases[] = {
        {44100, 1000, NO_LOOP, 44100, 1000},
        {8000, 2000, NO_LOOP, 44100, 2000},
        {8000, 0, NO_LOOP, 44100, 0},
        {8000, -1000, 5, 44100, 0},
        {0, 1000, NO_LOOP, 44100, 0},
        {-8000, 1000, NO_LOOP, 44100, 0},
        {44100, 2000000, NO_LOOP, 44100, 11888},   // 524260 Hz, below 2^19
        {INT_MAX, 1000, NO_LOOP, 44100, 0},
        {96000, 1000, 1, 44100, 459},              // one frame a value at most
        {44100, 1000, 2, 44100, 1000},
        {44100, 3000, 2, 44100, 2000},
        {44100, 1000, 1, 0, 0},                    // no mixer: one frame a second
        {22050, 100000, UINT64_MAX - 1, 48000, 23777},
    };
    for (const Case &c : cases)
        EXPECT_EQ(playable_freq(c.sample_freq, c.freq, c.loop, c.mixer), c.want)
            << c.sample_freq << " " << c.freq << " " << c.loop << " " << c.mixer;
}

TEST(SampleVoices, BoundsOverASpreadOfInputs)
{
    std::mt19937 rng(7);
    auto pick = [&](std::initializer_list<int> special) {
        if (rng() % 3 == 0)
            return *(special.begin() + rng() % special.size());
        return static_cast<int>(rng() % 200000) - 1000;
    };
    for (int i = 0; i < 20000; i++) {
        int sf = pick({1, 8000, 44100, 96000, INT_MAX, 0, -1});
        int f = pick({1, 999, 1000, 1001, INT_MAX, 0, INT_MIN});
        uint64_t loop = rng() % 4 == 0 ? NO_LOOP : rng() % 5000;
        int mix = pick({44100, 48000, 0, 1});
        int r = playable_freq(sf, f, loop, mix);
        ASSERT_GE(r, 0);
        if (r == 0)
            continue;
        int64_t hz = voice_hz(sf, r);
        ASSERT_TRUE(r == 1000 || static_cast<int64_t>(sf) * r <= INT_MAX) << sf << " " << f;
        ASSERT_LE(hz, INT_MAX >> 12) << sf << " " << f;
        if (loop != NO_LOOP) {
            ASSERT_LE(hz * 256 / (mix > 0 ? mix : 1), static_cast<int64_t>(loop) * 256) << sf << " " << f << " " << loop;
        }
        ASSERT_LE(r, f);
    }
}
