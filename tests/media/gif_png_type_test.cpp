// The "gif" and "png" bitmap file types, the frame drawing and the pixel byte
// order under a headless Allegro, at colour depths 8, 16,
// 24 and 32. With no display Allegro's 32-bit layout has red in bits 0-7, the
// layout under which a fixed blue-green-red byte order would swap red and blue.
#include <gtest/gtest.h>

#include "media/file_types.h"
#include "codecs/gif_encode.h"
#include "media/gif_frames.h"
#include "codecs/gif_test_util.h"
#include "media/pixels.h"
#include "test_support.h"

using namespace giftest;

namespace {

// Shared state of the file type tests: the handlers are registered for the whole suite, while
// colour depth and colour conversion are global to Allegro and are set afresh around each test.
class FileTypes : public testing::Test {
protected:
    // Allegro has to be up before the types are registered. The static flag keeps registration to
    // one time per process, even if gtest enters the suite again, as it does with --gtest_repeat.
    static void SetUpTestSuite()
    {
        init_headless_allegro();
        static bool registered = false;
        if (!registered) {
            register_gif_type();
            register_png_type();
            registered = true;
        }
    }
    void SetUp() override
    {
        // Taken before the test body changes the depth, so TearDown can put it back.
        old_depth_ = get_color_depth();
        // With total conversion a loaded picture is converted to the current colour depth. Tests
        // that switch to COLORCONV_NONE need no cleanup, since this line runs again before the
        // next test.
        set_color_conversion(COLORCONV_TOTAL);
    }
    void TearDown() override { set_color_depth(old_depth_); }

    // Placeholder until SetUp stores the real depth.
    int old_depth_ = 8;
};

// Components run from 0 to 255. Plain ints let a caller subtract two of them without wrapping
// below zero.
struct Rgb {
    int r, g, b;
};

// The colour of pixel (x, y) in 8-bit components, at any depth; 8-bit
// bitmaps are read through `pal`.
Rgb colour_at(BITMAP *bmp, int x, int y, const RGB *pal = nullptr)
{
    // The caller must keep (x, y) inside the bitmap: outside it getpixel returns -1, which is no
    // colour and no index into `pal`. At depth 8 `pal` must not be null.
    int c = getpixel(bmp, x, y);
    int depth = bitmap_color_depth(bmp);
    if (depth == 8) {
        const RGB &e = pal[c];
        // Allegro palette components run from 0 to 63. Scaling by 255/63 maps both ends exactly, 0
        // to 0 and 63 to 255; in between it rounds down, so 7 becomes 1785 / 63 = 28.
        return {e.r * 255 / 63, e.g * 255 / 63, e.b * 255 / 63};
    }
    return {getr_depth(depth, c), getg_depth(depth, c), getb_depth(depth, c)};
}

// Allowed difference at a depth: 5 or 6 bits per component at 15/16 bits,
// 6-bit palette components at 8 bits.
int tolerance(int depth)
{
    // A 5-bit component drops the low 3 bits, an error of up to 7, hence 8. One palette step is
    // about 4, hence 5. At 24 and 32 bits nothing is lost and the match must be exact.
    return depth == 8 ? 5 : depth <= 16 ? 8 : 0;
}

// Compares the components one by one, so a failure tells which of them is off. The checks are
// non-fatal: a pixel loop goes on and reports its other mismatches too.
void expect_near(Rgb got, Rgb want, int tol, const std::string &where)
{
    EXPECT_NEAR(got.r, want.r, tol) << where;
    EXPECT_NEAR(got.g, want.g, tol) << where;
    EXPECT_NEAR(got.b, want.b, tol) << where;
}

// Returns the directory of generated GIF fixtures. The first call runs the script; later calls
// find `dir` set and return the same path without running it again.
std::string fixtures()
{
    static std::string dir;
    if (dir.empty()) {
        dir = temp_path("media-fixtures");
        int status = 0;
        run("bash " + std::string(TEST_FIXTURES) + "/gif/make_fixtures.sh " + dir, &status);
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(status, 0);
    }
    return dir;
}

// Picture as Pillow composes its first frame: 3 bytes per pixel.
Bytes pillow_first_frame(const std::string &path)
{
    PillowGif g = pillow_read(path);
    EXPECT_TRUE(g.ok);
    // A file without frames gives an empty result, so the caller has to compare the size before it
    // indexes into the bytes.
    return g.frame.empty() ? Bytes() : g.frame[0].rgb;
}

// The colour depths Allegro supports. 15 and 16 differ in green, which has 5 bits in one and 6 in
// the other.
const int DEPTHS[] = {8, 15, 16, 24, 32};

// generate_optimized_palette keeps about 4 to 5 bits per component.
const int PNG_PALETTE_TOLERANCE = 24;

} // namespace

