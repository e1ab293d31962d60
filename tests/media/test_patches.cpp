// The freepats index for the library's software MIDI driver: translation of
// timidity's format, the cache folder's name, and keeping the index current.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "media/platform/patches.h"

namespace {

// Runs the patch index code against small configurations and empty .pat files in a temporary
// folder that is made anew for a test and removed after it. Tests lay out files with write, name
// them with path, and pass configuration text to translate or straight to
// translate_timidity_config. The later tests call update_patch_index on real files, and one test
// sets the environment variables that patch_cache_dir reads. Since root_ differs from run to run,
// expected texts are put together from it.
class Patches : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
        char tmpl[] = "/tmp/murvane-patches-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0); }

    std::string path(const std::string &name) const { return root_ + "/" + name; }
    // Makes the missing folders first: for "set/drums/kick.pat" the loop stops at both slashes and
    // creates set, then set/drums. The result of mkdir is ignored because a folder may be there
    // from an earlier call.
    void write(const std::string &name, const std::string &text) const
    {
        std::string p = path(name);
        for (size_t i = root_.size() + 1; i < p.size(); i++)
            if (p[i] == '/')
                mkdir(p.substr(0, i).c_str(), 0700);
        std::ofstream(p, std::ios::binary) << text;
    }
    // Drops the returned count, for tests that look just at the text. An empty string means that
    // no usable patch was found.
    std::string translate(const std::string &cfg) const
    {
        std::string index;
        translate_timidity_config(cfg.data(), cfg.size(), &index);
        return index;
    }

    std::string root_;
};

// The line break at its end matters to the searches below: a pattern such as "\n1 " also finds the
// first entry after this line.
const char header[] = "# Patch set for the software MIDI driver, made from a timidity configuration.\n";

TEST_F(Patches, ProgramsAndDrumsInTheLibrarysNumbering)
{
    write("set/piano.pat", "");
    write("set/glock.pat", "");
    write("set/drums/kick.pat", "");
    // Mixes what hand-written files contain: both kinds of line ending, tabs, options after the
    // name, comments and a name without its extension. The drums come before the programs here but
    // must come last in the index.
    std::string cfg = "dir " + root_ + "/set/\n"
                      "# made by hand\r\n"
                      "drumset 0\n"
                      " 35\tdrums/kick.pat amp=100\n"
                      "bank 0\r\n"
                      " 0\tpiano.pat amp=120 pan=center\r\n"
                      " 9 glock   # a comment\n";
    std::string index;
    // Counts the three patches named in the configuration, not the 17 entries written from them.
    EXPECT_EQ(translate_timidity_config(cfg.data(), cfg.size(), &index), 3);
    std::string set = root_ + "/set/";
    std::string expected = header;
    // Programs count from 0 in the configuration and from 1 in the index. Program 0 thus becomes 1
    // and also fills 2 to 8, the rest of its family of eight; program 9 becomes 10 and fills 9 to
    // 16.
    for (int p = 1; p <= 8; p++)
        expected += std::to_string(p) + " " + set + "piano.pat\n";
    for (int p = 9; p <= 16; p++)
        expected += std::to_string(p) + " " + set + "glock.pat\n";
    expected += "129 begin_multipatch\n35 " + set + "drums/kick.pat\nend_multipatch\n";
    EXPECT_EQ(index, expected);
}

TEST_F(Patches, MissingProgramsTakeTheNearestOfTheirFamily)
{
    for (const char *n : {"p0", "p4", "p7", "p17"})
        write(std::string(n) + ".pat", "");
    std::string index = translate("dir " + root_ + "\nbank 0\n0 p0\n4 p4\n7 p7\n17 p17\n");
    // The line break in front keeps the search for program 1 from matching the end of 11 or 21.
    auto line = [&](int program, const char *name) {
        return "\n" + std::to_string(program + 1) + " " + path(name) + ".pat\n";
    };
    // Programs as the configuration counts them. Program 5 is one step from 4 and two from 7, so
    // it takes p4; program 6 is one step from 7 and takes p7.
    const struct { int program; const char *from; } cases[] = {
        {1, "p0"}, {2, "p0"},  // a tie between 0 and 4 goes to the lower
        {3, "p4"}, {5, "p4"}, {6, "p7"},
        {16, "p17"}, {23, "p17"},
    };
    for (const auto &c : cases)
        EXPECT_NE(index.find(line(c.program, c.from)), std::string::npos) << c.program;
    // Family 8-15 has no patch: nothing from another family stands in.
    for (int p = 9; p <= 16; p++)
        EXPECT_EQ(index.find("\n" + std::to_string(p) + " "), std::string::npos) << p;
    // Without a drumset section the drum block must be left out altogether, not written empty.
    EXPECT_EQ(index.find("begin_multipatch"), std::string::npos);
}

