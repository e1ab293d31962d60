// DOS text-mode files and the whole-file reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "media/platform/textmode.h"
#include "media/read_file.h"

namespace {

std::string temp_path(const char *name)
{
    // The process id in the name keeps test runs going on at the same time from overwriting each
    // other's files.
    return std::string(testing::TempDir()) + "/murvane_" + std::to_string(getpid()) + "_" + name;
}

// Binary mode puts the bytes on disk exactly as given. The return type must stay void, because
// ASSERT_NE leaves the function with a plain return.
void write_raw(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A file that can't be opened gives an empty string, just as an empty file does.
std::string read_raw(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    std::string s;
    if (!f)
        return s;
    // An int keeps the byte 0xFF distinct from EOF, which a char could not.
    int c;
    while ((c = fgetc(f)) != EOF)
        s += static_cast<char>(c);
    fclose(f);
    return s;
}

} // namespace

TEST(TextMode, ReadTurnsCrLfIntoLf)
{
    const struct { std::string raw, text; } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb", "a\rb"},              // a lone CR stays
        {"a\r", "a\r"},                // also at the end of the file
        {"\r\r\n", "\r\n"},
        {"no line ends", "no line ends"},
        {std::string("nul\0\r\nx", 7), std::string("nul\0\nx", 6)},
    };
    std::string path = temp_path("read.txt");
    for (const auto &c : cases) {
        write_raw(path, c.raw);
        FILE *f = open_file(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string got;
        char buf[3];  // small reads cross CR LF pairs between chunks
        size_t n;
        // Appending by count keeps embedded NUL bytes, and buf has no terminator.
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            got.append(buf, n);
        fclose(f);
        EXPECT_EQ(got, c.text);
    }
    unlink(path.c_str());
}

TEST(TextMode, WriteTurnsLfIntoCrLfAndBinaryWritesBytes)
{
    std::string path = temp_path("write.txt");
    FILE *f = open_file(path.c_str(), "wt");
    ASSERT_NE(f, nullptr);
    fputs("one\ntwo\n\n", f);
    fclose(f);
    EXPECT_EQ(read_raw(path), "one\r\ntwo\r\n\r\n");

    // A flush of a text-mode stream reaches the file while it stays open.
    f = open_file(path.c_str(), "wt");
    ASSERT_NE(f, nullptr);
    fputs("kept\n", f);
    fflush(f);
    EXPECT_EQ(read_raw(path), "kept\r\n");
    std::string big(10000, 'x');
    big += "\n";
    fputs(big.c_str(), f);
    fflush(f);
    // 6 bytes from "kept" and its CR LF, 10001 from big, and 1 for the CR added before its LF:
    // 10008 in all.
    EXPECT_EQ(read_raw(path).size(), 6 + big.size() + 1);
    fclose(f);

    f = open_file(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("one\ntwo\n", f);
    fclose(f);
    EXPECT_EQ(read_raw(path), "one\ntwo\n");
    unlink(path.c_str());
}

TEST(ReadWholeFile, CountsAndErrors)
{
    std::string path = temp_path("whole.js");
    write_raw(path, "line1\r\nline2\r\n");
    char *buf = nullptr;
    // Text mode: the count leaves out the CR bytes; binary keeps them.
    ASSERT_EQ(read_whole_file(path.c_str(), &buf, 0), 12);
    // The 14 raw bytes lose two CRs, which gives 12. EXPECT_STREQ also needs the buffer to end in
    // a NUL.
    EXPECT_STREQ(buf, "line1\nline2\n");
    free(buf);
    ASSERT_EQ(read_whole_file(path.c_str(), &buf, 1), 14);
    // Index 14 lies just past the counted bytes, so the terminator is stored but not counted.
    EXPECT_EQ(buf[14], 0);
    free(buf);

    write_raw(path, "");
    // The old pointer was freed, so it is cleared here to let the checks below show that a failed
    // read leaves no buffer to free.
    buf = nullptr;
    EXPECT_EQ(read_whole_file(path.c_str(), &buf, 0), -5);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(read_whole_file((path + ".missing").c_str(), &buf, 1), -2);
    EXPECT_EQ(buf, nullptr);
    unlink(path.c_str());
}
