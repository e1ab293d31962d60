"""The file functions as a game sees them: existence and times, whole-file
reads and writes in binary and DOS text mode, wildcard listings with their
1024-name limit, and the running script written enciphered."""

import json
import os

import pytest

import harness

PRELUDE = harness.RESULT_PRELUDE


result = harness.result


def run_js(make_game, body, files=None, **kw):
    g = make_game(main_js=PRELUDE + body, files=files)
    r = g.run(**kw)
    return result(r), g, r


def buf_js(expr):
    """A script expression giving the bytes of a buffer as an array, or null."""
    return "(function(b){ return b === null ? null : [typeof b, Array.prototype.slice.call(new Uint8Array(b))]; })(%s)" % expr


# --------------------------------------------------------------------------
# reading

@pytest.mark.parametrize("call, expected", [
    (buf_js("ReadFile('three.bin')"), ["object", [1, 0, 255]]),
    (buf_js("ReadFile('crlf.txt')"), ["object", [97, 13, 10, 98]]),
    (buf_js("ReadFile('empty.bin')"), None),
    (buf_js("ReadFile('missing.bin')"), None),
    (buf_js("ReadFile(5)"), None),
    (buf_js("ReadFile('.')"), None),
    ("ReadTextFile('crlf.txt')", "a\nb"),
    ("ReadTextFile('lone.txt')", "a\rb\r"),
    ("ReadTextFile('three.bin')", "\x01\x00\xff"),
    ("ReadTextFile('empty.bin')", None),
    ("ReadTextFile('missing.bin')", None),
    ("ReadTextFile(null)", None),
])
def test_reads(make_game, call, expected):
    files = {"three.bin": b"\x01\x00\xff", "crlf.txt": b"a\r\nb", "lone.txt": b"a\rb\r",
             "empty.bin": b""}
    got, _, _ = run_js(make_game, "done(%s);" % call, files=files)
    assert got == expected


def test_read_buffer_is_a_plain_fixed_buffer(make_game):
    got, _, _ = run_js(make_game, """
        var b = ReadFile('three.bin'), i = Duktape.info(b);
        done([b.length, i.type, i.variant]);
    """, files={"three.bin": b"xyz"})
    # A plain buffer (type 7, not a buffer object) of the fixed variant (0).
    assert got == [3, 7, 0]


# --------------------------------------------------------------------------
# writing

@pytest.mark.parametrize("body, name, expected", [
    ("WriteFile('o.bin', ReadFile('three.bin'))", "o.bin", b"\x01\x00\xff"),
    # The bytes of the view only.
    ("var u = new Uint8Array([9, 8, 7, 6]); WriteFile('o.bin', new Uint8Array(u.buffer, 1, 2))",
     "o.bin", b"\x08\x07"),
    ("WriteFile('o.bin', new Uint8Array(0))", "o.bin", b""),
    ("WriteFile('o.bin', Duktape.dec('hex', '0a0d'))", "o.bin", b"\x0a\x0d"),
    ("WriteTextFile('o.txt', 'a\\nb')", "o.txt", b"a\r\nb"),
    ("WriteTextFile('o.txt', 'a\\r\\nb\\u0000c')", "o.txt", b"a\r\r\nb\x00c"),
    ("WriteTextFile('o.txt', '')", "o.txt", b""),
    ("WriteTextFile('o.txt', ReadTextFile('crlf.txt'))", "o.txt", b"a\r\nb"),
])
def test_writes(make_game, body, name, expected):
    _, g, _ = run_js(make_game, body + "; done(0);",
                     files={"three.bin": b"\x01\x00\xff", "crlf.txt": b"a\r\nb"})
    assert (g.dir / name).read_bytes() == expected


@pytest.mark.parametrize("body", [
    "WriteFile('keep.bin', 'text')",
    "WriteFile('keep.bin', 5)",
    "WriteFile('keep.bin')",
    "WriteFile(5, new Uint8Array(2))",
    "WriteTextFile('keep.bin', 42)",
    "WriteTextFile('keep.bin', new Uint8Array(2))",
    "WriteTextFile('keep.bin')",
    "WriteFile('no/such/dir/x.bin', new Uint8Array(2))",
    "WriteTextFile('', 'x')",
])
def test_writes_of_the_wrong_kind_leave_files_alone(make_game, body):
    got, g, _ = run_js(make_game, "var r = %s; done(r === undefined);" % body,
                       files={"keep.bin": b"old"})
    assert got is True
    assert (g.dir / "keep.bin").read_bytes() == b"old"
    assert sorted(os.listdir(g.dir)) == ["config.cfg", "keep.bin", "main.js"]


def test_exists_and_time(make_game):
    g = make_game(files={"f.txt": "x", "sub/g.txt": "y", "ro.txt": "z", ".hidden": "h"})
    os.chmod(g.dir / "ro.txt", 0o444)
    os.utime(g.dir / "f.txt", (1000000000, 1234567890))
    g.write_main(PRELUDE + """
        done([FileExists('f.txt'), FileExists('sub/g.txt'), FileExists('ro.txt'),
              FileExists('sub'), FileExists('missing'), FileExists(1), FileExists(),
              FileExists('.hidden'),
              FileTime('f.txt'), FileTime('missing'), FileTime(7)]);
    """)
    got = result(g.run())
    assert got == [True, True, True, False, False, False, False, False,
                   1234567890, 0, 0]


# --------------------------------------------------------------------------
# listing

def make_entries(folder, count, dirs=0):
    folder.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        (folder / ("f%04d.dat" % i)).write_bytes(b"")
    for i in range(dirs):
        (folder / ("d%04d.dat" % i)).mkdir()


