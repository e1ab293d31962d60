// GIFs made by ImageMagick, Pillow and gifbuild decode to the indices,
// placements and delays that giflib (giftext) and Pillow report; every
// truncation of every fixture decodes without a fault.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>

#include "codecs/gif_decode.h"
#include "gif_test_util.h"

using namespace giftest;

namespace {

// Checks gif_decode against outside readings of the same files. GIF files are listed by gifs_in
// from two places, a scratch directory filled once by a script and the committed fixtures. For
// each, compare_with_tools decodes through a Collector and sets the frames beside giftext's text
// report, giftext's raw indices and Pillow's reading. Pixels are compared in stream order with
// giftext and in screen order with Pillow. One further test states expected fields by hand, and
// another decodes each fixture cut at each possible length.
struct GiflibImage {
    int x = 0, y = 0, w = 0, h = 0;
    bool interlaced = false;
    bool has_gce = false;
    int disposal = 0, user_input = 0, delay = 0, transparent = -1;
    bool transparency_on = false;
};

// Reads giftext's report: each image with the control extension before it.
std::vector<GiflibImage> giftext_images(const std::string &path)
{
    std::vector<GiflibImage> images;
    int status = 0;
    std::istringstream in(run("giftext " + path, &status));
    EXPECT_EQ(status, 0) << path;
    // Holds the control-extension fields until the next "Image #" line takes them. giftext prints
    // an extension before the image it governs, so the fields cannot go straight into
    // images.back().
    GiflibImage pending;
    std::string line;
    while (std::getline(in, line)) {
        int a, b, c, d;
        if (line.find("Disposal Mode:") != std::string::npos) {
            pending.has_gce = true;
            // The leading space in these formats skips the indentation giftext prints, tabs
            // included.
            sscanf(line.c_str(), " Disposal Mode: %d", &pending.disposal);
        } else if (line.find("User Input Flag:") != std::string::npos) {
            sscanf(line.c_str(), " User Input Flag: %d", &pending.user_input);
        } else if (line.find("Transparency on:") != std::string::npos) {
            pending.transparency_on = line.find("yes") != std::string::npos;
        } else if (line.find("DelayTime:") != std::string::npos) {
            sscanf(line.c_str(), " DelayTime: %d", &pending.delay);
        } else if (line.find("Transparent Index:") != std::string::npos) {
            sscanf(line.c_str(), " Transparent Index: %d", &pending.transparent);
        } else if (line.rfind("Image #", 0) == 0) {
            images.push_back(pending);
            // Starting afresh keeps one image's delay or transparency from leaking into a later
            // image that has no extension; has_gce then stays false for it.
            pending = GiflibImage();
        } else if (sscanf(line.c_str(), " Image Size - Left = %d, Top = %d, Width = %d, Height = %d", &a, &b, &c, &d) == 4) {
            // The size and interlace lines follow their "Image #" line, so images.back() is the
            // entry just pushed.
            images.back().x = a;
            images.back().y = b;
            images.back().w = c;
            images.back().h = d;
        } else if (line.find("Image is Interlaced") != std::string::npos) {
            images.back().interlaced = true;
        }
    }
    return images;
}

std::string fixture_dir()
{
    // Lives for the whole process, so the script runs once however many tests ask. The path is set
    // before the script runs, so a failed run is reported once and not repeated.
    static std::string dir;
    if (dir.empty()) {
        dir = temp_path("fixtures");
        int status = 0;
        std::string out = run("bash " + std::string(TEST_FIXTURES) + "/gif/make_fixtures.sh " + dir + " 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
    }
    return dir;
}

// Returns full paths in sorted order, because readdir promises none. A directory that cannot be
// opened gives an empty list, which is why callers assert on the count before looping.
std::vector<std::string> gifs_in(const std::string &dir)
{
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".gif")
                files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// An ASSERT here leaves only this helper, so the calling loop still goes on to the next file.
void compare_with_tools(const std::string &path)
{
    SCOPED_TRACE(path);
    Collector c;
    Bytes b = read_file(path);
    int result = decode(b, &c);
    std::vector<GiflibImage> ref = giftext_images(path);
    ASSERT_FALSE(ref.empty());
    // Fatal on a mismatch, because the loop below indexes c.frames by positions in ref.
    ASSERT_EQ(c.frames.size(), ref.size());
    EXPECT_EQ(result, static_cast<int>(ref.size()));
    // Indices of all images run together with no separators; offset walks through them using each
    // image's width times height.
    Bytes raw = giftext_raw(path);
    size_t offset = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        const GifFrame &f = c.frames[i].rec;
        const GiflibImage &g = ref[i];
        EXPECT_EQ(f.frame_index, static_cast<int>(i));
        EXPECT_EQ(f.frame_total, static_cast<int>(ref.size()));
        EXPECT_EQ(f.frame_x, g.x);
        EXPECT_EQ(f.frame_y, g.y);
        EXPECT_EQ(f.frame_w, g.w);
        EXPECT_EQ(f.frame_h, g.h);
        EXPECT_EQ(f.interlaced, g.interlaced ? 1 : 0);
        if (g.has_gce) {
            // A set user-input flag is folded into the delay's sign: 25 becomes -26. The extra 1
            // keeps the flag visible for a zero delay, which becomes -1.
            EXPECT_EQ(f.delay_cs, g.user_input ? -g.delay - 1 : g.delay);
            // Disposal values above 3 are expected to come out as 0.
            EXPECT_EQ(f.disposal, g.disposal <= 3 ? g.disposal : 0);
            // The extension carries an index even when its transparency flag is off, so the flag
            // decides whether it counts.
            EXPECT_EQ(f.transparent_index, g.transparency_on ? g.transparent : -1);
        } else {
            EXPECT_EQ(f.delay_cs, 0);
            EXPECT_EQ(f.transparent_index, -1);
        }
        size_t n = static_cast<size_t>(g.w) * g.h;
        // Must be fatal and come first: the iterators on the next line would otherwise run past
        // the end of raw.
        ASSERT_LE(offset + n, raw.size());
        EXPECT_EQ(c.frames[i].pixels, Bytes(raw.begin() + offset, raw.begin() + offset + n));
        offset += n;
    }
    // Leftover bytes would mean that the image sizes do not account for all of giflib's output.
    EXPECT_EQ(offset, raw.size());

    PillowGif p = pillow_read(path);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.frames, static_cast<int>(c.frames.size()));
    for (size_t i = 0; i < c.frames.size(); ++i) {
        int d = c.frames[i].rec.delay_cs;
        // Pillow's delay has no user-input sign, so the folding is undone first: -26 gives 25
        // again.
        EXPECT_EQ(p.frame[i].delay_cs, d < 0 ? -d - 1 : d) << "image " << i;
    }
    // Pillow's first frame, as indices over the screen, for a first image
    // that covers the screen and is not transparent.
    const GifFrame &f0 = c.frames[0].rec;
    if (!p.frame[0].indices.empty() && f0.frame_x == 0 && f0.frame_y == 0 && f0.frame_w == f0.canvas_w &&
        f0.frame_h == f0.canvas_h && f0.transparent_index < 0) {
        Bytes placed(c.frames[0].pixels.size());
        for (int y = 0; y < f0.frame_h; ++y) {
            // Decoded pixels stay in stream order, so screen row y has to be looked up. With 6
            // interlaced rows sent as 0, 4, 2, 1, 3, 5, screen row 1 comes from stream row 3.
            int row = f0.interlaced ? gif_interlaced_stream_row(y, f0.frame_h) : y;
            std::copy_n(c.frames[0].pixels.begin() + static_cast<long>(row) * f0.frame_w, f0.frame_w,
                        placed.begin() + static_cast<long>(y) * f0.frame_w);
        }
        EXPECT_EQ(p.frame[0].indices, placed);
    }
}

