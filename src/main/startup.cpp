// Start-up, script loading and shutdown: everything from the command line to
// the restart point, and the exit status.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "api/drawing_util.h"
#include "media/file_types.h"
#include "media/file_checks.h"
#include "host.h"
#include "media/platform/patches.h"
#include "media/platform/signals.h"
#include "media/platform/sound_messages.h"
#include "media/platform/textmode.h"

const char *script_path = "main.js";
const char *data_file_name = "murvdata.dat";
const char *config_file_name = "config.cfg";
DATAFILE *startup_datafile;
char *script_text;
int script_length;
BITMAP *virtual_screen;
FONT *script_font;
FILE *log_file;
uint8_t quit_requested;
uint8_t restart_requested;
duk_context *script_context;

// The object types that the library loads into its own structures; any other
// type is kept as a plain block of bytes.
bool is_plain_data_type(int type)
{
    switch (type) {
    case DAT_FILE: case DAT_BITMAP: case DAT_RLE_SPRITE: case DAT_C_SPRITE:
    case DAT_XC_SPRITE: case DAT_FONT: case DAT_SAMPLE: case DAT_MIDI:
        return false;
    default:
        return true;
    }
}

namespace {

// Pictures of the data file are stored at their own depth; scripts draw them
// as they draw their own bitmaps, so each takes the display's depth, its
// colours converted by the library's blit.
void match_datafile_depth(DATAFILE *data, int depth)
{
    for (DATAFILE *obj = data; obj->type != DAT_END; obj++) {
        if (obj->type == DAT_FILE) {
            match_datafile_depth(static_cast<DATAFILE *>(obj->dat), depth);
            continue;
        }
        if (obj->type != DAT_BITMAP)
            continue;
        BITMAP *old = static_cast<BITMAP *>(obj->dat);
        if (bitmap_color_depth(old) == depth)
            continue;
        BITMAP *converted = bitmap_size_ok(old->w, old->h, depth) ? create_bitmap_ex(depth, old->w, old->h) : nullptr;
        if (!converted)
            continue;  // kept as stored: blits still convert it
        blit(old, converted, 0, 0, 0, 0, old->w, old->h);
        destroy_bitmap(old);
        obj->dat = converted;
    }
}

void read_command_line(int argc, char **argv)
{
    static const struct { const char *prefix; const char **target; } options[] = {
        {"-dat=", &data_file_name},
        {"-main=", &script_path},
        {"-cfg=", &config_file_name},
    };
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-')
            continue;
        for (const auto &o : options)
            if (strncmp(arg, o.prefix, strlen(o.prefix)) == 0)
                *o.target = arg + strlen(o.prefix);
    }
}

// A key on the game's keyboard, or a request to end from outside.
void wait_for_key()
{
    fflush(stdout);
    while (!keypressed() && !stop_requested())
        rest(10);
    if (keypressed())
        readkey();
}

} // namespace

int tick_period_ms(int rate)
{
    // Callers make sure the rate is at least 1.
    int q = 10000 / rate;
    if (q % 10 > 4)
        q = q + 10 - (q % 10);
    return q / 10;
}

int find_config_block(const char *text, int length, int *start, int *block_length)
{
    static const char begin_marker[] = "/*BEGIN_CFG";
    static const char end_marker[] = "END_CFG*/";
    const int begin_len = 11, end_len = 9;
    int i = 0;
    while (i < length && text[i] == ' ')
        i++;
    if (length - i < begin_len || memcmp(text + i, begin_marker, begin_len) != 0)
        return 0;
    int end = -1;
    for (int j = 0; j + end_len <= length; j++) {
        if (memcmp(text + j, end_marker, end_len) == 0) {
            end = j;
            break;
        }
    }
    if (end < 0)
        return 0;
    *start = i + begin_len + 1;
    *block_length = end - *start;
    return 1;
}

void on_script_fatal(void *udata, const char *msg)
{
    (void)udata;
    allegro_exit();
    printf("DUKTAPE FATAL ERROR: %s\n", msg ? msg : "no message");
    fflush(stdout);
    abort();
}

void shutdown_runtime()
{
    allegro_exit();
    if (log_file) {
        fclose(log_file);
        log_file = nullptr;
    }
}

