// Script errors and message output: one line of text per error, written to the
// console or standard output, and appended to the log file.
#include <cstdio>
#include <cstring>

#include "host.h"

char error_text[4096];

namespace {

struct ErrorFields {
    const char *file_name;
    int line_number;
    const char *name;
    const char *message;
};

// Runs under duk_safe_call so that a throwing getter on the error value
// cannot escape; each field that raised, or is not a string, stays absent.
duk_ret_t read_error_field(duk_context *ctx, void *udata)
{
    const char *key = static_cast<const char *>(udata);
    // Stack: [ error ]
    duk_get_prop_string(ctx, -1, key);
    return 1;
}

const char *copy_string_field(duk_context *ctx, duk_idx_t err, const char *key, char *buf, size_t size)
{
    duk_dup(ctx, err);
    if (duk_safe_call(ctx, read_error_field, const_cast<char *>(key), 1, 1) != DUK_EXEC_SUCCESS ||
        !duk_is_string(ctx, -1)) {
        duk_pop(ctx);
        return nullptr;
    }
    snprintf(buf, size, "%s", duk_get_string(ctx, -1));
    duk_pop(ctx);
    return buf;
}

} // namespace

void format_script_error(duk_context *ctx)
{
    static char file_name[4096], name[4096], message[4096];
    duk_idx_t err = duk_get_top_index(ctx);
    ErrorFields f = {nullptr, 0, nullptr, nullptr};

    if (err >= 0 && !duk_is_undefined(ctx, err) && !duk_is_null(ctx, err)) {
        f.file_name = copy_string_field(ctx, err, "fileName", file_name, sizeof file_name);
        duk_dup(ctx, err);
        if (duk_safe_call(ctx, read_error_field, const_cast<char *>("lineNumber"), 1, 1) == DUK_EXEC_SUCCESS)
            f.line_number = duk_get_int(ctx, -1);
        duk_pop(ctx);
        f.name = copy_string_field(ctx, err, "name", name, sizeof name);
        f.message = copy_string_field(ctx, err, "message", message, sizeof message);
    }
    snprintf(error_text, sizeof error_text, "%-12s:%-4d:   %s: %s",
             f.file_name ? f.file_name : "(null)", f.line_number,
             f.name ? f.name : "(null)", f.message ? f.message : "(null)");
}

void log_line(const char *text)
{
    if (console_enabled)
        console_put_line(&console_buffer, text);
    else
        puts(text);
    if (log_file) {
        fputs(text, log_file);
        fflush(log_file);
    }
}

void report_script_error()
{
    log_line(error_text);
    if (console_enabled && console_on_error && !console_shown)
        console_toggle_request = 1;
}
