// The GIF decoder on hand-built streams: results, records, skip, control
// extensions, LZW rules and the bounds on untrusted input.
#include <gtest/gtest.h>

#include "codecs/gif_decode.h"
#include "gif_test_util.h"

using namespace giftest;

namespace {

Bytes one_image_87a(bool trailer = true)
{
    Bytes b = header(1, 1, 0, "GIF87a");
    tiny_image(b, 1);
    if (trailer)
        b.push_back(0x3B);
    return b;
}

Bytes images(int count, bool trailer = true)
{
    Bytes b = header(4, 4, 1);
    for (int i = 0; i < count; ++i) {
        gce(b, 0, 10 * (i + 1), 0);
        tiny_image(b, i % 4);
    }
    if (trailer)
        b.push_back(0x3B);
    return b;
}

} // namespace

TEST(GifDecode, OneImage87a)
{
    Collector c;
    EXPECT_EQ(decode(one_image_87a(), &c), 1);
    ASSERT_EQ(c.frames.size(), 1u);
    const GifFrame &f = c.frames[0].rec;
    EXPECT_EQ(f.frame_index, 0);
    EXPECT_EQ(f.frame_total, 1);
    EXPECT_EQ(f.canvas_w, 1);
    EXPECT_EQ(f.canvas_h, 1);
    EXPECT_EQ(f.palette_size, 2);
    EXPECT_EQ(f.transparent_index, -1);
    EXPECT_EQ(f.delay_cs, 0);
    EXPECT_EQ(f.disposal, 0);
    EXPECT_EQ(f.interlaced, 0);
    EXPECT_EQ(c.frames[0].pixels, Bytes({1}));
}

TEST(GifDecode, MissingTrailerIsTruncated)
{
    Collector c;
    EXPECT_EQ(decode(one_image_87a(false), &c), -1);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(c.frames[0].rec.frame_total, -1);
}

TEST(GifDecode, SkipEqualToCount)
{
    Collector c;
    EXPECT_EQ(decode(images(3), &c, 3), 0);
    EXPECT_TRUE(c.frames.empty());
    EXPECT_EQ(decode(images(3, false), &c, 3), 3);
    EXPECT_TRUE(c.frames.empty());
}

TEST(GifDecode, TrailerWithoutImage)
{
    Bytes b = header(2, 2, 0);
    b.push_back(0x3B);
    Collector c;
    EXPECT_EQ(decode(b, &c), 0);
    EXPECT_TRUE(c.frames.empty());
}

TEST(GifDecode, SkipAndStop)
{
    Collector c;
    c.stop_after = 2;
    EXPECT_EQ(decode(images(4), &c, 2), 3);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(c.frames[0].rec.frame_index, 2);
    EXPECT_EQ(c.frames[0].rec.frame_total, 4);
    EXPECT_EQ(c.frames[0].rec.delay_cs, 30);
}

TEST(GifDecode, AllFramesAndDelays)
{
    Collector c;
    EXPECT_EQ(decode(images(5), &c), 5);
    ASSERT_EQ(c.frames.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(c.frames[i].rec.frame_index, i);
        EXPECT_EQ(c.frames[i].rec.delay_cs, 10 * (i + 1));
        EXPECT_EQ(c.frames[i].pixels, Bytes({static_cast<uint8_t>(i % 4)}));
    }
}

TEST(GifDecode, ControlExtensionFields)
{
    Bytes b = header(1, 1, 0);
    gce(b, 0x02, 10, 0);       // user input, delay 10
    tiny_image(b);
    gce(b, 5 << 2 | 1, 3, 1);  // disposal 5, transparent 1
    tiny_image(b);
    gce(b, 2 << 2, 4, 1);      // disposal 2, no transparency flag
    tiny_image(b);
    gce(b, 3 << 2 | 1, 0, 0);  // disposal 3, transparent 0
    tiny_image(b);
    tiny_image(b);             // no control extension: forgotten after use
    b.push_back(0x3B);
    Collector c;
    ASSERT_EQ(decode(b, &c), 5);
    EXPECT_EQ(c.frames[0].rec.delay_cs, -11);
    EXPECT_EQ(c.frames[1].rec.disposal, 0);
    EXPECT_EQ(c.frames[1].rec.transparent_index, 1);
    EXPECT_EQ(c.frames[2].rec.disposal, 2);
    EXPECT_EQ(c.frames[2].rec.transparent_index, -1);
    EXPECT_EQ(c.frames[3].rec.disposal, 3);
    EXPECT_EQ(c.frames[3].rec.transparent_index, 0);
    EXPECT_EQ(c.frames[4].rec.delay_cs, 0);
    EXPECT_EQ(c.frames[4].rec.transparent_index, -1);
    EXPECT_EQ(c.frames[4].rec.disposal, 0);
}

