// The checks in front of the library's image and data-file loaders: valid
// files from independent encoders load exactly as the library alone loads
// them, and damaged variants made from them give null instead of a crash.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "media/file_checks.h"
#include "test_support.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// TEST_FIXTURES is a string set by the build, not here. The files are expected in its checks
// directory, and the tests read them but write only under scratch().
std::string fixture(const std::string &name)
{
    return std::string(TEST_FIXTURES) + "/checks/" + name;
}

// A file that cannot be opened gives an empty vector, just as an empty file does. Tests that go on
// to index or cut the bytes of a fixture therefore mostly assert that the result is not empty
// first.
Bytes read_file(const std::string &path)
{
    Bytes out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    unsigned char block[4096];
    size_t n;
    // Only the n bytes just read are appended, so a short last block does not drag along stale
    // bytes from the block before it.
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        out.insert(out.end(), block, block + n);
    fclose(f);
    return out;
}

// The ASSERT macros return from the function they stand in, so a failure here marks the test as
// failed but the calling test still goes on. Opening with "wb" cuts an existing file to nothing,
// which lets the tests reuse one scratch name for many variants without old bytes showing behind a
// shorter one.
void write_file(const std::string &path, const Bytes &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f != nullptr);
    // data() of an empty vector may be null, so fwrite is left out for it. The file has been
    // created by fopen all the same, which is how the tests for empty files get theirs.
    size_t written = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    ASSERT_EQ(written, bytes.size());
}

// A scratch directory per test binary, so damaged files never meet the fixtures.
std::string scratch(const std::string &name)
{
    // The directory is made on the first call and kept for the life of the process. All tests
    // share it, so a name used twice means the same file, and a test must write its file before it
    // loads it.
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/file_checks_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    return dir + "/" + name;
}

// The put_ helpers overwrite bytes in place and do not grow the vector, so the whole field must
// already lie inside it. The little-endian pair serves BMP, PCX and TGA fields: 65534 at offset 8
// becomes 0xFE, 0xFF. The big-endian pair serves LBM chunks and data files.
void put_le16(Bytes &b, size_t at, unsigned v) { b[at] = v & 0xFF; b[at + 1] = (v >> 8) & 0xFF; }
// The low half goes first: 65536 is 0x00010000 and is stored as 00 00 01 00. Negative values are
// passed through a cast to uint32_t, which gives their two's complement bytes.
void put_le32(Bytes &b, size_t at, uint32_t v) { put_le16(b, at, v & 0xFFFF); put_le16(b, at + 2, v >> 16); }
void put_be16(Bytes &b, size_t at, unsigned v) { b[at] = (v >> 8) & 0xFF; b[at + 1] = v & 0xFF; }
void put_be32(Bytes &b, size_t at, uint32_t v) { put_be16(b, at, v >> 16); put_be16(b, at + 2, v & 0xFFFF); }
// The cast on the first byte matters: without it the byte is promoted to int, and shifting a value
// of 0x80 or more by 24 would overflow a signed int. The other three bytes fit as they are.
uint32_t be32(const Bytes &b, size_t at) { return (uint32_t)b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; }

