// Runtime host: the globals that start-up, the main loop, the configuration
// and the script functions share, and the host routines they call.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include <allegro.h>
#include "duktape.h"
#include "media/read_file.h"

// ---- start-up and run (main/main.cpp) -------------------------------------
extern const char *script_path;
extern const char *data_file_name;
extern const char *config_file_name;
extern DATAFILE *startup_datafile;
extern char *script_text;       // not zero-terminated when it came from the data file
extern int script_length;
extern BITMAP *virtual_screen;
extern FONT *script_font;
extern FILE *log_file;
extern uint8_t quit_requested;
extern uint8_t restart_requested;
extern duk_context *script_context;

int runtime_main(int argc, char **argv);
// The end of a run: the library shut down (its configuration written back)
// and the log file closed. Safe to call again.
void shutdown_runtime();

[[noreturn]] void on_script_fatal(void *udata, const char *msg);

// Data-file object types kept as plain blocks of bytes (not library structures).
bool is_plain_data_type(int type);

// Tick period of a rate: 1000 / rate rounded to whole ms, halves up.
int tick_period_ms(int ticks_per_second);

// Looks for the "/*BEGIN_CFG ... END_CFG*/" block at the head of a script.
// Returns 1 and sets *start and *length when there is one, else 0.
int find_config_block(const char *text, int length, int *start, int *block_length);

// ---- configuration (config.cpp) -------------------------------------------
extern int32_t screen_w, screen_h, window_w, window_h;
extern int32_t configured_color_depth;
extern uint8_t use_vsync;
extern int32_t ticks_per_second;
extern uint8_t use_tick_timer;
extern int32_t max_ticks;
extern char log_to_file[1024];

struct PlayerControls {
    int32_t device;
    int32_t joystick;
    int32_t key_dir[4];     // left, right, up, down
    int32_t stick;
    int32_t key_button[8];
    int32_t joy_button[8];
};
extern PlayerControls player_controls[4];

void read_config(int count, const char *const *names);
int console_key_code(const char *name);

// ---- key names (main/script_host.cpp) ---------------------------------------
extern const char *key_names[128];
void fill_key_names(const char **table);

// ---- script host (main/script_host.cpp) -------------------------------------
int start_script();

// ---- main loop and timers (main/loop.cpp) -----------------------------------
extern std::atomic<uint32_t> pending_ticks;
extern std::atomic<int32_t> step_count;
extern int32_t last_step_count;
extern std::atomic<int32_t> fps_sample;
extern std::atomic<int> second_elapsed;
extern int fps_pending;
extern int skip_next_fps;
extern int32_t tick_ms;
extern int tick_timer_installed;

void sample_fps();
void count_tick();
void reset_loop_state();
void run_main_loop();
int32_t retune_tick_ms(int32_t ticks_per_second, int32_t fps, int32_t tick_ms);

// ---- logic step: input and presentation (main/step.cpp) ---------------------
struct PlayerInput {
    double dx;
    double dy;
    int32_t buttons;
};
extern PlayerInput player_input[4];

void logic_step();
void read_player_input(int player);
// Integer-scale placement of the virtual screen in the window.
struct Presentation {
    int scale;  // 0: nothing is shown
    int x, y, w, h;
};
Presentation compute_presentation(int window_w, int window_h, int screen_w, int screen_h);
void present_screen();

// ---- messages (messages.cpp) --------------------------------------------------
extern char error_text[4096];
void format_script_error(duk_context *ctx);
void log_line(const char *text);
void report_script_error();

// ---- developer console (console.cpp) -----------------------------------------
struct ConsoleBuffer {
    int32_t bgcolor;
    int32_t fgcolor;
    int32_t columns;
    int32_t rows;
    char *text;
    int32_t size;
    int32_t cursor;
    char input[1024];
    int32_t input_len;
    char *lines[200];
};
extern ConsoleBuffer console_buffer;
extern int console_enabled;
extern int console_shown;
extern int console_active;
extern int console_toggle_request;
extern int console_toggle_key;
extern int console_key_prev;
extern int console_height;
extern int console_on_error;

void console_setup();
void console_init(ConsoleBuffer *cb);
void console_put_char(ConsoleBuffer *cb, int c);
void console_put_line(ConsoleBuffer *cb, const char *s);
void console_step();
// The input editor: gives the completed line (buf itself) on Enter, else null.
const char *console_input_key(char *buf, int32_t *len, int c);
// Draws the ring with the input line shown as its newest text.
void console_draw(BITMAP *target, ConsoleBuffer *cb, int x, int height);
// Display text of the value at idx; *out enters pointing at a buffer of size
// bytes and leaves pointing at the text (the engine's own text for strings).
int value_to_text(char **out, size_t size, duk_context *ctx, duk_idx_t idx);

// ---- script cipher (cipher.cpp) -----------------------------------------------
void decipher_script(char *text, int length);
void encipher_script(const char *plain, int length, const char *key, char **out, int *out_length);