TEST(GifDecode, ControlExtensionCarriesOverSkippedImage)
{
    Bytes b = header(1, 1, 0);
    gce(b, 0, 42, 0);
    tiny_image(b);
    tiny_image(b);
    b.push_back(0x3B);
    Collector c;
    EXPECT_EQ(decode(b, &c, 1), 2);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(c.frames[0].rec.frame_index, 1);
    EXPECT_EQ(c.frames[0].rec.delay_cs, 42);
}

TEST(GifDecode, ShortControlExtensionIsAbsent)
{
    // A control extension with a size byte of 3 is not read, and an earlier
    // one stays in force.
    Bytes b = header(1, 1, 0);
    gce(b, 0, 42, 0);
    Bytes short_gce = {0x21, 0xF9, 0x03, 0x01, 0x05, 0x00, 0x00};
    b.insert(b.end(), short_gce.begin(), short_gce.end());
    tiny_image(b);
    Bytes short_only = {0x21, 0xF9, 0x02, 0x1d, 0x07, 0x00};
    b.insert(b.end(), short_only.begin(), short_only.end());
    tiny_image(b);
    b.push_back(0x3B);
    Collector c;
    ASSERT_EQ(decode(b, &c), 2);
    EXPECT_EQ(c.frames[0].rec.delay_cs, 42);
    EXPECT_EQ(c.frames[0].rec.transparent_index, -1);
    EXPECT_EQ(c.frames[1].rec.delay_cs, 0);
    EXPECT_EQ(c.frames[1].rec.disposal, 0);
    EXPECT_EQ(c.frames[1].rec.transparent_index, -1);
}

TEST(GifDecode, ControlExtensionAtEndReadsNothingPast)
{
    Bytes b = header(1, 1, 0);
    tiny_image(b);
    Bytes cut = {0x21, 0xF9, 0x04, 0x01};
    b.insert(b.end(), cut.begin(), cut.end());
    // Exactly sized allocation, so a read past the end is a fault under ASan.
    std::vector<uint8_t> *exact = new std::vector<uint8_t>(b);
    Collector c;
    EXPECT_EQ(gif_decode(exact->data(), static_cast<int>(exact->size()), collect, &c, 0), -1);
    EXPECT_EQ(c.frames.size(), 1u);
    delete exact;
}

TEST(GifDecode, BadMinimumCodeSizeOrFirstCode)
{
    for (int m : {1, 9}) {
        Bytes b = header(1, 1, 0);
        tiny_image(b);
        image(b, 0, 0, 1, 1, m, {{1 << m, m + 1}, {0, m + 1}, {(1 << m) + 1, m + 1}});
        tiny_image(b);
        b.push_back(0x3B);
        Collector c;
        EXPECT_EQ(decode(b, &c), 1) << "m " << m;
        EXPECT_EQ(c.frames.size(), 1u);
    }
    Bytes b = header(1, 1, 0);
    image(b, 0, 0, 1, 1, 2, {{1, 3}, {4, 3}, {1, 3}, {5, 3}});
    b.push_back(0x3B);
    Collector c;
    EXPECT_EQ(decode(b, &c), 0);
    EXPECT_TRUE(c.frames.empty());
}

TEST(GifDecode, EndCodeFollowedByDataFails)
{
    Bytes b = header(1, 1, 0);
    descriptor(b, 0, 0, 1, 1);
    b.push_back(2);
    Bytes data = sub_blocks(pack_codes({{4, 3}, {1, 3}, {5, 3}}), 255, false);
    b.insert(b.end(), data.begin(), data.end());
    Bytes extra = {1, 0x55, 0};
    b.insert(b.end(), extra.begin(), extra.end());
    b.push_back(0x3B);
    Collector c;
    EXPECT_EQ(decode(b, &c), 0);
    EXPECT_TRUE(c.frames.empty());
}

