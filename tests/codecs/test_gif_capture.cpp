// GIF capture: delays that follow the frame rate, the refusals, the palette
// given or computed once, and the pixel hook's conversion of a copy, read back
// through this decoder and giflib.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/gif_capture.h"
#include "codecs/gif_decode.h"
#include "gif_test_util.h"

using namespace giftest;

namespace {

GifCaptureOptions options_for(int w, int h, int fps, int colors = 256, int repeat = 0)
{
    GifCaptureOptions o{};
    o.width = static_cast<int16_t>(w);
    o.height = static_cast<int16_t>(h);
    o.repeat = static_cast<int16_t>(repeat);
    o.num_colors = colors;
    o.fps = fps;
    return o;
}

// Bytes 0 and 2 exchanged, byte 3 zeroed: the library's 32-bit order to RGB.
void swap_red_blue(uint8_t *px, int count)
{
    for (int i = 0; i + 4 <= count; i += 4) {
        std::swap(px[i], px[i + 2]);
        px[i + 3] = 0;
    }
}

GifCaptureOptions with_hook(GifCaptureOptions o)
{
    o.pixel_hook = swap_red_blue;
    return o;
}

Bytes solid(int npix, uint8_t r, uint8_t g, uint8_t b)
{
    Bytes px;
    for (int i = 0; i < npix; ++i)
        px.insert(px.end(), {r, g, b, 0x55});
    return px;
}

// The quantiser settles within a step or two of a colour it was trained on.
bool near(const Bytes &got, const Bytes &want)
{
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(got.at(k)) - int(want.at(k))) > 3)
            return false;
    return true;
}

// Colour of the first pixel of every decoded frame.
std::vector<Bytes> first_pixel_colours(const Collector &c)
{
    std::vector<Bytes> out;
    for (const Frame &f : c.frames) {
        int i = f.pixels.at(0);
        out.push_back(Bytes(f.palette.begin() + 3 * i, f.palette.begin() + 3 * i + 3));
    }
    return out;
}

// Decodes the file into `file`, which the records' palette pointers point into.
Collector decode_path(const std::string &path, Bytes &file)
{
    file = read_file(path);
    Collector c;
    gif_decode(file.data(), static_cast<int>(file.size()), collect, &c, 0);
    return c;
}

} // namespace

TEST(GifCapture, DelaysCarryTheRemainder)
{
    struct Case {
        int fps;
        std::vector<int> delays;
    } cases[] = {
        {30, {3, 3, 3, 4, 3, 3, 4, 3, 3, 4}},
        {60, {1, 2, 1, 2, 2, 1, 2}},
        {50, {2, 2, 2, 2}},
        {1, {100, 100}},
        {7, {14, 14, 14, 15, 14, 14, 14, 15}},
        {10001, {0, 0, 0}},
        {2147483647, {0, 0}},
    };
    for (const Case &k : cases) {
        std::string path = temp_path("delays.gif");
        GifCapture cap;
        ASSERT_EQ(gif_capture_start(&cap, path.c_str(), options_for(2, 2, k.fps)), 0) << k.fps;
        for (size_t i = 0; i < k.delays.size(); ++i) {
            Bytes px = solid(4, static_cast<uint8_t>(i * 20), 0, 0);
            gif_capture_frame(&cap, px.data());
        }
        gif_capture_end(&cap);
        Bytes file;
        Collector c = decode_path(path, file);
        std::vector<int> got;
        for (const Frame &f : c.frames)
            got.push_back(f.rec.delay_cs);
        EXPECT_EQ(got, k.delays) << "fps " << k.fps;
    }
}

