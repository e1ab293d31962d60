// Header and size checks for the library's BMP, PCX, TGA and LBM loaders.
// The file is read through the packfile layer, like the loaders read it, and
// refused when a size is zero or beyond the bitmap limit, when it needs more
// data than the file holds, or when a field lies outside what its format
// allows. Compressed bodies are walked so that no run can land outside the
// picture.
#include "media/file_checks.h"
#include "media/file_checks_read.h"

#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

// Pixel memory of any bitmap the runtime makes stays within a signed 32-bit
// size; fuzz builds lower the limit so that each run stays quick.
#ifndef MURVANE_LOADER_MAX_BITMAP_BYTES
#define MURVANE_LOADER_MAX_BITMAP_BYTES 2147483647
#endif
const int64_t MAX_BITMAP_BYTES = MURVANE_LOADER_MAX_BITMAP_BYTES;
// The library reads a colour map into a 256-entry palette without a bound.
const int MAX_PALETTE_ENTRIES = 256;

struct Bytes {
    const unsigned char *data;
    size_t size;
};

unsigned u8(Bytes b, size_t at) { return at < b.size ? b.data[at] : 0; }
unsigned le16(Bytes b, size_t at) { return u8(b, at) | u8(b, at + 1) << 8; }
uint32_t le32(Bytes b, size_t at) { return le16(b, at) | (uint32_t)le16(b, at + 2) << 16; }
unsigned be16(Bytes b, size_t at) { return u8(b, at) << 8 | u8(b, at + 1); }
uint32_t be32(Bytes b, size_t at) { return (uint32_t)be16(b, at) << 16 | be16(b, at + 2); }

// Bytes per pixel of the bitmap the loader makes (at the file's depth) or of
// the one it converts to (the current depth), whichever is larger.
int64_t loaded_bytes_per_pixel(int file_bytes)
{
    int current = (get_color_depth() + 7) / 8;
    return file_bytes > current ? file_bytes : current;
}

int bitmap_size_acceptable(int64_t w, int64_t h, int file_bytes)
{
    if (w < 1 || h < 1)
        return 0;
    return w * h <= MAX_BITMAP_BYTES / loaded_bytes_per_pixel(file_bytes);
}

// ---- BMP -----------------------------------------------------------------

// Walks a BI_RLE8 or BI_RLE4 stream and writes a copy of it whose rows end
// at the picture's width. Encoders may run a row on into its padding (to the
// 4-byte boundary of an uncompressed row); the library's decoder writes such
// pixels past the row, and past its bitmap on the first row, so the copy
// drops them. A run beyond the padding, a delta or pixel outside the
// picture, or a stream that ends before its rows do, is damage.
int bmp_rle_walk(Bytes b, size_t at, int64_t w, int64_t h, int bits, std::vector<unsigned char> &out)
{
    int four_bit = bits == 4;
    int64_t padded = (w * bits + 31) / 32 * 32 / bits;
    int64_t x = 0, y = 0;
    for (;;) {
        if (at + 2 > b.size) {
            // A stream may stop without its end mark once every row is done.
            if (y < h)
                return 0;
            break;
        }
        unsigned count = b.data[at], value = b.data[at + 1];
        at += 2;
        if (count > 0) {
            if (y >= h || x + count > padded)
                return 0;
            int64_t kept = x + count > w ? w - x : count;
            if (kept > 0) {
                out.push_back((unsigned char)kept);
                out.push_back((unsigned char)value);
            }
            x += count;
            continue;
        }
        if (value == 0) {            // end of line
            out.push_back(0);
            out.push_back(0);
            x = 0;
            y++;
        } else if (value == 1) {     // end of bitmap
            break;
        } else if (value == 2) {     // delta
            if (at + 2 > b.size)
                return 0;
            x += b.data[at];
            y += b.data[at + 1];
            if (x > w || y > h || (y == h && x > 0))
                return 0;
            out.insert(out.end(), b.data + at - 2, b.data + at + 2);
            at += 2;
        } else {                     // absolute run, padded to a 16-bit boundary
            size_t bytes = four_bit ? (value + 1) / 2 : value;
            bytes += bytes & 1;
            if (y >= h || x + value > padded || at + bytes > b.size)
                return 0;
            int64_t kept = x + value > w ? w - x : value;
            if (kept >= 3) {
                size_t kept_bytes = four_bit ? (kept + 1) / 2 : kept;
                out.push_back(0);
                out.push_back((unsigned char)kept);
                out.insert(out.end(), b.data + at, b.data + at + kept_bytes);
                if (kept_bytes & 1)
                    out.push_back(0);
            } else {
                // Too short for an absolute run: one encoded run per pixel.
                for (int64_t i = 0; i < kept; i++) {
                    unsigned pixel = four_bit ? (b.data[at + i / 2] >> (i % 2 ? 0 : 4)) & 15 : b.data[at + i];
                    out.push_back(1);
                    out.push_back((unsigned char)(four_bit ? pixel << 4 : pixel));
                }
            }
            x += value;
            at += bytes;
        }
    }
    out.push_back(0);
    out.push_back(1);
    return 1;
}