TEST(GifDecode, MissingEndCodeWithZeroSubBlockIsDelivered)
{
    Bytes b = header(2, 1, 0);
    image(b, 0, 0, 2, 1, 2, {{4, 3}, {1, 3}, {0, 3}});
    b.push_back(0x3B);
    Collector c;
    EXPECT_EQ(decode(b, &c), 1);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(c.frames[0].pixels, Bytes({1, 0}));
}

TEST(GifDecode, CutAfterCompleteSubBlock)
{
    // Two data sub-blocks of one byte each: clear(3) 1(3) 0(2 of 3) | ...
    Bytes b = header(4, 1, 0);
    descriptor(b, 0, 0, 4, 1);
    b.push_back(2);
    Bytes codes = pack_codes({{4, 3}, {1, 3}, {1, 3}, {1, 3}, {5, 3}});
    ASSERT_EQ(codes.size(), 2u);
    size_t first_end = b.size() + 2;
    b.push_back(1);
    b.push_back(codes[0]);
    b.push_back(1);
    b.push_back(codes[1]);
    size_t second_end = b.size();
    b.push_back(0);
    b.push_back(0x3B);

    Bytes cut(b.begin(), b.begin() + static_cast<long>(second_end));
    Collector c;
    EXPECT_EQ(decode(cut, &c), -1);
    ASSERT_EQ(c.frames.size(), 1u);
    // Only the first sub-block was decoded: clear and the first 1.
    EXPECT_EQ(c.frames[0].pixels, Bytes({1, 0, 0, 0}));

    Bytes shorter(b.begin(), b.begin() + static_cast<long>(second_end - 1));
    Collector d;
    EXPECT_EQ(decode(shorter, &d), 0);
    EXPECT_TRUE(d.frames.empty());

    Bytes at_first(b.begin(), b.begin() + static_cast<long>(first_end));
    Collector e;
    // Fewer than 3 bytes after the minimum code size: the image fails.
    EXPECT_EQ(decode(at_first, &e), 0);
    EXPECT_TRUE(e.frames.empty());
}

TEST(GifDecode, NoColourTable)
{
    // No global table: an image with a local table of 2, then one with none.
    Bytes b = header(1, 1, -1);
    descriptor(b, 0, 0, 1, 1, 0x80);
    for (int i = 0; i < 6; ++i)
        b.push_back(static_cast<uint8_t>(i));
    b.push_back(2);
    Bytes data = sub_blocks(pack_codes({{4, 3}, {1, 3}, {5, 3}}));
    b.insert(b.end(), data.begin(), data.end());
    tiny_image(b); // no table at all
    tiny_image(b);
    b.push_back(0x3B);
    Collector c;
    EXPECT_EQ(decode(b, &c), -1);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(c.frames[0].rec.frame_total, -1);
    EXPECT_EQ(c.frames[0].rec.palette_size, 2);
    EXPECT_EQ(c.frames[0].palette, Bytes({0, 1, 2, 3, 4, 5}));
}

TEST(GifDecode, InterlacedRowsInStreamOrder)
{
    Bytes b = header(1, 3, 1);
    image(b, 0, 0, 1, 3, 2, {{4, 3}, {0, 3}, {2, 3}, {1, 3}, {5, 3}}, 0x40);
    b.push_back(0x3B);
    Collector c;
    ASSERT_EQ(decode(b, &c), 1);
    EXPECT_EQ(c.frames[0].rec.interlaced, 1);
    EXPECT_EQ(c.frames[0].pixels, Bytes({0, 2, 1}));
}

TEST(GifDecode, InterlacedRowMap)
{
    // The passes: 0, 8, 16 ... then 4, 12 ... then 2, 6, 10 ... then 1, 3, 5 ...
    for (int h = 1; h <= 40; ++h) {
        std::vector<int> stream;
        for (int y = 0; y < h; y += 8) stream.push_back(y);
        for (int y = 4; y < h; y += 8) stream.push_back(y);
        for (int y = 2; y < h; y += 4) stream.push_back(y);
        for (int y = 1; y < h; y += 2) stream.push_back(y);
        ASSERT_EQ(static_cast<int>(stream.size()), h);
        for (int s = 0; s < h; ++s)
            EXPECT_EQ(gif_interlaced_stream_row(stream[s], h), s) << "h " << h << " row " << stream[s];
    }
}