TEST(Pixels, SwapPixelsToRgb)
{
    // The length counts bytes, and one pixel takes four. The first four bytes become 30, 20, 10,
    // 0: ends exchanged, fourth byte cleared. The fifth belongs to no whole pixel and stays 50.
    uint8_t b[5] = {10, 20, 30, 40, 50};
    swap_pixels_to_rgb(b, 5);
    EXPECT_EQ(Bytes(b, b + 5), Bytes({30, 20, 10, 0, 50}));
    uint8_t c[5] = {10, 20, 30, 40, 50};
    // Three bytes hold no whole pixel, so nothing may change; the negative length below must
    // likewise do nothing.
    swap_pixels_to_rgb(c, 3);
    EXPECT_EQ(Bytes(c, c + 5), Bytes({10, 20, 30, 40, 50}));
    swap_pixels_to_rgb(c, -8);
    EXPECT_EQ(Bytes(c, c + 5), Bytes({10, 20, 30, 40, 50}));
    uint8_t d[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Swapping twice restores the three colour bytes, but not the fourth: it is cleared in the
    // first pass, so 4 and 8 end as 0.
    swap_pixels_to_rgb(d, 8);
    swap_pixels_to_rgb(d, 8);
    EXPECT_EQ(Bytes(d, d + 8), Bytes({1, 2, 3, 0, 5, 6, 7, 0}));
}

TEST_F(FileTypes, LibraryPixelsToRgbFollowsTheLayout)
{
    // Created at 32 bits whatever the current depth is. Three pixels of four bytes make the 12
    // bytes converted below.
    BITMAP *bmp = create_bitmap_ex(32, 3, 1);
    ASSERT_NE(bmp, nullptr);
    putpixel(bmp, 0, 0, makecol32(255, 0, 0));
    putpixel(bmp, 1, 0, makecol32(0, 128, 0));
    // Three different components, so a wrong byte order can't pass unnoticed, as it could with
    // equal values.
    putpixel(bmp, 2, 0, makecol32(1, 2, 3));
    // Converts in place from Allegro's layout to red, green, blue, 0. After this the row no longer
    // holds Allegro pixels and is compared as raw bytes.
    library_pixels_to_rgb(bmp->line[0], 12);
    EXPECT_EQ(Bytes(bmp->line[0], bmp->line[0] + 12), Bytes({255, 0, 0, 0, 0, 128, 0, 0, 1, 2, 3, 0}));
    destroy_bitmap(bmp);
    // No display: red sits in the low byte, not in bits 16-23.
    RecordProperty("red_shift_32", _rgb_r_shift_32);
}

TEST_F(FileTypes, LoadGifAtEveryDepth)
{
    // gb_mixed: a 12 x 9 screen with background index 2; image 0 is 5 x 6 at
    // (2, 3), interlaced, rows 01230 / 12301 / 23012 / 30123 / 01230 / 12301.
    const std::string path = fixtures() + "/gb_mixed.gif";
    // Colours of indices 0 to 3 in the fixture's table.
    const Rgb table[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const char *rows[6] = {"01230", "12301", "23012", "30123", "01230", "12301"};
    for (int depth : DEPTHS) {
        // load_bitmap delivers the picture at the current depth, so the depth must be set before
        // the call.
        set_color_depth(depth);
        PALETTE pal;
        // The value 7 marks entries the loader hasn't written: the fixture's colours have
        // components of 0 or 63 in 6-bit terms, so a written entry can't look like this.
        for (int i = 0; i < 256; ++i)
            pal[i].r = pal[i].g = pal[i].b = 7;
        BITMAP *bmp = load_bitmap(path.c_str(), pal);
        ASSERT_NE(bmp, nullptr) << depth;
        EXPECT_EQ(bitmap_color_depth(bmp), depth);
        EXPECT_EQ(bmp->w, 12);
        EXPECT_EQ(bmp->h, 9);
        if (depth == 8) {
            // The palette from the image's table in 6-bit steps; entries past it untouched.
            EXPECT_EQ(pal[0].r, 63);
            EXPECT_EQ(pal[1].g, 63);
            EXPECT_EQ(pal[2].b, 63);
            EXPECT_EQ(pal[3].r, 63);
            // The table has four entries, 0 to 3, so entry 4 is the first that must keep its
            // marker.
            EXPECT_EQ(pal[4].r, 7);
            EXPECT_EQ(getpixel(bmp, 0, 0), 2);
            // Screen position (6, 6) is column 4 of image row 3, "30123", which holds index 3.
            // Interlaced rows left in file order would put other rows here.
            EXPECT_EQ(getpixel(bmp, 2 + 4, 3 + 3), 3); // row 3 col 4
        } else {
            EXPECT_EQ(pal[0].r, 7) << "palette untouched at depth " << depth;
        }
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 12; ++x) {
                // The image covers columns 2 to 6 and rows 3 to 8; outside it the loader shows the
                // background, index 2.
                bool inside = x >= 2 && x < 7 && y >= 3 && y < 9;
                // For example (4, 5) is inside and reads rows[2][2], the '0' of "23012", so red is
                // expected. Pixels of index 1 are expected in green although that index is marked
                // transparent: loading doesn't apply transparency.
                int index = inside ? rows[y - 3][x - 2] - '0' : 2;
                expect_near(colour_at(bmp, x, y, pal), table[index], tolerance(depth),
                            "depth " + std::to_string(depth) + " at " + std::to_string(x) + "," + std::to_string(y));
            }
        }
        destroy_bitmap(bmp);
    }
}

TEST_F(FileTypes, InterlacedAndToolGifsMatchPillow)
{
    // First frames that cover the screen without transparency, as Pillow shows them.
    for (const char *name : {"im_interlaced.gif", "pil_single.gif", "im_anim.gif", "im_offset.gif"}) {
        const std::string path = fixtures() + "/" + name;
        Bytes want = pillow_first_frame(path);
        // Depth 8 is left out because the file is loaded with a null palette, and colour_at needs
        // one to turn indices into colours.
        for (int depth : {16, 24, 32}) {
            set_color_depth(depth);
            BITMAP *bmp = load_bitmap(path.c_str(), nullptr);
            ASSERT_NE(bmp, nullptr) << name;
            // Must be fatal: the loop below takes pointers into `want` for the bitmap's full width
            // and height.
            ASSERT_EQ(static_cast<size_t>(bmp->w * bmp->h * 3), want.size()) << name;
            // Mismatches are counted, so a broken picture gives a single failure with a number and
            // not one for each pixel.
            int bad = 0;
            for (int y = 0; y < bmp->h; ++y)
                for (int x = 0; x < bmp->w; ++x) {
                    const uint8_t *w = &want[3 * (y * bmp->w + x)];
                    Rgb got = colour_at(bmp, x, y);
                    int tol = tolerance(depth);
                    if (std::abs(got.r - w[0]) > tol || std::abs(got.g - w[1]) > tol || std::abs(got.b - w[2]) > tol)
                        ++bad;
                }
            EXPECT_EQ(bad, 0) << name << " at depth " << depth;
            destroy_bitmap(bmp);
        }
    }
}