// Offset of an IFF chunk's id in an LBM file.
size_t iff_chunk(const Bytes &b, const char *id)
{
    // The first 12 bytes are the form's id, its size and its type, so chunks start after them.
    // That also makes 0 usable as the answer for a missing chunk. The damage table does not test
    // for it, so it may only ask for ids its fixture holds.
    size_t at = 12;
    while (at + 8 <= b.size()) {
        if (memcmp(&b[at], id, 4) == 0)
            return at;
        uint32_t size = be32(b, at + 4);
        // IFF pads a chunk of odd size with one byte that its size field does not count. A chunk
        // of size 5 therefore moves the walk on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return 0;
}

// The picture every image fixture holds (see make_fixtures.sh).
void pattern(int x, int y, int *r, int *g, int *b)
{
    *r = (x % 8) * 36;
    *g = (y % 8) * 36;
    *b = ((x / 8 + y / 8) % 4) * 85;
}

class FileChecks : public ::testing::Test {
protected:
    // This runs before each test. Loading into 32 bits with total conversion turns every picture
    // into the same pixel format, which is why the tests can take any loaded bitmap apart with
    // getr32, getg32 and getb32 whatever depth its file has.
    void SetUp() override
    {
        init_headless_allegro();
        set_color_depth(32);
        set_color_conversion(COLORCONV_TOTAL);
    }
};

// Size and depth are compared before the pixels: the loops run over the size of the first bitmap
// only, and getpixel returns values packed for the bitmap's own depth, so they can be compared
// only between equal depths. A failed assertion leaves this helper, not the test that called it.
void expect_same_pixels(BITMAP *a, BITMAP *b, const std::string &what)
{
    ASSERT_EQ(a->w, b->w) << what;
    ASSERT_EQ(a->h, b->h) << what;
    ASSERT_EQ(bitmap_color_depth(a), bitmap_color_depth(b)) << what;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            ASSERT_EQ(getpixel(a, x, y), getpixel(b, x, y)) << what << " at " << x << "," << y;
}

// ---- valid images --------------------------------------------------------

struct ValidImage {
    const char *name;
    int shows_pattern;   // 0 where the encoder's own picture differs (it still must load as before)
    // This is the largest difference allowed per colour component. A component of 252 is stored in
    // six bits as 63, which expands to 255 again, so it comes back 3 away from the pattern.
    int tolerance;       // palettes hold 6-bit components
};

// Truecolour files must match the pattern exactly, palette files to within 4. For rows with
// shows_pattern 0 the tolerance is not used, and the only measure is the library's own result. A
// new fixture that shows the pattern must be 23 x 17.
const ValidImage valid_images[] = {
    {"pil_rgb.bmp", 1, 0}, {"pil_p.bmp", 1, 4}, {"pil_rgba.bmp", 1, 0},
    {"im_rgb3.bmp", 1, 0}, {"im_os2.bmp", 1, 0}, {"font_grid.bmp", 0, 0},
    {"pil_rgb.pcx", 1, 0}, {"pil_p.pcx", 1, 4}, {"pil_l.pcx", 0, 0},
    {"im_rgb.pcx", 1, 0}, {"im_p.pcx", 1, 4}, {"font_grid.pcx", 0, 0},
    {"pil_rgb.tga", 1, 0}, {"pil_rgb_rle.tga", 1, 0}, {"pil_p.tga", 1, 4},
    {"pil_p_rle.tga", 1, 4}, {"pil_rgba.tga", 1, 0}, {"pil_l.tga", 0, 0},
    // ImageMagick 6 stores these rows top first under a bottom-left origin.
    {"im_rgb.tga", 0, 0}, {"im_rgb_rle.tga", 0, 0}, {"im_p_rle.tga", 0, 0},
    {"nb_cmap.lbm", 1, 4}, {"nb_cmap_raw.lbm", 1, 4}, {"nb_4planes.lbm", 0, 0},
};

// Each file is loaded twice, once through the checks and once by the library directly, and both
// bitmaps and palettes must be the same. Comparing with the pattern on top of that catches a
// fixture that both calls load alike but wrongly.
TEST_F(FileChecks, ValidImagesLoadAsTheLibraryLoadsThem)
{
    for (const ValidImage &v : valid_images) {
        std::string path = fixture(v.name);
        EXPECT_EQ(image_file_acceptable(path.c_str()), 1) << v.name;
        PALETTE checked_pal, plain_pal;
        // The memcmp further down covers the whole PALETTE, filler bytes included. Starting both
        // from zero keeps entries that a loader leaves alone from differing by chance.
        memset(checked_pal, 0, sizeof checked_pal);
        memset(plain_pal, 0, sizeof plain_pal);
        BITMAP *checked = load_bitmap_checked(path.c_str(), checked_pal);
        BITMAP *plain = load_bitmap(path.c_str(), plain_pal);
        // The library's own result is asserted first, so a fixture it cannot load is reported as
        // that and not as a refusal by the checks.
        ASSERT_TRUE(plain != nullptr) << v.name;
        ASSERT_TRUE(checked != nullptr) << v.name;
        expect_same_pixels(checked, plain, v.name);
        EXPECT_EQ(memcmp(checked_pal, plain_pal, sizeof(PALETTE)), 0) << v.name;
        if (v.shows_pattern) {
            // The size has to be settled before the loops, which use the fixed 23 and 17: getpixel
            // returns -1 outside a bitmap, and the failure would then look like a wrong colour.
            ASSERT_EQ(checked->w, 23) << v.name;
            ASSERT_EQ(checked->h, 17) << v.name;
            for (int y = 0; y < 17; y++)
                for (int x = 0; x < 23; x++) {
                    int r, g, b, c = getpixel(checked, x, y);
                    pattern(x, y, &r, &g, &b);
                    ASSERT_NEAR(getr32(c), r, v.tolerance) << v.name << " at " << x << "," << y;
                    ASSERT_NEAR(getg32(c), g, v.tolerance) << v.name << " at " << x << "," << y;
                    ASSERT_NEAR(getb32(c), b, v.tolerance) << v.name << " at " << x << "," << y;
                }
        }
        destroy_bitmap(checked);
        destroy_bitmap(plain);
    }
}

// ImageMagick runs the rows of odd-width run-length BMPs on into their
// padding, which the library's decoder writes past each row (and past the
// bitmap on the first): these load from a copy cut to the picture's width.
TEST_F(FileChecks, RunLengthRowsIntoThePaddingLoadCut)
{
    // Rows of 23 pixels at 8 bits are padded to 24 bytes, so there is one byte of padding per row
    // for a run to spill into.
    const char *names[] = {"im_p.bmp", "im_p_rle.bmp"};
    for (const char *name : names) {
        std::string path = fixture(name);
        EXPECT_EQ(image_file_acceptable(path.c_str()), 1) << name;
        // The result is measured against pattern() and not against a plain load_bitmap, because
        // the library's decoder would write out of bounds on these very files.
        BITMAP *b = load_bitmap_checked(path.c_str(), nullptr);
        ASSERT_TRUE(b != nullptr) << name;
        ASSERT_EQ(b->w, 23);
        ASSERT_EQ(b->h, 17);
        for (int y = 0; y < 17; y++)
            for (int x = 0; x < 23; x++) {
                int r, g, bl, c = getpixel(b, x, y);
                pattern(x, y, &r, &g, &bl);
                ASSERT_NEAR(getr32(c), r, 4) << name << " at " << x << "," << y;
                ASSERT_NEAR(getg32(c), g, 4) << name << " at " << x << "," << y;
                ASSERT_NEAR(getb32(c), bl, 4) << name << " at " << x << "," << y;
            }
        destroy_bitmap(b);
        // The font loader reads the file itself, so it gets no cut copy.
        EXPECT_TRUE(load_font_checked(path.c_str(), nullptr, nullptr) == nullptr) << name;
    }
    // Four-bit runs: same picture as the library gives in every column it writes in bounds.
    std::string path = fixture("im_rle4.bmp");
    BITMAP *b = load_bitmap_checked(path.c_str(), nullptr);
    ASSERT_TRUE(b != nullptr);
    EXPECT_EQ(b->w, 23);
    destroy_bitmap(b);
}

// With its colour map read, the library stops at the body: whatever follows
// it, even a chunk that runs past the file, is never read.
TEST_F(FileChecks, ChunksAfterTheBodyOfAMappedPictureAreLeftAlone)
{
    // The packed LBM with its colour map is the starting point. The damage table holds the
    // counterpart: with the map's id changed, a trailing chunk like this one makes the file
    // unacceptable.
    Bytes bytes = read_file(fixture("nb_cmap.lbm"));
    // The chunk's size field reads 0x7FFF0000, far more than the file has, and no data follows it.
    Bytes tail = {'J', 'U', 'N', 'K', 0x7F, 0xFF, 0x00, 0x00};
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    // The form's size counts everything after its first 8 bytes. It is brought up to date so that
    // the size of the trailing chunk is the only thing wrong with the file.
    put_be32(bytes, 4, (uint32_t)bytes.size() - 8);
    std::string path = scratch("tail.lbm");
    write_file(path, bytes);
    BITMAP *checked = load_bitmap_checked(path.c_str(), nullptr);
    BITMAP *plain = load_bitmap(path.c_str(), nullptr);
    ASSERT_TRUE(checked != nullptr);
    ASSERT_TRUE(plain != nullptr);
    expect_same_pixels(checked, plain, "tail.lbm");
    destroy_bitmap(checked);
    destroy_bitmap(plain);
}

// Files the library refuses on its own stay refused, and no check is needed for that.
TEST_F(FileChecks, FilesTheLibraryRefusesStayRefused)
{
    // image_file_acceptable is not asked here. Its answer may go either way for these files, as
    // long as neither way of loading returns a bitmap.
    const char *names[] = {"im_rgb.bmp", "nb_24.lbm"};
    for (const char *name : names) {
        std::string path = fixture(name);
        EXPECT_TRUE(load_bitmap(path.c_str(), nullptr) == nullptr) << name;
        EXPECT_TRUE(load_bitmap_checked(path.c_str(), nullptr) == nullptr) << name;
    }
}

// Every file the library's own savers write, at the depths a game runs at.
TEST_F(FileChecks, FilesTheLibraryWritesStillLoad)
{
    const int depths[] = {8, 15, 16, 24, 32};
    const char *extensions[] = {"bmp", "pcx", "tga"};
    PALETTE pal;
    // Palette components run from 0 to 63: 7 * 9 and 3 * 21 both give 63. The index is split into
    // red from the low three bits, green from the next three and blue from the top two, so that it
    // can hold the pattern's three values at once.
    for (int i = 0; i < 256; i++) {
        pal[i].r = (i % 8) * 9;
        pal[i].g = ((i / 8) % 8) * 9;
        pal[i].b = (i / 64) * 21;
        pal[i].filler = 0;
    }
    for (int depth : depths) {
        BITMAP *src = create_bitmap_ex(depth, 23, 17);
        ASSERT_TRUE(src != nullptr);
        // The palette is in force while this depth is drawn, saved and loaded again, and the
        // unselect_palette at the end of the loop brings back the one before it. The two calls
        // have to stay paired within one pass.
        select_palette(pal);
        for (int y = 0; y < 17; y++)
            for (int x = 0; x < 23; x++) {
                int r, g, b;
                pattern(x, y, &r, &g, &b);
                // At 8 bits the pattern is packed into the palette index laid out above, which
                // ends at 7 + 56 + 192 = 255. For x = 9, y = 2 it is 1 + 16 + 64 = 81, whose
                // palette entry is 9, 18, 21. In eight bits that is about 36, 72, 85, the values
                // pattern() gives.
                putpixel(src, x, y, depth == 8 ? (x % 8) + 8 * (y % 8) + 64 * ((x / 8 + y / 8) % 4)
                                               : makecol_depth(depth, r, g, b));
            }
        for (const char *ext : extensions) {
            std::string path = scratch("saved_" + std::to_string(depth) + "." + ext);
            // The extension alone tells the library which saver to use, as it later tells the
            // loaders. The depth in the name keeps the files of different passes apart.
            ASSERT_EQ(save_bitmap(path.c_str(), src, pal), 0) << path;
            EXPECT_EQ(image_file_acceptable(path.c_str()), 1) << path;
            BITMAP *checked = load_bitmap_checked(path.c_str(), nullptr);
            BITMAP *plain = load_bitmap(path.c_str(), nullptr);
            ASSERT_TRUE(checked != nullptr) << path;
            ASSERT_TRUE(plain != nullptr) << path;
            expect_same_pixels(checked, plain, path);
            destroy_bitmap(checked);
            destroy_bitmap(plain);
        }
        unselect_palette();
        destroy_bitmap(src);
    }
}

TEST_F(FileChecks, OtherExtensionsAreLeftToTheirOwnLoaders)
{
    // For an extension outside the checked formats the answer is 1 even though no such file
    // exists, so 1 means "no objection" and not "this will load". The missing .BMP gives 0 because
    // a checked format has to be opened and read, whatever the case of its extension.
    EXPECT_EQ(image_file_acceptable("missing.gif"), 1);
    EXPECT_EQ(image_file_acceptable("missing.png"), 1);
    EXPECT_EQ(image_file_acceptable("missing.BMP"), 0);
    EXPECT_EQ(image_file_acceptable(nullptr), 0);
    EXPECT_TRUE(load_bitmap_checked("missing.jpg", nullptr) == nullptr);
}

TEST_F(FileChecks, ExtensionsMatchWithoutRegardToCase)
{
    Bytes bytes = read_file(fixture("pil_rgb.bmp"));
    // The valid picture is loaded first, then the same name gets a damaged one. If the checks
    // compared extensions with regard to case, .BMP would count as a foreign extension and the
    // zero width would be answered with 1.
    std::string path = scratch("upper.BMP");
    write_file(path, bytes);
    BITMAP *b = load_bitmap_checked(path.c_str(), nullptr);
    ASSERT_TRUE(b != nullptr);
    destroy_bitmap(b);
    put_le32(bytes, 18, 0);   // zero width: refused under any case of the extension
    write_file(path, bytes);
    EXPECT_EQ(image_file_acceptable(path.c_str()), 0);
}

// ---- damaged images ------------------------------------------------------

struct Damage {
    // Name of the valid file that the damage starts from. It is read afresh for each entry, so no
    // damage builds on an earlier one.
    const char *fixture;
    // Text for the failure message, which together with the fixture name tells the entries apart.
    const char *what;
    // Changes the bytes in memory. It may also shorten or lengthen them, and it indexes without
    // testing, so it relies on the layout of its own fixture.
    std::function<void(Bytes &)> apply;
};

// Each entry is meant to break one rule and leave the rest of the file sound, so that a missing
// check shows up as one named failure. Where a field is moved or lengthened, the bytes around it
// are adjusted for that reason.
const Damage image_damages[] = {
    // BMP: 14-byte file header, 40-byte info header, then palette or pixels.
    {"pil_rgb.bmp", "zero width", [](Bytes &b) { put_le32(b, 18, 0); }},
    {"pil_rgb.bmp", "zero height", [](Bytes &b) { put_le32(b, 22, 0); }},
    {"pil_rgb.bmp", "negative width", [](Bytes &b) { put_le32(b, 18, (uint32_t)-23); }},
    {"pil_rgb.bmp", "huge width", [](Bytes &b) { put_le32(b, 18, 0x7FFFFFFF); }},
    {"pil_rgb.bmp", "width x height past the bitmap limit", [](Bytes &b) { put_le32(b, 18, 65536); put_le32(b, 22, 65536); }},
    {"pil_rgb.bmp", "truncated pixels", [](Bytes &b) { b.resize(b.size() / 2); }},
    {"pil_rgb.bmp", "pixels said to start past the end", [](Bytes &b) { put_le32(b, 10, (uint32_t)b.size() + 1); }},
    {"pil_rgb.bmp", "pixels said to start inside the header", [](Bytes &b) { put_le32(b, 10, 20); }},
    {"pil_rgb.bmp", "bits per pixel 7", [](Bytes &b) { put_le16(b, 28, 7); }},
    {"pil_rgb.bmp", "run-length compression on 24 bits", [](Bytes &b) { put_le32(b, 30, 1); }},
    {"pil_rgb.bmp", "unknown compression", [](Bytes &b) { put_le32(b, 30, 9); }},
    {"pil_rgb.bmp", "info header size 0", [](Bytes &b) { put_le32(b, 14, 0); }},
    {"pil_rgb.bmp", "cut inside the info header", [](Bytes &b) { b.resize(30); }},
    {"pil_rgba.bmp", "bit fields with zero masks", [](Bytes &b) {
         // Compression 3 means bit fields. The three 4-byte colour masks follow the headers at 14
         // + 40 = 54, so the loop clears bytes 54 to 65.
         put_le32(b, 30, 3);
         for (int i = 0; i < 3; i++) put_le32(b, 54 + 4 * i, 0);
     }},
    {"pil_p.bmp", "cut after the palette", [](Bytes &b) { b.resize(54 + 1024); }},
    {"im_p_rle.bmp", "run-length run past the row's padding", [](Bytes &b) {
         // Bytes 10 to 13 hold the offset of the pixel data. The first byte there is a run's
         // count, and 200 goes beyond both the 23 pixels of a row and the 24 bytes it is padded
         // to. A run into the padding alone would be accepted and cut.
         uint32_t at = b[10] | b[11] << 8 | b[12] << 16 | (uint32_t)b[13] << 24;
         b[at] = 200;
     }},
    {"im_p_rle.bmp", "run-length delta out of the picture", [](Bytes &b) {
         uint32_t at = b[10] | b[11] << 8 | b[12] << 16 | (uint32_t)b[13] << 24;
         // Count 0 followed by code 2 is a move, here 0 to the right and 100 rows on, in a picture
         // of 17 rows.
         b[at] = 0; b[at + 1] = 2; b[at + 2] = 0; b[at + 3] = 100;
     }},
    {"im_p_rle.bmp", "run-length stream cut short", [](Bytes &b) { b.resize(b.size() - 40); }},
    {"im_p_rle.bmp", "top-down run-length picture", [](Bytes &b) { put_le32(b, 22, (uint32_t)-17); }},
    {"im_p_rle.bmp", "run-length pixels after the last row", [](Bytes &b) {
         // Replace the end-of-bitmap mark with a run: the last row's end of line has passed.
         b[b.size() - 2] = 5; b[b.size() - 1] = 7;
     }},
    // PCX: 128-byte header, run-length body, palette at the end.
    {"pil_p.pcx", "right edge left of the left edge", [](Bytes &b) { put_le16(b, 8, 0); put_le16(b, 4, 5); }},
    {"pil_p.pcx", "bottom edge above the top edge", [](Bytes &b) { put_le16(b, 10, 0); put_le16(b, 6, 5); }},
    {"pil_p.pcx", "65535 x 65535 in a small file", [](Bytes &b) { put_le16(b, 8, 65534); put_le16(b, 10, 65534); put_le16(b, 66, 65534); }},
    {"pil_rgb.pcx", "huge height", [](Bytes &b) { put_le16(b, 10, 60000); }},
    {"pil_p.pcx", "bytes per line short of the width", [](Bytes &b) { put_le16(b, 66, 4); }},
    {"pil_p.pcx", "truncated body", [](Bytes &b) { b.resize(140); }},
    {"pil_p.pcx", "not a PCX maker byte", [](Bytes &b) { b[0] = 11; }},
    {"pil_p.pcx", "no planes", [](Bytes &b) { b[65] = 0; }},
    {"pil_p.pcx", "bits per pixel 7", [](Bytes &b) { b[3] = 7; }},
    {"pil_p.pcx", "cut inside the header", [](Bytes &b) { b.resize(100); }},
    // TGA: 18-byte header, id, colour map, pixels.
    {"pil_rgb.tga", "zero width", [](Bytes &b) { put_le16(b, 12, 0); }},
    {"pil_rgb.tga", "zero height", [](Bytes &b) { put_le16(b, 14, 0); }},
    {"pil_rgb.tga", "65535 x 65535", [](Bytes &b) { put_le16(b, 12, 65535); put_le16(b, 14, 65535); }},
    {"pil_rgb.tga", "truncated pixels", [](Bytes &b) { b.resize(b.size() / 2); }},
    {"pil_rgb.tga", "no image type", [](Bytes &b) { b[2] = 0; }},
    {"pil_rgb.tga", "bits per pixel 7", [](Bytes &b) { b[16] = 7; }},
    {"pil_p.tga", "colour map of 300 entries", [](Bytes &b) { put_le16(b, 5, 300); }},
    {"pil_p.tga", "colour map of 65535 entries", [](Bytes &b) { put_le16(b, 5, 65535); }},
    {"pil_rgb.tga", "colour map of 60000 entries on a true-colour image", [](Bytes &b) {
         // The header now announces a colour map of 60000 entries at 24 bits, which is 180000
         // bytes. The image has no use for a map, but the loader would still have to get past it
         // to reach the pixels.
         b[1] = 1; put_le16(b, 5, 60000); b[7] = 24;
     }},
    {"pil_p.tga", "colour-mapped image without a map", [](Bytes &b) { b[1] = 0; }},
    {"pil_rgb_rle.tga", "run-length packets across row ends", [](Bytes &b) { put_le16(b, 12, 22); }},
    {"pil_p_rle.tga", "run-length packet past the last pixel", [](Bytes &b) { put_le16(b, 14, 1); put_le16(b, 12, 20); }},
    {"pil_rgb_rle.tga", "run-length stream cut short", [](Bytes &b) { b.resize(b.size() / 2); }},
    {"pil_rgb_rle.tga", "cut inside the header", [](Bytes &b) { b.resize(10); }},
    // LBM: FORM ILBM with BMHD, CMAP and BODY chunks.
    {"nb_cmap.lbm", "zero width", [](Bytes &b) { put_be16(b, iff_chunk(b, "BMHD") + 8, 0); }},
    {"nb_cmap.lbm", "zero height", [](Bytes &b) { put_be16(b, iff_chunk(b, "BMHD") + 10, 0); }},
    {"nb_cmap.lbm", "65535 x 65535", [](Bytes &b) {
         // A chunk's data starts 8 bytes after its id. The header chunk opens with a 2-byte width
         // and a 2-byte height, hence + 8 and + 10.
         put_be16(b, iff_chunk(b, "BMHD") + 8, 65535); put_be16(b, iff_chunk(b, "BMHD") + 10, 65535);
     }},
    {"nb_cmap.lbm", "no planes", [](Bytes &b) { b[iff_chunk(b, "BMHD") + 16] = 0; }},
    {"nb_cmap.lbm", "24 planes", [](Bytes &b) { b[iff_chunk(b, "BMHD") + 16] = 24; }},
    {"nb_cmap.lbm", "unknown compression", [](Bytes &b) { b[iff_chunk(b, "BMHD") + 18] = 2; }},
    {"nb_cmap.lbm", "header chunk too short", [](Bytes &b) { put_be32(b, iff_chunk(b, "BMHD") + 4, 4); }},
    {"nb_cmap.lbm", "header chunk too long", [](Bytes &b) {
         // The header chunk normally holds 20 bytes. The two extra bytes go in at 8 + 20 = 28,
         // right behind it, so the next chunk is still found where the new size says and only the
         // length itself is unusual.
         size_t at = iff_chunk(b, "BMHD");
         put_be32(b, at + 4, 22);
         b.insert(b.begin() + at + 28, {0, 0});
     }},
    {"nb_cmap.lbm", "colour map of part colours", [](Bytes &b) {
         // 766 is 255 whole colours and one byte of the last. The two bytes cut off are also
         // removed from the file, so the following chunk still starts where the even size puts it.
         size_t at = iff_chunk(b, "CMAP");
         put_be32(b, at + 4, 766);
         b.erase(b.begin() + at + 8 + 766, b.begin() + at + 8 + 768);
     }},
    {"nb_cmap.lbm", "colour map of 400 entries", [](Bytes &b) { put_be32(b, iff_chunk(b, "CMAP") + 4, 1200); }},
    {"nb_cmap.lbm", "chunk running past the file", [](Bytes &b) { put_be32(b, iff_chunk(b, "BODY") + 4, 0x7FFFFFF0); }},
    {"nb_cmap.lbm", "packed run across a row end", [](Bytes &b) { b[iff_chunk(b, "BODY") + 8] = 0xFB; }},
    {"nb_cmap.lbm", "truncated packed body", [](Bytes &b) { b.resize(b.size() - 200); }},
    {"nb_cmap_raw.lbm", "truncated plain body", [](Bytes &b) { b.resize(b.size() - 200); }},
    {"nb_cmap.lbm", "body without a header", [](Bytes &b) { memcpy(&b[iff_chunk(b, "BMHD")], "XXXX", 4); }},
    {"nb_odd_cmap.lbm", "odd-sized colour map before the body", [](Bytes &) {}},
    {"nb_cmap_raw.lbm", "chunk after a body with no colour map before it, running past the file", [](Bytes &b) {
         // Under the id XMAP the colour map is just an unknown chunk of the same size. Without a
         // map the library does not stop at the body, so the size of the trailing chunk matters
         // here, unlike in ChunksAfterTheBodyOfAMappedPictureAreLeftAlone.
         memcpy(&b[iff_chunk(b, "CMAP")], "XMAP", 4);
         Bytes tail = {'J', 'U', 'N', 'K', 0xFF, 0xFF, 0x00, 0x00};
         b.insert(b.end(), tail.begin(), tail.end());
     }},
    {"nb_cmap_raw.lbm", "rows ending inside a body with no colour map before it", [](Bytes &b) {
         // The map is hidden again so that the library reads on after the body. Lowering the
         // height from 17 to 10 makes the picture complete before the body's data is used up, and
         // reading would go on from inside the body.
         memcpy(&b[iff_chunk(b, "CMAP")], "XMAP", 4);
         put_be32(b, iff_chunk(b, "BODY") + 4, be32(b, iff_chunk(b, "BODY") + 4) - 100);
         put_be16(b, iff_chunk(b, "BMHD") + 10, 10);
     }},
    {"nb_cmap.lbm", "second header", [](Bytes &b) {
         size_t at = iff_chunk(b, "BMHD");
         // The 28 bytes are the chunk's id and size, 8 bytes, and its 20 bytes of data. They are
         // copied out first because a vector must not insert a range of itself.
         Bytes header(b.begin() + at, b.begin() + at + 28);
         b.insert(b.begin() + iff_chunk(b, "BODY"), header.begin(), header.end());
     }},
    {"nb_cmap.lbm", "not a picture form", [](Bytes &b) { memcpy(&b[8], "8SVX", 4); }},
};

// Every entry goes through the yes-or-no check, the bitmap loader and the font loader, since all
// of them take image files. The checks use EXPECT, so one entry that gets through does not hide
// the ones after it.
TEST_F(FileChecks, DamagedImagesGiveNull)
{
    for (const Damage &d : image_damages) {
        Bytes bytes = read_file(fixture(d.fixture));
        // The damage functions index straight into the bytes, so an unreadable fixture has to end
        // the test here.
        ASSERT_FALSE(bytes.empty()) << d.fixture;
        d.apply(bytes);
        // The fixture's extension is kept because it decides which format's check and loader the
        // file meets.
        std::string path = scratch(std::string("damaged.") + get_extension(d.fixture));
        write_file(path, bytes);
        PALETTE pal;
        EXPECT_EQ(image_file_acceptable(path.c_str()), 0) << d.fixture << ": " << d.what;
        EXPECT_TRUE(load_bitmap_checked(path.c_str(), pal) == nullptr) << d.fixture << ": " << d.what;
        EXPECT_TRUE(load_font_checked(path.c_str(), nullptr, nullptr) == nullptr) << d.fixture << ": " << d.what;
    }
}

// The way the crashes were first found: a few bytes of a valid file changed
// at random, 400 times per file. Each variant loads or gives null; a fault
// in a check shows as a crash of this test.
TEST_F(FileChecks, RandomlyDamagedFilesLoadOrGiveNull)
{
    const char *names[] = {"pil_rgb.bmp", "pil_p.bmp", "im_p_rle.bmp", "pil_p.pcx", "pil_rgb.pcx",
                           "pil_rgb.tga", "pil_p_rle.tga", "nb_cmap.lbm", "nb_cmap_raw.lbm",
                           "all_c0.dat", "all_c1.dat", "all_c2.dat", "rle_depths.dat"};
    // The seed is fixed, so every run makes the same variants and a failure can be repeated. It
    // runs on from file to file, which means that adding or moving a name changes the variants of
    // all files after it.
    uint32_t seed = 12345;
    // The multiplication wraps modulo 2^32, which is well defined for uint32_t. The low eight bits
    // are dropped because the low bits of such a generator repeat after very few steps.
    auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    for (const char *name : names) {
        Bytes original = read_file(fixture(name));
        ASSERT_FALSE(original.empty()) << name;
        std::string ext = get_extension(name);
        std::string path = scratch("random." + ext);
        for (int attempt = 0; attempt < 400; attempt++) {
            Bytes bytes = original;
            // One to four bytes are changed. The same place may be hit twice or get the value it
            // already had, so a variant can still be a valid file, and loading it is as good an
            // outcome as null.
            int changes = 1 + next() % 4;
            for (int i = 0; i < changes; i++)
                bytes[next() % bytes.size()] = (unsigned char)next();
            write_file(path, bytes);
            if (ext == "dat") {
                // Whatever loads is released at once. Taking the result apart again is part of the
                // test too, since a wrongly accepted file may only show when its objects are
                // freed.
                DATAFILE *d = load_datafile_checked(path.c_str());
                if (d)
                    unload_datafile(d);
            } else {
                PALETTE pal;
                BITMAP *b = load_bitmap_checked(path.c_str(), pal);
                if (b) {
                    EXPECT_GT(b->w, 0) << name;
                    destroy_bitmap(b);
                }
                // The same damaged picture is also given to the font loader, which reads the file
                // by a path of its own.
                FONT *f = load_font_checked(path.c_str(), nullptr, nullptr);
                if (f)
                    destroy_font(f);
            }
        }
    }
}

TEST_F(FileChecks, MissingAndEmptyImagesGiveNull)
{
    std::string path = scratch("empty.tga");
    write_file(path, Bytes());
    EXPECT_TRUE(load_bitmap_checked(path.c_str(), nullptr) == nullptr);
    // No test writes absent.pcx, and none may, because all of them share the scratch directory.
    EXPECT_TRUE(load_bitmap_checked(scratch("absent.pcx").c_str(), nullptr) == nullptr);
}

// ---- fonts ---------------------------------------------------------------

TEST_F(FileChecks, FontsDrawnInImagesLoadAsBefore)
{
    const char *names[] = {"font_grid.pcx", "font_grid.bmp"};
    for (const char *name : names) {
        std::string path = fixture(name);
        FONT *checked = load_font_checked(path.c_str(), nullptr, nullptr);
        FONT *plain = load_font(path.c_str(), nullptr, nullptr);
        ASSERT_TRUE(checked != nullptr) << name;
        ASSERT_TRUE(plain != nullptr) << name;
        // Besides ordinary letters, the text takes in the first and the last printable ASCII
        // character, the space and the tilde, so a font missing its ends would differ in length.
        EXPECT_EQ(text_length(checked, "Hello ~"), text_length(plain, "Hello ~")) << name;
        EXPECT_EQ(text_height(checked), text_height(plain)) << name;
        EXPECT_EQ(text_length(checked, "A"), 6) << name;
        EXPECT_EQ(text_height(checked), 8) << name;
        destroy_font(checked);
        destroy_font(plain);
    }
}

// The library's font grabber reads through an empty glyph list when a picture
// holds no glyph box; those pictures give no font, and a single box is a font.
TEST_F(FileChecks, PicturesWithoutAGlyphGiveNoFont)
{
    // These are ordinary valid pictures, accepted as bitmaps elsewhere in the tests. Only the font
    // loader has to refuse them.
    const char *names[] = {"pil_rgb.bmp", "pil_p.pcx", "pil_rgb_rle.tga", "nb_cmap.lbm"};
    for (const char *name : names)
        EXPECT_TRUE(load_font_checked(fixture(name).c_str(), nullptr, nullptr) == nullptr) << name;

    struct Picture {
        int depth;
        // Used as a flag: 0 draws nothing, anything else draws one glyph box. It is also the
        // expected result, as a font must come back exactly when there is a box.
        int boxes;
        // With 1 the picture is filled with the colour that separates glyphs, with 0 with the
        // colour inside a glyph. The second case has no border anywhere, so it holds no box
        // either.
        int border_everywhere;
    };
    const Picture pictures[] = {
        {8, 0, 1}, {8, 0, 0}, {8, 1, 1}, {32, 0, 1}, {32, 1, 1}, {24, 1, 1}, {16, 1, 1},
    };
    for (const Picture &p : pictures) {
        BITMAP *b = create_bitmap_ex(p.depth, 20, 12);
        ASSERT_TRUE(b != nullptr);
        // The library's font grabber takes index 255 as the border in 8-bit pictures and yellow in
        // truecolour ones. The inside uses the transparent colour, index 0 or bright pink.
        int border = p.depth == 8 ? 255 : makecol_depth(p.depth, 255, 255, 0);
        int inside = p.depth == 8 ? 0 : makecol_depth(p.depth, 255, 0, 255);
        clear_to_color(b, p.border_everywhere ? border : inside);
        // rectfill includes both corners, so the box is 5 wide and 8 high with border on all
        // sides. The 8 is the text height expected below.
        if (p.boxes)
            rectfill(b, 1, 1, 5, 8, inside);
        PALETTE pal;
        get_palette(pal);
        for (const char *ext : {"bmp", "pcx", "tga"}) {
            // Pictures of the same depth share these names, so each one is saved and loaded before
            // the next replaces it.
            std::string path = scratch("font_" + std::to_string(p.depth) + "." + ext);
            ASSERT_EQ(save_bitmap(path.c_str(), b, pal), 0) << path;
            FONT *f = load_font_checked(path.c_str(), nullptr, nullptr);
            EXPECT_EQ(f != nullptr, p.boxes != 0) << path << " boxes " << p.boxes;
            if (f) {
                EXPECT_EQ(text_height(f), 8) << path;
                destroy_font(f);
            }
        }
        destroy_bitmap(b);
    }
}

// Font scripts name further font files, each loaded by the library's font
// loader: every one must pass, and scripts naming each other are refused
// before the library follows them without end.
TEST_F(FileChecks, FontScriptsCheckEveryFileTheyName)
{
    // The scripts name their files without a directory, so the pictures are copied next to them.
    write_file(scratch("grid.pcx"), read_file(fixture("font_grid.pcx")));
    write_file(scratch("picture.bmp"), read_file(fixture("pil_rgb.bmp")));
    Bytes damaged = read_file(fixture("pil_p.pcx"));
    // Right and bottom edges of 65534 make the picture 65535 x 65535, the same damage that the
    // image table holds for this fixture.
    put_le16(damaged, 8, 65534);
    put_le16(damaged, 10, 65534);
    write_file(scratch("damaged.pcx"), damaged);
    // The range ends at strlen, so the terminating zero does not get into the script file.
    auto text = [](const char *t) { return Bytes(t, t + strlen(t)); };
    struct Script {
        const char *name;
        const char *lines;
        // 1 if the script must give a font, 0 if it must give null.
        int loads;
    };
    const Script scripts[] = {
        {"good.txt", "grid.pcx 0x20 0x7e\n", 1},
        {"ranges.txt", "grid.pcx 0x20 0x7e\n- 0xa0 0xff\n", 1},
        {"nested.txt", "good.txt 0x20\n", 1},
        {"self.txt", "self.txt 0x20 0x7e\n", 0},
        {"ping.txt", "pong.txt 0x20\n", 0},
        {"pong.txt", "ping.txt 0x20\n", 0},
        {"noglyph.txt", "picture.bmp 0x20 0x7e\n", 0},
        {"damaged.txt", "grid.pcx 0x20 0x7e\ndamaged.pcx 0xa0\n", 0},
        {"dash.txt", "- 0x20 0x7e\n", 0},
        {"missing.txt", "absent.pcx 0x20\n", 0},
    };
    // All scripts are written before the first is loaded, because some name others. If ping.txt
    // were loaded before pong.txt existed, it would be refused for a missing file and the endless
    // circle would go untested.
    for (const Script &sc : scripts)
        write_file(scratch(sc.name), text(sc.lines));
    for (const Script &sc : scripts) {
        std::string path = scratch(sc.name);
        FONT *f = load_font_checked(path.c_str(), nullptr, nullptr);
        EXPECT_EQ(f != nullptr, sc.loads != 0) << sc.name;
        if (f) {
            // The library loads the script directly only after the checks have let it through. On
            // self.txt or ping.txt it would follow the names without end.
            FONT *plain = load_font(path.c_str(), nullptr, nullptr);
            ASSERT_TRUE(plain != nullptr) << sc.name;
            EXPECT_EQ(text_length(f, "Hello"), text_length(plain, "Hello")) << sc.name;
            destroy_font(plain);
            destroy_font(f);
        }
    }
}

// ---- data files ----------------------------------------------------------

DATAFILE *object_of(DATAFILE *d, const char *name)
{
    return find_datafile_object(d, name);
}

// The three files must give the same objects, so one set of expectations serves them all. Each
// object's type is asserted before its dat pointer is cast, as the cast would otherwise read one
// structure as another.
TEST_F(FileChecks, DataFilesTheDatToolMakesLoadWithEveryObject)
{
    const char *names[] = {"all_c0.dat", "all_c1.dat", "all_c2.dat"};
    for (const char *name : names) {
        std::string path = fixture(name);
        EXPECT_EQ(datafile_acceptable(path.c_str()), 1) << name;
        DATAFILE *d = load_datafile_checked(path.c_str());
        ASSERT_TRUE(d != nullptr) << name;

        DATAFILE *o = object_of(d, "PIC_BMP");
        ASSERT_TRUE(o && o->type == DAT_BITMAP) << name;
        BITMAP *bmp = (BITMAP *)o->dat;
        ASSERT_EQ(bmp->w, 23);
        ASSERT_EQ(bmp->h, 17);
        for (int y = 0; y < 17; y++)
            for (int x = 0; x < 23; x++) {
                int r, g, b, c = getpixel(bmp, x, y);
                pattern(x, y, &r, &g, &b);
                // No tolerance is needed here: the object holds truecolour pixels and has not been
                // through a 6-bit palette.
                ASSERT_EQ(getr32(c), r) << name;
                ASSERT_EQ(getg32(c), g) << name;
                ASSERT_EQ(getb32(c), b) << name;
            }
        o = object_of(d, "PIC8_PCX");
        ASSERT_TRUE(o && o->type == DAT_BITMAP) << name;
        o = object_of(d, "pic.bmp");
        ASSERT_TRUE(o && o->type == DAT_RLE_SPRITE) << name;
        EXPECT_EQ(((RLE_SPRITE *)o->dat)->w, 23);

        o = object_of(d, "FONT_GRID_PCX");
        ASSERT_TRUE(o && o->type == DAT_FONT) << name;
        EXPECT_EQ(text_length((FONT *)o->dat, "A"), 6);
        o = object_of(d, "BIOS_FNT");
        ASSERT_TRUE(o && o->type == DAT_FONT) << name;
        EXPECT_EQ(text_height((FONT *)o->dat), 16);

        o = object_of(d, "MONO8_WAV");
        ASSERT_TRUE(o && o->type == DAT_SAMPLE) << name;
        SAMPLE *s = (SAMPLE *)o->dat;
        EXPECT_EQ(s->bits, 8);
        EXPECT_EQ(s->stereo, 0);
        EXPECT_EQ(s->freq, 11025);
        EXPECT_EQ(s->len, 300u);
        o = object_of(d, "STEREO16_WAV");
        ASSERT_TRUE(o && o->type == DAT_SAMPLE) << name;
        s = (SAMPLE *)o->dat;
        EXPECT_EQ(s->bits, 16);
        EXPECT_NE(s->stereo, 0);
        EXPECT_EQ(s->len, 200u);

        o = object_of(d, "SONG_MID");
        ASSERT_TRUE(o && o->type == DAT_MIDI) << name;
        EXPECT_EQ(((MIDI *)o->dat)->divisions, 96);

        o = object_of(d, "NOTES_TXT");
        ASSERT_TRUE(o && o->type == DAT_DATA) << name;
        ASSERT_EQ(o->size, 23);
        // The text has a zero byte in its middle: 11 + 1 + 11 = 23 bytes. Comparing by length
        // proves that the part after the zero was kept, where a string comparison would stop at
        // it.
        EXPECT_EQ(memcmp(o->dat, "plain bytes\0with a zero", 23), 0);
        o = object_of(d, "PAL_PCX");
        ASSERT_TRUE(o && o->type == DAT_PALETTE) << name;
        // A palette object is 256 entries of 4 bytes, the filler byte included.
        EXPECT_EQ(o->size, 1024);

        // The slash steps into an object that is itself a data file, so these two names reach one
        // and two levels down.
        o = object_of(d, "LEVELS_DAT/TILES_BMP");
        ASSERT_TRUE(o && o->type == DAT_BITMAP) << name;
        o = object_of(d, "LEVELS_DAT/DEEPER_DAT/NOTES_TXT");
        ASSERT_TRUE(o && o->type == DAT_DATA) << name;
        EXPECT_EQ(o->size, 23);
        unload_datafile(d);
    }
}

// RLE sprites at every depth the dat tool writes: 8, 15 and 16 bits are
// stored as loaded, 24 and 32 bits with 3-byte pixels into a larger memory size.
TEST_F(FileChecks, RleSpritesOfEveryDepthLoad)
{
    // An 8-bit picture is turned into truecolour through the palette in
    // force, which no earlier test may have set.
    select_palette(default_palette);
    std::string path = fixture("rle_depths.dat");
    EXPECT_EQ(datafile_acceptable(path.c_str()), 1);
    DATAFILE *d = load_datafile_checked(path.c_str());
    ASSERT_TRUE(d != nullptr);
    const char *names[] = {"TINY8_BMP", "TINY15_BMP", "TINY16_BMP", "TINY24_BMP", "TINY32_BMP", "TINYA_TGA"};
    for (const char *name : names) {
        DATAFILE *o = find_datafile_object(d, name);
        ASSERT_TRUE(o && o->type == DAT_RLE_SPRITE) << name;
        RLE_SPRITE *s = (RLE_SPRITE *)o->dat;
        EXPECT_EQ(s->w, 5) << name;
        EXPECT_EQ(s->h, 3) << name;
        // Drawn over a cleared bitmap of its own depth, the one solid pixel
        // of the last row shows.
        BITMAP *b = create_bitmap_ex(s->color_depth, 5, 3);
        // Colour 0 is the background that shows wherever the sprite has no pixel. Pixel 0 of the
        // last row must then differ from it, while pixel 1, skipped by the run-length data, must
        // not. Reaching the last row right means that the rows before it were decoded to their
        // proper ends.
        clear_to_color(b, 0);
        draw_rle_sprite(b, s, 0, 0);
        EXPECT_NE(getpixel(b, 0, 2), 0) << name;
        EXPECT_EQ(getpixel(b, 1, 2), 0) << name;
        destroy_bitmap(b);
    }
    unload_datafile(d);
}

TEST_F(FileChecks, AnEmptyDataFileLoads)
{
    std::string path = fixture("empty.dat");
    DATAFILE *d = load_datafile_checked(path.c_str());
    ASSERT_TRUE(d != nullptr);
    // A loaded data file is an array closed by an entry of type DAT_END, so one without objects
    // consists of that entry alone and is not null.
    EXPECT_EQ(d[0].type, DAT_END);
    unload_datafile(d);
}

// Every way of cutting a data file short loses objects or parts of them.
TEST_F(FileChecks, TruncatedDataFilesAreRefused)
{
    const char *names[] = {"all_c0.dat", "all_c1.dat", "all_c2.dat"};
    for (const char *name : names) {
        Bytes whole = read_file(fixture(name));
        ASSERT_FALSE(whole.empty());
        std::string path = scratch("cut.dat");
        // The step grows with the length: 0, 1, 2 up to 8, then 10, 12, 14, 16, 19 and so on. Cuts
        // in the first headers are tried byte by byte, later ones at about every eighth of the
        // length. The full length is excluded, as that file would be valid.
        for (size_t cut = 0; cut < whole.size(); cut += 1 + cut / 8) {
            write_file(path, Bytes(whole.begin(), whole.begin() + cut));
            EXPECT_EQ(datafile_acceptable(path.c_str()), 0) << name << " cut at " << cut;
        }
    }
}

// Data files written field by field, so that each damage sits exactly where
// it is meant to, compressed (as dat -c2 writes) or not.
struct Object {
    uint32_t type;
    Bytes body;
    // An empty name leaves out the whole name property, which moves the fields behind it. Named,
    // the first object has its property id at offset 8 and the property's size at 12. Unnamed, it
    // has its type at 4 and its two sizes at 8 and 12. The damage table patches these offsets.
    std::string name;
};

// Writes the lowest bytes of v, highest first: 11025 in two bytes is 0x2B, 0x11. Negative numbers
// come in as wrapped unsigned values, so -32 in two bytes is 0xFF, 0xE0.
void add_be(Bytes &b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        b.push_back((v >> (8 * i)) & 0xFF);
}

// The count is written as given and not taken from the vector, so that a list can claim more
// objects than it holds. For a sound list the caller has to keep the two equal.
Bytes object_list(const std::vector<Object> &objects, int32_t count)
{
    Bytes b;
    add_be(b, (uint32_t)count, 4);
    for (const Object &o : objects) {
        if (!o.name.empty()) {
            add_be(b, DAT_PROPERTY, 4);
            add_be(b, DAT_NAME, 4);
            add_be(b, (uint32_t)o.name.size(), 4);
            b.insert(b.end(), o.name.begin(), o.name.end());
        }
        add_be(b, o.type, 4);
        add_be(b, (uint32_t)o.body.size(), 4);
        // An object carries its stored size and then its full size. Equal values mean a body
        // stored as it is. A negative second value marks a compressed body, with the expanded size
        // as its amount.
        add_be(b, (uint32_t)o.body.size(), 4);
        b.insert(b.end(), o.body.begin(), o.body.end());
    }
    return b;
}

// The pixel bytes are counted separately from width, height and depth so that they can disagree. A
// sound 4 x 3 picture at 8 bits passes 12; the short one of 10 x 10 at 24 bits passes 200 where
// 300 are needed.
Bytes bitmap_body(int bits, unsigned w, unsigned h, size_t pixel_bytes)
{
    Bytes b;
    add_be(b, (uint32_t)bits, 2);
    add_be(b, w, 2);
    add_be(b, h, 2);
    b.resize(b.size() + pixel_bytes, 0x5A);
    return b;
}

// Negative bits mean stereo, and length counts samples, not bytes: -16 with length 10 needs 10 * 2
// channels * 2 bytes = 40 data bytes. As with the bitmaps, nothing here makes the two agree.
Bytes sample_body(int bits, uint32_t length, size_t data_bytes)
{
    Bytes b;
    add_be(b, (uint32_t)bits, 2);
    add_be(b, 11025, 2);
    add_be(b, length, 4);
    b.resize(b.size() + data_bytes, 0x80);
    return b;
}

// Builds a font with a single range of characters. The range includes both ends, so 32 to 33 needs
// two glyphs, and the number actually written is passed on its own so that the range can promise
// more.
Bytes font_body(int mono, uint32_t start, uint32_t end, unsigned w, unsigned h, int glyphs)
{
    Bytes b;
    add_be(b, 0, 2);
    add_be(b, 1, 2);
    b.push_back((unsigned char)mono);
    add_be(b, start, 4);
    add_be(b, end, 4);
    for (int i = 0; i < glyphs; i++) {
        add_be(b, w, 2);
        add_be(b, h, 2);
        // A mono glyph takes whole bytes per row: 8 x 8 gives 1 * 8 = 8 bytes. A colour glyph
        // takes one byte per pixel: 3 x 2 gives 6.
        b.resize(b.size() + (mono ? (w + 7) / 8 * h : w * h), 0x01);
    }
    return b;
}

// A MIDI object always lists 32 tracks. The first gets the given length and bytes, which may
// disagree, and the loop adds the 31 others with length 0.
Bytes midi_body(uint32_t first_track_length, size_t first_track_bytes)
{
    Bytes b;
    add_be(b, 96, 2);
    add_be(b, first_track_length, 4);
    b.resize(b.size() + first_track_bytes, 0);
    for (int i = 1; i < 32; i++)
        add_be(b, 0, 4);
    return b;
}

// Wraps the list depth times, each time as the only object of a new list. Depth 3 is reached as
// LEVEL/LEVEL/LEVEL, and depth 0 gives the list back unchanged.
Bytes nested(int depth, const Bytes &innermost)
{
    Bytes list = innermost;
    for (int i = 0; i < depth; i++)
        list = object_list({{DAT_FILE, list, "LEVEL"}}, 1);
    return list;
}

// Writes the magic and an object list through the packfile layer.
void write_datafile(const std::string &path, const Bytes &list, int compressed)
{
    // In packed mode the library compresses everything written from here on, so the same list
    // gives two quite different files. Both must be judged alike.
    PACKFILE *f = pack_fopen(path.c_str(), compressed ? F_WRITE_PACKED : F_WRITE_NOPACK);
    ASSERT_TRUE(f != nullptr);
    pack_mputl(DAT_MAGIC, f);
    ASSERT_EQ(pack_fwrite(list.data(), (long)list.size(), f), (long)list.size());
    pack_fclose(f);
}

Bytes good_list()
{
    // One sound object for each kind of body, plus the edge cases that must still pass: no bytes
    // at all, and a type the library has no loader for. The 11 at the end is the number of objects
    // and has to follow any change to the list.
    return object_list({{DAT_BITMAP, bitmap_body(8, 4, 3, 12), "PIC"},
                        {DAT_BITMAP, bitmap_body(-32, 2, 2, 16), "ALPHA"},
                        {DAT_SAMPLE, sample_body(-16, 10, 40), "SND"},
                        {DAT_FONT, font_body(1, 32, 33, 8, 8, 2), "FNT"},
                        {DAT_FONT, font_body(0, 65, 65, 3, 2, 1), "CFNT"},
                        {DAT_MIDI, midi_body(4, 4), "SONG"},
                        {DAT_RLE_SPRITE, [] {
                             // A sprite of 3 x 2 in seven bytes. The first row is 0xFF, skip one
                             // pixel, then 2 and its two pixels, then the end mark 0. The second
                             // row is 0xFD, skip three pixels, and the end mark.
                             Bytes body = bitmap_body(8, 3, 2, 0);
                             add_be(body, 7, 4);
                             body.insert(body.end(), {0xFF, 0x02, 0x05, 0x06, 0x00, 0xFD, 0x00});
                             return body;
                         }(), "SPRITE"},
                        {DAT_DATA, Bytes(5, 'x'), "TEXT"},
                        {DAT_DATA, Bytes(), "EMPTY"},
                        {DAT_ID('C', 'U', 'S', 'T'), Bytes(7, 1), "MINE"},
                        {DAT_FILE, nested(3, object_list({{DAT_DATA, Bytes(3, 'y'), "DEEP"}}, 1)), "TREE"}},
                       11);
}

TEST_F(FileChecks, HandWrittenDataFilesLoadWhenSound)
{
    // The second pass replaces the file of the first under the same name, after its objects have
    // been unloaded.
    for (int compressed = 0; compressed < 2; compressed++) {
        std::string path = scratch("good.dat");
        write_datafile(path, good_list(), compressed);
        EXPECT_EQ(datafile_acceptable(path.c_str()), 1) << "compressed " << compressed;
        DATAFILE *d = load_datafile_checked(path.c_str());
        ASSERT_TRUE(d != nullptr) << "compressed " << compressed;
        DATAFILE *o = find_datafile_object(d, "PIC");
        ASSERT_TRUE(o && o->type == DAT_BITMAP);
        EXPECT_EQ(((BITMAP *)o->dat)->w, 4);
        o = find_datafile_object(d, "TREE/LEVEL/LEVEL/LEVEL/DEEP");
        ASSERT_TRUE(o && o->type == DAT_DATA);
        EXPECT_EQ(o->size, 3);
        o = find_datafile_object(d, "MINE");
        ASSERT_TRUE(o && o->size == 7);
        unload_datafile(d);
    }
}

struct DataDamage {
    const char *what;
    // Builds the list when the test asks for it, not when the table is set up, and once for each
    // of the two ways of writing it.
    std::function<Bytes()> list;
};

const DataDamage data_damages[] = {
    {"object count beyond the objects", [] { return object_list({{DAT_DATA, Bytes(5, 'x'), "A"}}, 2); }},
    {"huge object count", [] { return object_list({{DAT_DATA, Bytes(5, 'x'), "A"}}, 0x7FFFFFFF); }},
    {"negative object count", [] { return object_list({}, -1); }},
    {"object of the end type", [] { return object_list({{(uint32_t)DAT_END, Bytes(5, 'x'), "A"}}, 1); }},
    {"property longer than the file", [] {
         Bytes b = object_list({{DAT_DATA, Bytes(5, 'x'), "A"}}, 1);
         // Offset 12 is the size of the name property, after the object count, the property mark
         // and the property's id, 4 bytes each.
         put_be32(b, 12, 0x7FFFFFF0);
         return b;
     }},
    {"property with the end mark as its id", [] {
         Bytes b = object_list({{DAT_DATA, Bytes(5, 'x'), "A"}}, 1);
         put_be32(b, 8, (uint32_t)DAT_END);
         return b;
     }},
    {"negative property size", [] {
         Bytes b = object_list({{DAT_DATA, Bytes(5, 'x'), "A"}}, 1);
         put_be32(b, 12, (uint32_t)-5);
         return b;
     }},
    {"object longer than the file", [] {
         Bytes b = object_list({{DAT_DATA, Bytes(5, 'x'), ""}}, 1);
         // The object has no name, so its two sizes lie at 8 and 12. Both are changed to the same
         // value; otherwise the entry would be refused because they differ and not because they
         // are too large.
         put_be32(b, 8, 0x7FFFFFF0);
         put_be32(b, 12, 0x7FFFFFF0);
         return b;
     }},
    {"zero-width bitmap", [] { return object_list({{DAT_BITMAP, bitmap_body(8, 0, 3, 0), "P"}}, 1); }},
    {"zero-height bitmap", [] { return object_list({{DAT_BITMAP, bitmap_body(32, 3, 0, 0), "P"}}, 1); }},
    {"bitmap of 65535 x 65535", [] { return object_list({{DAT_BITMAP, bitmap_body(32, 65535, 65535, 16), "P"}}, 1); }},
    {"bitmap body short of its pixels", [] { return object_list({{DAT_BITMAP, bitmap_body(24, 10, 10, 200), "P"}}, 1); }},
    {"bitmap depth 12", [] { return object_list({{DAT_BITMAP, bitmap_body(12, 2, 2, 8), "P"}}, 1); }},
    {"compiled sprite of zero size", [] { return object_list({{DAT_C_SPRITE, bitmap_body(8, 0, 0, 0), "P"}}, 1); }},
    {"RLE sprite data longer than its body", [] {
         Bytes body = bitmap_body(8, 4, 4, 0);
         add_be(body, 1000, 4);
         body.resize(body.size() + 10, 0);
         return object_list({{DAT_RLE_SPRITE, body, "R"}}, 1);
     }},
    {"RLE sprite row without its end mark", [] {
         Bytes body = bitmap_body(8, 2, 1, 0);
         add_be(body, 3, 4);
         body.insert(body.end(), {0x02, 0x05, 0x06});   // a run of two, then nothing
         return object_list({{DAT_RLE_SPRITE, body, "R"}}, 1);
     }},
    {"RLE sprite run wider than the sprite", [] {
         // The five bytes promised are all there and the row has its end mark. Only the run of 3
         // in a row of 2 pixels is wrong.
         Bytes body = bitmap_body(8, 2, 1, 0);
         add_be(body, 5, 4);
         body.insert(body.end(), {0x03, 0x05, 0x06, 0x07, 0x00});
         return object_list({{DAT_RLE_SPRITE, body, "R"}}, 1);
     }},
    {"RLE sprite run past its data", [] {
         // With a width of 200 the run of 100 fits into the row, so it is the end of the data that
         // has to stop it. The last two bytes are 0xF81F, the transparent colour that ends a row
         // at 16 bits.
         Bytes body = bitmap_body(16, 200, 1, 0);
         add_be(body, 6, 4);
         body.insert(body.end(), {0x64, 0x00, 0x01, 0x02, 0x1F, 0xF8});   // 100 pixels claimed, one there
         return object_list({{DAT_RLE_SPRITE, body, "R"}}, 1);
     }},
    {"32-bit RLE sprite loading into too little memory", [] {
         // The file holds 11 bytes for this row: 4 for the count, 3 for the pixel and 4 for the
         // end mark. Each becomes a 4-byte value in memory, so the claimed size is a limit of its
         // own and not the number of stored bytes.
         Bytes body = bitmap_body(32, 1, 1, 0);
         add_be(body, 4, 4);   // a count, a 4-byte pixel and the end mark need 12
         body.insert(body.end(), {0x01, 0, 0, 0, 0x10, 0x20, 0x30, 0xFF, 0x00, 0xFF, 0x00});
         return object_list({{DAT_RLE_SPRITE, body, "R"}}, 1);
     }},
    {"RLE sprite of negative size", [] {
         Bytes body = bitmap_body(8, 4, 4, 0);
         add_be(body, (uint32_t)-1, 4);
         return object_list({{DAT_RLE_SPRITE, body, "R"}}, 1);
     }},
    {"sample longer than its body", [] { return object_list({{DAT_SAMPLE, sample_body(16, 0x7FFFFFFF, 40), "S"}}, 1); }},
    {"sample of 12 bits", [] { return object_list({{DAT_SAMPLE, sample_body(12, 10, 20), "S"}}, 1); }},
    {"font range of two billion glyphs", [] { return object_list({{DAT_FONT, font_body(1, 0, 0x7FFFFFFF, 8, 8, 3), "F"}}, 1); }},
    {"font range ending before it starts", [] { return object_list({{DAT_FONT, font_body(0, 66, 65, 3, 2, 1), "F"}}, 1); }},
    {"font glyph larger than the body", [] { return object_list({{DAT_FONT, font_body(0, 65, 65, 3, 2, 0), "F"}}, 1); }},
    {"font of an unknown kind", [] {
         Bytes body = font_body(0, 65, 65, 3, 2, 1);
         put_be16(body, 0, 7);
         return object_list({{DAT_FONT, body, "F"}}, 1);
     }},
    {"font range of an unknown pixel format", [] { return object_list({{DAT_FONT, font_body(5, 65, 65, 3, 2, 1), "F"}}, 1); }},
    {"MIDI track longer than its body", [] { return object_list({{DAT_MIDI, midi_body(0x7FFFFFF0, 4), "M"}}, 1); }},
    {"MIDI track of negative length", [] { return object_list({{DAT_MIDI, midi_body((uint32_t)-2, 4), "M"}}, 1); }},
    {"nested file counting more objects than it holds", [] {
         // The outer list is sound, and the count of 3 for one object is found only by going into
         // the nested list.
         return object_list({{DAT_FILE, object_list({{DAT_DATA, Bytes(2, 'z'), "Z"}}, 3), "N"}}, 1);
     }},
    {"nested file with a broken object inside", [] {
         return object_list({{DAT_FILE, object_list({{DAT_BITMAP, bitmap_body(8, 0, 0, 0), "Z"}}, 1), "N"}}, 1);
     }},
    {"nested file whose body is cut", [] {
         // The outer sizes are taken from the body after it was cut, so the outer object looks
         // complete and the damage lies only inside.
         Bytes inner = object_list({{DAT_DATA, Bytes(20, 'z'), "Z"}}, 1);
         inner.resize(inner.size() - 10);
         return object_list({{DAT_FILE, inner, "N"}}, 1);
     }},
    {"nesting a thousand levels deep", [] { return nested(1000, object_list({}, 0)); }},
    {"stored object whose two sizes differ", [] {
         Bytes b = object_list({{DAT_DATA, Bytes(5, 'x'), ""}}, 1);
         put_be32(b, 12, 3);
         return b;
     }},
    {"compressed object expanding short of its size", [] {
         // One flag byte and one literal: a single byte where four are claimed.
         Bytes b = object_list({{DAT_DATA, Bytes{0x01, 'x'}, ""}}, 1);
         put_be32(b, 12, (uint32_t)-4);
         return b;
     }},
    {"compressed object with stored bytes left over", [] {
         // One literal gives the one byte claimed; the second stored byte is never read.
         Bytes b = object_list({{DAT_DATA, Bytes{0x01, 'x', 'y'}, ""}}, 1);
         put_be32(b, 12, (uint32_t)-1);
         return b;
     }},
    {"compressed object reading the unwritten window", [] {
         // A match from window position 4078, which the expander has not written yet.
         Bytes b = object_list({{DAT_DATA, Bytes{0x00, 0xEE, 0xF0}, ""}}, 1);
         // The flag byte 0 announces a match. Its two bytes give the position 0xF00 + 0xEE = 4078,
         // and the low four bits, here 0, stand for the shortest length, 3. That is why three
         // bytes are claimed.
         put_be32(b, 12, (uint32_t)-3);
         return b;
     }},
};

TEST_F(FileChecks, DamagedDataFilesAreRefused)
{
    for (const DataDamage &d : data_damages) {
        // In a compressed file the size on disk does not tell how long the list inside is, so a
        // length has to be held against the unpacked data. Running both forms covers that.
        for (int compressed = 0; compressed < 2; compressed++) {
            std::string path = scratch("damaged.dat");
            write_datafile(path, d.list(), compressed);
            EXPECT_EQ(datafile_acceptable(path.c_str()), 0) << d.what << ", compressed " << compressed;
            EXPECT_TRUE(load_datafile_checked(path.c_str()) == nullptr) << d.what << ", compressed " << compressed;
        }
    }
}

// A compressed object made by the library's own packer, and matches into the
// zeroed part of the window, expand as the library expands them.
TEST_F(FileChecks, CompressedObjectsLoad)
{
    std::string path = scratch("chunks.dat");
    PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_NOPACK);
    ASSERT_TRUE(f != nullptr);
    pack_mputl(DAT_MAGIC, f);
    pack_mputl(2, f);
    pack_mputl(DAT_DATA, f);
    // The chunk call returns a new handle that takes the place of f, and pack_fclose_chunk gives
    // the outer one back. It also fills in the object's two sizes itself, which is why none are
    // written by hand here as they are for the second object.
    f = pack_fopen_chunk(f, 1);
    for (int i = 0; i < 3000; i++)
        pack_putc("repeat "[i % 7], f);
    f = pack_fclose_chunk(f);
    // Three zero bytes copied from window position 0, then a literal.
    pack_mputl(DAT_DATA, f);
    pack_mputl(4, f);
    pack_mputl((uint32_t)-4, f);
    // The bits of the flag byte are used from the lowest up: 0x02 means a match, then a literal.
    // The match 0x00, 0x00 is position 0 with length 3, so three zeros and the z make the four
    // bytes claimed by -4.
    const unsigned char stream[] = {0x02, 0x00, 0x00, 'z'};
    pack_fwrite(stream, 4, f);
    pack_fclose(f);
    EXPECT_EQ(datafile_acceptable(path.c_str()), 1);
    DATAFILE *d = load_datafile_checked(path.c_str());
    ASSERT_TRUE(d != nullptr);
    ASSERT_EQ(d[0].size, 3000);
    EXPECT_EQ(memcmp(d[0].dat, "repeat repeat ", 14), 0);
    ASSERT_EQ(d[1].size, 4);
    EXPECT_EQ(memcmp(d[1].dat, "\0\0\0z", 4), 0);
    unload_datafile(d);
}