// Reads each pixel and palette byte of a frame, so a pointer to too little memory shows up under a
// memory checker. Returning 0 lets decoding continue.
int touch_everything(void *ctx, const GifFrame *f)
{
    unsigned *sum = static_cast<unsigned *>(ctx);
    size_t n = static_cast<size_t>(f->frame_w) * f->frame_h;
    for (size_t i = 0; i < n; ++i)
        *sum += f->pixels[i];
    for (int i = 0; i < 3 * f->palette_size; ++i)
        *sum += f->palette[i];
    return 0;
}

} // namespace

TEST(GifFixtures, ToolsMadeGifsMatchGiflibAndPillow)
{
    std::vector<std::string> files = gifs_in(fixture_dir());
    // Without a minimum count, a missing or empty directory would let the loop pass having
    // compared nothing.
    ASSERT_GE(files.size(), 7u);
    for (const std::string &f : files)
        compare_with_tools(f);
}

TEST(GifFixtures, CommittedGifsMatchGiflibAndPillow)
{
    std::vector<std::string> files = gifs_in(std::string(TEST_FIXTURES) + "/gif");
    ASSERT_GE(files.size(), 7u);
    for (const std::string &f : files)
        compare_with_tools(f);
}

TEST(GifFixtures, GifbuildFieldsAsWritten)
{
    // The values stated in gifbuild_mixed.txt, independently of any decoder.
    Collector c;
    Bytes b = read_file(fixture_dir() + "/gb_mixed.gif");
    ASSERT_EQ(decode(b, &c), 3);
    const GifFrame &f = c.frames[0].rec;
    EXPECT_EQ(f.canvas_w, 12);
    EXPECT_EQ(f.canvas_h, 9);
    EXPECT_EQ(f.background_index, 2);
    // A delay of 25 with the user-input flag set: -25 - 1.
    EXPECT_EQ(f.delay_cs, -26);
    EXPECT_EQ(f.disposal, 2);
    EXPECT_EQ(f.transparent_index, 1);
    EXPECT_EQ(f.interlaced, 1);
    EXPECT_EQ(f.frame_x, 2);
    EXPECT_EQ(f.frame_y, 3);
    // Stream order of 6 interlaced rows: 0, 4, 2, 1, 3, 5.
    EXPECT_EQ(Bytes(c.frames[0].pixels.begin() + 5, c.frames[0].pixels.begin() + 10), Bytes({0, 1, 2, 3, 0}));
    EXPECT_EQ(c.frames[1].rec.palette_size, 2);
    EXPECT_EQ(c.frames[1].palette, Bytes({10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(c.frames[1].rec.delay_cs, 4);
    EXPECT_EQ(c.frames[2].rec.delay_cs, 0);
    EXPECT_EQ(c.frames[2].rec.palette_size, 4);
    EXPECT_EQ(c.frames[2].pixels, Bytes({3, 3, 3, 2, 1, 0}));
}

TEST(GifFixtures, EveryTruncationDecodesSafely)
{
    std::vector<std::string> files = gifs_in(fixture_dir());
    std::vector<std::string> committed = gifs_in(std::string(TEST_FIXTURES) + "/gif");
    files.insert(files.end(), committed.begin(), committed.end());
    ASSERT_FALSE(files.empty());
    for (const std::string &path : files) {
        Bytes full = read_file(path);
        Collector whole;
        int total = decode(full, &whole);
        // Both ends are included: length 0 is the empty input, and the full length must still give
        // the untruncated result.
        for (size_t len = 0; len <= full.size(); ++len) {
            // An exact-size copy, so any read past the end faults under ASan.
            std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
            unsigned sum = 0;
            // Both skip settings have to survive the cut, but only the result for 0 is compared
            // with total, which was also taken with skip 0.
            for (int skip : {0, 1}) {
                int r = gif_decode(cut.empty() ? nullptr : cut.data(), static_cast<int>(len), touch_everything, &sum, skip);
                if (skip != 0)
                    continue;
                if (len < full.size()) {
                    EXPECT_LE(r, 0) << path << " cut at " << len; // truncated: -n (or 0)
                } else {
                    EXPECT_EQ(r, total);
                }
            }
            Collector c;
            decode(cut, &c);
            // A cut may lose frames but must not produce more than the whole file does.
            EXPECT_LE(c.frames.size(), whole.frames.size());
        }
    }
}