TEST_F(FileTypes, LoadGifRestoresConversionAndTakesNullPalette)
{
    set_color_depth(32);
    // Differs from the COLORCONV_TOTAL that SetUp chose, so a loader that leaves its own setting
    // behind shows up in the check below.
    set_color_conversion(COLORCONV_NONE);
    BITMAP *bmp = load_bitmap((fixtures() + "/im_anim.gif").c_str(), nullptr);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(get_color_conversion(), COLORCONV_NONE);
    destroy_bitmap(bmp);
    set_color_depth(8);
    // At depth 8 the picture has a palette to hand back, but with a null pointer the loader must
    // skip that and still return an 8-bit bitmap.
    bmp = load_bitmap((fixtures() + "/im_anim.gif").c_str(), nullptr);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bitmap_color_depth(bmp), 8);
    destroy_bitmap(bmp);
}

TEST_F(FileTypes, LoadGifRefusals)
{
    set_color_depth(32);
    EXPECT_EQ(load_bitmap(temp_path("missing.gif").c_str(), nullptr), nullptr);
    write_file(temp_path("empty.gif"), {});
    EXPECT_EQ(load_bitmap(temp_path("empty.gif").c_str(), nullptr), nullptr);
    // Fifteen bytes, more than the 13 of a GIF signature and screen descriptor, so there is enough
    // to read but the signature is wrong.
    write_file(temp_path("text.gif"), Bytes({'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f', '!', '!', '!', '!', '!', '!'}));
    EXPECT_EQ(load_bitmap(temp_path("text.gif").c_str(), nullptr), nullptr);
    // A valid header followed directly by the trailer byte 0x3B: a well-formed file with no image
    // in it, which leaves nothing to load.
    Bytes none = header(4, 4, 0);
    none.push_back(0x3B);
    write_file(temp_path("none.gif"), none);
    EXPECT_EQ(load_bitmap(temp_path("none.gif").c_str(), nullptr), nullptr);
}

TEST_F(FileTypes, IndicesBeyondThePaletteReadNothingOutside)
{
    // Palette of 2 (red-ish, green-ish per header()); pixel indices 3 and 200,
    // background 250 (clamped to entry 1), transparent index 200.
    Bytes b = header(3, 2, 0, "GIF89a", 250);
    // The flags come to 9: bit 0 turns transparency on, and the 2 shifted by two bits is disposal
    // 2, clear to background. The loads below don't act on it; draw_gif_frame does.
    gce(b, 1 | (2 << 2), 0, 200);
    // A 2 x 1 image of four codes, 9 bits wide: 256 clears the dictionary, 3 and 200 are the
    // pixels, 257 ends the data.
    image(b, 0, 0, 2, 1, 8, {{256, 9}, {3, 9}, {200, 9}, {257, 9}});
    b.push_back(0x3B);
    // Exact-size buffer through a file: the loader reads the whole file.
    write_file(temp_path("beyond.gif"), b);
    set_color_depth(32);
    BITMAP *bmp = load_bitmap(temp_path("beyond.gif").c_str(), nullptr);
    ASSERT_NE(bmp, nullptr);
    expect_near(colour_at(bmp, 0, 0), {0, 0, 0}, 0, "index 3 of 2");
    expect_near(colour_at(bmp, 1, 0), {0, 0, 0}, 0, "index 200 of 2");
    // Pixel (2, 1) lies outside the 2 x 1 image, so it shows the background. Index 250 becomes 1,
    // the last of two entries, while the pixel indices above are not clamped but turn black.
    expect_near(colour_at(bmp, 2, 1), {40, 215, 7}, 0, "background clamped to entry 1");
    destroy_bitmap(bmp);

    set_color_depth(8);
    PALETTE pal;
    memset(pal, 0, sizeof pal);
    bmp = load_bitmap(temp_path("beyond.gif").c_str(), pal);
    ASSERT_NE(bmp, nullptr);
    // At depth 8 pixels keep their index from the file, even beyond the table; the background is
    // stored as the clamped 1.
    EXPECT_EQ(getpixel(bmp, 0, 0), 3);
    EXPECT_EQ(getpixel(bmp, 1, 0), 200);
    EXPECT_EQ(getpixel(bmp, 2, 1), 1);
    destroy_bitmap(bmp);

    // Frame drawing: disposal 2 clears to the transparent entry 200, which is
    // beyond the table: black, read from nowhere.
    set_color_depth(32);
    BITMAP *target = create_bitmap(3, 2);
    // A grey that appears nowhere in the file, so the checks can tell a cleared pixel from one
    // left alone.
    clear_to_color(target, makecol(9, 9, 9));
    draw_gif_frame(b.data(), static_cast<int>(b.size()), 0, target);
    expect_near(colour_at(target, 2, 1), {0, 0, 0}, 0, "cleared to entry 200");
    expect_near(colour_at(target, 0, 0), {0, 0, 0}, 0, "index 3 drawn black");
    expect_near(colour_at(target, 1, 0), {0, 0, 0}, 0, "transparent 200 left as cleared");
    destroy_bitmap(target);
}

