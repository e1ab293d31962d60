// The GIF encoder: exact bytes of the small cases, the colour
// table sizes, delta frames, dithering, the refusals, and the LZW boundary
// cases read back by this decoder, giflib (giftext) and Pillow.
#include <gtest/gtest.h>

#include <random>

#include "codecs/gif_decode.h"
#include "codecs/gif_encode.h"
#include "gif_test_util.h"

using namespace giftest;

namespace {

// Indices and palette of every image this decoder delivers.
Collector decode_file(const std::string &path)
{
    Collector c;
    Bytes b = read_file(path);
    gif_decode(b.data(), static_cast<int>(b.size()), collect, &c, 0);
    return c;
}

// A 256-colour palette with every component distinct on each axis (so the
// k-d partition is exact) and colours at least 4 apart (so the early stop
// below 16 cannot end on another colour): every colour finds itself.
void grid_palette(uint8_t *palette)
{
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>((i * 67) & 255);
        palette[3 * i + 2] = static_cast<uint8_t>((i * 101) & 255);
    }
}

Bytes pixels_of(const std::vector<int> &idx, const uint8_t *palette)
{
    Bytes px;
    for (int i : idx) {
        px.push_back(palette[3 * i]);
        px.push_back(palette[3 * i + 1]);
        px.push_back(palette[3 * i + 2]);
        px.push_back(0xAA);
    }
    return px;
}

} // namespace

TEST(GifEncode, PaletteSizeField)
{
    const std::pair<int, int> table[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3},
                                         {127, 6}, {128, 7}, {255, 7}, {256, 7}, {300, 7}};
    for (auto [n, field] : table)
        EXPECT_EQ(gif_palette_size_field(n), field) << n;
}

TEST(GifEncode, ClosedWithoutFrameIs14Bytes)
{
    std::string path = temp_path("empty.gif");
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), 300, 2, 0, 256), 0);
    gif_encoder_close(&enc);
    Bytes expect = {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x02, 0x00, 0xF7, 0x00, 0x00, 0x3B};
    EXPECT_EQ(read_file(path), expect);
}

TEST(GifEncode, OneByOneFrameExactBytes)
{
    std::string path = temp_path("one.gif");
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), 1, 1, -1, 2), 0);
    EXPECT_EQ(enc.num_colors, 2);
    EXPECT_EQ(enc.pal_size, 1);
    EXPECT_NE(enc.prev, nullptr);
    const uint8_t colours[] = {255, 0, 0, 0, 0, 255};
    memcpy(enc.palette + 3, colours, sizeof colours);
    const uint8_t px[4] = {255, 0, 0, 77};
    EXPECT_EQ(gif_encode_frame(&enc, px, 0, 0), 0);
    gif_encoder_close(&enc);
    Bytes expect = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0xF1, 0, 0,
                    0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0,         // 4-entry global table
                    0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, // control extension
                    0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00,             // descriptor
                    0x08, 0x04, 0x00, 0x03, 0x04, 0x04, 0x00,       // 256, 1, 257, 0 at 9 bits
                    0x3B};
    EXPECT_EQ(read_file(path), expect);
}

TEST(GifEncode, LoopExtension)
{
    for (int repeat : {-1, 0, 5}) {
        std::string path = temp_path("loop.gif");
        GifEncoder enc;
        ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), 2, 2, static_cast<int16_t>(repeat), 4), 0);
        Bytes px(16, 9);
        gif_encode_frame(&enc, px.data(), 7, 1);
        gif_encoder_close(&enc);
        Bytes b = read_file(path);
        size_t table_end = 13 + 3 * 8;
        Bytes loop = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01,
                      static_cast<uint8_t>(repeat), 0x00, 0x00};
        if (repeat < 0) {
            EXPECT_EQ(b[table_end], 0x21);
            EXPECT_EQ(b[table_end + 1], 0xF9);
        } else {
            EXPECT_EQ(Bytes(b.begin() + table_end, b.begin() + table_end + 19), loop);
        }
        PillowGif g = pillow_read(path);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.loop, repeat);
        ASSERT_EQ(g.frame.size(), 1u);
        EXPECT_EQ(g.frame[0].delay_cs, 7);
    }
}

