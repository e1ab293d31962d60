// GIF codec benchmark (figures, not pass/fail). On the same inputs, a
// 100-frame 320 x 200 animation and a 1024 x 1024 photo-like picture (an
// ImageMagick plasma fractal), it prints:
//  - decode time: this decoder (gif_decode) against giflib's DGifSlurp;
//  - encode time, file size and PSNR: this encoder against ImageMagick's
//    `-colors 256` (with and without its dithering) and giflib's
//    GifQuantizeBuffer + EGifSpew. PSNR is measured by giflib's decoder, not
//    by the code under test.
// Usage: bench_gif [repetitions]
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "codecs/gif_decode.h"
#include "codecs/gif_encode.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

struct Movie {
    int w = 0, h = 0;
    std::vector<Bytes> frames; // RGBx, 4 bytes per pixel
};

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A file that cannot be opened gives an empty vector, which later shows up as a size of 0 B and a
// PSNR of -1.
Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The command goes through the shell, so patterns such as frame*.ppm are expanded there. True only
// when the command exits with status 0.
bool run(const std::string &cmd)
{
    return system(cmd.c_str()) == 0;
}

void write_ppm(const std::string &path, const Movie &m, int frame)
{
    FILE *f = fopen(path.c_str(), "wb");
    fprintf(f, "P6\n%d %d\n255\n", m.w, m.h);
    const Bytes &px = m.frames[frame];
    // Each step covers one 4-byte pixel but writes three bytes, because PPM has no room for the
    // fourth.
    for (size_t i = 0; i < px.size(); i += 4)
        fwrite(&px[i], 1, 3, f);
    fclose(f);
}

// Appends the picture to m as one more frame. A missing file, a different header or too few pixel
// bytes gives false and leaves m untouched.
bool read_ppm(const std::string &path, Movie *m)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    int w, h, max;
    // A maximum of 255 means one byte per sample, which the size of the read below relies on.
    if (fscanf(f, "P6 %d %d %d", &w, &h, &max) != 3 || max != 255) {
        fclose(f);
        return false;
    }
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in the
    // fscanf format instead could swallow first pixel bytes that happen to have whitespace values.
    fgetc(f);
    Bytes rgb(3 * static_cast<size_t>(w) * h);
    size_t got = fread(rgb.data(), 1, rgb.size(), f);
    fclose(f);
    if (got != rgb.size())
        return false;
    // The vector starts zeroed, so the fourth byte of each pixel stays 0.
    Bytes px(4 * static_cast<size_t>(w) * h);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        px[4 * i] = rgb[3 * i];
        px[4 * i + 1] = rgb[3 * i + 1];
        px[4 * i + 2] = rgb[3 * i + 2];
    }
    m->w = w;
    m->h = h;
    m->frames.push_back(px);
    return true;
}

// A game-like animation: a scrolling gradient sky, hills and moving sprites.
Movie make_animation()
{
    Movie m;
    m.w = 320;
    m.h = 200;
    for (int f = 0; f < 100; ++f) {
        Bytes px(4 * m.w * m.h);
        for (int y = 0; y < m.h; ++y) {
            for (int x = 0; x < m.w; ++x) {
                uint8_t *p = &px[4 * (y * m.w + x)];
                // The ridge lies between rows 120 and 160 and moves 2 pixels per frame; one wave
                // is about 209 pixels long (2 pi / 0.03).
                int hill = 140 + static_cast<int>(20 * std::sin((x + f * 2) * 0.03));
                if (y > hill) {
                    p[0] = static_cast<uint8_t>(40 + (y - hill));
                    // The mask gives a repeating ramp of 0 to 31, so green runs from 120 to 151
                    // and the ground has fine texture to quantise and compress.
                    p[1] = static_cast<uint8_t>(120 + ((x * 3 + f) & 31));
                    p[2] = 30;
                } else {
                    p[0] = static_cast<uint8_t>(60 + y / 2);
                    p[1] = static_cast<uint8_t>(100 + y / 3);
                    p[2] = static_cast<uint8_t>(200 + y / 4);
                }
                // Discs are tested in rising order, so where two overlap the higher s wins.
                for (int s = 0; s < 6; ++s) {
                    // Disc s moves 3 * (s + 1) pixels per frame and its centre wraps at the right
                    // edge: for s = 5 in frame 2, 285 + 36 = 321 becomes column 1. Only the centre
                    // wraps; a disc cut off by one edge does not reappear at the other.
                    int cx = (s * 57 + f * (s + 1) * 3) % m.w, cy = 30 + s * 25;
                    int dx = x - cx, dy = y - cy;
                    // The squared radius grows from 100 to 200, so radii run from 10 to about 14
                    // pixels.
                    if (dx * dx + dy * dy < 100 + s * 20) {
                        p[0] = static_cast<uint8_t>(255 - s * 30);
                        p[1] = static_cast<uint8_t>(s * 40);
                        p[2] = static_cast<uint8_t>(80 + s * 25);
                    }
                }
            }
        }
        m.frames.push_back(px);
    }
    return m;
}

