// Files: existence and time, whole-file reads and writes in binary and DOS
// text mode, wildcard listings, and the running script written enciphered.
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "host.h"
#include "media/platform/textmode.h"

namespace {

// Limit on the names kept by one listing. The pointer table is allocated at this size and never
// grows.
const int list_files_slots = 1024;

// Shared by the collecting callback, the array builder and the release step. It is filled and
// emptied within a single js_ListFiles call.
char **list_files_names;
int list_files_count;

// Carries the arguments of push_bytes through its void pointer. It only borrows data, which
// read_whole frees.
struct Bytes {
    const char *data;
    int length;
    bool as_string;
};

// Runs protected so that a failed push cannot strand the file's buffer.
duk_ret_t push_bytes(duk_context *ctx, void *udata)
{
    const Bytes *b = static_cast<const Bytes *>(udata);
    if (b->as_string) {
        duk_push_lstring(ctx, b->data, static_cast<duk_size_t>(b->length));
    } else {
        void *dst = duk_push_fixed_buffer(ctx, static_cast<duk_size_t>(b->length));
        memcpy(dst, b->data, static_cast<size_t>(b->length));
    }
    return 1;
}

// Gives the script a string in text mode and a fixed buffer in binary mode, or null when the read
// fails.
duk_ret_t read_whole(duk_context *ctx, bool text)
{
    const char *name = get_file_name(ctx, 0);
    char *buf = nullptr;
    // An unusable name gets a negative count too, so it takes the same null path as a failed read.
    int n = name ? read_whole_file(name, &buf, text ? 0 : 1) : -2;
    if (n < 0) {
        duk_push_null(ctx);
        return 1;
    }
    Bytes b = {buf, n, text};
    duk_int_t rc = duk_safe_call(ctx, push_bytes, &b, 0, 1);
    // Must come before the rethrow, because duk_throw does not return. On failure the protected
    // call has left the error on the stack top for it.
    free(buf);
    if (rc != DUK_EXEC_SUCCESS)
        (void)duk_throw(ctx);
    return 1;
}

// Empty data still opens the file, so it is created or, in the plain write modes, cut to nothing.
// Failures are not reported.
void write_whole(const char *name, const char *mode, const void *data, size_t length)
{
    FILE *f = open_file(name, mode);
    if (!f)
        return;
    if (length > 0)
        fwrite(data, 1, length, f);
    fclose(f);
}

int list_files_collect(const char *name, int attrib, void *param)
{
    (void)attrib;
    (void)param;
    // Names past the limit are dropped, but returning 0 keeps the walk going, so the library's
    // total still counts them.
    if (list_files_count <= list_files_slots - 1) {
        char *copy = strdup(name);
        if (copy)
            list_files_names[list_files_count++] = copy;
    }
    return 0;
}

duk_ret_t push_name_list(duk_context *ctx, void *)
{
    duk_idx_t arr = duk_push_array(ctx);
    for (int i = 0; i < list_files_count; i++) {
        duk_push_string(ctx, list_files_names[i]);
        duk_put_prop_index(ctx, arr, static_cast<duk_uarridx_t>(i));
    }
    return 1;
}

// Frees just the filled slots, then resets the globals so no stale pointer outlives the call.
void release_name_list()
{
    for (int i = 0; i < list_files_count; i++)
        free(list_files_names[i]);
    free(list_files_names);
    list_files_names = nullptr;
    list_files_count = 0;
}

} // namespace

// Null for a non-string and for a string with a zero byte inside, which C calls would cut short:
// "a.txt", a zero and ".png" have length 10 but strlen 5.
const char *get_whole_string(duk_context *ctx, duk_idx_t idx)
{
    duk_size_t len = 0;
    const char *text = duk_get_lstring(ctx, idx, &len);
    return text && strlen(text) == len ? text : nullptr;
}

const char *get_file_name(duk_context *ctx, duk_idx_t idx)
{
    const char *name = get_whole_string(ctx, idx);
    return file_name_usable(name) ? name : nullptr;
}

duk_ret_t js_FileExists(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    duk_push_boolean(ctx, name && exists(name));
    return 1;
}

duk_ret_t js_FileTime(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    duk_push_number(ctx, name ? static_cast<double>(file_time(name)) : 0.0);
    return 1;
}

duk_ret_t js_ReadFile(duk_context *ctx)
{
    return read_whole(ctx, false);
}

duk_ret_t js_ReadTextFile(duk_context *ctx)
{
    return read_whole(ctx, true);
}

duk_ret_t js_WriteFile(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    if (!name || !duk_is_buffer_data(ctx, 1))
        return 0;
    duk_size_t length = 0;
    void *data = duk_get_buffer_data(ctx, 1, &length);
    // A view past the end of its buffer gives no data: nothing to write from.
    if (!data && length > 0)
        return 0;
    write_whole(name, "wb", data, length);
    return 0;
}

duk_ret_t js_WriteTextFile(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    duk_size_t length = 0;
    const char *text = duk_get_lstring(ctx, 1, &length);
    if (!name || !text)
        return 0;
    // The length comes from the engine, so text with zero bytes inside is written whole.
    write_whole(name, "w", text, length);
    return 0;
}

duk_ret_t js_ListFiles(duk_context *ctx)
{
    const char *pattern = get_file_name(ctx, 0);
    // The library cuts a longer pattern's folder to fit its name buffer, and
    // would list whatever the cut names.
    if (!pattern || strlen(pattern) >= LIBRARY_NAME_BUFFER) {
        duk_push_array(ctx);
        return 1;
    }
    list_files_names = static_cast<char **>(calloc(list_files_slots, sizeof(char *)));
    list_files_count = 0;
    if (!list_files_names) {
        duk_push_array(ctx);
        return 1;
    }
    int found = for_each_file_ex(pattern, 0, 0, list_files_collect, nullptr);
    // With 1500 matches the script gets the first 1024 names and the log gets one line.
    if (found > list_files_slots)
        log_line("ListFiles excess files found");
    // Building the array can raise, so it runs protected and the names are released before any
    // error is passed on.
    duk_int_t rc = duk_safe_call(ctx, push_name_list, nullptr, 0, 1);
    release_name_list();
    if (rc != DUK_EXEC_SUCCESS)
        (void)duk_throw(ctx);
    return 1;
}

duk_ret_t js_WriteCipherSrc(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    const char *key = duk_get_string(ctx, 1);
    if (!name || !key || !script_text)
        return 0;
    char *block = nullptr;
    int block_length = 0;
    encipher_script(script_text, script_length, key, &block, &block_length);
    if (!block)
        return 0;
    // "x" as well: the library does not count hidden files as existing, and
    // an existing file is never to be replaced.
    if (!exists(name))
        write_whole(name, "wx", block, static_cast<size_t>(block_length));
    // The block is freed whether or not the file was written. The script gets no sign that an
    // existing file was left alone.
    free(block);
    return 0;
}
