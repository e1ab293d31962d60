// Helpers for the GIF codec tests: hand-built streams with explicit LZW codes,
// running the independent tools (ImageMagick, Pillow, giflib) and temp files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "codecs/gif_decode.h"

namespace giftest {

using Bytes = std::vector<uint8_t>;

// Packs (code, width) pairs least significant bit first.
inline Bytes pack_codes(const std::vector<std::pair<int, int>> &codes)
{
    Bytes out;
    uint32_t buf = 0;
    int n = 0;
    for (auto [code, width] : codes) {
        buf |= static_cast<uint32_t>(code) << n;
        n += width;
        while (n >= 8) {
            out.push_back(static_cast<uint8_t>(buf));
            buf >>= 8;
            n -= 8;
        }
    }
    if (n > 0)
        out.push_back(static_cast<uint8_t>(buf));
    return out;
}

// Splits data into sub-blocks of at most `max` bytes, ending with a zero size byte.
inline Bytes sub_blocks(const Bytes &data, size_t max = 255, bool terminator = true)
{
    Bytes out;
    for (size_t i = 0; i < data.size(); i += max) {
        size_t n = std::min(max, data.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    }
    if (terminator)
        out.push_back(0);
    return out;
}

inline void put16(Bytes &b, int v)
{
    b.push_back(static_cast<uint8_t>(v & 0xff));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

// Header with a global table of 2 << size_field entries (none when size_field < 0).
inline Bytes header(int w, int h, int size_field, const char *version = "GIF89a", int background = 0)
{
    Bytes b(version, version + 6);
    put16(b, w);
    put16(b, h);
    b.push_back(size_field >= 0 ? static_cast<uint8_t>(0xF0 | size_field) : 0);
    b.push_back(static_cast<uint8_t>(background));
    b.push_back(0);
    if (size_field >= 0) {
        int entries = 2 << size_field;
        for (int i = 0; i < entries; ++i) {
            b.push_back(static_cast<uint8_t>(i * 40));
            b.push_back(static_cast<uint8_t>(255 - i * 40));
            b.push_back(static_cast<uint8_t>(i * 7));
        }
    }
    return b;
}

inline void gce(Bytes &b, int packed, int delay, int transparent)
{
    Bytes e = {0x21, 0xF9, 0x04, static_cast<uint8_t>(packed)};
    put16(e, delay);
    e.push_back(static_cast<uint8_t>(transparent));
    e.push_back(0);
    b.insert(b.end(), e.begin(), e.end());
}

inline void descriptor(Bytes &b, int x, int y, int w, int h, int packed = 0)
{
    b.push_back(0x2C);
    put16(b, x);
    put16(b, y);
    put16(b, w);
    put16(b, h);
    b.push_back(static_cast<uint8_t>(packed));
}

// An image whose data is the given codes at minimum code size m.
inline void image(Bytes &b, int x, int y, int w, int h, int m, const std::vector<std::pair<int, int>> &codes,
                  int packed = 0)
{
    descriptor(b, x, y, w, h, packed);
    b.push_back(static_cast<uint8_t>(m));
    Bytes data = sub_blocks(pack_codes(codes));
    b.insert(b.end(), data.begin(), data.end());
}

// A 1 x 1 image of index `index` at minimum code size 2: clear, index, end.
inline void tiny_image(Bytes &b, int index = 1, int x = 0, int y = 0)
{
    image(b, x, y, 1, 1, 2, {{4, 3}, {index, 3}, {5, 3}});
}

// What a decode delivered.
struct Frame {
    GifFrame rec;
    Bytes pixels;  // frame_w x frame_h bytes (fewer when the area is smaller)
    Bytes palette; // palette_size x 3
};

struct Collector {
    std::vector<Frame> frames;
    int stop_after = -1; // frame_index at which the callback returns 1
};

inline int collect(void *ctx, const GifFrame *f)
{
    Collector *c = static_cast<Collector *>(ctx);
    Frame fr;
    fr.rec = *f;
    size_t n = static_cast<size_t>(f->frame_w) * f->frame_h;
    fr.pixels.assign(f->pixels, f->pixels + n);
    fr.palette.assign(f->palette, f->palette + 3 * f->palette_size);
    c->frames.push_back(fr);
    return f->frame_index == c->stop_after ? 1 : 0;
}

inline int decode(const Bytes &b, Collector *c, int skip = 0)
{
    return gif_decode(b.data(), static_cast<int>(b.size()), collect, c, skip);
}

// --- files and tools -----------------------------------------------------------

// One scratch directory per test process, removed when the process ends.
inline std::string temp_dir()
{
    struct Scratch {
        std::string dir;
        Scratch()
        {
            char tmpl[] = "/tmp/murvane-gif-XXXXXX";
            char *d = mkdtemp(tmpl);
            dir = d ? d : "";
        }
        ~Scratch()
        {
            if (!dir.empty() && !getenv("MURVANE_KEEP_TEST_FILES"))
                if (system(("rm -rf '" + dir + "'").c_str()) != 0)
                    fprintf(stderr, "could not remove %s\n", dir.c_str());
        }
    };
    static Scratch scratch;
    return scratch.dir;
}

inline std::string temp_path(const std::string &name)
{
    return temp_dir() + "/" + name;
}

inline Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const Bytes &b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Runs a shell command; returns its standard output, and its exit status in *status.
inline std::string run(const std::string &cmd, int *status = nullptr)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    if (status)
        *status = rc;
    return out;
}

inline bool have_tool(const char *path)
{
    return access(path, X_OK) == 0;
}

// The real ImageMagick, never a stand-in found earlier on the path.
constexpr const char *CONVERT = "/usr/bin/convert";
constexpr const char *PYTHON = "/usr/bin/python3";

inline std::string probe_script()
{
    return std::string(TEST_FIXTURES) + "/gif/gif_probe.py";
}

inline Bytes from_hex(const std::string &hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Pillow's reading of a GIF (tests/fixtures/gif/gif_probe.py).
struct PillowFrame {
    int index = 0, w = 0, h = 0, delay_cs = 0, disposal = 0, transparency = -1;
    Bytes rgb;     // composited picture as Pillow shows it, 3 bytes per pixel
    Bytes indices; // the frame's own palette indices (P mode), when given
};

struct PillowGif {
    bool ok = false;
    int frames = 0;
    int loop = -1; // -1: no loop extension
    int palette_entries = 0;
    std::vector<PillowFrame> frame;
};

inline PillowGif pillow_read(const std::string &path)
{
    PillowGif g;
    int status = 0;
    std::string out = run(std::string(PYTHON) + " " + probe_script() + " " + path, &status);
    if (status != 0)
        return g;
    std::istringstream in(out);
    std::string word;
    while (in >> word) {
        if (word == "frames")
            in >> g.frames;
        else if (word == "loop")
            in >> g.loop;
        else if (word == "palette")
            in >> g.palette_entries;
        else if (word == "frame") {
            PillowFrame f;
            in >> f.index >> f.w >> f.h >> f.delay_cs >> f.disposal >> f.transparency;
            g.frame.push_back(f);
        } else if (word == "rgb") {
            std::string hex;
            in >> hex;
            g.frame.back().rgb = from_hex(hex);
        } else if (word == "indices") {
            std::string hex;
            in >> hex;
            g.frame.back().indices = from_hex(hex);
        }
    }
    g.ok = true;
    return g;
}

// giflib's raw image indices, image after image in stream order (giftext -r).
inline Bytes giftext_raw(const std::string &path, int *status = nullptr)
{
    std::string out = run("giftext -r " + path, status);
    return Bytes(out.begin(), out.end());
}

} // namespace giftest
