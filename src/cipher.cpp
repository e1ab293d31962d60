// Enciphered scripts: a magic, the key in plain up to ";", then the text
// enciphered over the 95 printable characters with a running sum. The key
// byte of a body byte is chosen by its absolute offset in the file.
#include <cstdlib>
#include <cstring>

#include "host.h"

namespace {

// Fifteen letters and the colon make the 16 bytes compared; the string's terminator is not part of
// the magic.
const char cipher_magic[] = "QUORVELSTANIMEX:";
const int magic_length = 16;
const int alphabet_size = 95;

inline bool in_alphabet(unsigned char c) { return c >= 0x20 && c <= 0x7e; }
inline int pos(unsigned char c) { return c - 0x20; }

} // namespace

// Works in place and keeps the length: magic, key and ";" become spaces. Text without the magic is
// left untouched.
void decipher_script(char *text, int length)
{
    if (!text || length < magic_length || memcmp(text, cipher_magic, magic_length) != 0)
        return;
    memset(text, ' ', magic_length);
    int j = magic_length;
    while (j < length && text[j] != ';')
        j++;
    if (j >= length)
        return;
    text[j] = ' ';
    int key_length = j - magic_length;
    // With an empty key the body was stored as it is, so blanking the header is enough.
    if (key_length == 0)
        return;
    const unsigned char *key_bytes = reinterpret_cast<unsigned char *>(text + magic_length);
    int prev = 0;
    for (int i = j + 1; i < length; i++) {
        unsigned char e = static_cast<unsigned char>(text[i]);
        unsigned char k = key_bytes[i % key_length];
        if (in_alphabet(e) && in_alphabet(k)) {
            // The difference lies in -188 .. 94 and % keeps its sign, so 190 is added before the
            // last reduction. For key "A" (33) and a first byte "<" (28): 28 - 0 - 33 = -5, then
            // 185 % 95 = 90, which is "z".
            int p = ((pos(e) - prev - pos(k)) % alphabet_size + 2 * alphabet_size) % alphabet_size;
            text[i] = static_cast<char>(0x20 + p);
            // The sum runs over enciphered bytes, so `prev` takes the byte as read, not the text
            // just written. Bytes passed over, such as newlines, leave it alone.
            prev = pos(e);
        }
    }
    // Blanked last, because `key_bytes` points into this part of the text.
    memset(text + magic_length, ' ', static_cast<size_t>(key_length));
}

// Hands back a malloc block that the caller frees, without a terminator; null means failure. The
// key must not contain ";", where decipher_script ends it.
void encipher_script(const char *plain, int length, const char *key, char **out, int *out_length)
{
    *out = nullptr;
    *out_length = 0;
    if (length < 0)
        return;
    int key_length = static_cast<int>(strlen(key));
    size_t total = static_cast<size_t>(magic_length) + key_length + 1 + static_cast<size_t>(length);
    char *block = static_cast<char *>(malloc(total ? total : 1));
    if (!block)
        return;  // no block: the caller writes nothing
    memcpy(block, cipher_magic, magic_length);
    memcpy(block + magic_length, key, static_cast<size_t>(key_length));
    block[magic_length + key_length] = ';';
    memcpy(block + magic_length + key_length + 1, plain, static_cast<size_t>(length));
    if (key_length > 0) {
        const unsigned char *key_bytes = reinterpret_cast<const unsigned char *>(key);
        int s = 0;
        for (size_t i = static_cast<size_t>(magic_length) + key_length + 1; i < total; i++) {
            unsigned char c = static_cast<unsigned char>(block[i]);
            // `i` counts from the start of the block, as in decipher_script: with a 3-byte key the
            // body starts at 20 and first uses key byte 2.
            unsigned char k = key_bytes[i % static_cast<size_t>(key_length)];
            if (in_alphabet(c) && in_alphabet(k)) {
                int t = (pos(c) + pos(k)) % alphabet_size;
                s = (s + t) % alphabet_size;
                block[i] = static_cast<char>(0x20 + s);
            }
        }
    }
    *out = block;
    *out_length = static_cast<int>(total);
}