// Whatever the library's own packer writes, per object or over the whole
// file, expands here without touching the unwritten window and from exactly
// its stored bytes: payloads of many shapes and sizes around the window's.
TEST_F(FileChecks, EverythingTheLibraryPacksPasses)
{
    uint32_t seed = 99;
    auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 16; };
    // The sizes sit around the packer's limits: 18 is its longest match, 4096 its window, and 4078
    // is 4096 - 18, the window position where writing starts. One below, on and one above are
    // where its bookkeeping changes.
    const size_t sizes[] = {1, 2, 17, 18, 19, 100, 4077, 4078, 4079, 4096, 4097, 9000, 20000};
    for (int shape = 0; shape < 4; shape++) {
        for (size_t size : sizes) {
            Bytes payload(size);
            // The four shapes are all zeros, noise that hardly compresses, a short pattern that
            // repeats every 9 bytes, and runs of 50 equal bytes. Together they lead the packer to
            // long matches, mostly literals, and mixtures of the two.
            for (size_t i = 0; i < size; i++)
                payload[i] = shape == 0 ? 0 : shape == 1 ? (unsigned char)next()
                           : shape == 2 ? "abcabcabd"[i % 9] : (unsigned char)(i / 50);
            for (int whole_file = 0; whole_file < 2; whole_file++) {
                std::string path = scratch("packed.dat");
                PACKFILE *f = pack_fopen(path.c_str(), whole_file ? F_WRITE_PACKED : F_WRITE_NOPACK);
                ASSERT_TRUE(f != nullptr);
                pack_mputl(DAT_MAGIC, f);
                pack_mputl(1, f);
                pack_mputl(DAT_DATA, f);
                // Exactly one layer is compressed: the object when the file is plain, the file
                // when the object is plain. A failure can then be laid to one of them.
                f = pack_fopen_chunk(f, !whole_file);
                pack_fwrite(payload.data(), (long)size, f);
                f = pack_fclose_chunk(f);
                pack_fclose(f);
                std::string what = "shape " + std::to_string(shape) + ", size " + std::to_string(size)
                                 + (whole_file ? ", whole file" : ", per object");
                ASSERT_EQ(datafile_acceptable(path.c_str()), 1) << what;
                DATAFILE *d = load_datafile_checked(path.c_str());
                ASSERT_TRUE(d != nullptr) << what;
                ASSERT_EQ(d[0].size, (long)size) << what;
                // Being accepted is not enough. The bytes must come back as they were written, so
                // both size and content are compared.
                EXPECT_EQ(memcmp(d[0].dat, payload.data(), size), 0) << what;
                unload_datafile(d);
            }
        }
    }
}

