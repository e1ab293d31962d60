// The script cipher: enciphering and deciphering are inverse, bytes outside
// the printable alphabet pass unchanged, and key positions are absolute.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "host.h"

namespace {

std::string encipher(const std::string &plain, const char *key)
{
    char *out = nullptr;
    int len = 0;
    encipher_script(plain.data(), static_cast<int>(plain.size()), key, &out, &len);
    std::string r(out, static_cast<size_t>(len));
    free(out);
    return r;
}

std::string decipher(std::string text)
{
    decipher_script(&text[0], static_cast<int>(text.size()));
    return text;
}

const char magic[] = "QUORVELSTANIMEX:";

} // namespace

TEST(Cipher, RoundTripGivesSpacesThenPlainText)
{
    const struct { const char *plain; const char *key; } cases[] = {
        {"function Loop() { Quit(); }\n", "secret"},
        {"a", "k"},
        {"line one\r\nline two\ttabbed\n", "Key With Spaces"},
        {"~~~   !!!", "~"},
        {"x = 1;\n", "0123456789012345678901234567890"},   // key longer than the body offset
    };
    for (const auto &c : cases) {
        std::string enc = encipher(c.plain, c.key);
        size_t k = strlen(c.key);
        ASSERT_EQ(enc.size(), 17 + k + strlen(c.plain));
        EXPECT_EQ(enc.compare(0, 16, magic), 0);
        EXPECT_EQ(enc.compare(16, k, c.key), 0);
        EXPECT_EQ(enc[16 + k], ';');
        EXPECT_EQ(decipher(enc), std::string(17 + k, ' ') + c.plain) << c.plain;
    }
}

TEST(Cipher, RandomTextsRoundTrip)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; round++) {
        std::string plain(rng() % 300, '\0');
        for (char &ch : plain)
            ch = static_cast<char>(rng() % 256);
        std::string key(1 + rng() % 20, 'a');
        for (char &ch : key) {
            do ch = static_cast<char>(1 + rng() % 255); while (ch == ';');
        }
        std::string enc = encipher(plain, key.c_str());
        EXPECT_EQ(decipher(enc), std::string(17 + key.size(), ' ') + plain);
    }
}

TEST(Cipher, EmptyKeyIsTheIdentity)
{
    std::string enc = encipher("let a = 5;", "");
    EXPECT_EQ(enc, std::string(magic) + ";let a = 5;");
    EXPECT_EQ(decipher(enc), std::string(17, ' ') + "let a = 5;");
}

TEST(Cipher, BytesOutsideTheAlphabetPassUnchanged)
{
    // Control characters, NUL and high bytes keep their place and value.
    std::string plain("a\nb\rc\td\0e\x7f" "f\x80g\xff", 14);
    std::string enc = encipher(plain, "key");
    std::string body = enc.substr(17 + 3);
    for (size_t i = 0; i < plain.size(); i++) {
        unsigned char c = static_cast<unsigned char>(plain[i]);
        if (c < 0x20 || c > 0x7e) {
            EXPECT_EQ(body[i], plain[i]) << "offset " << i;
        } else {
            EXPECT_TRUE(body[i] >= 0x20 && body[i] <= 0x7e) << "offset " << i;
        }
    }
    // A text of control characters only enciphers to itself.
    EXPECT_EQ(encipher("\n\r\t\n", "key").substr(20), "\n\r\t\n");
}

TEST(Cipher, KeyByteOutsideAlphabetLeavesItsBytesAlone)
{
    // Key "a\tb": every body byte whose absolute offset picks the tab stays.
    const char key[] = "a\tb";
    std::string plain(30, 'x');
    std::string enc = encipher(plain, key);
    for (size_t i = 20; i < enc.size(); i++)
        if (i % 3 == 1) {
            EXPECT_EQ(enc[i], 'x') << "offset " << i;
        }
    EXPECT_EQ(decipher(enc).substr(20), plain);
}

TEST(Cipher, FirstBodyByteUsesKeyIndexByAbsoluteOffset)
{
    // With key "AB" (K = 2) the first body byte sits at offset 19: key byte 1.
    std::string enc = encipher(" ", "AB");
    // pos(' ') = 0, pos('B') = 34 -> t = 34, s = 34 -> character 0x20 + 34.
    EXPECT_EQ(enc[19], static_cast<char>(0x20 + 34));
}

TEST(Cipher, ChangedByteSpreadsForwardOnlyWhenEnciphering)
{
    std::string a = encipher("hello world", "k");
    std::string b = encipher("hallo world", "k");
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.substr(0, 19), b.substr(0, 19));
    for (size_t i = 19; i < a.size(); i++)
        EXPECT_NE(a[i], b[i]) << i;
    // Deciphering a damaged byte spoils it and the next one only.
    std::string damaged = a;
    damaged[20] = static_cast<char>(damaged[20] == 'Z' ? 'Y' : 'Z');
    std::string plain = decipher(damaged).substr(18);
    std::string want = "hello world";
    for (size_t i = 0; i < want.size(); i++)
        if (i != 2 && i != 3) {
            EXPECT_EQ(plain[i], want[i]) << i;
        }
}

TEST(Cipher, DecipherEdgeCases)
{
    // Not enciphered, shorter than the magic, or the magic without ";".
    EXPECT_EQ(decipher("plain script"), "plain script");
    EXPECT_EQ(decipher("QUORVELSTANIMEX"), "QUORVELSTANIMEX");
    EXPECT_EQ(decipher(std::string(magic) + "keynosemicolon"), std::string(16, ' ') + "keynosemicolon");
    // A key with ";" ends at its first ";".
    std::string enc = encipher("abc", "k;ey");
    EXPECT_NE(decipher(enc).substr(21), "abc");
    // Nothing at or past the given length is touched.
    std::string text = std::string(magic) + "k;abc";
    std::string copy = text;
    decipher_script(&text[0], 16);
    EXPECT_EQ(text.substr(16), copy.substr(16));
}
