// Samples: loading, creating and saving the sound library's samples, playing
// them on the mixer's voices, and reading and replacing their data, priority
// and loop points.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "api/api.h"
#include "api/sample_voices.h"
#include "media/wav_type.h"
#include "media/file_checks_sample.h"
#include "media/read_file.h"

namespace {

// Bytes of a sample's data, as the library sizes it when it creates one.
size_t sample_data_size(const SAMPLE *spl)
{
    return static_cast<size_t>(spl->len) * (spl->bits == 8 ? 1 : 2) * (spl->stereo ? 2 : 1);
}

int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Loop length of the sample each voice started with: the mixer keeps the loop
// points a voice started with, which a later SetSampleParams no longer shows.
struct VoiceLoop {
    const SAMPLE *sample;
    uint64_t frames;
};
VoiceLoop voice_loops[256];

uint64_t loop_frames(const SAMPLE *spl)
{
    return spl->loop_start < spl->loop_end ? spl->loop_end - spl->loop_start : NO_LOOP;
}

// The shortest loop that a voice playing the sample may run; stale entries of
// voices that ended only make it shorter.
uint64_t shortest_voice_loop(const SAMPLE *spl)
{
    uint64_t frames = loop_frames(spl);
    for (const VoiceLoop &v : voice_loops)
        if (v.sample == spl && v.frames < frames)
            frames = v.frames;
    return frames;
}

// New data is silence, the unsigned midpoint, not what the allocator left
// there: a sample saved before it is filled must not carry old memory.
void fill_with_silence(SAMPLE *spl)
{
    size_t size = sample_data_size(spl);
    if (spl->bits == 8) {
        memset(spl->data, 0x80, size);
        return;
    }
    uint16_t *values = static_cast<uint16_t *>(spl->data);
    for (size_t i = 0; i < size / 2; i++)
        values[i] = 0x8000;
}

// The owning object of a new sample, or null when there is none.
duk_ret_t push_owned_sample(duk_context *ctx, SAMPLE *spl)
{
    if (spl)
        push_owned_object(ctx, spl, KIND_SAMPLE);
    else
        duk_push_null(ctx);
    return 1;
}

// An empty sample gives the mixer nothing to read: it reads its first value
// before it tests the position against the length.
int voice_args(duk_context *ctx, SAMPLE *spl, uint64_t loop, int *vol, int *pan, int *freq, int *looped)
{
    *vol = clamp_int(duk_get_int(ctx, 1), 0, 255);
    *pan = clamp_int(duk_get_int(ctx, 2), 0, 255);
    *looped = duk_to_boolean(ctx, 4) ? 1 : 0;
    *freq = playable_freq(spl->freq, duk_get_int(ctx, 3), *looped ? loop : NO_LOOP, get_mixer_frequency());
    return spl->len > 0 && spl->data;
}

} // namespace

int playable_freq(int sample_freq, int freq, uint64_t loop_frames, int mixer_freq)
{
    if (sample_freq <= 0 || freq <= 0)
        return 0;
    int64_t limit = INT_MAX >> 12;
    int64_t mix = mixer_freq > 0 ? mixer_freq : 1;
    if (loop_frames != NO_LOOP && loop_frames < static_cast<uint64_t>(limit / mix + 1))
        limit = std::min<int64_t>(limit, static_cast<int64_t>(loop_frames) * mix);
    int64_t product = static_cast<int64_t>(sample_freq) * freq;
    if (product / 1000 <= limit && (freq == 1000 || product <= INT_MAX))
        return freq;
    int64_t r = limit * 1000 / sample_freq;
    return static_cast<int>(std::min<int64_t>(r, INT_MAX / sample_freq));
}

duk_ret_t js_LoadSample(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    return push_owned_sample(ctx, name ? load_sample_checked(name) : nullptr);
}

duk_ret_t js_SaveSample(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    SAMPLE *spl = get_sample_ptr(ctx, 1);
    if (!name || !spl)
        return 0;
    if (ustricmp(file_extension(name), "wav") == 0)
        save_wav(name, spl);
    else
        save_sample(name, spl);   // the library has no saver for any type
    return 0;
}

