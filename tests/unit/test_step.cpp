// A player's input from keys and joysticks, and the presentation's bounds,
// with the library's input arrays and display bitmap set by the test.
#include <gtest/gtest.h>

#include <cstring>

#include "host.h"
#include "test_support.h"

namespace {

void reset_devices()
{
    memset(const_cast<char *>(key), 0, KEY_MAX);
    memset(joy, 0, sizeof(JOYSTICK_INFO) * MAX_JOYSTICKS);
    num_joysticks = 0;
}

PlayerControls keyboard_player()
{
    PlayerControls pc{};
    pc.device = 0;
    const int dirs[4] = {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN};
    const int buttons[8] = {KEY_C, KEY_X, KEY_ENTER, KEY_RSHIFT, KEY_D, KEY_S, KEY_A, KEY_F};
    memcpy(pc.key_dir, dirs, sizeof dirs);
    memcpy(pc.key_button, buttons, sizeof buttons);
    for (int b = 0; b < 8; b++)
        pc.joy_button[b] = b;
    return pc;
}

void one_joystick(int stick_x, int buttons_pressed_mask)
{
    num_joysticks = 1;
    joy[0].num_sticks = 1;
    joy[0].stick[0].num_axis = 2;
    joy[0].stick[0].axis[0].pos = stick_x;
    joy[0].num_buttons = 8;
    for (int b = 0; b < 8; b++)
        joy[0].button[b].b = (buttons_pressed_mask >> b) & 1;
}

} // namespace

TEST(PlayerInput, KeysAndJoystickByDevice)
{
    struct Case {
        int device, joystick, stick, right_key, stick_x, joy_mask, joy_button0;
        double dx;
        int buttons;
    } cases[] = {
        {2, 0, 0, 1, 128, 0, 0, 2.0, 0},      // keys and stick add up, unclamped
        {1, 0, 0, 1, 64, 0, 0, 0.5, 0},       // joystick alone ignores the keys
        {3, 0, 0, 0, -128, 1, 0, -1.0, 1},
        {0, 0, 0, 1, 128, 1, 0, 1.0, 0},      // keyboard alone ignores the joystick
        {-1, 0, 0, 1, 128, 1, 0, 0.0, 0},     // negative odd: nothing at all
        {-2, 0, 0, 1, 128, 1, 0, 1.0, 0},     // negative even: keys only
        {2, -1, 0, 0, 128, 1, 0, 0.0, 0},     // no such joystick
        {2, 1, 0, 0, 128, 1, 0, 0.0, 0},      // joystick number == num_joysticks
        {2, 0, 5, 0, 128, 1, 0, 0.0, 1},      // no such stick, buttons still read
        {2, 0, 0, 0, 0, 1, 40, 0.0, 0},       // joystick button out of range
    };
    init_headless_allegro();
    for (const Case &c : cases) {
        reset_devices();
        one_joystick(c.stick_x, c.joy_mask);
        PlayerControls pc = keyboard_player();
        pc.device = c.device;
        pc.joystick = c.joystick;
        pc.stick = c.stick;
        pc.joy_button[0] = c.joy_button0;
        player_controls[0] = pc;
        key[KEY_RIGHT] = static_cast<char>(c.right_key);
        read_player_input(0);
        EXPECT_DOUBLE_EQ(player_input[0].dx, c.dx) << "device " << c.device << " joystick " << c.joystick;
        EXPECT_EQ(player_input[0].buttons, c.buttons) << "device " << c.device << " joystick " << c.joystick;
    }
    reset_devices();
}

TEST(PlayerInput, DefaultKeysGiveMasksAndDirections)
{
    init_headless_allegro();
    reset_devices();
    player_controls[1] = keyboard_player();
    key[KEY_C] = key[KEY_ENTER] = 1;
    key[KEY_LEFT] = key[KEY_RIGHT] = key[KEY_UP] = 1;
    read_player_input(1);
    EXPECT_EQ(player_input[1].buttons, 5);
    EXPECT_EQ(player_input[1].dx, 0);
    EXPECT_EQ(player_input[1].dy, -1);
    // Key codes outside the library's table read as not held.
    player_controls[1].key_button[0] = 200;
    player_controls[1].key_dir[3] = -5;
    read_player_input(1);
    EXPECT_EQ(player_input[1].buttons, 4);
    reset_devices();
}

TEST(PresentScreen, SizesOutsideTheVirtualScreenNeverReadOutsideIt)
{
    init_headless_allegro();
    set_color_depth(32);
    BITMAP *saved_screen = screen;
    virtual_screen = create_bitmap(8, 6);
    clear_to_color(virtual_screen, 0x123456);
    screen = create_bitmap(16, 12);
    const struct { int sw, sh; } cases[] = {{100, 6}, {8, 1000}, {0, 6}, {-4, -4}, {8, 6}};
    for (const auto &c : cases) {
        clear_to_color(screen, 0);
        screen_w = c.sw;
        screen_h = c.sh;
        window_w = 16;
        window_h = 12;
        present_screen();
        // Falls back to the virtual screen's own size: scale 2, the whole window.
        EXPECT_EQ(getpixel(screen, 0, 0), 0x123456) << c.sw << "x" << c.sh;
        EXPECT_EQ(getpixel(screen, 15, 11), 0x123456) << c.sw << "x" << c.sh;
    }
    destroy_bitmap(screen);
    destroy_bitmap(virtual_screen);
    screen = saved_screen;
    virtual_screen = nullptr;
}