TEST_F(Patches, OnlyNamesTheLibraryCanReadBack)
{
    write("a/x.pat", "");
    write("b/x.pat", "");
    write("b/y.pat", "");
    write("b/noext", "");
    write("e=f/w.pat", "");
    write("c#d/z.pat", "");
    // The files behind the refused names noext, e=f/w and c#d/z do exist, so it is the name that
    // rules them out. Program 128 lies past the last one, 127.
    const struct { const char *line; const char *want; } cases[] = {
        {"0 x", "b/x.pat"},               // the later dir is searched first
        {"0 y.pat", "b/y.pat"},
        {"0 missing", nullptr},
        {"0 noext", nullptr},             // the library would add ".pat"
        {"0 ../e=f/w", nullptr},         // the reader ends a word at '='
        {"0 ../c#d/z", nullptr},          // '#' names a data-file object
        {"128 x", nullptr},
        {"x 0", nullptr},
    };
    for (const auto &c : cases) {
        std::string cfg = "dir " + root_ + "/a\ndir " + root_ + "/b\nbank 0\n" + c.line + "\n";
        std::string index = translate(cfg);
        // Where nothing is usable the index must be wholly empty, without even the heading
        // comment.
        if (c.want)
            EXPECT_NE(index.find("\n1 " + path(c.want) + "\n"), std::string::npos) << c.line << index;
        else
            EXPECT_EQ(index, "") << c.line;
    }
    // An absolute name needs no dir.
    EXPECT_NE(translate("bank 0\n5 " + path("a/x.pat") + "\n").find("6 " + path("a/x.pat")), std::string::npos);
}

TEST_F(Patches, OtherBanksDrumSetsAndLinesOutsideASectionArePassedOver)
{
    write("x.pat", "");
    std::string d = "dir " + root_ + "\n";
    for (const char *body : {"0 x\n", "bank 1\n0 x\n", "drumset 8\n40 x\n", "bank\n0 x\n",
                             "source other.cfg\nsoundfont x.sf2\n", ""}) {
        // Starts with text in it to show that the call clears the string even when it finds
        // nothing.
        std::string index = "unchanged";
        EXPECT_EQ(translate_timidity_config((d + body).data(), d.size() + strlen(body), &index), 0) << body;
        EXPECT_EQ(index, "") << body;
    }
    // Passing over bank 1 must not end the reading: program 3 of the bank 0 after it still
    // appears, as 4.
    EXPECT_NE(translate(d + "bank 1\n0 x\nbank 0\n3 x\n").find("\n4 "), std::string::npos);
}

