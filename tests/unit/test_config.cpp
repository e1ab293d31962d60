// The configuration reader: every key with its default, the override
// sections, the value forms and the section selection of a reload.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "host.h"
#include "test_support.h"

namespace {

std::string config_path()
{
    return std::string(testing::TempDir()) + "/murvane_cfg_" + std::to_string(getpid()) + ".cfg";
}

// Writes the configuration file and reads the sections named (all for none).
void read_from(const std::string &text, int count = -1, const char *const *names = nullptr)
{
    init_headless_allegro();
    static std::string path;
    path = config_path();
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
    config_file_name = path.c_str();
    override_config_data(nullptr, 0);
    read_config(count, names);
}

} // namespace

TEST(Config, DefaultsWithoutAFile)
{
    init_headless_allegro();
    config_file_name = "/nonexistent/murvane.cfg";
    override_config_data(nullptr, 0);
    read_config(-1, nullptr);
    EXPECT_EQ(screen_w, 320);
    EXPECT_EQ(screen_h, 200);
    EXPECT_EQ(window_w, 320);
    EXPECT_EQ(window_h, 200);
    EXPECT_EQ(configured_color_depth, 32);
    EXPECT_EQ(use_vsync, 1);
    EXPECT_EQ(ticks_per_second, 60);
    EXPECT_EQ(use_tick_timer, 1);
    EXPECT_EQ(max_ticks, 0);
    EXPECT_STREQ(log_to_file, "");
    EXPECT_EQ(console_enabled, 0);
    EXPECT_EQ(console_buffer.bgcolor, 0);
    EXPECT_EQ(console_buffer.fgcolor, 1);
    EXPECT_EQ(console_buffer.rows, 1);
    EXPECT_EQ(console_height, 100);
    EXPECT_EQ(console_toggle_key, KEY_F1);
    EXPECT_EQ(console_on_error, 0);
    const int dirs[4] = {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN};
    const int buttons[8] = {KEY_C, KEY_X, KEY_ENTER, KEY_RSHIFT, KEY_D, KEY_S, KEY_A, KEY_F};
    for (const PlayerControls &pc : player_controls) {
        EXPECT_EQ(pc.device, 0);
        for (int d = 0; d < 4; d++)
            EXPECT_EQ(pc.key_dir[d], dirs[d]);
        for (int b = 0; b < 8; b++)
            EXPECT_EQ(pc.key_button[b], buttons[b]);
    }
}

TEST(Config, EveryKeyIsRead)
{
    read_from("[gfx]\nscreen_w = 256\nscreen_h = 144\nwindow_w = 512\nwindow_h = 288\n"
              "color_depth = 16\nuse_vsync = 0\n"
              "[game]\nticks_per_second = 30\nuse_tick_timer = 0\nmax_ticks = 3\nlog_to_file = run.log\n"
              "[controls]\nplayer3_device = 2\nplayer3_joystick = 1\nplayer3_joystick_d = 2\n"
              "player3_joystick_b0 = 9\nplayer3_joystick_b7 = 11\n"
              "player3_keyboard_dl = 10\nplayer3_keyboard_dr = 11\nplayer3_keyboard_du = 12\n"
              "player3_keyboard_dd = 13\nplayer3_keyboard_b0 = 0x1F\nplayer3_keyboard_b1 = 010\n"
              "[devconsole]\nenable = 1\nbgcolor = -1\nfgcolor = 15\nmin_lines = 40\nheight = 77\n"
              "key = KEY_ESC\non_error = 1\n");
    EXPECT_EQ(screen_w, 256);
    EXPECT_EQ(screen_h, 144);
    EXPECT_EQ(window_w, 512);
    EXPECT_EQ(window_h, 288);
    EXPECT_EQ(configured_color_depth, 16);
    EXPECT_EQ(use_vsync, 0);
    EXPECT_EQ(ticks_per_second, 30);
    EXPECT_EQ(use_tick_timer, 0);
    EXPECT_EQ(max_ticks, 3);
    EXPECT_STREQ(log_to_file, "run.log");
    const PlayerControls &p3 = player_controls[2];
    EXPECT_EQ(p3.device, 2);
    EXPECT_EQ(p3.joystick, 1);
    EXPECT_EQ(p3.stick, 2);
    EXPECT_EQ(p3.joy_button[0], 9);
    EXPECT_EQ(p3.joy_button[3], 3);    // the button's own bit by default
    EXPECT_EQ(p3.joy_button[7], 11);
    EXPECT_EQ(p3.key_dir[0], 10);
    EXPECT_EQ(p3.key_dir[3], 13);
    EXPECT_EQ(p3.key_button[0], 31);   // hexadecimal
    EXPECT_EQ(p3.key_button[1], 8);    // octal
    EXPECT_EQ(p3.key_button[2], KEY_ENTER);
    EXPECT_EQ(console_enabled, 1);
    EXPECT_EQ(console_buffer.bgcolor, -1);
    EXPECT_EQ(console_buffer.fgcolor, 15);
    EXPECT_EQ(console_buffer.rows, 40);
    EXPECT_EQ(console_height, 77);
    EXPECT_EQ(console_toggle_key, KEY_ESC);
    EXPECT_EQ(console_on_error, 1);
}