// `clipped` receives the file with a run-length stream cut to the picture's
// width when the original runs into the row padding; it stays empty otherwise.
int bmp_acceptable(Bytes b, std::vector<unsigned char> *clipped)
{
    if (b.size < 26 || b.data[0] != 'B' || b.data[1] != 'M')
        return 0;
    uint32_t pixels_at = le32(b, 10);
    uint32_t header_size = le32(b, 14);
    int64_t w, h;
    unsigned bits, compression = 0;
    if (header_size == 12) {
        w = le16(b, 18);
        h = le16(b, 20);
        bits = le16(b, 24);
    } else if (header_size >= 40 && header_size <= 124) {
        w = (int32_t)le32(b, 18);
        h = (int32_t)le32(b, 22);
        bits = le16(b, 28);
        compression = le32(b, 30);
    } else {
        return 0;
    }
    // The header, and the bit-field masks that follow a 40-byte one, are in the file.
    size_t header_end = 14 + (size_t)header_size;
    if (compression == 3 && header_size == 40)
        header_end += 12;
    if (header_end > b.size || pixels_at < 14 + header_size || pixels_at > b.size)
        return 0;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return 0;
    switch (compression) {
    case 0: break;
    case 1: if (bits != 8) return 0; break;
    case 2: if (bits != 4) return 0; break;
    case 3:
        if (bits != 16 && bits != 32)
            return 0;
        // A zero mask has no lowest set bit to shift down to.
        for (int i = 0; i < 3; i++)
            if (le32(b, 54 + 4 * i) == 0)
                return 0;
        break;
    default: return 0;
    }
    // A negative height marks a top-down picture. The library's loader makes
    // no bitmap of one at any depth (it asks for a negative size), so none
    // gets that far.
    if (h < 0)
        return 0;
    if (!bitmap_size_acceptable(w, h, bits <= 8 ? 1 : (int)bits / 8))
        return 0;
    if (compression == 1 || compression == 2) {
        std::vector<unsigned char> stream;
        if (!bmp_rle_walk(b, pixels_at, w, h, bits, stream))
            return 0;
        size_t original = b.size - pixels_at;
        if (clipped && (stream.size() != original || memcmp(stream.data(), b.data + pixels_at, original) != 0)) {
            clipped->assign(b.data, b.data + pixels_at);
            clipped->insert(clipped->end(), stream.begin(), stream.end());
        }
        return 1;
    }
    // Every row is padded to 4 bytes; the last row's padding may be missing.
    int64_t row_bytes = (w * bits + 31) / 32 * 4;
    int64_t needed = row_bytes * (h - 1) + (w * bits + 7) / 8;
    return needed <= (int64_t)(b.size - pixels_at);
}

// ---- PCX -----------------------------------------------------------------

int pcx_acceptable(Bytes b, std::vector<unsigned char> *)
{
    if (b.size < 128 || b.data[0] != 10 || b.data[2] != 1)
        return 0;
    unsigned version = b.data[1];
    if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5)
        return 0;
    unsigned bits = b.data[3], planes = b.data[65];
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        return 0;
    if (planes < 1 || planes > 4)
        return 0;
    int64_t w = (int64_t)le16(b, 8) - le16(b, 4) + 1;
    int64_t h = (int64_t)le16(b, 10) - le16(b, 6) + 1;
    int64_t bytes_per_line = le16(b, 66);
    if (!bitmap_size_acceptable(w, h, planes == 1 ? 1 : 3))
        return 0;
    if (bytes_per_line < (w * bits + 7) / 8)
        return 0;
    // A run of the encoding gives at most 63 bytes for 2 bytes of file.
    int64_t decoded = bytes_per_line * planes * h;
    int64_t least_encoded = decoded / 63 * 2 + (decoded % 63 ? 1 : 0);
    return least_encoded <= (int64_t)(b.size - 128);
}