int runtime_main(int argc, char **argv)
{
    guard_standard_streams();
    hold_stop_signals();
    quiet_sound_library();
    allegro_init();
    take_stop_signals();
    read_command_line(argc, argv);

    if (strcmp(data_file_name, "#") == 0 || exists(data_file_name)) {
        // No colour depth is set yet, and the library would turn truecolour
        // pictures into 8-bit ones with the wrong colours: they keep their
        // stored depth and are fixed up for the display once its mode is set.
        int conversion = get_color_conversion();
        set_color_conversion(COLORCONV_NONE);
        startup_datafile = load_datafile_checked(data_file_name);
        set_color_conversion(conversion);
    }

    if (startup_datafile) {
        DATAFILE *obj = find_datafile_object(startup_datafile, "main_js");
        if (obj && is_plain_data_type(obj->type)) {
            script_text = static_cast<char *>(obj->dat);
            script_length = static_cast<int>(obj->size);
            script_path = "main_js";
        }
    }
    if (script_length == 0) {
        script_length = read_whole_file(script_path, &script_text, 0);
        if (script_length < 0) {
            printf("Error reading file: %s\n", script_path);
            wait_for_enter();
            return 1;
        }
    }

    decipher_script(script_text, script_length);

    int block_start, block_length;
    if (find_config_block(script_text, script_length, &block_start, &block_length))
        override_config_data(script_text + block_start, block_length > 0 ? block_length : 0);

    read_config(-1, nullptr);

    // A rate below 1 cannot divide a second; such a configuration runs at the
    // default rate, as if the key were missing.
    if (ticks_per_second < 1)
        ticks_per_second = 60;

    set_color_depth(configured_color_depth);
    // The windowed driver takes a size below 1 and then fails inside the
    // display server or corrupts its own memory: such a mode cannot be set.
    bool window_ok = window_w > 0 && window_h > 0;
    if (!window_ok)
        ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Unsupported screen size"));
    if (!window_ok || set_gfx_mode(GFX_AUTODETECT, window_w, window_h, 0, 0) != 0) {
        printf("allegro_error: %s\ncolor_depth: %d screen_w: %d screen_h: %d window_w: %d window_h: %d",
               allegro_error, configured_color_depth, screen_w, screen_h, window_w, window_h);
        wait_for_enter();
        return 1;
    }
    if (startup_datafile) {
        fixup_datafile(startup_datafile);
        match_datafile_depth(startup_datafile, get_color_depth());
    }

    install_keyboard();
    install_joystick(JOY_TYPE_AUTODETECT);
    install_timer();
    offer_patch_set();
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);

    install_int(sample_fps, 1000);
    tick_ms = tick_period_ms(ticks_per_second);
    if (use_tick_timer) {
        // The timer needs a period of at least 1 ms: rates above 2000 tick as
        // fast as it can.
        install_int(count_tick, tick_ms > 0 ? tick_ms : 1);
        tick_timer_installed = 1;
    }

    script_font = font;
    register_gif_type();
    register_png_type();

    // Sizes beyond what the library's own size arithmetic holds are refused
    // before it sees them.
    virtual_screen = screen_w > 0 && screen_h > 0 && bitmap_size_ok(screen_w, screen_h, get_color_depth())
                         ? create_bitmap(screen_w, screen_h) : nullptr;
    if (!virtual_screen) {
        printf("Could not create the virtual screen: screen_w: %d screen_h: %d color_depth: %d\n",
               screen_w, screen_h, configured_color_depth);
        wait_for_enter();
        return 1;
    }
    clear_to_color(virtual_screen, 1);

    log_file = nullptr;
    if (log_to_file[0])
        log_file = open_file(log_to_file, "wt");

    console_setup();

    for (;;) {
        quit_requested = 0;
        restart_requested = 0;
        if (start_script() != 0) {
            wait_for_key();
            return 1;
        }
        reset_loop_state();
        run_main_loop();
        duk_destroy_heap(script_context);
        script_context = nullptr;
        release_plugin_modules();
        if (!restart_requested)
            break;
    }
    shutdown_runtime();
    return 0;
}