@pytest.mark.parametrize("count, names, message", [
    (1500, 1024, True),
    (1024, 1024, False),
    (1025, 1024, True),
    (3, 3, False),
    (0, 0, False),
])
def test_list_limit_and_message(make_game, count, names, message):
    g = make_game(main_js=PRELUDE + """
        var a = ListFiles('many/*.dat');
        var seen = {};
        a.forEach(function(n) { seen[n] = 1; });
        done([a.length, Object.keys(seen).length, a.every(function(n){ return /^many\\/f\\d{4}\\.dat$/.test(n); })]);
    """)
    make_entries(g.dir / "many", count)
    r = g.run()
    assert result(r) == [names, names, True]
    assert r.lines.count("ListFiles excess files found") == (1 if message else 0)


def test_list_names_directories_and_odd_patterns(make_game):
    g = make_game(main_js=PRELUDE + """
        done([ListFiles('lvl/*').sort(), ListFiles('lvl/a*'), ListFiles('nothing*'),
              ListFiles(3), ListFiles(), ListFiles('lvl/x.txt')]);
    """)
    make_entries(g.dir / "lvl", 0)
    (g.dir / "lvl" / "a.txt").write_text("a")
    (g.dir / "lvl" / "x.txt").write_text("x")
    (g.dir / "lvl" / "adir").mkdir()
    (g.dir / "lvl" / ".hid").write_text("h")
    got = result(g.run())
    # No attribute is excluded: the directory's own entries and hidden files too.
    assert got[0] == ["lvl/.", "lvl/..", "lvl/.hid", "lvl/a.txt", "lvl/adir", "lvl/x.txt"]
    assert sorted(got[1]) == ["lvl/a.txt", "lvl/adir"]
    assert got[2:] == [[], [], [], ["lvl/x.txt"]]


def test_list_from_loop_many_times_stays_bounded(make_game):
    # Every call makes and releases its own table: a thousand calls from Loop
    # give the same answer and the sanitizer build sees no leak.
    g = make_game(main_js=PRELUDE + """
        var n = 0, first = null;
        function Loop() {
          for (var i = 0; i < 50; i++) {
            var a = ListFiles('lvl/*').sort().join();
            if (first === null) first = a;
            if (a !== first) { done('changed'); return; }
          }
          if (++n == 20) done(first);
        }
    """)
    make_entries(g.dir / "lvl", 5)
    assert result(g.run()) == ",".join(["lvl/.", "lvl/.."] + ["lvl/f%04d.dat" % i for i in range(5)])


# --------------------------------------------------------------------------
# enciphered script

def decipher(data):
    """The reading side of the format, written out here from its definition."""
    magic = b"QUORVELSTANIMEX:"
    assert data[:16] == magic
    j = data.index(b";", 16)
    key = data[16:j]
    out = bytearray(data)
    out[:16] = b" " * 16
    out[j] = 0x20
    prev = 0
    k = len(key)
    if k:
        for i in range(j + 1, len(data)):
            e, kb = data[i], data[16 + i % k]
            if 0x20 <= e <= 0x7e and 0x20 <= kb <= 0x7e:
                out[i] = 0x20 + (e - 0x20 - prev - (kb - 0x20)) % 95
                prev = e - 0x20
        out[16:j] = b" " * k
    return bytes(out)


SCRIPT = PRELUDE + "WriteCipherSrc('out.js', KEY);\ndone(1);\n"


@pytest.mark.parametrize("key", ["", "k3y!", "a longer key with spaces"])
def test_cipher_src_round_trip(make_game, key):
    js = SCRIPT.replace("KEY", json.dumps(key))
    _, g, _ = run_js(make_game, js[len(PRELUDE):])
    data = (g.dir / "out.js").read_bytes()
    plain = (PRELUDE + js[len(PRELUDE):]).encode().replace(b"\n", b"\r\n")
    assert data[:16] == b"QUORVELSTANIMEX:"
    assert data[16:17 + len(key)] == key.encode() + b";"
    assert len(data) == 17 + len(key) + len(plain)
    if key == "":
        assert data[17:] == plain
    else:
        assert data[17:] != plain
    # Read back in text mode (CR LF -> LF), it is the script behind blanks.
    assert decipher(data.replace(b"\r\n", b"\n")) == b" " * (17 + len(key)) + plain.replace(b"\r\n", b"\n")


def test_cipher_src_runs_and_rewrites_from_an_enciphered_start(make_game):
    # The written file runs; started from it, the file it writes enciphers the
    # blanks where its header stood, then the same text.
    body = "Cout('hello from cipher'); WriteCipherSrc('again.js', 'zz'); Quit();\n"
    g = make_game(main_js=PRELUDE + "WriteCipherSrc('c.js', 'key');" + body)
    g.run().expect(0)
    (g.dir / "again.js").unlink()
    r = g.run(args=["-main=c.js"])
    r.expect(0)
    assert "hello from cipher" in r.lines
    again = (g.dir / "again.js").read_bytes().replace(b"\r\n", b"\n")
    plain = decipher(again)
    assert plain == b" " * 19 + b" " * 20 + (PRELUDE + "WriteCipherSrc('c.js', 'key');" + body).encode()


@pytest.mark.parametrize("setup", ["file", "hidden", "dir"])
def test_cipher_src_never_replaces(make_game, setup):
    name = {"file": "taken.js", "hidden": ".taken", "dir": "adir"}[setup]
    g = make_game(main_js=PRELUDE + "WriteCipherSrc(%s, 'k'); WriteCipherSrc(1, 'k'); WriteCipherSrc('n.js', 2); done(0);" % json.dumps(name))
    if setup == "dir":
        (g.dir / name).mkdir()
    else:
        g.write(name, b"precious")
    result(g.run())
    if setup != "dir":
        assert (g.dir / name).read_bytes() == b"precious"
    assert not (g.dir / "n.js").exists()
