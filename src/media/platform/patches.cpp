// The freepats patch set offered to the library's software MIDI driver: the
// translation of timidity's index into the library's, the cache folder that
// keeps it, and the start-up hook that lets the library find it.
#include "media/platform/patches.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <allegro.h>

#include "media/read_file.h"

const char freepats_config_path[] = "/etc/timidity/freepats.cfg";

namespace {

// The library reads its index with 1024-byte lines and paths; room is kept
// for the number in front and for the folder plus "default.cfg".
const size_t max_patch_path = 900;
const int max_dirs = 16;
// Lowest priority: a path anything else registers is searched first.
const int resource_priority = -1000;

bool is_regular_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A path the library's index reader gives back unchanged: its tokens end at
// blanks and '=', '#' opens a comment or names a data-file object, and a file
// part without an extension gets ".pat" added.
bool library_can_read_path(const std::string &path)
{
    if (path.empty() || path[0] != '/' || path.size() > max_patch_path)
        return false;
    for (unsigned char c : path)
        if (c <= ' ' || c == '=' || c == '#' || c == '"' || c == 0x7F)
            return false;
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    return dot != std::string::npos && dot > slash + 1 && dot + 1 < path.size();
}

// The file a timidity name stands for: absolute, or under the most recent
// "dir" that holds it; timidity adds ".pat" to a name it cannot find.
bool resolve_patch(const std::string &name, const std::string *dirs, int ndirs, std::string *out)
{
    std::string candidates[max_dirs + 1];
    int n = 0;
    if (name[0] == '/')
        candidates[n++] = name;
    else
        for (int i = ndirs - 1; i >= 0; i--)
            candidates[n++] = dirs[i] + "/" + name;
    for (int i = 0; i < n; i++) {
        for (const std::string &path : {candidates[i], candidates[i] + ".pat"}) {
            if (is_regular_file(path)) {
                if (!library_can_read_path(path))
                    return false;
                *out = path;
                return true;
            }
        }
    }
    return false;
}

bool parse_key(const std::string &token, int *key)
{
    if (token.empty() || token.size() > 3)
        return false;
    int v = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v > 127)
        return false;
    *key = v;
    return true;
}

