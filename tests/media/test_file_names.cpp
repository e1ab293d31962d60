// File names as the file functions take them: which names can name a file,
// and the extension found in one pass where the library's own search finds it.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "media/file_checks.h"
#include "media/file_checks_midi.h"
#include "media/file_checks_sample.h"
#include "media/read_file.h"
#include "test_support.h"

TEST(FileNames, ExtensionWhereTheLibraryFindsIt)
{
    init_headless_allegro();
    const char *names[] = {
        "pic.bmp", "pic.PNG", "a.b.c", "dir.d/file", "dir.d/file.txt", ".hidden", "x.", "",
        "noext", "a/b/", "./rel.wav",
        // Read as the library reads its text: an overlong sequence that
        // decodes to "b" and one to ".", a continuation byte alone (read as
        // the end of the text) and a sequence broken by the next byte.
        "x.\xc1\xa2mp", "x\xc0\xae" "bmp", "a.mid\x80.bmp", "a.\xc3" "bmp", "\xe2\x82\xac.voc",
    };
    for (const char *name : names)
        EXPECT_EQ(file_extension(name), get_extension(name)) << name;
}

TEST(FileNames, UsableNames)
{
    init_headless_allegro();
    const std::string longest(PATH_MAX - 1, 'a');
    EXPECT_TRUE(file_name_usable("a.bmp"));
    EXPECT_TRUE(file_name_usable(longest.c_str()));
    EXPECT_FALSE(file_name_usable((longest + "a").c_str()));
    EXPECT_FALSE(file_name_usable(std::string(1 << 20, 'a').c_str()));
    EXPECT_FALSE(file_name_usable(nullptr));
    // The library's packfile layer splits at "#" inside a 1024-byte copy.
    EXPECT_TRUE(file_name_usable((std::string(1000, 'a') + "#x.bmp").c_str()));
    EXPECT_FALSE(file_name_usable((std::string(1100, 'a') + "#x.bmp").c_str()));
    EXPECT_TRUE(file_name_usable((std::string(1100, 'a') + ".bmp").c_str()));
    // Converted for the platform only when its encoding is not the library's.
    std::string accented = "\xc3\xa9" + std::string(1100, 'a') + ".bmp";
    EXPECT_EQ(file_name_usable(accented.c_str()), get_filename_encoding() == U_UTF8);
}

// Such a name once crashed the library inside its "#" handling.
TEST(FileNames, LoadersGiveNothingForNamesThatNameNoFile)
{
    init_headless_allegro();
    for (const std::string &name : {std::string(1100, 'a') + "#x.", std::string(PATH_MAX, 'a') + "."}) {
        PALETTE pal;
        EXPECT_EQ(load_bitmap_checked((name + "bmp").c_str(), pal), nullptr);
        EXPECT_EQ(load_font_checked((name + "fnt").c_str(), nullptr, nullptr), nullptr);
        EXPECT_EQ(load_sample_checked((name + "wav").c_str()), nullptr);
        EXPECT_EQ(load_midi_checked((name + "mid").c_str()), nullptr);
        EXPECT_EQ(load_datafile_checked((name + "dat").c_str()), nullptr);
    }
}