TEST_F(Patches, CacheFolderFollowsTheUsersCacheVariables)
{
    const char *old_xdg = getenv("XDG_CACHE_HOME");
    const char *old_home = getenv("HOME");
    // Copied at once, because the setenv and unsetenv calls below can invalidate what getenv
    // returned. Afterwards the old pointers are only compared with null, to tell an unset variable
    // from an empty one.
    std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
    // A relative or empty XDG_CACHE_HOME counts as unset and HOME is used, but a relative HOME
    // gives no folder. A '#' in XDG_CACHE_HOME is refused outright, with no falling back to HOME.
    const struct { const char *xdg, *home, *want; } cases[] = {
        {"/c/cache/", "/h", "/c/cache/murvane/freepats"},
        {"relative", "/h", "/h/.cache/murvane/freepats"},
        {"", "/h", "/h/.cache/murvane/freepats"},
        {nullptr, "/h", "/h/.cache/murvane/freepats"},
        {nullptr, nullptr, nullptr},
        {nullptr, "h", nullptr},
        {"/a#b", "/h", nullptr},
    };
    for (const auto &c : cases) {
        c.xdg ? setenv("XDG_CACHE_HOME", c.xdg, 1) : unsetenv("XDG_CACHE_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        char out[1024] = "";
        int r = patch_cache_dir(out, sizeof out);
        if (c.want) {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(out, c.want);
        } else {
            EXPECT_EQ(r, -1) << (c.xdg ? c.xdg : "-") << (c.home ? c.home : "-");
        }
    }
    // The result "/h/.cache/murvane/freepats" needs 27 bytes with its terminator, so the call must
    // fail and not cut the path short.
    char small[8];
    setenv("HOME", "/h", 1);
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(patch_cache_dir(small, sizeof small), -1);
    // The checks above are EXPECT and not ASSERT, so a failed one still reaches this point and
    // later tests get their environment back.
    old_xdg ? setenv("XDG_CACHE_HOME", saved_xdg.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
    old_home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
}

// Lets a test tell an index left in place from a new file under the same name. Gives 0 when the
// file cannot be examined, so callers must rule out 0 before comparing.
ino_t inode(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Sets both access and modification time. A failed ASSERT leaves just this helper, and the calling
// test goes on.
void set_mtime(const std::string &p, time_t t)
{
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST_F(Patches, IndexIsMadeOnceAndRemadeWhenItsSourceChanges)
{
    write("set/a.pat", "");
    write("set/b.pat", "");
    std::string source = path("timidity.cfg");
    write("timidity.cfg", "dir " + path("set") + "\nbank 0\n0 a\n");
    // None of these folders exists yet, so the first update has to make the parents as well.
    std::string dir = path("cache/murvane/freepats");
    std::string index = dir + "/default.cfg";

    EXPECT_EQ(update_patch_index(source.c_str(), dir.c_str()), 0);
    ino_t first = inode(index);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(update_patch_index(source.c_str(), dir.c_str()), 0);
    EXPECT_EQ(inode(index), first) << "an index newer than its source is kept";

    // A newer source is translated again.
    write("timidity.cfg", "dir " + path("set") + "\nbank 0\n0 b\n");
    // Source and index were written moments apart and might carry equal times. Dating the index
    // back to 2001 makes it clearly the older one.
    set_mtime(index, 1000000000);
    EXPECT_EQ(update_patch_index(source.c_str(), dir.c_str()), 0);
    std::ifstream in(index);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("1 " + path("set/b.pat")), std::string::npos) << text;

    // Patches removed with the configuration left behind: no usable index.
    unlink(path("set/a.pat").c_str());
    unlink(path("set/b.pat").c_str());
    // The index is not older than its source at this point, so comparing times is not enough: the
    // update must also notice that the patches are gone. The failure does not remove default.cfg,
    // which the folder listing below still expects.
    EXPECT_EQ(update_patch_index(source.c_str(), dir.c_str()), -1);

    // Only the index is ever left in the folder.
    EXPECT_EQ(system(("test \"$(ls -A '" + dir + "')\" = default.cfg").c_str()), 0);
}

TEST_F(Patches, NoIndexWithoutASourceOrAWritableFolder)
{
    write("set/a.pat", "");
    // A valid configuration with an existing patch, so the third case can fail only because of its
    // folder.
    write("timidity.cfg", "dir " + path("set") + "\nbank 0\n0 a\n");
    write("file", "");
    const struct { std::string source, dir; } cases[] = {
        {path("missing.cfg"), path("cache")},
        {path("set"), path("cache")},                        // a folder, not a file
        {path("timidity.cfg"), path("file/cache")},          // under a plain file
    };
    for (const auto &c : cases) {
        EXPECT_EQ(update_patch_index(c.source.c_str(), c.dir.c_str()), -1) << c.source << " " << c.dir;
        // A source that cannot be used must be noticed before the cache folder is made, or an
        // empty folder would be left behind.
        EXPECT_NE(access(path("cache").c_str(), F_OK), 0);
    }
}

} // namespace