TEST(GifEncode, ColourCountClamped)
{
    std::string path = temp_path("clamp.gif");
    for (int n : {1, 0, -3}) {
        GifEncoder enc;
        ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), 1, 1, -1, n), 0);
        EXPECT_EQ(enc.num_colors, 2);
        EXPECT_EQ(enc.pal_size, 1);
        gif_encoder_close(&enc);
    }
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), 1, 1, -1, 300), 0);
    EXPECT_EQ(enc.num_colors, 256);
    EXPECT_EQ(enc.prev, nullptr);
    gif_encoder_close(&enc);
}

TEST(GifEncode, SizesRefusedBeforeAnyByte)
{
    std::string path = temp_path("refused.gif");
    for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 5}, {5, 0}, {-1, 5}, {5, -32768}, {32767, 32767}}) {
        remove(path.c_str());
        GifEncoder enc;
        memset(&enc, 0x5A, sizeof enc);
        EXPECT_EQ(gif_encoder_open(&enc, path.c_str(), static_cast<int16_t>(w), static_cast<int16_t>(h), 0, 256), 1)
            << w << "x" << h;
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file for " << w << "x" << h;
        EXPECT_EQ(enc.width, 0x5A5A); // the caller's record is not written
    }
}

TEST(GifEncode, UncreatableFilePrintsMessage)
{
    GifEncoder enc;
    testing::internal::CaptureStdout();
    EXPECT_EQ(gif_encoder_open(&enc, "/nonexistent-dir/x.gif", 1, 1, 0, 256), 1);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Could not WriteGif to /nonexistent-dir/x.gif\n");
}

TEST(GifEncode, ClosedRecordWritesNothing)
{
    std::string path = temp_path("closed.gif");
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), 1, 1, 0, 256), 0);
    gif_encoder_close(&enc);
    Bytes px(4, 0);
    EXPECT_EQ(gif_encode_frame(&enc, px.data(), 0, 1), 1);
    EXPECT_EQ(read_file(path).size(), 14u);
}

TEST(GifEncode, DeltaFrames)
{
    // Three colours given as the palette; frames 2 and 3 are delta frames.
    std::string path = temp_path("delta.gif");
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), 4, 1, 0, 3), 0);
    const uint8_t colours[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    memcpy(enc.palette + 3, colours, sizeof colours);
    auto frame = [&](std::vector<int> idx) { return pixels_of(idx, enc.palette); };
    Bytes f1 = frame({1, 2, 3, 1}), f2 = frame({1, 2, 3, 2}), f3 = frame({1, 3, 3, 2});
    gif_encode_frame(&enc, f1.data(), 10, 0);
    gif_encode_frame(&enc, f2.data(), 20, 0);
    gif_encode_frame(&enc, f3.data(), 30, 0);
    gif_encoder_close(&enc);

    // The control extensions' packed bytes: 00, then 05 (leave in place,
    // transparent index 0) on both delta frames.
    Bytes file = read_file(path);
    std::vector<int> packed;
    for (size_t i = 0; i + 7 < file.size(); ++i)
        if (file[i] == 0x21 && file[i + 1] == 0xF9 && file[i + 2] == 0x04)
            packed.push_back(file[i + 3]);
    EXPECT_EQ(packed, std::vector<int>({0x00, 0x05, 0x05}));

    Collector c = decode_file(path);
    ASSERT_EQ(c.frames.size(), 3u);
    EXPECT_EQ(c.frames[0].pixels, Bytes({1, 2, 3, 1}));
    EXPECT_EQ(c.frames[1].pixels, Bytes({1, 2, 3, 2})); // the first delta frame keeps every pixel
    EXPECT_EQ(c.frames[2].pixels, Bytes({0, 3, 0, 0}));
    EXPECT_EQ(c.frames[0].rec.transparent_index, -1);
    EXPECT_EQ(c.frames[1].rec.transparent_index, 0);
    EXPECT_EQ(c.frames[1].rec.disposal, 1);
    EXPECT_EQ(c.frames[2].rec.transparent_index, 0);
    EXPECT_EQ(c.frames[2].rec.delay_cs, 30);
    EXPECT_EQ(c.frames[0].rec.palette_size, 4);
    EXPECT_EQ(Bytes(c.frames[0].palette.begin(), c.frames[0].palette.begin() + 3), Bytes({0, 0, 0}));

    // Pillow composites the delta frames back into the pictures.
    PillowGif g = pillow_read(path);
    ASSERT_TRUE(g.ok);
    ASSERT_EQ(g.frames, 3);
    const Bytes *frames[] = {&f1, &f2, &f3};
    for (int i = 0; i < 3; ++i) {
        Bytes rgb;
        for (size_t p = 0; p < frames[i]->size(); p += 4)
            rgb.insert(rgb.end(), frames[i]->begin() + p, frames[i]->begin() + p + 3);
        EXPECT_EQ(g.frame[i].rgb, rgb) << "frame " << i;
        EXPECT_EQ(g.frame[i].delay_cs, 10 * (i + 1));
    }
    EXPECT_EQ(g.loop, 0);
}