// ---- TGA -----------------------------------------------------------------

int tga_acceptable(Bytes b, std::vector<unsigned char> *)
{
    if (b.size < 18)
        return 0;
    unsigned id_length = b.data[0], map_type = b.data[1], image_type = b.data[2];
    unsigned map_length = le16(b, 5), map_entry_bits = b.data[7];
    int64_t w = le16(b, 12), h = le16(b, 14);
    unsigned bits = b.data[16];
    if (map_type > 1)
        return 0;
    size_t at = 18 + id_length;
    if (map_type == 1) {
        if (map_entry_bits != 15 && map_entry_bits != 16 && map_entry_bits != 24 && map_entry_bits != 32)
            return 0;
        if (map_length > MAX_PALETTE_ENTRIES)
            return 0;
        at += (size_t)map_length * ((map_entry_bits + 7) / 8);
    }
    switch (image_type & 7) {
    case 1:
        if (map_type != 1 || bits != 8)
            return 0;
        break;
    case 2:
        if (bits != 15 && bits != 16 && bits != 24 && bits != 32)
            return 0;
        break;
    case 3:
        if (bits != 8)
            return 0;
        break;
    default:
        return 0;
    }
    if (image_type != 1 && image_type != 2 && image_type != 3
        && image_type != 9 && image_type != 10 && image_type != 11)
        return 0;
    int pixel_bytes = (bits + 7) / 8;
    if (!bitmap_size_acceptable(w, h, pixel_bytes) || at > b.size)
        return 0;
    if (image_type < 8)
        return w * h * pixel_bytes <= (int64_t)(b.size - at);
    // Run-length packets stay within their row, as the format asks: the
    // library's decoder fills one row at a time and writes a packet that
    // runs on past the row's end (and past the bitmap on its last row).
    for (int64_t y = 0; y < h; y++) {
        int64_t x = 0;
        while (x < w) {
            if (at >= b.size)
                return 0;
            unsigned head = b.data[at++];
            int64_t count = (head & 0x7F) + 1;
            size_t bytes = (head & 0x80) ? pixel_bytes : (size_t)(count * pixel_bytes);
            if (x + count > w || bytes > b.size - at)
                return 0;
            x += count;
            at += bytes;
        }
    }
    return 1;
}

// ---- LBM (IFF ILBM and PBM) ----------------------------------------------

// Reads the LBM body row by row, unpacking ByteRun1 when `packed`. Every
// row is packed on its own, as the format asks: the library's decoder fills
// one row at a time and writes a run that crosses the row's end past it.
// In each plane row of an ILBM the bits past the picture's width must be
// clear: the decoder sets the pixels for them past the row too.
int lbm_body_acceptable(Bytes b, size_t at, size_t end, int packed, int64_t w,
                        int64_t row_bytes, int64_t rows, int planes_per_row, int planes,
                        size_t *rows_end)
{
    std::vector<unsigned char> row((size_t)row_bytes);
    for (int64_t r = 0; r < rows; r++) {
        int64_t done = 0;
        while (done < row_bytes) {
            if (at >= end)
                return 0;
            if (!packed) {
                int64_t n = row_bytes;
                if ((int64_t)(end - at) < n)
                    return 0;
                memcpy(row.data(), b.data + at, (size_t)n);
                at += (size_t)n;
                done = n;
                break;
            }
            int n = (signed char)b.data[at++];
            if (n >= 0) {
                if ((size_t)n + 1 > end - at || done + n + 1 > row_bytes)
                    return 0;
                memcpy(row.data() + done, b.data + at, (size_t)n + 1);
                at += n + 1;
                done += n + 1;
            } else if (n != -128) {
                if (at >= end || done + 1 - n > row_bytes)
                    return 0;
                memset(row.data() + done, b.data[at++], (size_t)(1 - n));
                done += 1 - n;
            }
        }
        if (planes_per_row > 0 && r % planes_per_row < planes) {
            int64_t first = w / 8;
            if (w % 8 && (row[first] & (0xFF >> (w % 8))))
                return 0;
            for (int64_t i = first + (w % 8 ? 1 : 0); i < row_bytes; i++)
                if (row[i])
                    return 0;
        }
    }
    *rows_end = at;
    return 1;
}

