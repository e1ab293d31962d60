// Developer console: a ring of text lines drawn over the display, an input
// line evaluated as script text, and up to 200 numbered program lines.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host.h"

// Keeps console text in a ring of fixed-width rows and runs what the user types. console_setup
// must follow the configuration read, since it sizes the ring from the window. After that
// console_step drives everything: keys go through console_input_key, a completed line goes to
// console_command, and results return through console_put_line into the ring, which console_draw
// shows. The ring has no terminators; the cursor is an index into it, and a size of 0 turns both
// writing and drawing into no-ops.
ConsoleBuffer console_buffer;
int console_enabled;
int console_shown;
int console_active;
// Set at the end of one console_step and acted on at the start of the next.
int console_toggle_request;
int console_toggle_key = KEY_F1;
int console_key_prev;
int console_height;
int console_on_error;

namespace {

const int program_line_count = 200;
const int input_limit = 1022;

// Steps backwards, wrapping at the start of the ring, and blanks each cell it enters. With size
// 80, cursor 2 and pos 79 it clears cells 1, 0 and 79. pos must lie inside the ring, or the loop
// would not end.
void console_erase_to(ConsoleBuffer *cb, int pos)
{
    while (cb->cursor != pos) {
        cb->cursor = cb->cursor == 0 ? cb->size - 1 : cb->cursor - 1;
        cb->text[cb->cursor] = ' ';
    }
}

void console_render(BITMAP *target, ConsoleBuffer *cb, int x, int height)
{
    if (height < 1 || cb->size < 1)
        return;
    // Sized by the column count, so a very wide display never overruns it.
    std::string line(static_cast<size_t>(cb->columns), ' ');
    int row = cb->cursor / cb->columns;
    // Rounded up so that a partly visible top row is drawn too: height 100 gives 13 rows, from y
    // 92 for the newest up to y -4.
    int count = (height + 7) / 8;
    for (int i = 0; i < count; i++) {
        memcpy(&line[0], cb->text + static_cast<size_t>(row) * cb->columns, static_cast<size_t>(cb->columns));
        textout_ex(target, font, line.c_str(), x, height - 8 - 8 * i, cb->fgcolor, cb->bgcolor);
        row = row == 0 ? cb->rows - 1 : row - 1;
    }
}

// Joins the stored lines in ascending order, skipping empty slots. The caller frees the result,
// which may be null.
char *console_program_text(ConsoleBuffer *cb, int numbered)
{
    std::string text;
    char number[16];
    for (int i = 0; i < program_line_count; i++) {
        if (!cb->lines[i])
            continue;
        if (numbered) {
            snprintf(number, sizeof number, "%d ", i);
            text += number;
        }
        text += cb->lines[i];
        text += '\n';
    }
    return strdup(text.c_str());
}

void console_eval_line(const char *text)
{
    duk_context *ctx = script_context;
    if (!ctx || !text)
        return;
    if (duk_peval_string(ctx, text) == 0) {
        char buf[140];
        char *out = buf;
        // For a string, out is moved to the engine's own text, so long strings are not cut to buf.
        // That text must be printed before the pop below releases the value.
        value_to_text(&out, sizeof buf, ctx, -1);
        console_put_line(&console_buffer, out);
    } else {
        format_script_error(ctx);
        console_put_line(&console_buffer, error_text);
    }
    // Either branch leaves one value on the stack, the result or the error, so a single pop
    // balances it.
    duk_pop(ctx);
}

// Text without a leading colon is evaluated at once. After a colon, a number stores a program
// line, PRINT lists the program and RUN evaluates it as one script; other words do nothing beyond
// the echo.
void console_command(const char *line)
{
    ConsoleBuffer *cb = &console_buffer;
    console_put_char(cb, '>');
    console_put_line(cb, line);
    if (line[0] != ':') {
        console_eval_line(line);
        return;
    }
    const char *p = line + 1;
    while (*p == ' ')
        p++;
    if (*p >= '0' && *p <= '9') {
        long n = 0;
        while (*p >= '0' && *p <= '9') {
            if (n <= INT_MAX)
                n = n * 10 + (*p - '0');
            p++;
        }
        if (n > INT_MAX)
            n = INT_MAX;
        while (*p == ' ')
            p++;
        // Slots run from 0 to 199, so 200 is refused and the stored lines stay as they were.
        if (n > program_line_count - 1) {
            log_line("Line number too high.");
            return;
        }
        free(cb->lines[n]);
        cb->lines[n] = strdup(p);
        return;
    }
    if (strcmp(p, "PRINT") == 0 || strcmp(p, "print") == 0) {
        char *text = console_program_text(cb, 1);
        if (text)
            console_put_line(cb, text);
        free(text);
    } else if (strcmp(p, "RUN") == 0 || strcmp(p, "run") == 0) {
        char *text = console_program_text(cb, 0);
        if (text)
            console_eval_line(text);
        free(text);
    }
}

// Shared by the toggle key and by a reload that disables the console, so both resume the music and
// reset the frame-rate state alike.
void close_console()
{
    console_shown = 0;
    midi_resume();
    console_active = 0;
    skip_next_fps = 1;
    second_elapsed = 0;
}

} // namespace

const char *console_input_key(char *buf, int32_t *len, int c)
{
    if (c >= 0x20 && c <= 0x7e) {
        // The length stops at 1022, which puts the terminator at index 1022 at the latest, inside
        // the 1024-byte input buffer.
        if (*len <= input_limit - 1) {
            buf[(*len)++] = static_cast<char>(c);
            buf[*len] = 0;
        }
        return nullptr;
    }
    if (c == 8 && *len > 0) {
        buf[--(*len)] = 0;
        return nullptr;
    }
    if (c == 13 && *len > 0) {
        *len = 0;
        // Only the length was reset, so the returned text stays readable until the next key is
        // stored over it.
        return buf;
    }
    return nullptr;
}