TEST(GifEncode, ComputedPaletteOnLaterFrameGivesLocalTable)
{
    std::string path = temp_path("local.gif");
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), 8, 8, -1, 4), 0);
    Bytes red(256), blue(256);
    for (int i = 0; i < 256; i += 4) {
        red[i] = 250;
        blue[i + 2] = 250;
    }
    gif_encode_frame(&enc, red.data(), 1, 1);
    gif_encode_frame(&enc, blue.data(), 2, 1);
    gif_encode_frame(&enc, red.data(), 3, 0); // maps through the global table again
    gif_encoder_close(&enc);
    Collector c = decode_file(path);
    ASSERT_EQ(c.frames.size(), 3u);
    PillowGif g = pillow_read(path);
    ASSERT_TRUE(g.ok);
    ASSERT_EQ(g.frames, 3);
    for (int i = 0; i < 3; ++i) {
        const Bytes &src = i == 1 ? blue : red;
        for (int p = 0; p < 64; ++p) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(g.frame[i].rgb[3 * p + k], src[4 * p + k], 8) << "frame " << i << " pixel " << p;
        }
    }
    // The second frame carries its own table: its palette differs from the global one.
    EXPECT_NE(c.frames[1].palette, c.frames[0].palette);
    EXPECT_EQ(c.frames[2].palette, c.frames[0].palette);
}

TEST(GifEncode, DitherLeavesPixelsAlone)
{
    std::string path = temp_path("dither.gif");
    std::mt19937 rng(3);
    Bytes px(4 * 40 * 30);
    for (auto &b : px)
        b = static_cast<uint8_t>(rng());
    Bytes copy = px;
    for (int dither : {0, 1}) {
        GifEncoder enc;
        ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), 40, 30, 0, 16), 0);
        enc.dither = dither;
        gif_encode_frame(&enc, px.data(), 0, 1);
        gif_encode_frame(&enc, px.data(), 0, 0);
        gif_encoder_close(&enc);
        EXPECT_EQ(px, copy);
        Collector c = decode_file(path);
        EXPECT_EQ(c.frames.size(), 2u);
    }
}

TEST(GifEncode, DitherSpreadsError)
{
    // A flat grey between two palette colours alternates once dithered.
    std::string path = temp_path("dither2.gif");
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), 16, 1, -1, 2), 0);
    const uint8_t colours[] = {0, 0, 0, 200, 200, 200};
    memcpy(enc.palette + 3, colours, sizeof colours);
    enc.dither = 1;
    Bytes px;
    for (int i = 0; i < 16; ++i)
        px.insert(px.end(), {100, 100, 100, 0});
    gif_encode_frame(&enc, px.data(), 0, 0);
    gif_encoder_close(&enc);
    Collector c = decode_file(path);
    ASSERT_EQ(c.frames.size(), 1u);
    // One row: each pixel gets 7/16 of its left neighbour's error only.
    Bytes expect;
    int carry = 0;
    for (int i = 0; i < 16; ++i) {
        int v = std::min(255, std::max(0, 100 + carry));
        // The tree's root is the 200 grey (node count / 2), visited first,
        // so it wins the tie at 100.
        int pick = v * v < (v - 200) * (v - 200) ? 1 : 2;
        expect.push_back(static_cast<uint8_t>(pick));
        int e = v - (pick == 1 ? 0 : 200);
        carry = e * 7 / 16;
    }
    EXPECT_EQ(c.frames[0].pixels, expect);
}