int lbm_acceptable(Bytes b, std::vector<unsigned char> *)
{
    if (b.size < 12 || memcmp(b.data, "FORM", 4) != 0)
        return 0;
    int packed_pixels;
    if (memcmp(b.data + 8, "ILBM", 4) == 0)
        packed_pixels = 0;
    else if (memcmp(b.data + 8, "PBM ", 4) == 0)
        packed_pixels = 1;
    else
        return 0;
    // The library reads chunks up to the body, and on to the end of the
    // file, whatever the form's size says, unless a colour map came first.
    int have_header = 0, have_map = 0, have_body = 0;
    int64_t w = 0, h = 0;
    unsigned planes = 0, masking = 0, compression = 0;
    size_t at = 12;
    while (at < b.size) {
        if (b.size - at < 8)
            return 0;
        const unsigned char *id = b.data + at;
        uint32_t size = be32(b, at + 4);
        at += 8;
        if (size > b.size - at)
            return 0;
        if (memcmp(id, "BMHD", 4) == 0) {
            // One header per picture: the library sizes its bitmap from
            // the first and decodes with the last.
            if (size != 20 || have_header)
                return 0;
            w = be16(b, at);
            h = be16(b, at + 2);
            planes = b.data[at + 8];
            masking = b.data[at + 9];
            compression = b.data[at + 10];
            if (planes < 1 || planes > 8 || compression > 1)
                return 0;
            if (!bitmap_size_acceptable(w, h, 1))
                return 0;
            have_header = 1;
        } else if (memcmp(id, "CMAP", 4) == 0) {
            // Whole colours only: the library reads the map three bytes at
            // a time and takes what is left over as the next chunk's header.
            if (size % 3 || size / 3 > MAX_PALETTE_ENTRIES)
                return 0;
            have_map = 1;
        } else if (memcmp(id, "BODY", 4) == 0) {
            if (!have_header)
                return 0;
            // PBM rows are pixel bytes; the library copies a row whole with
            // its pad byte, one byte past the bitmap on the last row, so an
            // odd width is refused. ILBM rows are one 16-bit padded row per
            // plane, plus one for a mask plane.
            int ok;
            size_t rows_end;
            if (packed_pixels) {
                ok = !(w & 1) && lbm_body_acceptable(b, at, at + size, compression, w, w, h, 0, 0, &rows_end);
            } else {
                int planes_per_row = planes + (masking == 1 ? 1 : 0);
                ok = lbm_body_acceptable(b, at, at + size, compression, w, (w + 15) / 16 * 2,
                                         h * planes_per_row, planes_per_row, planes, &rows_end);
            }
            if (!ok)
                return 0;
            // With its colour map the loader is done; without, it reads the
            // next chunk header from where the rows ended.
            if (have_map)
                return 1;
            if (rows_end != at + size)
                return 0;
            have_body = 1;
        }
        at += size;
        // IFF pads odd chunks to even; the library reads the next header
        // from the pad byte on, misreads its size and can spend unbounded
        // time skipping it, so only the last chunk may be odd.
        if (size & 1) {
            if (b.size - at > 1)
                return 0;
            at = b.size;
        }
    }
    // No body: nothing for the loader to decode into a picture.
    return have_body;
}

int extension_is(const char *path, const char *ext)
{
    return ustricmp(file_extension(path), ext) == 0;
}

typedef int (*ImageCheck)(Bytes, std::vector<unsigned char> *);

ImageCheck check_for(const char *path)
{
    if (extension_is(path, "bmp"))
        return bmp_acceptable;
    if (extension_is(path, "pcx"))
        return pcx_acceptable;
    if (extension_is(path, "tga"))
        return tga_acceptable;
    if (extension_is(path, "lbm"))
        return lbm_acceptable;
    return 0;
}

// 1 when the file may be loaded; `clipped` as for bmp_acceptable.
int check_image(const char *path, std::vector<unsigned char> *clipped)
{
    if (!file_name_usable(path))
        return 0;
    ImageCheck check = check_for(path);
    if (!check)
        return 1;
    std::vector<unsigned char> file;
    if (!read_packfile_bytes(path, file))
        return 0;
    Bytes b = {file.data(), file.size()};
    return check(b, clipped);
}

BITMAP *load_bmp_from_memory(const std::vector<unsigned char> &bytes, RGB *pal)
{
    MemoryFile m = {bytes.data(), (long)bytes.size(), 0};
    PACKFILE *f = open_memory_packfile(&m);
    if (!f)
        return 0;
    BITMAP *bmp = load_bmp_pf(f, pal);
    pack_fclose(f);
    return bmp;
}