TEST(GifDecode, HeaderRefusals)
{
    Bytes good = one_image_87a();
    Collector c;
    EXPECT_EQ(gif_decode(nullptr, 100, collect, &c, 0), 0);
    EXPECT_EQ(gif_decode(good.data(), 13, collect, &c, 0), 0);
    EXPECT_EQ(decode(good, &c, -1), 0);
    for (const char *v : {"GIF88a", "GIF89b", "GIF97a", "gif89a"}) {
        Bytes b = good;
        std::copy(v, v + 6, b.begin());
        EXPECT_EQ(decode(b, &c), 0) << v;
    }
    // Global table of 2 entries ends at byte 19: nothing after it.
    Bytes b(good.begin(), good.begin() + 19);
    EXPECT_EQ(decode(b, &c), 0);
    EXPECT_TRUE(c.frames.empty());
}

TEST(GifDecode, CodeAboveNextFails)
{
    Bytes b = header(2, 1, 0);
    image(b, 0, 0, 2, 1, 2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}});
    b.push_back(0x3B);
    Collector c;
    EXPECT_EQ(decode(b, &c), 0);
}

TEST(GifDecode, CodeEqualToNext)
{
    // clear, 1, 6 (= next: "1 1"), end: pixels 1 1 1.
    Bytes b = header(3, 1, 0);
    image(b, 0, 0, 3, 1, 2, {{4, 3}, {1, 3}, {6, 3}, {5, 3}});
    b.push_back(0x3B);
    Collector c;
    ASSERT_EQ(decode(b, &c), 1);
    EXPECT_EQ(c.frames[0].pixels, Bytes({1, 1, 1}));
}

TEST(GifDecode, FirstCodeAfterClearMustBeRoot)
{
    // clear, 1, 0 (adds 6 = "1 0"), clear, 6: stale entry after a clear.
    Bytes b = header(4, 1, 0);
    image(b, 0, 0, 4, 1, 2, {{4, 3}, {1, 3}, {0, 3}, {4, 3}, {6, 3}, {5, 3}});
    b.push_back(0x3B);
    Collector c;
    EXPECT_EQ(decode(b, &c), 0);
    // A code equal to next right after a clear has no previous string either.
    Bytes d = header(4, 1, 0);
    image(d, 0, 0, 4, 1, 2, {{4, 3}, {6, 3}, {5, 3}});
    d.push_back(0x3B);
    EXPECT_EQ(decode(d, &c), 0);
    EXPECT_TRUE(c.frames.empty());
    // The end code right after a clear is fine.
    Bytes e = header(4, 1, 0);
    image(e, 0, 0, 4, 1, 2, {{4, 3}, {1, 3}, {4, 3}, {5, 3}});
    e.push_back(0x3B);
    EXPECT_EQ(decode(e, &c), 1);
}

TEST(GifDecode, PixelAreaStartsZeroed)
{
    Bytes b = header(8, 8, 1);
    image(b, 0, 0, 8, 8, 2, {{4, 3}, {3, 3}, {5, 3}});
    b.push_back(0x3B);
    Collector c;
    ASSERT_EQ(decode(b, &c), 1);
    Bytes expect(64, 0);
    expect[0] = 3;
    EXPECT_EQ(c.frames[0].pixels, expect);
}

TEST(GifDecode, PixelAreaKeptBetweenImages)
{
    Bytes b = header(3, 1, 1);
    image(b, 0, 0, 3, 1, 2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 3}});
    image(b, 0, 0, 3, 1, 2, {{4, 3}, {0, 3}, {5, 3}});
    b.push_back(0x3B);
    Collector c;
    ASSERT_EQ(decode(b, &c), 2);
    EXPECT_EQ(c.frames[1].pixels, Bytes({0, 2, 3}));
}

TEST(GifDecode, OverlongImageStopsWritingAtTheSpareBytes)
{
    // A 1 x 1 image with three pixels of data: the first spare byte takes the
    // second, the third is not written, and decoding goes on to the end code.
    Bytes b = header(1, 1, 0);
    image(b, 0, 0, 1, 1, 2, {{4, 3}, {1, 3}, {1, 3}, {1, 3}, {5, 3}});
    b.push_back(0x3B);
    Collector c;
    ASSERT_EQ(decode(b, &c), 1);
    EXPECT_EQ(c.frames[0].pixels, Bytes({1}));
}