TEST_F(FileTypes, FrameLargerThanScreenIsClipped)
{
    // A 20000 x 20000 image on a 4 x 3 screen: the loop runs over the screen only.
    Bytes b = header(4, 3, 1);
    // The codes are 3 bits wide: 4 clears, 3 and 1 are pixels, 5 ends. Just two of the 400 million
    // claimed pixels are supplied; the others count as index 0.
    image(b, 1, 1, 20000, 20000, 2, {{4, 3}, {3, 3}, {1, 3}, {5, 3}});
    b.push_back(0x3B);
    write_file(temp_path("big.gif"), b);
    set_color_depth(32);
    BITMAP *bmp = load_bitmap(temp_path("big.gif").c_str(), nullptr);
    ASSERT_NE(bmp, nullptr);
    // The image starts at (1, 1), so its first pixel lands there. The entries used here fit the
    // pattern (40i, 255 - 40i, 7i): index 3 gives (120, 135, 21).
    expect_near(colour_at(bmp, 1, 1), {120, 135, 21}, 0, "index 3");
    expect_near(colour_at(bmp, 2, 1), {40, 215, 7}, 0, "index 1");
    // This is column 2 of image row 1, pixel number 20002 of the image and far past the two
    // supplied, so it must read as index 0.
    expect_near(colour_at(bmp, 3, 2), {0, 255, 0}, 0, "index 0 from the zeroed area");
    expect_near(colour_at(bmp, 0, 0), {0, 255, 0}, 0, "background 0");
    destroy_bitmap(bmp);
}

TEST_F(FileTypes, SaveGifAtEveryDepthReadByPillow)
{
    const int w = 21, h = 13;
    for (int depth : DEPTHS) {
        set_color_depth(depth);
        PALETTE pal;
        for (int i = 0; i < 256; ++i) {
            // The mask keeps components within the 0 to 63 a palette allows.
            pal[i].r = static_cast<unsigned char>((i * 3) & 63);
            pal[i].g = static_cast<unsigned char>((i * 7) & 63);
            pal[i].b = static_cast<unsigned char>((i * 11) & 63);
        }
        set_palette(pal);
        BITMAP *bmp = create_bitmap(w, h);
        ASSERT_NE(bmp, nullptr);
        // Four flat colours: red, green, blue, white; 8-bit through palette entries.
        const Rgb colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        if (depth == 8) {
            // Pure colours at entries 1 to 4, so at depth 8 pixel value k + 1 stands for
            // colours[k]. The palette is then selected again, as the copy made above is out of
            // date.
            pal[1] = RGB{63, 0, 0, 0};
            pal[2] = RGB{0, 63, 0, 0};
            pal[3] = RGB{0, 0, 63, 0};
            pal[4] = RGB{63, 63, 63, 0};
            set_palette(pal);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Picks the colour by blocks of 6 x 4 pixels that step diagonally. For example
                // (13, 5) gives 2 + 1 = 3, white. The read-back loops below use the same formula.
                int k = (x / 6 + y / 4) % 4;
                putpixel(bmp, x, y, depth == 8 ? k + 1 : makecol(colours[k].r, colours[k].g, colours[k].b));
            }
        std::string path = temp_path("saved" + std::to_string(depth) + ".gif");
        // The save must work without help from the conversion mode and leave that mode as it was.
        set_color_conversion(COLORCONV_NONE);
        EXPECT_EQ(save_bitmap(path.c_str(), bmp, pal), 0) << depth;
        EXPECT_EQ(get_color_conversion(), COLORCONV_NONE);
        Bytes file = read_file(path);
        // A signature and screen descriptor alone take 13 bytes. Checking the size first also
        // makes the iterator arithmetic and back() below valid.
        ASSERT_GT(file.size(), 14u);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), Bytes({'G', 'I', 'F', '8', '9', 'a'}));
        EXPECT_EQ(file.back(), 0x3B);
        PillowGif g = pillow_read(path);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(g.frames, 1);
        EXPECT_EQ(g.loop, 0);
        EXPECT_EQ(g.palette_entries, 256);
        ASSERT_EQ(g.frame.size(), 1u);
        EXPECT_EQ(g.frame[0].delay_cs, 0);
        ASSERT_EQ(g.frame[0].rgb.size(), static_cast<size_t>(3 * w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int k = (x / 6 + y / 4) % 4;
                const uint8_t *p = &g.frame[0].rgb[3 * (y * w + x)];
                // Red stays red: no exchange of red and blue at any depth.
                expect_near({p[0], p[1], p[2]}, colours[k], 12,
                            "depth " + std::to_string(depth) + " at " + std::to_string(x) + "," + std::to_string(y));
            }
        int status = 0;
        // A second reader besides Pillow: giftext lists images by number, so "Image #1" without
        // "Image #2" means exactly one image.
        std::string text = run("giftext " + path, &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(text.find("Image #1"), std::string::npos);
        EXPECT_EQ(text.find("Image #2"), std::string::npos);
        // And it loads back at the same depth.
        BITMAP *back = load_bitmap(path.c_str(), pal);
        ASSERT_NE(back, nullptr);
        // Samples every third row and second column. The bound is slightly wider than above, since
        // the reload adds another conversion to the bitmap's depth.
        for (int y = 0; y < h; y += 3)
            for (int x = 0; x < w; x += 2) {
                int k = (x / 6 + y / 4) % 4;
                expect_near(colour_at(back, x, y, pal), colours[k], 14, "reload depth " + std::to_string(depth));
            }
        destroy_bitmap(back);
        destroy_bitmap(bmp);
    }
}