duk_ret_t js_CreateSample(duk_context *ctx)
{
    int bits = duk_get_int(ctx, 0);
    int stereo = duk_to_boolean(ctx, 1) ? 1 : 0;
    int freq = duk_get_int(ctx, 2);
    int len = duk_get_int(ctx, 3);
    // A negative length would reach the allocator as an enormous size. The
    // library keeps only 8-bit and 16-bit values: any other count would make
    // a sample whose size, playback and WAV header disagree. A rate below 1
    // cannot be played, and no WAV reader takes it back.
    if (len < 0 || (bits != 8 && bits != 16) || freq < 1) {
        duk_push_null(ctx);
        return 1;
    }
    SAMPLE *spl = create_sample(bits, stereo, freq, len);
    if (spl)
        fill_with_silence(spl);
    return push_owned_sample(ctx, spl);
}

duk_ret_t js_PlaySample(duk_context *ctx)
{
    SAMPLE *spl = get_sample_ptr(ctx, 0);
    if (!spl) {
        duk_push_int(ctx, -1);
        return 1;
    }
    int vol, pan, freq, loop;
    uint64_t frames = loop_frames(spl);
    if (!voice_args(ctx, spl, frames, &vol, &pan, &freq, &loop)) {
        duk_push_int(ctx, -1);
        return 1;
    }
    int voice = play_sample(spl, vol, pan, freq, loop);
    if (voice >= 0 && voice < static_cast<int>(sizeof voice_loops / sizeof voice_loops[0]))
        voice_loops[voice] = VoiceLoop{spl, frames};
    duk_push_int(ctx, voice);
    return 1;
}

duk_ret_t js_StopSample(duk_context *ctx)
{
    SAMPLE *spl = get_sample_ptr(ctx, 0);
    if (spl)
        stop_sample(spl);
    return 0;
}

duk_ret_t js_AdjustSample(duk_context *ctx)
{
    SAMPLE *spl = get_sample_ptr(ctx, 0);
    if (!spl)
        return 0;
    int vol, pan, freq, loop;
    if (voice_args(ctx, spl, shortest_voice_loop(spl), &vol, &pan, &freq, &loop))
        adjust_sample(spl, vol, pan, freq, loop);
    return 0;
}

duk_ret_t js_GetSampleData(duk_context *ctx)
{
    SAMPLE *spl = get_sample_ptr(ctx, 0);
    if (!spl) {
        duk_push_null(ctx);
        return 1;
    }
    size_t size = sample_data_size(spl);
    void *copy = duk_push_fixed_buffer(ctx, size);
    if (size)
        memcpy(copy, spl->data, size);
    duk_push_buffer_object(ctx, -1, 0, size, DUK_BUFOBJ_UINT16ARRAY);
    return 1;
}

duk_ret_t js_SetSampleData(duk_context *ctx)
{
    SAMPLE *spl = get_sample_ptr(ctx, 0);
    duk_size_t n = 0;
    void *bytes = duk_get_buffer_data(ctx, 1, &n);
    if (!spl || !bytes)
        return 0;
    if (n == sample_data_size(spl) && n)
        memcpy(spl->data, bytes, n);
    return 0;
}

duk_ret_t js_GetSampleParams(duk_context *ctx)
{
    SAMPLE *spl = get_sample_ptr(ctx, 0);
    if (!spl)
        return 0;
    duk_push_object(ctx);
    duk_push_int(ctx, spl->priority);
    duk_put_prop_string(ctx, -2, "priority");
    duk_push_number(ctx, static_cast<double>(spl->loop_start));
    duk_put_prop_string(ctx, -2, "loop_start");
    duk_push_number(ctx, static_cast<double>(spl->loop_end));
    duk_put_prop_string(ctx, -2, "loop_end");
    return 1;
}

duk_ret_t js_SetSampleParams(duk_context *ctx)
{
    SAMPLE *spl = get_sample_ptr(ctx, 0);
    if (!spl || !duk_is_object(ctx, 1))
        return 0;
    // Each field is set as soon as its property is read, so a getter that
    // raises leaves the fields before it set. The mixer reads up to the loop
    // end and wraps back to the loop start, so both stay within the data; a
    // start at or past the end plays unlooped.
    static const char *const names[3] = {"priority", "loop_start", "loop_end"};
    int64_t len = static_cast<int64_t>(spl->len);
    for (int i = 0; i < 3; i++) {
        if (!duk_has_prop_string(ctx, 1, names[i]))
            continue;
        duk_get_prop_string(ctx, 1, names[i]);
        int value = duk_get_int(ctx, -1);
        duk_pop(ctx);
        unsigned long point = static_cast<unsigned long>(value < 0 ? 0 : value > len ? len : value);
        if (i == 0)
            spl->priority = clamp_int(value, 0, 255);
        else if (i == 1)
            spl->loop_start = point;
        else
            spl->loop_end = point;
    }
    return 0;
}