TEST(GifEncode, DitherTwoDimensional)
{
    // Two colours whose components differ on every axis, so the tree search
    // is exact; ties go to entry 2, the root. A reference diffusion over the
    // flat buffer: 7/16 right, 3/16, 5/16 and 1/16 on the row below.
    const int w = 5, h = 4;
    const int pal[3][3] = {{0, 0, 0}, {0, 10, 20}, {200, 190, 180}};
    std::mt19937 rng(21);
    Bytes px(4 * w * h);
    for (auto &b : px)
        b = static_cast<uint8_t>(rng());
    std::vector<int> work(px.begin(), px.end());
    Bytes expect;
    const int nbytes = 4 * w * h, row = 4 * w;
    for (int pos = 0; pos < nbytes; pos += 4) {
        int d[3] = {0, 0, 0};
        for (int e = 1; e <= 2; ++e)
            for (int k = 0; k < 3; ++k)
                d[e] += (work[pos + k] - pal[e][k]) * (work[pos + k] - pal[e][k]);
        int x = d[1] < d[2] ? 1 : 2;
        expect.push_back(static_cast<uint8_t>(x));
        auto add = [&](int at, int v) { work[at] = std::min(255, std::max(0, work[at] + v)); };
        for (int k = 0; k < 3; ++k) {
            int e = work[pos + k] - pal[x][k];
            if (pos + 4 < nbytes)
                add(pos + 4 + k, e * 7 / 16);
            if (pos + row + 4 < nbytes) {
                add(pos + row - 4 + k, e * 3 / 16);
                add(pos + row + k, e * 5 / 16);
                add(pos + row + 4 + k, e / 16);
            }
        }
    }
    std::string path = temp_path("dither3.gif");
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), w, h, -1, 2), 0);
    for (int e = 1; e <= 2; ++e)
        for (int k = 0; k < 3; ++k)
            enc.palette[3 * e + k] = static_cast<uint8_t>(pal[e][k]);
    enc.dither = 1;
    gif_encode_frame(&enc, px.data(), 0, 0);
    gif_encoder_close(&enc);
    Collector c = decode_file(path);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(c.frames[0].pixels, expect);
}

TEST(GifEncode, PaletteHookSeesUsedEntries)
{
    std::string path = temp_path("hook.gif");
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), 2, 2, 0, 5), 0);
    static int calls;
    static int count;
    calls = 0;
    enc.palette_hook = [](uint8_t *bytes, int n) {
        ++calls;
        count = n;
        bytes[0] = 0x12; // rewrites entry 1's red
    };
    Bytes px(16, 100);
    gif_encode_frame(&enc, px.data(), 0, 1);
    gif_encode_frame(&enc, px.data(), 0, 0);
    gif_encoder_close(&enc);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(count, 15);
    Bytes b = read_file(path);
    EXPECT_EQ(b[13 + 3], 0x12);
}

