// Configuration: the runtime's settings, read from Allegro's configuration
// (the file, under the block embedded in the main script).
#include <cstdlib>
#include <cstring>

#include "host.h"

// Loads the settings sections into globals, giving absent keys a fallback value. read_config picks
// the sections and runs the helpers in a fixed order: base sections first, then the overrides that
// take the stored values as their defaults, then controls and console. One path serves both a full
// read and a reload of named sections, so a section that is not wanted leaves its globals
// untouched. console_key_code turns the configured toggle key into a key index, filling the shared
// name table first if it is still empty.
int32_t screen_w, screen_h, window_w, window_h;
int32_t configured_color_depth;
uint8_t use_vsync;
int32_t ticks_per_second;
uint8_t use_tick_timer;
int32_t max_ticks;
char log_to_file[1024];
PlayerControls player_controls[4];

namespace {

const int default_key_buttons[8] = {KEY_C, KEY_X, KEY_ENTER, KEY_RSHIFT, KEY_D, KEY_S, KEY_A, KEY_F};
const int default_key_dirs[4] = {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN};

// With builtin set, a missing key gets the fixed default; otherwise it keeps the stored value, so
// an override section names just what differs. If gfx sets screen_w to 640 without a window_w,
// window_w becomes 640; a gfxdos that holds window_w 800 alone then changes the window width and
// leaves screen_w at 640.
void read_display(const char *section, bool builtin)
{
    screen_w = get_config_int(section, "screen_w", builtin ? 320 : screen_w);
    screen_h = get_config_int(section, "screen_h", builtin ? 200 : screen_h);
    // The built-in window default is the virtual screen just read; an override
    // section defaults to the window as it stands.
    window_w = get_config_int(section, "window_w", builtin ? screen_w : window_w);
    window_h = get_config_int(section, "window_h", builtin ? screen_h : window_h);
    configured_color_depth = get_config_int(section, "color_depth", builtin ? 32 : configured_color_depth);
    use_vsync = static_cast<uint8_t>(get_config_int(section, "use_vsync", builtin ? 1 : use_vsync));
}

void read_pacing(const char *section, bool builtin)
{
    ticks_per_second = get_config_int(section, "ticks_per_second", builtin ? 60 : ticks_per_second);
    use_tick_timer = static_cast<uint8_t>(get_config_int(section, "use_tick_timer", builtin ? 1 : use_tick_timer));
    max_ticks = get_config_int(section, "max_ticks", builtin ? 0 : max_ticks);
}

// Device 0 reads the keyboard keys, 1 the joystick keys and 2 both, because the joystick group
// needs a positive value and the keyboard group an even one. The fields of a skipped group keep
// what they held before.
void read_controls()
{
    char name[64];
    for (int p = 0; p < 4; p++) {
        PlayerControls &pc = player_controls[p];
        snprintf(name, sizeof name, "player%d_device", p + 1);
        pc.device = get_config_int("controls", name, 0);
        if (pc.device > 0) {
            snprintf(name, sizeof name, "player%d_joystick", p + 1);
            pc.joystick = get_config_int("controls", name, 0);
            snprintf(name, sizeof name, "player%d_joystick_d", p + 1);
            pc.stick = get_config_int("controls", name, 0);
            for (int b = 0; b < 8; b++) {
                snprintf(name, sizeof name, "player%d_joystick_b%d", p + 1, b);
                pc.joy_button[b] = get_config_int("controls", name, b);
            }
        }
        if (pc.device % 2 == 0) {
            static const char dir_letters[4] = {'l', 'r', 'u', 'd'};
            for (int d = 0; d < 4; d++) {
                snprintf(name, sizeof name, "player%d_keyboard_d%c", p + 1, dir_letters[d]);
                pc.key_dir[d] = get_config_int("controls", name, default_key_dirs[d]);
            }
            for (int b = 0; b < 8; b++) {
                snprintf(name, sizeof name, "player%d_keyboard_b%d", p + 1, b);
                pc.key_button[b] = get_config_int("controls", name, default_key_buttons[b]);
            }
        }
    }
}

void read_devconsole()
{
    console_enabled = get_config_int("devconsole", "enable", 0);
    console_buffer.bgcolor = get_config_int("devconsole", "bgcolor", 0);
    console_buffer.fgcolor = get_config_int("devconsole", "fgcolor", 1);
    // The least row count only shapes the ring made at start-up; once the
    // ring exists a reload must not change the size it is walked with.
    int min_lines = get_config_int("devconsole", "min_lines", 1);
    if (!console_buffer.text)
        console_buffer.rows = min_lines;
    // Depends on window_h being current: a window 200 high gives a default height of 100.
    console_height = get_config_int("devconsole", "height", window_h / 2);
    console_toggle_key = console_key_code(get_config_string("devconsole", "key", "KEY_F1"));
    console_on_error = get_config_int("devconsole", "on_error", 0);
}

// A negative count selects every section and a count of 0 selects none. Null entries are skipped.
bool section_wanted(const char *section, int count, const char *const *names)
{
    if (count < 0)
        return true;
    for (int i = 0; i < count; i++)
        if (names[i] && strcmp(names[i], section) == 0)
            return true;
    return false;
}

} // namespace

int console_key_code(const char *name)
{
    if (!key_names[0])
        fill_key_names(key_names);
    if (!name)
        return KEY_F1;
    for (int i = 0; i < 127; i++)
        if (key_names[i] && strcmp(key_names[i], name) == 0)
            return i;
    char *end = nullptr;
    long code = strtol(name, &end, 10);
    // The number must fill the whole text: with no matching name, "59" gives 59, while "59x", "0"
    // and "127" fall through to KEY_F1.
    if (end != name && *end == 0 && code >= 1 && code <= 126)
        return static_cast<int>(code);
    return KEY_F1;
}

// The order matters: gfxdos and gamedos fall back on what gfx and game have just stored, and
// devconsole derives its default height from the final window_h.
void read_config(int count, const char *const *names)
{
    set_config_file(config_file_name);
    if (section_wanted("gfx", count, names))
        read_display("gfx", true);
    if (section_wanted("game", count, names)) {
        read_pacing("game", true);
        const char *log_name = get_config_string("game", "log_to_file", "");
        // A name longer than 1023 characters is cut to fit and stays terminated.
        snprintf(log_to_file, sizeof log_to_file, "%s", log_name ? log_name : "");
    }
    if (section_wanted("gfxdos", count, names))
        read_display("gfxdos", false);
    if (section_wanted("gamedos", count, names))
        read_pacing("gamedos", false);
    if (section_wanted("controls", count, names))
        read_controls();
    if (section_wanted("devconsole", count, names))
        read_devconsole();
}