// The library's font grabber finds a glyph at the top-left corner of a box:
// three pixels of the border colour (255 in a paletted picture, yellow in a
// true-colour one) around a fourth that is not. With no glyph at all it reads
// through the glyph list it never filled, so a picture without one is refused.
int bitmap_holds_a_glyph(BITMAP *bmp)
{
    int depth = bitmap_color_depth(bmp);
    int border = depth == 8 ? 255 : makecol_depth(depth, 255, 255, 0);
    for (int y = 0; y + 1 < bmp->h; y++)
        for (int x = 0; x + 1 < bmp->w; x++)
            if (getpixel(bmp, x, y) == border && getpixel(bmp, x + 1, y) == border
                && getpixel(bmp, x, y + 1) == border && getpixel(bmp, x + 1, y + 1) != border)
                return 1;
    return 0;
}

// Loads the picture at its own depth, as the font loader keeps it (true-colour
// conversions keep yellow exact, so only the paletted case matters).
int picture_holds_a_glyph(const char *path)
{
    int conversion = get_color_conversion();
    set_color_conversion(COLORCONV_NONE);
    PALETTE pal;
    BITMAP *bmp = load_bitmap_checked(path, pal);
    set_color_conversion(conversion);
    if (!bmp)
        return 0;
    int found = bitmap_holds_a_glyph(bmp);
    destroy_bitmap(bmp);
    return found;
}

// Font scripts may name further scripts; the library follows them without end.
const int MAX_FONT_SCRIPT_DEPTH = 8;

int font_file_acceptable(const char *path, int depth);

// A font script ("txt"): lines of a file name, a first and an optional last
// character, "-" naming the file of the line before. The library loads each
// file with load_font, looking for it beside the script, so each must pass
// the same checks (both where the script's folder and where the name alone
// lead, when both exist); a "-" before any file names none.
int font_script_acceptable(const char *path, int depth)
{
    if (depth >= MAX_FONT_SCRIPT_DEPTH)
        return 0;
    PACKFILE *f = pack_fopen(path, F_READ);
    if (!f)
        return 0;
    char line[1024], name[1024], beside[1024];
    int ok = 1, have_file = 0;
    while (ok && pack_fgets(line, sizeof line, f)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        size_t n = 0;
        while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\r' && p[n] != '\n')
            n++;
        if (n == 0)
            continue;
        if (n == 1 && p[0] == '-') {
            ok = have_file;
            continue;
        }
        if (n >= sizeof name) {
            ok = 0;
            break;
        }
        memcpy(name, p, n);
        name[n] = 0;
        replace_filename(beside, path, name, sizeof beside);
        int found = 0;
        if (exists(beside)) {
            found = 1;
            ok = font_file_acceptable(beside, depth + 1);
        }
        if (ok && strcmp(beside, name) != 0 && exists(name)) {
            found = 1;
            ok = font_file_acceptable(name, depth + 1);
        }
        ok = ok && found;
        have_file = 1;
    }
    pack_fclose(f);
    return ok;
}

// "dat" fonts come out of a data file, "fnt" ones are read by the library's
// own font loader, "txt" ones are scripts naming further font files; every
// other extension names a picture, which the font loader reads itself, so
// one that would need a cut copy is refused.
int font_file_acceptable(const char *path, int depth)
{
    if (!file_name_usable(path))
        return 0;
    if (extension_is(path, "dat"))
        return datafile_acceptable(path);
    if (extension_is(path, "fnt"))
        return 1;
    if (extension_is(path, "txt"))
        return font_script_acceptable(path, depth);
    std::vector<unsigned char> clipped;
    return check_image(path, &clipped) && clipped.empty() && picture_holds_a_glyph(path);
}

} // namespace

int image_file_acceptable(const char *path)
{
    return check_image(path, 0);
}

BITMAP *load_bitmap_checked(const char *path, RGB *pal)
{
    std::vector<unsigned char> clipped;
    if (!check_image(path, &clipped))
        return 0;
    if (!clipped.empty())
        return load_bmp_from_memory(clipped, pal);
    return load_bitmap(path, pal);
}

FONT *load_font_checked(const char *path, RGB *pal, void *param)
{
    if (!font_file_acceptable(path, 0))
        return 0;
    return load_font(path, pal, param);
}
