// MIDI songs: loading, playing once or looped, pausing, seeking and measuring
// them through the sound library's one player, and raw MIDI output.
#include <climits>
#include <cstring>

#include "api/api.h"
#include "media/file_checks_midi.h"

namespace {

int clamp_to_int(long v)
{
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// The library's own measurement spins until the player has taken the song
// up (its position no longer negative); bounded here, since a player that
// never runs must not hang the game.
void wait_for_player()
{
    for (int i = 0; midi_pos < 0 && i < 1000; i++)
        rest(1);
}

// The player wraps to the loop start (its first beat when the start is 0 or
// less) and tests the end again in the same pass, before the timer has moved
// it on: an end at or before that point wraps for ever inside the timer
// callback and freezes the game. Such a loop runs to the song's end instead.
int playable_loop_end(int start, int end)
{
    return end > 0 && end <= (start > 1 ? start : 1) ? -1 : end;
}

} // namespace

duk_ret_t js_LoadMIDI(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    MIDI *midi = name ? load_midi_checked(name) : nullptr;
    if (!midi) {
        duk_push_null(ctx);
        return 1;
    }
    push_owned_object(ctx, midi, KIND_MIDI);
    return 1;
}

duk_ret_t js_GetMIDILength(duk_context *ctx)
{
    MIDI *midi = get_midi_ptr(ctx, 0);
    if (!midi || play_midi(midi, 0) != 0) {
        duk_push_int(ctx, -1);
        return 1;
    }
    wait_for_player();
    midi_seek(INT_MAX);
    duk_push_int(ctx, clamp_to_int(midi_time));
    return 1;
}

duk_ret_t js_PauseMIDI(duk_context *ctx)
{
    (void)ctx;
    midi_pause();
    return 0;
}

duk_ret_t js_ResumeMIDI(duk_context *ctx)
{
    (void)ctx;
    midi_resume();
    return 0;
}

duk_ret_t js_StopMIDI(duk_context *ctx)
{
    (void)ctx;
    stop_midi();
    return 0;
}

duk_ret_t js_SeekMIDI(duk_context *ctx)
{
    midi_seek(duk_get_int(ctx, 0));
    return 0;
}

duk_ret_t js_PlayMIDI(duk_context *ctx)
{
    MIDI *midi = get_midi_ptr(ctx, 0);
    int loop = duk_to_boolean(ctx, 1) ? 1 : 0;
    if (!midi)
        return 0;
    play_midi(midi, loop);
    // Keeps the playing song's object, and with it the song, alive.
    duk_dup(ctx, 0);
    duk_put_global_string(ctx, "currentMIDI");
    return 0;
}

duk_ret_t js_PlayLoopedMIDI(duk_context *ctx)
{
    MIDI *midi = get_midi_ptr(ctx, 0);
    int start = duk_get_int(ctx, 1);
    int end = duk_get_int(ctx, 2);
    if (!midi)
        return 0;
    play_looped_midi(midi, start, playable_loop_end(start, end));
    duk_dup(ctx, 0);
    duk_put_global_string(ctx, "currentMIDI");
    return 0;
}

duk_ret_t js_SetMIDILoop(duk_context *ctx)
{
    int start = duk_get_int(ctx, 0);
    int end = duk_get_int(ctx, 1);
    midi_loop_start = start;
    midi_loop_end = playable_loop_end(start, end);
    return 0;
}

duk_ret_t js_GetMIDIPos(duk_context *ctx)
{
    duk_push_int(ctx, clamp_to_int(midi_pos));
    return 1;
}

duk_ret_t js_GetMIDITime(duk_context *ctx)
{
    duk_push_int(ctx, clamp_to_int(midi_time));
    return 1;
}

duk_ret_t js_MIDIOut(duk_context *ctx)
{
    duk_size_t n = 0;
    const void *bytes = duk_get_buffer_data(ctx, 0, &n);
    load_midi_patches();
    if (!bytes || n == 0 || n > static_cast<duk_size_t>(INT_MAX - MIDI_OUT_PADDING))
        return 0;
    if (!midi_out_acceptable(static_cast<const unsigned char *>(bytes), static_cast<long>(n)))
        return 0;
    // Fixed buffers come zeroed, so the library's reads past the last
    // message find zero bytes.
    unsigned char *copy = static_cast<unsigned char *>(duk_push_fixed_buffer(ctx, n + MIDI_OUT_PADDING));
    memcpy(copy, bytes, n);
    midi_out(copy, static_cast<int>(n));
    return 0;
}