namespace {

// Encodes the indices as one frame of width x height through a 256-colour
// grid palette and checks this decoder, giftext and Pillow read them back.
void round_trip(const std::vector<int> &idx, int width, int height, const std::string &name)
{
    std::string path = temp_path(name);
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), static_cast<int16_t>(width), static_cast<int16_t>(height), 0, 256), 0);
    grid_palette(enc.palette);
    Bytes px = pixels_of(idx, enc.palette);
    gif_encode_frame(&enc, px.data(), 0, 0);
    Bytes expect(enc.indices, enc.indices + idx.size());
    gif_encoder_close(&enc);
    // Every pixel found its own entry (see grid_palette).
    EXPECT_EQ(expect, Bytes(idx.begin(), idx.end())) << name;

    Collector c = decode_file(path);
    ASSERT_EQ(c.frames.size(), 1u) << name;
    EXPECT_EQ(c.frames[0].pixels, expect) << name;
    int status = 0;
    EXPECT_EQ(giftext_raw(path, &status), expect) << name;
    EXPECT_EQ(status, 0);
    PillowGif g = pillow_read(path);
    ASSERT_TRUE(g.ok) << name;
    EXPECT_EQ(g.palette_entries, 256);
    EXPECT_EQ(g.frame[0].indices, expect) << name;
}

} // namespace

TEST(GifEncode, LzwBoundariesRoundTrip)
{
    // Random indices: almost every pixel starts a new string, so the table
    // reaches code k after about k - 257 pixels. Lengths around each width
    // change (511/512, 1023/1024, 2047/2048) and the clear at 4095/4096.
    std::mt19937 rng(7);
    std::vector<int> lengths;
    for (int boundary : {512, 1024, 2048, 4096})
        for (int d = -4; d <= 4; ++d)
            lengths.push_back(boundary - 257 + d);
    for (int len : lengths) {
        std::vector<int> idx(len);
        for (int &i : idx)
            i = static_cast<int>(rng() % 256);
        round_trip(idx, len, 1, "lzw" + std::to_string(len) + ".gif");
    }
    // Several clears, and long runs whose strings grow long.
    std::vector<int> idx(200 * 150);
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = (i / 7000) % 2 ? static_cast<int>(rng() % 256) : static_cast<int>((i / 300) % 5);
    round_trip(idx, 200, 150, "lzw-long.gif");
    std::vector<int> flat(32767, 3);
    round_trip(flat, 32767, 1, "lzw-flat.gif");
}

TEST(GifEncode, LzwBoundaryWidthsExact)
{
    // With 300 pixels the table reaches past 511: codes go 9 then 10 bits.
    // Decode the sub-block data by hand and check the widths.
    std::mt19937 rng(9);
    for (int len : {254, 255, 256, 257, 766, 767, 768, 1790, 1791, 1792, 3838, 3839, 3840, 3841}) {
        std::vector<int> idx(len);
        for (int &i : idx)
            i = static_cast<int>(rng() % 256);
        std::string path = temp_path("w.gif");
        GifEncoder enc;
        ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), static_cast<int16_t>(len), 1, -1, 256), 0);
        grid_palette(enc.palette);
        Bytes px = pixels_of(idx, enc.palette);
        gif_encode_frame(&enc, px.data(), 0, 0);
        gif_encoder_close(&enc);
        Bytes b = read_file(path);
        size_t p = 13 + 768 + 8 + 10;
        ASSERT_EQ(b[p], 8);
        Bytes data;
        for (size_t q = p + 1; b[q] != 0; q += 1 + b[q])
            data.insert(data.end(), b.begin() + q + 1, b.begin() + q + 1 + b[q]);
        // Reference decoder of the code stream with widths as a decoder sees them.
        size_t bit = 0;
        auto get = [&](int w) {
            int v = 0;
            for (int k = 0; k < w; ++k, ++bit)
                if (bit / 8 < data.size() && (data[bit / 8] >> (bit % 8) & 1))
                    v |= 1 << k;
            return v;
        };
        int width = 9, next = 258;
        bool first = true;
        std::vector<int> seq;
        for (;;) {
            int code = get(width);
            if (code == 256) {
                width = 9;
                next = 258;
                first = true;
                continue;
            }
            if (code == 257)
                break;
            seq.push_back(code);
            if (!first && next < 4096) {
                if (next == (1 << width) - 1 && width < 12)
                    ++width;
                ++next;
            }
            first = false;
            ASSERT_LT(seq.size(), 100000u);
        }
        // One code per pixel bar repeats; the stream ends with a zero code.
        EXPECT_GE(static_cast<int>(seq.size()), len / 2);
        EXPECT_EQ(get(width), 0);
        EXPECT_LE(bit, data.size() * 8 + 7);
        Collector c = decode_file(path);
        ASSERT_EQ(c.frames.size(), 1u);
        EXPECT_EQ(c.frames[0].pixels, Bytes(idx.begin(), idx.end()));
    }
}