// Splits a line into blank-separated words up to a word that opens a comment.
int split_words(const char *line, size_t length, std::string *words, int max_words)
{
    int n = 0;
    size_t i = 0;
    while (i < length && n < max_words) {
        while (i < length && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            i++;
        if (i >= length || line[i] == '#')
            break;
        size_t start = i;
        while (i < length && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            i++;
        words[n++].assign(line + start, i - start);
    }
    return n;
}

struct Stamp {
    bool exists;
    struct timespec mtime;
};

Stamp file_stamp(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return {false, {0, 0}};
    return {true, st.st_mtim};
}

bool older(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// An index is usable while the first patch it names is still there: after
// the package is removed its configuration may stay behind, the patches not.
bool index_still_usable(const char *index_path)
{
    char *text = nullptr;
    int n = read_whole_file(index_path, &text, 1);
    if (n <= 0)
        return false;
    bool usable = false;
    const char *p = text, *end = text + n;
    while (p < end) {
        const char *eol = static_cast<const char *>(memchr(p, '\n', end - p));
        size_t len = eol ? static_cast<size_t>(eol - p) : static_cast<size_t>(end - p);
        std::string words[2];
        int key;
        if (split_words(p, len, words, 2) == 2 && parse_key(words[0], &key)) {
            usable = is_regular_file(words[1]);
            break;
        }
        p += len + 1;
    }
    free(text);
    return usable;
}

int make_dirs(const char *dir)
{
    std::string path(dir);
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return -1;
    }
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

// Written under a temporary name and renamed, so that a reader (another game
// starting at the same moment) sees either the old index or the whole new one.
int write_whole_file_atomically(const std::string &path, const std::string &text)
{
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return -1;
    const char *p = text.data();
    size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    if (fsync(fd) != 0)
        ok = false;
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return 0;
    unlink(temp.c_str());
    return -1;
}

} // namespace

int translate_timidity_config(const char *text, size_t length, std::string *index)
{
    index->clear();
    std::string dirs[max_dirs];
    int ndirs = 0;
    std::string programs[128], drums[128];
    enum { NONE, MELODIC, DRUMS } section = NONE;

    size_t pos = 0;
    while (pos < length) {
        const char *line = text + pos;
        const char *eol = static_cast<const char *>(memchr(line, '\n', length - pos));
        size_t len = eol ? static_cast<size_t>(eol - line) : length - pos;
        pos += len + 1;

        std::string words[2];
        int n = split_words(line, len, words, 2);
        if (n < 2)
            continue;
        int key;
        if (words[0] == "dir") {
            // Only absolute folders: a relative one depends on where timidity ran.
            std::string dir = words[1];
            while (dir.size() > 1 && dir.back() == '/')
                dir.pop_back();
            if (dir[0] == '/' && ndirs < max_dirs)
                dirs[ndirs++] = dir;
        } else if (words[0] == "bank" || words[0] == "drumset") {
            int set;
            bool first = parse_key(words[1], &set) && set == 0;
            section = !first ? NONE : words[0] == "bank" ? MELODIC : DRUMS;
        } else if (section != NONE && parse_key(words[0], &key)) {
            std::string path;
            if (!resolve_patch(words[1], dirs, ndirs, &path))
                continue;
            (section == MELODIC ? programs : drums)[key] = path;
        }
    }

    int found = 0;
    for (int i = 0; i < 128; i++)
        found += !programs[i].empty() + !drums[i].empty();
    if (found == 0)
        return 0;

    std::string out = "# Patch set for the software MIDI driver, made from a timidity configuration.\n";
    for (int p = 0; p < 128; p++) {
        const std::string *path = &programs[p];
        // The nearest program of the same family, the lower one on a tie.
        for (int d = 1; path->empty() && d < 8; d++) {
            int family = p / 8;
            if (p - d >= 0 && (p - d) / 8 == family && !programs[p - d].empty())
                path = &programs[p - d];
            else if (p + d < 128 && (p + d) / 8 == family && !programs[p + d].empty())
                path = &programs[p + d];
        }
        if (!path->empty())
            out += std::to_string(p + 1) + " " + *path + "\n";
    }
    bool any_drum = false;
    for (int k = 0; k < 128; k++)
        any_drum = any_drum || !drums[k].empty();
    if (any_drum) {
        // The library puts drum key K at patch 128 + K: the block's number
        // is one above its first patch.
        out += "129 begin_multipatch\n";
        for (int k = 0; k < 128; k++)
            if (!drums[k].empty())
                out += std::to_string(k) + " " + drums[k] + "\n";
        out += "end_multipatch\n";
    }
    *index = out;
    return found;
}

int patch_cache_dir(char *out, size_t size)
{
    const char *cache = getenv("XDG_CACHE_HOME");
    std::string dir;
    if (cache && cache[0] == '/') {
        dir = cache;
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/')
            return -1;
        dir = std::string(home) + "/.cache";
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    dir += "/murvane/freepats";
    // '#' would make the library read the folder as a data file.
    if (dir.find('#') != std::string::npos || dir.size() > max_patch_path || dir.size() + 1 > size)
        return -1;
    memcpy(out, dir.c_str(), dir.size() + 1);
    return 0;
}

int update_patch_index(const char *source, const char *dir)
{
    Stamp src = file_stamp(source);
    if (!src.exists)
        return -1;
    std::string index_path = std::string(dir) + "/default.cfg";
    Stamp idx = file_stamp(index_path.c_str());
    if (idx.exists && !older(idx.mtime, src.mtime) && index_still_usable(index_path.c_str()))
        return 0;

    char *text = nullptr;
    int n = read_whole_file(source, &text, 1);
    if (n <= 0)
        return -1;
    std::string index;
    int found = translate_timidity_config(text, static_cast<size_t>(n), &index);
    free(text);
    if (found == 0)
        return -1;
    if (make_dirs(dir) != 0)
        return -1;
    return write_whole_file_atomically(index_path, index);
}

void offer_patch_set()
{
    // The game's own choices win: its patch set, or no songs or no digital
    // output, where the software driver would have nothing to play into.
    if (get_config_string("sound", "patches", nullptr))
        return;
    if (get_config_id("sound", "midi_card", MIDI_AUTODETECT) == MIDI_NONE)
        return;
    if (get_config_id("sound", "digi_card", DIGI_AUTODETECT) == DIGI_NONE)
        return;
    // A patch set the library finds by itself (beside the program, $ALLEGRO,
    // $ULTRADIR, patches.dat in the home folder or /usr/share/allegro).
    char found[1024];
    if (find_allegro_resource(found, nullptr, nullptr, "patches.dat", "default.cfg", "ULTRADIR", "midi",
                              sizeof found) == 0)
        return;
    char dir[1024];
    if (patch_cache_dir(dir, sizeof dir) != 0)
        return;
    if (update_patch_index(freepats_config_path, dir) != 0)
        return;
    set_allegro_resource_path(resource_priority, dir);
}