TEST(GifCapture, RefusedStartsOpenNothing)
{
    struct Case {
        const char *what;
        std::string path;
        GifCaptureOptions options;
    } cases[] = {
        {"fps 0", temp_path("fps0.gif"), options_for(2, 2, 0)},
        {"negative fps", temp_path("fpsneg.gif"), options_for(2, 2, -30)},
        {"width 0", temp_path("w0.gif"), options_for(0, 2, 30)},
        {"negative height", temp_path("hneg.gif"), options_for(2, -4, 30)},
        {"no folder", temp_path("no/such/folder.gif"), options_for(2, 2, 30)},
        // the hook's frame copy is allocated before the file: released again
        {"no folder, hook", temp_path("no/such/folder.gif"), with_hook(options_for(2, 2, 30))},
        {"width 0, hook", temp_path("w0h.gif"), with_hook(options_for(0, 2, 30))},
        {"too large, hook", temp_path("large.gif"), with_hook(options_for(32767, 32767, 30))},
    };
    for (const Case &k : cases) {
        GifCapture cap;
        EXPECT_EQ(gif_capture_start(&cap, k.path.c_str(), k.options), 1) << k.what;
        EXPECT_NE(access(k.path.c_str(), F_OK), 0) << k.what << ": a file was left behind";
    }
}

TEST(GifCapture, EndRightAfterStartLeavesHeaderAndTrailer)
{
    std::string path = temp_path("empty.gif");
    GifCapture cap;
    ASSERT_EQ(gif_capture_start(&cap, path.c_str(), options_for(3, 2, 25)), 0);
    gif_capture_end(&cap);
    Bytes expect = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0xF7, 0, 0, 0x3B};
    EXPECT_EQ(read_file(path), expect);
}

TEST(GifCapture, PixelHookConvertsACopyAndLeavesTheCallersPixels)
{
    // Library order blue, green, red: the hook makes the frame red, every
    // time the same buffer is captured.
    std::string path = temp_path("hook.gif");
    GifCaptureOptions o = options_for(4, 4, 50);
    o.pixel_hook = swap_red_blue;
    GifCapture cap;
    ASSERT_EQ(gif_capture_start(&cap, path.c_str(), o), 0);
    // Both colours in the first frame, so the computed palette holds them.
    Bytes px;
    for (int i = 0; i < 16; ++i)
        px.insert(px.end(), i < 8 ? std::initializer_list<uint8_t>{0, 0, 255, 9} : std::initializer_list<uint8_t>{255, 0, 0, 9});
    const Bytes drawn = px;
    gif_capture_frame(&cap, px.data());
    EXPECT_EQ(px, drawn) << "the caller's buffer was changed";
    gif_capture_frame(&cap, px.data());
    EXPECT_EQ(px, drawn);
    gif_capture_end(&cap);
    EXPECT_EQ(cap.converted, nullptr);

    Bytes file;
    Collector c = decode_path(path, file);
    ASSERT_EQ(c.frames.size(), 2u);
    for (const Bytes &colour : first_pixel_colours(c))
        EXPECT_TRUE(near(colour, {255, 0, 0})) << int(colour[0]) << "," << int(colour[2]);
}