TEST(GifEncode, EveryLengthDecodes)
{
    // Frames of every length up to 3000 from one random sequence: among them
    // are end codes that finish exactly a full 255-byte sub-block, after
    // which a flush byte must not open another sub-block.
    std::mt19937 rng(13);
    std::vector<int> seq(3000);
    for (int &i : seq)
        i = static_cast<int>(rng() % 256);
    uint8_t palette[768];
    grid_palette(palette);
    Bytes px = pixels_of(seq, palette);
    std::string path = temp_path("len.gif");
    int failures = 0;
    for (int len = 1; len <= 3000; ++len) {
        GifEncoder enc;
        ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), static_cast<int16_t>(len), 1, -1, 256), 0);
        memcpy(enc.palette, palette, sizeof palette);
        gif_encode_frame(&enc, px.data(), 0, 0);
        gif_encoder_close(&enc);
        Collector c = decode_file(path);
        if (c.frames.size() != 1 || c.frames[0].pixels != Bytes(seq.begin(), seq.begin() + len)) {
            ADD_FAILURE() << "length " << len;
            if (++failures > 5)
                break;
        }
    }
}

TEST(GifEncode, AnimationReadByPillowAndGiflib)
{
    // 255 colours, palette from the first frame, five frames with motion.
    const int w = 48, h = 32;
    std::string path = temp_path("anim.gif");
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), w, h, 3, 255), 0);
    std::vector<Bytes> frames;
    for (int f = 0; f < 5; ++f) {
        Bytes px(4 * w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = &px[4 * (y * w + x)];
                p[0] = static_cast<uint8_t>(x * 5);
                p[1] = static_cast<uint8_t>(y * 8);
                p[2] = (x >= f * 8 && x < f * 8 + 8) ? 255 : 40;
            }
        frames.push_back(px);
        gif_encode_frame(&enc, px.data(), static_cast<int16_t>(f + 2), f == 0);
    }
    gif_encoder_close(&enc);
    PillowGif g = pillow_read(path);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.frames, 5);
    EXPECT_EQ(g.loop, 3);
    EXPECT_EQ(g.palette_entries, 256);
    // Every frame is the first frame's palette colour of its pixel: compare
    // with this decoder's composite of the same file.
    Collector c = decode_file(path);
    ASSERT_EQ(c.frames.size(), 5u);
    Bytes canvas(3 * w * h, 0);
    for (int f = 0; f < 5; ++f) {
        const Frame &fr = c.frames[f];
        EXPECT_EQ(fr.rec.delay_cs, f + 2);
        EXPECT_EQ(g.frame[f].delay_cs, f + 2);
        for (int i = 0; i < w * h; ++i) {
            int index = fr.pixels[i];
            if (fr.rec.transparent_index >= 0 && index == fr.rec.transparent_index)
                continue;
            for (int k = 0; k < 3; ++k)
                canvas[3 * i + k] = fr.palette[3 * index + k];
        }
        EXPECT_EQ(g.frame[f].rgb, canvas) << "frame " << f;
        // And the picture is near the source.
        double err = 0;
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < 3; ++k)
                err += std::abs(canvas[3 * i + k] - frames[f][4 * i + k]);
        // Later frames hold colours that the first frame did not train on.
        EXPECT_LT(err / (3 * w * h), f == 0 ? 6.0 : 20.0) << "frame " << f;
    }
    int status = 0;
    std::string text = run("giftext " + path, &status);
    EXPECT_EQ(status, 0);
    size_t images = 0;
    for (size_t p = text.find("Image #"); p != std::string::npos; p = text.find("Image #", p + 1))
        ++images;
    EXPECT_EQ(images, 5u);
}