TEST(Config, ValueForms)
{
    const struct { const char *text; int want_screen_w; uint8_t want_tick_timer; } cases[] = {
        {"[gfx]\nscreen_w = 640\n", 640, 1},
        {"[gfx]\nscreen_w =\n", 320, 1},                       // empty: the default
        {"[gfx]\nscreen_w = wide\n", 0, 1},                    // not a number: 0
        {"[gfx]\nscreen_w = 0x100\n", 256, 1},
        {"[gfx]\nscreen_w = 64px\n", 64, 1},                   // stops at the first non-digit
        {"[game]\nuse_tick_timer = 256\n", 320, 0},            // only the low 8 bits
        {"[game]\nuse_tick_timer = 257\n", 320, 1},
    };
    for (const auto &c : cases) {
        read_from(c.text);
        EXPECT_EQ(screen_w, c.want_screen_w) << c.text;
        EXPECT_EQ(use_tick_timer, c.want_tick_timer) << c.text;
    }
}

TEST(Config, OverrideSectionsDefaultToTheCurrentSetting)
{
    // gfxdos's window default is the current window, not its own screen_w.
    read_from("[gfx]\nscreen_w = 320\n[gfxdos]\nscreen_w = 640\n[gamedos]\nmax_ticks = 1\n");
    EXPECT_EQ(screen_w, 640);
    EXPECT_EQ(window_w, 320);
    EXPECT_EQ(max_ticks, 1);
    EXPECT_EQ(ticks_per_second, 60);
    // gfx alone comes back to the built-in defaults: gfxdos is not re-read.
    const char *gfx_only[] = {"gfx"};
    read_from("[gfx]\nscreen_w = 320\n[gfxdos]\nscreen_w = 640\n", 1, gfx_only);
    EXPECT_EQ(screen_w, 320);
    // window_w defaults to the screen_w just read.
    read_from("[gfx]\nscreen_w = 640\n");
    EXPECT_EQ(window_w, 640);
}

TEST(Config, SectionSelectionAndDevices)
{
    read_from("[game]\nticks_per_second = 50\n[gfx]\nscreen_w = 100\n");
    const char *game_only[] = {"game"};
    read_from("[game]\nticks_per_second = 20\n[gfx]\nscreen_w = 200\n", 1, game_only);
    EXPECT_EQ(ticks_per_second, 20);
    EXPECT_EQ(screen_w, 100);            // gfx not read again
    const char *wrong_case[] = {"GAME"};
    read_from("[game]\nticks_per_second = 10\n", 1, wrong_case);
    EXPECT_EQ(ticks_per_second, 20);
    read_from("[game]\nticks_per_second = 10\n", 0, nullptr);
    EXPECT_EQ(ticks_per_second, 20);

    // A joystick-only device reads no keyboard keys; -1 reads neither.
    read_from("[controls]\nplayer2_device = 0\nplayer2_keyboard_b0 = 5\nplayer2_joystick = 3\n");
    EXPECT_EQ(player_controls[1].key_button[0], 5);
    EXPECT_EQ(player_controls[1].joystick, 0);
    read_from("[controls]\nplayer2_device = 3\nplayer2_keyboard_b0 = 9\nplayer2_joystick = 3\n");
    EXPECT_EQ(player_controls[1].key_button[0], 5);
    EXPECT_EQ(player_controls[1].joystick, 3);
    read_from("[controls]\nplayer2_device = -1\nplayer2_keyboard_b0 = 9\nplayer2_joystick = 4\n");
    EXPECT_EQ(player_controls[1].key_button[0], 5);
    EXPECT_EQ(player_controls[1].joystick, 3);
}

TEST(Config, ConsoleHeightFollowsTheWindow)
{
    const struct { int window_h, height; } cases[] = {{200, 100}, {201, 100}, {480, 240}, {1, 0}};
    for (const auto &c : cases) {
        read_from("[gfx]\nwindow_h = " + std::to_string(c.window_h) + "\n");
        EXPECT_EQ(console_height, c.height) << c.window_h;
    }
}