TEST_F(FileTypes, SaveGifRefusals)
{
    set_color_depth(32);
    BITMAP *bmp = create_bitmap(4, 4);
    clear_to_color(bmp, makecol(1, 2, 3));
    // The failure message goes to standard output; capturing it allows an exact comparison of the
    // text and keeps it out of the test log.
    testing::internal::CaptureStdout();
    EXPECT_NE(save_bitmap("/nonexistent-dir/x.gif", bmp, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Could not WriteGif to /nonexistent-dir/x.gif\n");
    destroy_bitmap(bmp);
    bmp = create_bitmap(40000, 1);
    ASSERT_NE(bmp, nullptr);
    std::string path = temp_path("wide.gif");
    // Removes a file left by an earlier run, so that the access check below shows whether this
    // save created one.
    remove(path.c_str());
    EXPECT_NE(save_bitmap(path.c_str(), bmp, nullptr), 0);
    // A refused size must leave no file behind, not even an empty one. A non-zero result means the
    // path doesn't exist.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    destroy_bitmap(bmp);
}

TEST_F(FileTypes, FrameDelays)
{
    int delays[GIF_DELAY_TABLE_SIZE];
    Bytes pil = read_file(fixtures() + "/pil_anim.gif");
    // Returns the number of frames and stores one value per frame in `delays`.
    EXPECT_EQ(gif_frame_delays(pil.data(), static_cast<int>(pil.size()), delays), 4);
    EXPECT_EQ(std::vector<int>(delays, delays + 4), std::vector<int>({3, 4, 5, 6}));
    Bytes gb = read_file(fixtures() + "/gb_mixed.gif");
    EXPECT_EQ(gif_frame_delays(gb.data(), static_cast<int>(gb.size()), delays), 3);
    // Entries are signed: frame 0, which has disposal 2, comes out negative. Frame 2 has no
    // control extension and reports 0.
    EXPECT_EQ(std::vector<int>(delays, delays + 3), std::vector<int>({-26, 4, 0}));
    Bytes junk(100, 'x');
    EXPECT_EQ(gif_frame_delays(junk.data(), 100, delays), 0);

    Bytes many = header(1, 1, 0);
    // Delays repeat from 0 to 299, so the value expected for frame i is i % 300.
    for (int i = 0; i < 1500; ++i) {
        gce(many, 0, i % 300, 0);
        tiny_image(many, i % 2);
    }
    many.push_back(0x3B);
    // Marks the table, so that the 0 expected for frame 0 must have been written by the call and
    // isn't left over.
    for (int &d : delays)
        d = -999;
    EXPECT_EQ(gif_frame_delays(many.data(), static_cast<int>(many.size()), delays), 1500);
    EXPECT_EQ(delays[0], 0);
    // The return value counts all 1500 frames. Entry 1023 must hold 1023 - 900 = 123, that frame's
    // own delay, and not one from a later frame.
    EXPECT_EQ(delays[1023], 1023 % 300);
}

TEST_F(FileTypes, DrawFramesPlayTheAnimation)
{
    // Frames written by the encoder with delta coding; drawing 0, 1, 2 in
    // turn over one bitmap gives each source picture exactly.
    const int w = 9, h = 7;
    std::string path = temp_path("play.gif");
    GifEncoder enc;
    ASSERT_EQ(gif_encoder_open(&enc, path.c_str(), w, h, 0, 3), 0);
    const uint8_t colours[] = {250, 10, 10, 10, 250, 10, 10, 10, 250};
    // The offset of 3 bytes skips entry 0, so the three colours become entries 1 to 3. They must
    // be in place before the first frame is encoded.
    memcpy(enc.palette + 3, colours, sizeof colours);
    std::vector<Bytes> frames;
    for (int f = 0; f < 3; ++f) {
        Bytes px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows 0 to 3 are the same in the three frames; rows 4 to 6 shift by one colour
                // per frame, which gives the delta coding both unchanged and changed pixels. At x
                // = 2, y = 5 frame 2 has (2 + 2) % 3 = 1, green.
                int k = (x + f * (y > 3)) % 3;
                // The encoder takes four bytes per pixel, red, green, blue and an unused 0, which
                // is why the comparison below indexes in steps of 4.
                px.insert(px.end(), {colours[3 * k], colours[3 * k + 1], colours[3 * k + 2], 0});
            }
        frames.push_back(px);
        gif_encode_frame(&enc, px.data(), 5, 0);
    }
    // Must come before the file is read back, as closing completes it.
    gif_encoder_close(&enc);
    Bytes data = read_file(path);
    for (int depth : {16, 24, 32}) {
        set_color_depth(depth);
        BITMAP *bmp = create_bitmap(w, h);
        // Cleared once per depth and not between frames: a delta frame leaves unchanged pixels out
        // and relies on the previous picture still being there.
        clear_to_color(bmp, makecol(0, 0, 0));
        for (int f = 0; f < 3; ++f) {
            draw_gif_frame(data.data(), static_cast<int>(data.size()), f, bmp);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t *p = &frames[f][4 * (y * w + x)];
                    expect_near(colour_at(bmp, x, y), {p[0], p[1], p[2]}, tolerance(depth),
                                "frame " + std::to_string(f) + " depth " + std::to_string(depth));
                }
        }
        // Past the last frame, or negative: nothing changes.
        BITMAP *copy = create_bitmap(w, h);
        // Snapshot of the last frame to compare with. The file has frames 0 to 2, so 5 and -1 are
        // both out of range.
        blit(bmp, copy, 0, 0, 0, 0, w, h);
        draw_gif_frame(data.data(), static_cast<int>(data.size()), 5, bmp);
        draw_gif_frame(data.data(), static_cast<int>(data.size()), -1, bmp);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(getpixel(bmp, x, y), getpixel(copy, x, y));
        destroy_bitmap(copy);
        destroy_bitmap(bmp);
    }
}