void console_draw(BITMAP *target, ConsoleBuffer *cb, int x, int height)
{
    // The input is written into the ring just for this drawing; erasing back to the saved cursor
    // lets the next call write it again from the same place.
    int saved = cb->cursor;
    // By its length: after Enter the buffer still holds the completed line.
    for (int i = 0; i < cb->input_len; i++)
        console_put_char(cb, static_cast<unsigned char>(cb->input[i]));
    console_render(target, cb, x, height);
    console_erase_to(cb, saved);
}

// Overwrites the text and line pointers without freeing them, so it expects a buffer that owns
// nothing yet.
void console_init(ConsoleBuffer *cb)
{
    cb->size = cb->columns * cb->rows;
    cb->text = static_cast<char *>(malloc(static_cast<size_t>(cb->size > 0 ? cb->size : 1)));
    if (cb->text)
        memset(cb->text, ' ', static_cast<size_t>(cb->size > 0 ? cb->size : 1));
    cb->cursor = 0;
    memset(cb->input, 0, sizeof cb->input);
    cb->input_len = 0;
    for (char *&l : cb->lines)
        l = nullptr;
}

void console_setup()
{
    ConsoleBuffer *cb = &console_buffer;
    // At least one column: a display narrower than a character would leave
    // a ring the cursor arithmetic cannot work with.
    cb->columns = window_w / 8 > 0 ? window_w / 8 : 1;
    int rows = window_h / 8;
    // A window 200 high has 25 rows; with min_lines 1 the ring gets 26, one more than the window
    // can show.
    cb->rows = (cb->rows > rows ? cb->rows : rows) + 1;
    console_init(cb);
    if (!cb->text)
        cb->size = 0;
    console_shown = 0;
    // Starting from the key's present state keeps a key already held at start-up from counting as
    // a press.
    if (console_enabled && console_toggle_key >= 0 && console_toggle_key < KEY_MAX)
        console_key_prev = key[console_toggle_key];
}

void console_put_char(ConsoleBuffer *cb, int c)
{
    if (cb->size < 1)
        return;
    // A row is wiped when writing enters it, which removes the oldest text once the ring has
    // wrapped.
    if (cb->cursor % cb->columns == 0)
        memset(cb->text + cb->cursor, ' ', static_cast<size_t>(cb->columns));
    if (c >= 0x20 && c <= 0x7e)
        cb->text[cb->cursor++] = static_cast<char>(c);
    else if (c == '\n')
        cb->cursor = (cb->cursor + cb->columns) / cb->columns * cb->columns;
    if (cb->cursor >= cb->size)
        cb->cursor = 0;
}

void console_put_line(ConsoleBuffer *cb, const char *s)
{
    for (const char *p = s; *p; p++)
        console_put_char(cb, static_cast<unsigned char>(*p));
    console_put_char(cb, '\n');
}

void console_step()
{
    if (!console_enabled) {
        // Switched off by a reload while open: nothing could close it any
        // more and the game would stay paused, so it closes as usual.
        if (console_shown) {
            close_console();
            console_toggle_request = 0;
        }
        return;
    }
    if (console_toggle_request) {
        console_shown = !console_shown;
        if (console_shown) {
            midi_pause();
            console_active = 1;
            // Drops keys typed before opening so that they do not land in the input line.
            clear_keybuf();
        } else {
            close_console();
        }
        console_toggle_request = 0;
        // Returns without sampling the key, so console_key_prev still records it as held and a
        // long press toggles once.
        return;
    }
    if (console_shown) {
        while (keypressed()) {
            int c = readkey() & 0xff;
            const char *line = console_input_key(console_buffer.input, &console_buffer.input_len, c);
            if (line) {
                // The command may log or evaluate; work on a copy so that
                // nothing it does to the input line changes the command.
                std::string command(line);
                console_command(command.c_str());
            }
            console_draw(screen, &console_buffer, 0, console_height);
        }
        console_draw(screen, &console_buffer, 0, console_height);
    }
    int held = (console_toggle_key >= 0 && console_toggle_key < KEY_MAX) ? key[console_toggle_key] : 0;
    // Only the change from released to held makes a request.
    console_toggle_request = (held && !console_key_prev) ? 1 : 0;
    console_key_prev = held;
}

int value_to_text(char **out, size_t size, duk_context *ctx, duk_idx_t idx)
{
    char *buf = *out;
    switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_UNDEFINED: snprintf(buf, size, "undefined"); break;
    case DUK_TYPE_NULL: snprintf(buf, size, "null"); break;
    case DUK_TYPE_BOOLEAN: snprintf(buf, size, "%s", duk_get_boolean(ctx, idx) ? "true" : "false"); break;
    case DUK_TYPE_NUMBER: snprintf(buf, size, "%f", duk_get_number(ctx, idx)); break;
    case DUK_TYPE_STRING: *out = const_cast<char *>(duk_get_string(ctx, idx)); break;
    case DUK_TYPE_OBJECT: snprintf(buf, size, "[object]"); break;
    case DUK_TYPE_BUFFER: snprintf(buf, size, "[buffer]"); break;
    case DUK_TYPE_POINTER:
        snprintf(buf, size, "[pointer %lx]", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(duk_get_pointer(ctx, idx))));
        break;
    case DUK_TYPE_LIGHTFUNC: snprintf(buf, size, "[lightfunc]"); break;
    default: snprintf(buf, size, "[unknown type?]"); break;
    }
    return 1;
}