TEST(GifCapture, GivenPaletteLandsInTheTableAndIsNeverRecomputed)
{
    const uint8_t colours[4 * 3] = {200, 10, 10, 10, 200, 10, 10, 10, 200, 250, 250, 250};
    struct Case {
        int num_colors;
        int first_entry;
    } cases[] = {{4, 1}, {256, 0}};
    for (const Case &k : cases) {
        uint8_t palette[256 * 3] = {};
        memcpy(palette, colours, sizeof colours);
        std::string path = temp_path("given.gif");
        GifCaptureOptions o = options_for(2, 1, 10, k.num_colors, -1);
        o.palette = palette;
        GifCapture cap;
        ASSERT_EQ(gif_capture_start(&cap, path.c_str(), o), 0);
        // Near the given colours, not equal to them: mapped, not learned.
        Bytes f0 = {190, 20, 20, 0, 20, 20, 190, 0};
        Bytes f1 = {240, 240, 240, 0, 30, 190, 30, 0};
        gif_capture_frame(&cap, f0.data());
        gif_capture_frame(&cap, f1.data());
        gif_capture_end(&cap);

        Bytes file;
        Collector c = decode_path(path, file);
        ASSERT_EQ(c.frames.size(), 2u) << k.num_colors;
        // Global table right after the 13-byte header; no loop extension.
        EXPECT_EQ(Bytes(file.begin() + 13 + 3 * k.first_entry, file.begin() + 13 + 3 * k.first_entry + 12),
                  Bytes(colours, colours + 12));
        EXPECT_EQ(std::string(file.begin(), file.end()).find("NETSCAPE2.0"), std::string::npos);
        for (const Frame &f : c.frames)
            EXPECT_EQ(f.rec.palette, file.data() + 13) << "frame " << f.rec.frame_index << " carries its own table";
        const int s = k.first_entry;
        EXPECT_EQ(c.frames[0].pixels, (Bytes{static_cast<uint8_t>(s), static_cast<uint8_t>(s + 2)}));
        // The second frame of a table below 256 colours is a delta frame
        // against a zeroed reference: all its pixels are present.
        EXPECT_EQ(c.frames[1].pixels, (Bytes{static_cast<uint8_t>(s + 3), static_cast<uint8_t>(s + 1)}));
    }
}

TEST(GifCapture, ComputedPaletteComesFromTheFirstFrameOnly)
{
    std::string path = temp_path("computed.gif");
    GifCapture cap;
    ASSERT_EQ(gif_capture_start(&cap, path.c_str(), options_for(8, 8, 20, 16, 3)), 0);
    const uint8_t cols[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    Bytes first;
    for (int i = 0; i < 64; ++i)
        first.insert(first.end(), {cols[i % 4][0], cols[i % 4][1], cols[i % 4][2], 0});
    gif_capture_frame(&cap, first.data());
    for (int k = 1; k < 4; ++k) {
        Bytes px = solid(64, cols[k][0], cols[k][1], cols[k][2]);
        gif_capture_frame(&cap, px.data());
    }
    gif_capture_end(&cap);

    Bytes file;
    Collector c = decode_path(path, file);
    ASSERT_EQ(c.frames.size(), 4u);
    for (const Frame &f : c.frames)
        EXPECT_EQ(f.rec.palette, file.data() + 13) << "frame " << f.rec.frame_index;
    // giflib agrees on the image count and the loop count of 3.
    int status = 0;
    std::string text = run("giftext " + path, &status);
    ASSERT_EQ(status, 0) << text;
    size_t images = 0;
    for (size_t at = text.find("Image #"); at != std::string::npos; at = text.find("Image #", at + 1))
        ++images;
    EXPECT_EQ(images, 4u);
    size_t loop = std::string(file.begin(), file.end()).find("NETSCAPE2.0");
    ASSERT_NE(loop, std::string::npos);
    EXPECT_EQ(file[loop + 11], 3);
    EXPECT_EQ(file[loop + 13], 3);
    EXPECT_EQ(file[loop + 14], 0);
}

namespace {
int hook_calls, hook_bytes;
void count_hook(uint8_t *, int n)
{
    ++hook_calls;
    hook_bytes = n;
}
} // namespace

TEST(GifCapture, PaletteHookAndDitherReachTheEncoder)
{
    hook_calls = hook_bytes = 0;
    std::string path = temp_path("hooks.gif");
    GifCaptureOptions o = options_for(2, 2, 30, 8);
    o.palette_hook = count_hook;
    o.dither = 1;
    GifCapture cap;
    ASSERT_EQ(gif_capture_start(&cap, path.c_str(), o), 0);
    EXPECT_EQ(cap.encoder.dither, 1);
    Bytes px = solid(4, 1, 2, 3);
    gif_capture_frame(&cap, px.data());
    gif_capture_frame(&cap, px.data());
    gif_capture_end(&cap);
    EXPECT_EQ(hook_calls, 2);
    EXPECT_EQ(hook_bytes, 3 * 8);
}