TEST_F(FileTypes, DrawFrameDisposalTransparencyAndInterlace)
{
    // gb_mixed frame 0: disposal 2 and transparent index 1 (green): the whole
    // bitmap is cleared to green, then every pixel but index 1 is drawn, rows
    // in place although the image is interlaced.
    Bytes gb = read_file(fixtures() + "/gb_mixed.gif");
    const Rgb table[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const char *rows[6] = {"01230", "12301", "23012", "30123", "01230", "12301"};
    set_color_depth(32);
    BITMAP *bmp = create_bitmap(12, 9);
    // Grey 7 isn't in the GIF's table, so a pixel that was neither cleared nor drawn stands out.
    clear_to_color(bmp, makecol(7, 7, 7));
    draw_gif_frame(gb.data(), static_cast<int>(gb.size()), 0, bmp);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            bool inside = x >= 2 && x < 7 && y >= 3;
            // Outside the image index 1 is expected, the transparent entry, where load_bitmap
            // shows background index 2 for the same file.
            int index = inside ? rows[y - 3][x - 2] - '0' : 1;
            expect_near(colour_at(bmp, x, y), table[index], 0, "at " + std::to_string(x) + "," + std::to_string(y));
        }
    // Frame 2 (3 x 2 at 9, 7, no control extension): drawn over what is there.
    clear_to_color(bmp, makecol(7, 7, 7));
    // Drawn without frame 1 before it: draw_gif_frame puts a single frame on whatever the target
    // holds and doesn't replay earlier ones.
    draw_gif_frame(gb.data(), static_cast<int>(gb.size()), 2, bmp);
    expect_near(colour_at(bmp, 0, 0), {7, 7, 7}, 0, "outside untouched");
    expect_near(colour_at(bmp, 9, 7), table[3], 0, "frame 2 first pixel");
    // A 3 x 2 image at (9, 7) ends at column 9 + 2 and row 7 + 1.
    expect_near(colour_at(bmp, 11, 8), table[0], 0, "frame 2 last pixel");
    // Drawing honours the target's clip rectangle, as putpixel does.
    clear_to_color(bmp, makecol(7, 7, 7));
    // Allegro's clip bounds are inclusive: column 9 and row 7 may still be drawn, column 10 may
    // not.
    set_clip_rect(bmp, 0, 0, 9, 7);
    draw_gif_frame(gb.data(), static_cast<int>(gb.size()), 2, bmp);
    expect_near(colour_at(bmp, 9, 7), table[3], 0, "inside the clip");
    expect_near(colour_at(bmp, 10, 7), {7, 7, 7}, 0, "outside the clip");
    destroy_bitmap(bmp);
}

TEST_F(FileTypes, DrawFrameOnEightBitTarget)
{
    Bytes gb = read_file(fixtures() + "/gb_mixed.gif");
    set_color_depth(8);
    PALETTE pal;
    for (int i = 0; i < 256; ++i)
        pal[i] = RGB{0, 0, 0, 0};
    // The GIF's four colours sit at 10 to 13, away from its own indices 0 to 3. Copying raw
    // indices would thus fail; the colours have to be looked up in the selected palette.
    pal[10] = RGB{63, 0, 0, 0};
    pal[11] = RGB{0, 63, 0, 0};
    pal[12] = RGB{0, 0, 63, 0};
    pal[13] = RGB{63, 63, 63, 0};
    // Needed before drawing, as Allegro matches colours at depth 8 against the palette currently
    // selected.
    set_palette(pal);
    BITMAP *bmp = create_bitmap(12, 9);
    clear_to_color(bmp, 0);
    draw_gif_frame(gb.data(), static_cast<int>(gb.size()), 0, bmp);
    EXPECT_EQ(getpixel(bmp, 0, 0), 11); // cleared to the transparent entry's colour (green)
    EXPECT_EQ(getpixel(bmp, 2, 3), 10); // red
    EXPECT_EQ(getpixel(bmp, 5, 3), 13); // white
    destroy_bitmap(bmp);
}

// --- PNG ---------------------------------------------------------------------

namespace {

// Writes a PNG through Pillow. `python_pixels` is a Python expression pasted into a double-quoted
// shell argument, so it must not contain double quotes. A failure here ends this helper and marks
// the test failed, but the caller carries on.
void make_png_with_pillow(const std::string &path, const std::string &python_pixels, int w, int h,
                          const char *mode = "RGBA")
{
    std::string cmd = std::string(PYTHON) + " -c \"from PIL import Image; im = Image.new('" + mode + "', (" +
                      std::to_string(w) + ", " + std::to_string(h) + ")); im.putdata(" + python_pixels +
                      "); im.save('" + path + "')\"";
    int status = 0;
    run(cmd, &status);
    ASSERT_EQ(status, 0) << cmd;
}

// Has Pillow print the stored mode and then the pixels as hex, and splits the two at white space.
// Whatever the mode, the result is 3 bytes per pixel.
Bytes pillow_png_rgb(const std::string &path, std::string *mode)
{
    std::string out = run(std::string(PYTHON) +
                          " -c \"from PIL import Image; im = Image.open('" + path +
                          "'); print(im.mode); print(im.convert('RGB').tobytes().hex())\"");
    std::istringstream in(out);
    std::string hex;
    in >> *mode >> hex;
    return from_hex(hex);
}

} // namespace