// --- the independent decoder: giflib, with GIF's compositing rules -------------

struct MemReader {
    const Bytes *data;
    size_t pos;
};

// giflib's input callback. It hands out at most what is left and returns that count, so a
// truncated file reaches giflib as a short read. pos never passes the end, which keeps the
// subtraction below from wrapping.
int mem_read(GifFileType *gif, GifByteType *buf, int n)
{
    MemReader *r = static_cast<MemReader *>(gif->UserData);
    size_t left = r->data->size() - r->pos;
    size_t k = std::min(left, static_cast<size_t>(n));
    memcpy(buf, r->data->data() + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
}

// Decodes the whole file into gif->SavedImages, or returns null. The caller closes the result. The
// reader lives on this stack frame, so all input must be consumed by DGifSlurp here; the returned
// handle is only good for looking at the saved images and closing.
GifFileType *giflib_slurp(const Bytes &data)
{
    MemReader r{&data, 0};
    int err = 0;
    GifFileType *gif = DGifOpen(&r, mem_read, &err);
    if (!gif)
        return nullptr;
    // A failed slurp still leaves the handle open, so it is closed before giving up.
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &err);
        return nullptr;
    }
    return gif;
}

// Composited frames as RGB (3 bytes per pixel) read by giflib.
std::vector<Bytes> giflib_frames(const Bytes &data, int *w, int *h)
{
    // On a decoding failure this is returned empty, with w and h not written.
    std::vector<Bytes> out;
    GifFileType *gif = giflib_slurp(data);
    if (!gif)
        return out;
    *w = gif->SWidth;
    *h = gif->SHeight;
    Bytes canvas(3 * static_cast<size_t>(*w) * *h, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        SavedImage &im = gif->SavedImages[i];
        GraphicsControlBlock gcb;
        // These defaults stand for images without a graphics control block, for which the call
        // below leaves gcb as it is. NO_TRANSPARENT_COLOR is -1, which no index byte can equal.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        // An image's own palette takes precedence over the file's global one.
        ColorMapObject *map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
        // Copied before drawing, since DISPOSE_PREVIOUS has to bring back the canvas as it was
        // without this image.
        Bytes before = canvas;
        const GifImageDesc &d = im.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                int cx = d.Left + x, cy = d.Top + y;
                if (cx >= *w || cy >= *h)
                    continue;
                int c = im.RasterBits[y * d.Width + x];
                // A transparent index, or one with no palette entry, leaves the pixel from earlier
                // images showing.
                if (c == gcb.TransparentColor || !map || c >= map->ColorCount)
                    continue;
                uint8_t *p = &canvas[3 * (static_cast<size_t>(cy) * *w + cx)];
                p[0] = map->Colors[c].Red;
                p[1] = map->Colors[c].Green;
                p[2] = map->Colors[c].Blue;
            }
        // The frame is stored before disposal, which affects only what the next image is drawn
        // over.
        out.push_back(canvas);
        if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            canvas = before;
        else if (gcb.DisposalMode == DISPOSE_BACKGROUND)
            std::fill(canvas.begin(), canvas.end(), 0);
    }
    int err;
    DGifCloseFile(gif, &err);
    return out;
}