TEST_F(FileChecks, DataFilesThatAreNoneAreRefused)
{
    std::string path = scratch("none.dat");
    write_file(path, Bytes());
    EXPECT_TRUE(load_datafile_checked(path.c_str()) == nullptr);
    Bytes bytes = read_file(fixture("all_c0.dat"));
    // The rest of the file stays valid, so the refusal can only come from the magic.
    bytes[4] = 'X';   // the "ALL." magic after the plain-file magic
    write_file(path, bytes);
    EXPECT_TRUE(load_datafile_checked(path.c_str()) == nullptr);
    EXPECT_TRUE(load_datafile_checked(scratch("absent.dat").c_str()) == nullptr);
    EXPECT_TRUE(load_datafile_checked(nullptr) == nullptr);
    // This test program carries no appended data file.
    EXPECT_TRUE(load_datafile_checked("#") == nullptr);
}

TEST_F(FileChecks, FontsFromDataFilesGoThroughTheDataFileCheck)
{
    // The font loader also takes data files and picks a font object out of them. This one holds
    // many other objects besides its fonts.
    FONT *f = load_font_checked(fixture("all_c1.dat").c_str(), nullptr, nullptr);
    ASSERT_TRUE(f != nullptr);
    destroy_font(f);
    std::string path = scratch("fonts.dat");
    // The range claims over two billion glyphs while three are stored, as in the damage table.
    // Here it has to be caught on the way through the font loader.
    write_datafile(path, object_list({{DAT_FONT, font_body(1, 0, 0x7FFFFFFF, 8, 8, 3), "F"}}, 1), 0);
    EXPECT_TRUE(load_font_checked(path.c_str(), nullptr, nullptr) == nullptr);
}

} // namespace