TEST_F(FileTypes, PngRedAndBlueAtEveryDepth)
{
    std::string path = temp_path("rb.png");
    // The second pixel is blue with alpha 0, so a loader that applied alpha would lose its colour.
    make_png_with_pillow(path, "[(255, 0, 0, 255), (0, 0, 255, 0)]", 2, 1);
    for (int depth : DEPTHS) {
        set_color_depth(depth);
        PALETTE pal, before, after;
        memset(pal, 0, sizeof pal);
        // A palette unlike the picture's colours. It is selected before loading and compared
        // afterwards, to show that loading leaves the program's palette alone.
        for (int i = 0; i < 256; ++i)
            before[i] = RGB{static_cast<unsigned char>(i & 63), 5, 9, 0};
        set_palette(before);
        set_color_conversion(COLORCONV_NONE);
        BITMAP *bmp = load_bitmap(path.c_str(), pal);
        ASSERT_NE(bmp, nullptr) << depth;
        EXPECT_EQ(get_color_conversion(), COLORCONV_NONE);
        EXPECT_EQ(bitmap_color_depth(bmp), depth);
        // The alpha of 0 changes nothing: blue stays blue.
        // At depth 8 Allegro's palette optimiser works in coarse steps.
        int tol = depth == 8 ? PNG_PALETTE_TOLERANCE : tolerance(depth);
        expect_near(colour_at(bmp, 0, 0, pal), {255, 0, 0}, tol, "red at " + std::to_string(depth));
        expect_near(colour_at(bmp, 1, 0, pal), {0, 0, 255}, tol, "blue at " + std::to_string(depth));
        if (depth == 8) {
            // Red must get an entry of its own, even though the mask colour in entry 0 also has
            // full red.
            EXPECT_NE(getpixel(bmp, 0, 0), 0); // entry 0 stays the mask colour
            EXPECT_EQ(pal[0].r, 63);
            EXPECT_EQ(pal[0].b, 63);
        }
        get_palette(after);
        // memcmp covers the filler byte of each entry as well, so `before` has to set it too.
        EXPECT_EQ(memcmp(before, after, sizeof before), 0) << "palette selected again at " << depth;
        destroy_bitmap(bmp);
    }
}