// Pools the squared error over all frames, pixels and the three channels into one figure. For
// example, a mean squared error of 65.025 gives 10 * log10(65025 / 65.025) = 30 dB. The result is
// -1 when frame count or size differ from the source, and 99 stands for an exact match, where the
// formula would divide by zero.
double psnr(const Movie &src, const Bytes &gif)
{
    int w = 0, h = 0;
    std::vector<Bytes> frames = giflib_frames(gif, &w, &h);
    if (frames.size() != src.frames.size() || w != src.w || h != src.h)
        return -1;
    double se = 0;
    size_t n = 0;
    for (size_t f = 0; f < frames.size(); ++f)
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
            for (int k = 0; k < 3; ++k) {
                // Decoded frames have 3 bytes per pixel and source frames 4, hence the two
                // strides.
                double d = static_cast<double>(frames[f][3 * i + k]) - src.frames[f][4 * i + k];
                se += d * d;
                ++n;
            }
    double mse = se / static_cast<double>(n);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// --- the encoders ----------------------------------------------------------------

// This encoder as its callers use it: one computed 256-colour palette (the
// saver's single frame; capture's first frame for an animation).
void encode_ours(const Movie &m, const std::string &path, bool palette_per_frame = false)
{
    GifEncoder enc;
    if (gif_encoder_open(&enc, path.c_str(), static_cast<int16_t>(m.w), static_cast<int16_t>(m.h), 0, 256) != 0)
        exit(1);
    for (size_t f = 0; f < m.frames.size(); ++f)
        gif_encode_frame(&enc, m.frames[f].data(), 3, f == 0 || palette_per_frame);
    gif_encoder_close(&enc);
}

// giflib's median-cut quantiser per frame and its writer.
void encode_giflib(const Movie &m, const std::string &path)
{
    int err = 0;
    GifFileType *gif = EGifOpenFileName(path.c_str(), false, &err);
    if (!gif)
        exit(1);
    gif->SWidth = m.w;
    gif->SHeight = m.h;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = 0;
    // With no global palette, each image has to carry its own, set below.
    gif->SColorMap = nullptr;
    size_t npix = static_cast<size_t>(m.w) * m.h;
    // GifQuantizeBuffer takes separate red, green and blue planes, so the interleaved pixels are
    // split first; that work is part of the measured time.
    std::vector<GifByteType> r(npix), g(npix), b(npix);
    for (size_t f = 0; f < m.frames.size(); ++f) {
        for (size_t i = 0; i < npix; ++i) {
            r[i] = m.frames[f][4 * i];
            g[i] = m.frames[f][4 * i + 1];
            b[i] = m.frames[f][4 * i + 2];
        }
        // The quantiser may lower this to the number of colours it used, so it is set anew for
        // each frame.
        int size = 256;
        ColorMapObject *map = GifMakeMapObject(256, nullptr);
        SavedImage *im = GifMakeSavedImage(gif, nullptr);
        // Allocated with malloc because giflib manages raster memory with the C allocator.
        im->RasterBits = static_cast<GifByteType *>(malloc(npix));
        GifQuantizeBuffer(m.w, m.h, &size, r.data(), g.data(), b.data(), im->RasterBits, map->Colors);
        im->ImageDesc.Left = im->ImageDesc.Top = 0;
        im->ImageDesc.Width = m.w;
        im->ImageDesc.Height = m.h;
        im->ImageDesc.Interlace = false;
        im->ImageDesc.ColorMap = map;
        // The delay of 3 is in hundredths of a second, the same as the `-delay 3` given to
        // ImageMagick.
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 3, NO_TRANSPARENT_COLOR};
        // Each pass adds one saved image, so f is also the index of the image just made.
        EGifGCBToSavedExtension(&gcb, gif, static_cast<int>(f));
    }
    // EGifSpew writes everything and closes the file itself on success, so no close call follows.
    if (EGifSpew(gif) != GIF_OK)
        exit(1);
}

struct Result {
    std::string name;
    double seconds = 0;
    size_t bytes = 0;
    double psnr = 0;
};