TEST(GifDecode, ScreenAndFrameSizesRefused)
{
    Collector c;
    Bytes zero = header(0, 5, 0);
    tiny_image(zero);
    zero.push_back(0x3B);
    EXPECT_EQ(decode(zero, &c), 0);
    // 65535 x 65535 x 4 bytes would overflow Allegro's arithmetic.
    Bytes huge = header(65535, 65535, 0);
    tiny_image(huge);
    huge.push_back(0x3B);
    EXPECT_EQ(decode(huge, &c), 0);
    EXPECT_TRUE(c.frames.empty());

    // A zero-sized image is refused like an image without a table.
    Bytes b = header(2, 2, 0);
    tiny_image(b);
    image(b, 0, 0, 0, 1, 2, {{4, 3}, {1, 3}, {5, 3}});
    b.push_back(0x3B);
    EXPECT_EQ(decode(b, &c), -1);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(c.frames[0].rec.frame_total, -1);

    // A 65535 x 65535 image on a 1 x 1 screen is refused before allocation.
    c.frames.clear();
    Bytes big = header(1, 1, 0);
    image(big, 0, 0, 65535, 65535, 2, {{4, 3}, {1, 3}, {5, 3}});
    big.push_back(0x3B);
    EXPECT_EQ(decode(big, &c), 0);
    EXPECT_TRUE(c.frames.empty());

    // Wide and tall images whose maxima together pass the limit: the second is refused.
    Bytes wide = header(1, 1, 0);
    image(wide, 0, 0, 65535, 1, 2, {{4, 3}, {1, 3}, {5, 3}});
    image(wide, 0, 0, 1, 65535, 2, {{4, 3}, {1, 3}, {5, 3}});
    wide.push_back(0x3B);
    EXPECT_EQ(decode(wide, &c), -1);
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_EQ(c.frames[0].rec.frame_w, 65535);
}

TEST(GifDecode, LargeFrameSmallDataIsCheap)
{
    // 20000 x 20000 pixels of area (400 MB, never touched), one pixel of data.
    Bytes b = header(1, 1, 0);
    image(b, 0, 0, 20000, 20000, 2, {{4, 3}, {1, 3}, {5, 3}});
    b.push_back(0x3B);
    struct Probe {
        int calls = 0;
        uint8_t first = 0;
        int w = 0;
    } probe;
    auto cb = [](void *ctx, const GifFrame *f) {
        Probe *p = static_cast<Probe *>(ctx);
        ++p->calls;
        p->first = f->pixels[0];
        p->w = f->frame_w;
        return 0;
    };
    EXPECT_EQ(gif_decode(b.data(), static_cast<int>(b.size()), cb, &probe, 0), 1);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.first, 1);
    EXPECT_EQ(probe.w, 20000);
}

TEST(GifDecode, ExtensionsAndUnknownBlocksSkipped)
{
    Bytes b = header(1, 1, 0);
    Bytes comment = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
    b.insert(b.end(), comment.begin(), comment.end());
    Bytes app = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    b.insert(b.end(), app.begin(), app.end());
    Bytes junk = {0x00, 0x00, 0x00}; // an unknown block byte, a label, an empty sub-block run
    b.insert(b.end(), junk.begin(), junk.end());
    tiny_image(b, 1);
    b.push_back(0x3B);
    Collector c;
    EXPECT_EQ(decode(b, &c), 1);
    EXPECT_EQ(c.frames.size(), 1u);
}

TEST(GifDecode, CodeWidthGrowthAndFullTable)
{
    // Minimum code size 2: after entries up to 4095 the width stays at 12 and
    // codes go on being decoded without new entries.
    const int m = 2, clear = 4, eoi = 5;
    std::vector<std::pair<int, int>> codes = {{clear, 3}, {0, 3}};
    int next = 6, width = 3;
    Bytes expect = {0};
    int prev_len = 1;
    (void)prev_len;
    // Always send root code 1 then 0 alternately: each adds one entry.
    int count = 0;
    while (next < 4096 + 10) {
        int code = (count++ & 1) ? 0 : 1;
        codes.push_back({code, width});
        expect.push_back(static_cast<uint8_t>(code));
        if (next < 4096) {
            if (next == (1 << width) - 1 && width < 12)
                ++width;
            ++next;
        } else {
            ++next; // past the table: nothing added
        }
    }
    codes.push_back({eoi, width});
    int w = static_cast<int>(expect.size());
    Bytes b = header(w, 1, 1);
    image(b, 0, 0, w, 1, m, codes);
    b.push_back(0x3B);
    Collector c;
    ASSERT_EQ(decode(b, &c), 1);
    EXPECT_EQ(c.frames[0].pixels, expect);
}