TEST_F(FileTypes, PngSaveLoadRoundTrip)
{
    const int w = 17, h = 11;
    for (int depth : DEPTHS) {
        set_color_depth(depth);
        PALETTE pal;
        for (int i = 0; i < 256; ++i)
            pal[i] = RGB{static_cast<unsigned char>((i >> 2) & 63), static_cast<unsigned char>((i * 5) & 63),
                         static_cast<unsigned char>((i * 9) & 63), 0};
        set_palette(pal);
        BITMAP *bmp = create_bitmap(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                putpixel(bmp, x, y, depth == 8 ? (x * 13 + y * 7) & 255 : makecol(x * 15, y * 23, (x * y) & 255));
        std::string path = temp_path("rt" + std::to_string(depth) + ".png");
        set_color_conversion(COLORCONV_NONE);
        // Fatal, because the rest of the pass reads this file.
        ASSERT_EQ(save_bitmap(path.c_str(), bmp, pal), 0);
        EXPECT_EQ(get_color_conversion(), COLORCONV_NONE);
        std::string mode;
        Bytes rgb = pillow_png_rgb(path, &mode);
        EXPECT_EQ(mode, "RGB");
        ASSERT_EQ(rgb.size(), static_cast<size_t>(3 * w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The reference is what the bitmap holds, not the colour given to makecol. At 15
                // and 16 bits that colour was already shortened, so the saved file can be required
                // to match exactly.
                Rgb src = colour_at(bmp, x, y, pal);
                const uint8_t *p = &rgb[3 * (y * w + x)];
                // Pillow sees exactly what the bitmap holds (8-bit: its palette colour).
                if (depth == 8) {
                    int c = getpixel(bmp, x, y);
                    // 6-bit components can be widened in more than one way: 32 gives 129 by this
                    // formula but 128 by a shift of two bits. The bound of 4 accepts either.
                    expect_near({p[0], p[1], p[2]}, {pal[c].r * 255 / 63, pal[c].g * 255 / 63, pal[c].b * 255 / 63}, 4,
                                "saved 8-bit");
                } else {
                    expect_near({p[0], p[1], p[2]}, src, 0, "saved at " + std::to_string(depth));
                }
            }
        // With 8 bits per component nothing is lost, so raw pixel values can be compared; at 32
        // bits that includes the unused top byte.
        if (depth >= 24) {
            BITMAP *back = load_bitmap(path.c_str(), nullptr);
            ASSERT_NE(back, nullptr);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(getpixel(back, x, y), getpixel(bmp, x, y));
            destroy_bitmap(back);
        }
        destroy_bitmap(bmp);
    }
}

TEST_F(FileTypes, PngEightBitUsesReturnedPalette)
{
    std::string path = temp_path("eight.png");
    // Red climbs from 0 to 240 while green falls from 255 to 15 in steps of 60, well over the
    // tolerance of 24, so neighbouring pixels can't be taken for one another.
    make_png_with_pillow(path, "[(x * 60, 255 - x * 60, 128, 255) for x in range(5)]", 5, 1);
    set_color_depth(8);
    // Entries the optimiser does not fill keep the caller's values and take
    // part in the mapping, so start from black.
    PALETTE pal;
    memset(pal, 0, sizeof pal);
    BITMAP *bmp = load_bitmap(path.c_str(), pal);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bitmap_color_depth(bmp), 8);
    // Read through the palette the loader returned; the selected palette has no part in this
    // check.
    for (int x = 0; x < 5; ++x)
        expect_near(colour_at(bmp, x, 0, pal), {x * 60, 255 - x * 60, 128}, PNG_PALETTE_TOLERANCE, "x " + std::to_string(x));
    destroy_bitmap(bmp);
}

TEST_F(FileTypes, PngRefusals)
{
    set_color_depth(32);
    EXPECT_EQ(load_bitmap(temp_path("missing.png").c_str(), nullptr), nullptr);
    // 64 bytes, more than enough for the 8-byte PNG signature, but none of them matches it.
    write_file(temp_path("junk.png"), Bytes(64, 'j'));
    EXPECT_EQ(load_bitmap(temp_path("junk.png").c_str(), nullptr), nullptr);
    // A header claiming 100000 x 100000 pixels is refused from the header,
    // before any decoding or allocation.
    std::string path = temp_path("huge.png");
    // Built by hand, chunk by chunk with correct checksums, so that the size is what is wrong with
    // the header. At 3 bytes per pixel the picture would need 30 GB, while its data holds 16
    // bytes.
    std::string cmd = std::string(PYTHON) + " -c \"import struct, zlib, sys\n"
                                            "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
                                            "ihdr = struct.pack('>IIBBBBB', 100000, 100000, 8, 2, 0, 0, 0)\n"
                                            "data = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(b'\\x00' * 16)) + chunk(b'IEND', b'')\n"
                                            "open('" + path + "', 'wb').write(data)\"";
    int status = 0;
    run(cmd, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(load_bitmap(path.c_str(), nullptr), nullptr);
    // An unwritable PNG still reports 0, by design.
    BITMAP *bmp = create_bitmap(2, 2);
    // Unlike the GIF type, whose save returns non-zero for the same directory.
    EXPECT_EQ(save_bitmap("/nonexistent-dir/x.png", bmp, nullptr), 0);
    destroy_bitmap(bmp);
}

// --- both 32-bit layouts -----------------------------------------------------

TEST_F(FileTypes, RedStaysRedUnderEither32BitLayout)
{
    // Headless Allegro keeps red in bits 0-7; a 32-bit X11 display puts it in
    // bits 16-23. Pin each in turn: loading and saving must follow it.
    const int saved_r = _rgb_r_shift_32, saved_g = _rgb_g_shift_32, saved_b = _rgb_b_shift_32;
    std::string png = temp_path("layout.png");
    make_png_with_pillow(png, "[(255, 0, 0, 255), (0, 0, 255, 255)]", 2, 1);
    for (int red_shift : {0, 16}) {
        // These shifts are Allegro globals that makecol32, getr32 and getb32 read at run time, so
        // they must be set before the bitmap is loaded.
        _rgb_r_shift_32 = red_shift;
        _rgb_g_shift_32 = 8;
        // Blue takes the end that red leaves free: 16 when red is at 0, and 0 when red is at 16.
        _rgb_b_shift_32 = 16 - red_shift;
        set_color_depth(32);
        BITMAP *bmp = load_bitmap(png.c_str(), nullptr);
        ASSERT_NE(bmp, nullptr);
        // The whole value is compared: 0xFF with red at 0 and 0xFF0000 with red at 16. Green, blue
        // and the top byte must therefore be 0.
        EXPECT_EQ(static_cast<uint32_t>(getpixel(bmp, 0, 0)), 255u << red_shift);
        EXPECT_EQ(getr32(getpixel(bmp, 0, 0)), 255);
        EXPECT_EQ(getb32(getpixel(bmp, 1, 0)), 255);
        // The shift is part of the name, so the second pass can't read a file from the first.
        std::string gif = temp_path("layout" + std::to_string(red_shift) + ".gif");
        ASSERT_EQ(save_bitmap(gif.c_str(), bmp, nullptr), 0);
        PillowGif g = pillow_read(gif);
        ASSERT_TRUE(g.ok);
        ASSERT_EQ(g.frame.size(), 1u);
        // Bytes 0 to 2 are the red pixel, 3 to 5 the blue one. GIF colours are checked within 12,
        // while the PNG below must match exactly.
        expect_near({g.frame[0].rgb[0], g.frame[0].rgb[1], g.frame[0].rgb[2]}, {255, 0, 0}, 12, "gif red");
        expect_near({g.frame[0].rgb[3], g.frame[0].rgb[4], g.frame[0].rgb[5]}, {0, 0, 255}, 12, "gif blue");
        std::string png2 = temp_path("layout" + std::to_string(red_shift) + ".png");
        ASSERT_EQ(save_bitmap(png2.c_str(), bmp, nullptr), 0);
        std::string mode;
        Bytes rgb = pillow_png_rgb(png2, &mode);
        EXPECT_EQ(rgb, Bytes({255, 0, 0, 0, 0, 255}));
        BITMAP *back = load_bitmap(gif.c_str(), nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_NEAR(getr32(getpixel(back, 0, 0)), 255, 12);
        EXPECT_NEAR(getb32(getpixel(back, 0, 0)), 0, 12);
        destroy_bitmap(back);
        destroy_bitmap(bmp);
    }
    // The shifts outlive this test, and other tests expect them to describe the layout Allegro set
    // up.
    _rgb_r_shift_32 = saved_r;
    _rgb_g_shift_32 = saved_g;
    _rgb_b_shift_32 = saved_b;
}