// Keeps the shortest run rather than the mean, since other activity on the machine can only add
// time. reps must be at least 1, or the starting value of 1e9 comes back.
template <class F>
double best_of(int reps, F f)
{
    double best = 1e9;
    for (int i = 0; i < reps; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

int count_frames_cb(void *ctx, const GifFrame *)
{
    ++*static_cast<int *>(ctx);
    return 0;
}

void decode_row(const char *label, const Bytes &data, int reps)
{
    int frames = 0;
    double ours = best_of(reps, [&] {
        // Reset inside the timed function, so the count is that of the last run and not a sum over
        // repetitions.
        frames = 0;
        gif_decode(data.data(), static_cast<int>(data.size()), count_frames_cb, &frames, 0);
    });
    int giflib_images = 0;
    double theirs = best_of(reps, [&] {
        GifFileType *gif = giflib_slurp(data);
        // -1 marks a file giflib could not decode, which then shows as a differing frame count.
        giflib_images = gif ? gif->ImageCount : -1;
        int err;
        if (gif)
            DGifCloseFile(gif, &err);
    });
    // A ratio below 1 means gif_decode was faster: 2 ms against 4 ms prints 0.50.
    printf("  %-34s %8zu B %4d frames   gif_decode %8.2f ms   DGifSlurp %8.2f ms   ratio %.2f\n", label,
           data.size(), frames, ours * 1e3, theirs * 1e3, ours / theirs);
    if (frames != giflib_images)
        printf("    (frame counts differ: %d against %d)\n", frames, giflib_images);
}

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for text that is no number, which the lower bound turns into one repetition.
    int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/murvane-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    const std::string im = "/usr/bin/convert";

    Movie photo;
    // The fixed seed asks for the same picture on each run. The file is read back so that all
    // encoders start from the same pixels.
    if (!run(im + " -size 1024x1024 -seed 4 plasma:fractal -blur 0x1 -depth 8 " + dir + "/photo.ppm") ||
        !read_ppm(dir + "/photo.ppm", &photo)) {
        fprintf(stderr, "could not make the photo with ImageMagick\n");
        return 1;
    }
    Movie anim = make_animation();
    for (size_t f = 0; f < anim.frames.size(); ++f) {
        char name[64];
        // Zero padding keeps the shell's sorted expansion of frame*.ppm in frame order; without it
        // frame10 would come before frame2.
        snprintf(name, sizeof name, "/frame%03zu.ppm", f);
        write_ppm(dir + name, anim, static_cast<int>(f));
    }
    // A 1x1 image with its output discarded leaves little but process start-up to measure.
    double im_start = best_of(3, [&] { run(im + " -size 1x1 xc:black null:"); });

    printf("GIF codec benchmark (best of %d runs; ImageMagick times are whole commands, its start-up alone %.0f ms)\n\n",
           reps, im_start * 1e3);
    struct Input {
        const char *name;
        const Movie *movie;
        std::string im_args;
    } inputs[] = {
        {"photo 1024x1024", &photo, dir + "/photo.ppm"},
        {"animation 100 x 320x200", &anim, "-delay 3 " + dir + "/frame*.ppm"},
    };
    std::vector<std::pair<std::string, std::string>> files; // label, path
    for (const Input &in : inputs) {
        printf("encode %s\n", in.name);
        std::vector<Result> results;
        // results is still empty, so the number is 0 and the names become ours-0photo.gif and
        // ours-0anima.gif. Taking five characters of the input name also keeps spaces out of the
        // paths, which matters for those put unquoted into shell commands.
        std::string ours = dir + "/ours-" + std::to_string(results.size()) + std::string(in.name).substr(0, 5) + ".gif";
        Result r{"this encoder (NeuQuant, k-d)"};
        r.seconds = best_of(reps, [&] { encode_ours(*in.movie, ours); });
        results.push_back(r);
        files.push_back({std::string(in.name) + ", this encoder", ours});

        std::string per_frame = dir + "/ours-local-" + std::string(in.name).substr(0, 5) + ".gif";
        // With a single frame this would repeat the run above, as the first frame gets its own
        // palette anyway.
        if (in.movie->frames.size() > 1) {
            Result l{"this encoder, palette per frame"};
            l.seconds = best_of(reps, [&] { encode_ours(*in.movie, per_frame, true); });
            results.push_back(l);
        }

        std::string magick = dir + "/im-" + std::string(in.name).substr(0, 5) + ".gif";
        Result m{"ImageMagick -colors 256"};
        // Capped at three runs. The time covers the whole process, including start-up and reading
        // the PPM files.
        m.seconds = best_of(std::min(reps, 3), [&] { run(im + " " + in.im_args + " -colors 256 " + magick); });
        results.push_back(m);
        files.push_back({std::string(in.name) + ", ImageMagick", magick});

        std::string magick_nd = dir + "/imnd-" + std::string(in.name).substr(0, 5) + ".gif";
        Result mn{"ImageMagick -colors 256 +dither"};
        // In ImageMagick's syntax the plus form switches dithering off.
        mn.seconds = best_of(std::min(reps, 3), [&] { run(im + " " + in.im_args + " +dither -colors 256 " + magick_nd); });
        results.push_back(mn);

        std::string gl = dir + "/giflib-" + std::string(in.name).substr(0, 5) + ".gif";
        Result g{"giflib GifQuantizeBuffer+EGifSpew"};
        g.seconds = best_of(reps, [&] { encode_giflib(*in.movie, gl); });
        results.push_back(g);

        // Must list the files in the same order as results, with the per-frame entry under the
        // same condition, because the loop below pairs the two by index.
        std::vector<std::string> paths = {ours};
        if (in.movie->frames.size() > 1)
            paths.push_back(per_frame);
        paths.insert(paths.end(), {magick, magick_nd, gl});
        for (size_t i = 0; i < results.size(); ++i) {
            // Each repetition overwrote the same file, so this measures the last one written,
            // outside the timed part.
            Bytes data = read_file(paths[i]);
            results[i].bytes = data.size();
            results[i].psnr = psnr(*in.movie, data);
            printf("  %-36s %9.1f ms %10zu B   PSNR %6.2f dB\n", results[i].name.c_str(), results[i].seconds * 1e3,
                   results[i].bytes, results[i].psnr);
        }
        printf("\n");
    }
    printf("decode (same files for both decoders)\n");
    // Decoding gets four times the repetitions, 20 by default.
    for (auto &[label, path] : files)
        decode_row(label.c_str(), read_file(path), reps * 4);
    run("rm -rf " + dir);
    return 0;
}
