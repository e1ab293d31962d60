// Sample file checks: the loaders' walks through WAV chunks and the first
// VOC block, replayed over the file's bytes with every size checked against
// what is left.
#include "media/file_checks_sample.h"
#include "media/file_checks_read.h"

#include <stdint.h>
#include <string.h>

#include <vector>

namespace {


// u16 and i32 read little-endian values without a bounds check, so the walks below must compare
// left() or the whole size first. Passing a Reader by value gives each walk its own position.
struct Reader {
    const unsigned char *data;
    size_t size;
    size_t pos;

    size_t left() const { return pos < size ? size - pos : 0; }
    int32_t u16() { int32_t v = data[pos] | data[pos + 1] << 8; pos += 2; return v; }
    int32_t i32()
    {
        // The top byte is made unsigned before its shift, since 0x80 and above would not fit an
        // int. FF FF FF FF thus comes out as -1, which lets the callers see negative sizes.
        uint32_t v = data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16 | static_cast<uint32_t>(data[pos + 3]) << 24;
        pos += 4;
        return static_cast<int32_t>(v);
    }
};

int wav_acceptable(Reader r)
{
    // The loader refuses other headers itself.
    if (r.size < 12 || memcmp(r.data, "RIFF", 4) || memcmp(r.data + 8, "WAVE", 4))
        return 1;
    r.pos = 12;
    // These defaults apply to a data chunk that comes before any fmt chunk.
    int channels = 1, bits = 8, data_chunks = 0;
    while (r.left() >= 4) {
        const unsigned char *id = r.data + r.pos;
        r.pos += 4;
        if (r.left() < 4)
            return 0;
        // Held in 64 bits so that length + 1 below can't overflow at the largest 32-bit size.
        int64_t length = r.i32();
        if (memcmp(id, "fmt ", 4) == 0) {
            if (r.left() < 16)
                return 0;
            if (r.u16() != 1)
                return 1;   // refused by the loader
            channels = r.u16();
            if (channels != 1 && channels != 2)
                return 1;
            r.pos += 10;
            bits = r.u16();
            if (bits != 8 && bits != 16)
                return 1;
            // What remains is the chunk's extension, skipped at the foot of the loop: a length of
            // 18 leaves 2. A length under 16 goes negative and skips nothing.
            length -= 16;
        } else if (memcmp(id, "data", 4) == 0) {
            if (++data_chunks > 1 || length < 0)
                return 0;
            // The bytes read are counted in whole frames, which can differ from the stated length.
            // For 16-bit stereo, length 7 gives (7 + 1) / 2 = 4, then 2 frames, so 8 bytes are
            // needed; length 10 gives 5, then 2 frames, again 8.
            int64_t frames = channels == 2 ? (length + 1) / 2 : length;
            if (bits == 16)
                frames /= 2;
            int64_t needed = bits == 8 ? length : frames * channels * 2;
            if (needed > static_cast<int64_t>(r.left()))
                return 0;
            // The position moves by the bytes needed, not by the stated length, so with length 10
            // above the last 2 bytes are taken as the start of the next chunk. Zeroing length
            // stops the skip below from moving again.
            r.pos += static_cast<size_t>(needed);
            length = 0;
        }
        // A chunk that claims more than is left moves to the end, which ends the loop. A negative
        // length moves nothing, but the 8 header bytes already passed keep the loop advancing.
        if (length > 0)
            r.pos += length < static_cast<int64_t>(r.left()) ? static_cast<size_t>(length) : r.left();
    }
    return 1;
}

int voc_acceptable(Reader r)
{
    if (r.size < 0x13 || memcmp(r.data, "Creative Voice File", 0x13))
        return 1;
    // The 8 bytes after offset 0x16 are two 16-bit words, the block type and a 3-byte length, so
    // the reads up to the length need no further check.
    if (r.size < 0x16 + 8)
        return 0;
    r.pos = 0x16;
    int ver = r.u16();
    if (ver != 0x010a && ver != 0x0114)
        return 1;
    ver = r.u16();
    if (ver != 0x1129 && ver != 0x111f)
        return 1;
    int type = r.data[r.pos++];
    if (type != 0x01 && type != 0x09)
        return 1;
    int64_t len = r.u16();
    // The third byte supplies bits 16 to 23: bytes 10 00 01 make 0x010010, or 65552.
    len += static_cast<int64_t>(r.data[r.pos++]) << 16;
    if (type == 0x01) {
        // The block length includes these two bytes, so a stated length of 1 becomes -1 and is
        // refused.
        len -= 2;
        if (r.left() < 2)
            return 0;
        r.pos += 2;
        return len >= 0 && len <= static_cast<int64_t>(r.left());
    }
    // The 12 bytes are the 4 skipped, the sample width, the channel count and the 6 skipped after
    // it.
    len -= 12;
    if (r.left() < 12)
        return 0;
    r.pos += 4;
    int bits = r.data[r.pos++];
    if (bits != 8 && bits != 16)
        return 1;
    if (r.data[r.pos++] != 1)
        return 1;
    r.pos += 6;
    // An odd 16-bit length is rounded down, 7 to 6. The separate test of len is needed because -1
    // / 2 * 2 is 0 and would pass.
    int64_t needed = bits == 8 ? len : len / 2 * 2;
    return len >= 0 && needed <= static_cast<int64_t>(r.left());
}

} // namespace

int sample_file_acceptable(const char *path)
{
    if (!file_name_usable(path))
        return 0;
    const char *ext = file_extension(path);
    int wav = ustricmp(ext, "wav") == 0, voc = ustricmp(ext, "voc") == 0;
    if (!wav && !voc)
        return 1;
    std::vector<unsigned char> bytes;
    if (!read_packfile_bytes(path, bytes))
        return 1;   // the loader cannot open it either
    // An empty file is fine here, as both walks test the size before they touch the data.
    Reader r{bytes.data(), bytes.size(), 0};
    return wav ? wav_acceptable(r) : voc_acceptable(r);
}

SAMPLE *load_sample_checked(const char *path)
{
    return sample_file_acceptable(path) ? load_sample(path) : nullptr;
}
