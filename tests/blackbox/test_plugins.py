"""Native plug-in modules seen from scripts: which files load, the entry
function with its tag, table and context, the wrapper text echoed and the
words a module function receives in integer and float mode, and how long a
module stays loaded. The modules are built from tests/plugins into the
program's build folder."""

import json

import pytest

import harness

PLUGINS = harness.murvane_bin().parent / "tests" / "plugins"


def module(name):
    path = PLUGINS / (name + ".dxe")
    assert path.is_file(), "test module %s is not built (cmake --build)" % path
    return path.read_bytes()


def run_script(make_game, js, files=None):
    """Runs js with probe.dxe beside it; gives (RESULT object, stdout lines)."""
    all_files = {"probe.dxe": module("probe")}
    all_files.update(files or {})
    g = make_game(main_js="var RESULT = {};\n" + js +
                  "\nCout('RESULT ' + JSON.stringify(RESULT));\nQuit();\n", files=all_files)
    r = g.run()
    r.expect(0)
    line = [l for l in r.lines if l.startswith("RESULT ")]
    assert line, r.describe()
    return json.loads(line[0][len("RESULT "):]), r.lines


def wrapper_text(n):
    params = ", ".join("arg%d" % i for i in range(n))
    return ("function(wrapper,dllfunc){return function(%s){return wrapper(dllfunc%s);};}"
            % (params, ", " + params if n else ""))


def test_which_files_load(make_game, tmp_path):
    js = """
    function kind(v) { return v === null ? 'null' : typeof v + ':' + Object.keys(v).length + ':' + typeof v.ptr; }
    RESULT.probe = kind(LoadDLL('probe'));
    RESULT.missing = kind(LoadDLL('nothere'));
    RESULT.number = kind(LoadDLL(5));
    RESULT.own_extension = kind(LoadDLL('probe.dxe'));
    RESULT.twice = kind(LoadDLL('twice.dxe'));
    RESULT.sub = kind(LoadDLL('sub/probe'));
    RESULT.junk = kind(LoadDLL('junk'));
    RESULT.folder = kind(LoadDLL('folder'));
    var plain = LoadDLL('plain');
    RESULT.plain = kind(plain);
    RESULT.answer = GetDLLFunction(plain, 'answer', 0, true)();
    """
    probe = module("probe")
    files = {"twice.dxe.dxe": probe, "sub/probe.dxe": probe, "plain.dxe": module("plain"),
             "junk.dxe": "not a module\n", "folder.dxe/x": "a folder, not a file\n"}
    res, _ = run_script(make_game, js, files)
    assert res == {
        "probe": "object:0:pointer", "missing": "null", "number": "null",
        "own_extension": "null", "twice": "object:0:pointer", "sub": "object:0:pointer",
        "junk": "null", "folder": "null",
        # no entry function: loaded all the same
        "plain": "object:0:pointer", "answer": 42,
    }


def test_entry_function_gets_tag_table_and_context(make_game):
    js = """
    var a = LoadDLL('probe');
    RESULT.first = probeInit;
    var b = LoadDLL('probe');
    RESULT.second = probeInit;
    probeInitThrows = true;
    try { LoadDLL('probe'); RESULT.thrown = 'nothing'; }
    catch (e) { RESULT.thrown = e.name + ': ' + e.message; }
    """
    res, _ = run_script(make_game, js)
    # The module compares eleven table entries (0, 11, 20, ... 265) with the
    # engine functions it resolves from the program, and sets a global on the
    # context it was given; it runs at every load.
    assert res == {
        "first": "tag=DUKSYMS entries=11/11 loads=1",
        "second": "tag=DUKSYMS entries=11/11 loads=2",
        "thrown": "RangeError: probe refuses to load (3)",
    }


def test_wrapper_text_is_echoed_and_failures_give_null(make_game):
    js = """
    var p = LoadDLL('probe');
    function mark(s) { Cout('--- ' + s); }
    function show(v) { return v === null ? 'null' : typeof v + ':' + v.length; }
    mark('n0'); RESULT.n0 = show(GetDLLFunction(p, 'record0', 0, true));
    mark('n2'); RESULT.n2 = show(GetDLLFunction(p, 'record2', 2, false));
    mark('n13'); RESULT.n13 = show(GetDLLFunction(p, 'record13', 13, 1));
    mark('no module'); RESULT.number = show(GetDLLFunction(5, 'record0', 0, true));
    mark('object'); RESULT.object = show(GetDLLFunction({ptr: p.ptr}, 'record0', 0, true));
    mark('bitmap'); RESULT.bitmap = show(GetDLLFunction(screen, 'record0', 0, true));
    mark('symbol number'); RESULT.symbol_number = show(GetDLLFunction(p, 42, 0, true));
    mark('unknown'); RESULT.unknown = show(GetDLLFunction(p, 'nosuch', 0, true));
    mark('n14'); RESULT.n14 = show(GetDLLFunction(p, 'record13', 14, true));
    mark('n-1'); RESULT.n_1 = show(GetDLLFunction(p, 'record0', -1, true));
    mark('inject'); RESULT.inject = show(GetDLLFunction(p, "x){Cout('INJECTED')}//", 0, true));
    mark('undefined');
    try { GetDLLFunction(undefined, 'record0', 0, true); RESULT.undef = 'nothing'; }
    catch (e) { RESULT.undef = e.name; }
    mark('end');
    """
    res, lines = run_script(make_game, js)
    assert res == {"n0": "function:0", "n2": "function:2", "n13": "function:13",
                   "number": "null", "object": "null", "bitmap": "null",
                   "symbol_number": "null", "unknown": "null", "n14": "null", "n_1": "null",
                   "inject": "null", "undef": "TypeError"}
    out = [l for l in lines if l.strip() and not l.startswith("RESULT ")]
    assert out == [
        "--- n0", "record0", wrapper_text(0),
        "--- n2", "record2",
        "function(wrapper,dllfunc){return function(arg0, arg1){return wrapper(dllfunc, arg0, arg1);};}",
        "--- n13", "record13", wrapper_text(13),
        "--- no module", "record0",
        "--- object", "record0",
        "--- bitmap", "record0",
        "--- symbol number",
        "--- unknown", "nosuch",
        "--- n14", "record13",
        "--- n-1", "record0",
        "--- inject", "x){Cout('INJECTED')}//",
        "--- undefined",
        "--- end",
        "probe unloaded",          # the heap goes at quit, and the module with it
    ]


# Integer mode: (argument text, expected low 32 bits as a signed number).
INT_WORDS = [
    ("2.9", 2), ("-2.9", -2), ("true", 1), ("false", 0), ("null", 0), ("undefined", 0),
    ("NaN", -2147483648), ("1e10", -2147483648), ("-1e10", -2147483648),
    ("2147483647", 2147483647), ("-2147483648.9", -2147483648), ("2147483648", -2147483648),
    ("-0", 0),
]
# Values that pass 0: a light function, a function, an object whose "ptr" is
# no pointer, an object without one, a typed-array view.
ZERO_WORDS = ["Cout", "function () {}", "{ptr: 5}", "{}", "new Uint8Array(4)"]


def test_integer_mode_words_and_counts(make_game):
    args = [a for a, _ in INT_WORDS]
    js = """
    var p = LoadDLL('probe');
    function get(name, n) { return GetDLLFunction(p, name, n, true); }
    var count = get('recorded_count', 0), low = get('recorded_low', 1);
    function recorded() { var out = []; for (var i = 0; i < count(); i++) out.push(low(i)); return out; }
    var r13 = get('record13', 13), r2 = get('record2', 2), r0 = get('record0', 0);
    RESULT.ret13 = r13(%s);
    RESULT.words = recorded();
    r13(%s);
    RESULT.zero = recorded().slice(0, %d);
    RESULT.ret0 = r0(); RESULT.count0 = count();
    r2(7, 8, 9); RESULT.three = recorded();
    r2(7); RESULT.one = recorded();
    """ % (", ".join(args), ", ".join(ZERO_WORDS), len(ZERO_WORDS))
    res, _ = run_script(make_game, js)
    assert res["ret13"] == 113
    assert res["words"] == [w for _, w in INT_WORDS]
    assert res["zero"] == [0] * len(ZERO_WORDS)
    assert (res["ret0"], res["count0"]) == (100, 0)
    assert res["three"] == [7, 8]
    assert res["one"] == [7, 0]


def test_strings_buffers_and_objects(make_game):
    js = """
    var p = LoadDLL('probe');
    function get(name, n) { return GetDLLFunction(p, name, n, true); }
    var len = get('str_length', 1), byte = get('str_byte', 2), scribble = get('str_scribble', 1);
    RESULT.len = [len('hello'), len(''), len('h\\u00e9')];
    RESULT.five = [byte('5', 0), byte('5', 1)];
    RESULT.past_nul = byte('a\\u0000b', 2);
    var s = 'abc';
    RESULT.scribble = [scribble(s), s];
    var fill = get('fill_bytes', 3);
    var plain = Uint8Array.allocPlain(4);
    fill(plain, 3, 9);
    RESULT.plain = Array.prototype.slice.call(plain);
    var bmp = CreateBitmap(37, 11);
    var w = get('bitmap_w', 1), h = get('bitmap_h', 1);
    RESULT.bitmap = [w(bmp), h(bmp), w(bmp.ptr), w({ptr: bmp.ptr}), w(screen) == screen.w];
    """
    res, _ = run_script(make_game, js)
    assert res == {
        "len": [5, 0, 3],           # the text's bytes (UTF-8)
        "five": [53, 0],            # the address of a zero-terminated copy, not 5
        "past_nul": 98,
        "scribble": [98, "abc"],    # the module's change to its copy is lost
        "plain": [9, 9, 9, 0],      # a plain buffer passes its own bytes
        "bitmap": [37, 11, 37, 37, True],
    }


def test_float_mode(make_game):
    js = """
    var p = LoadDLL('probe');
    function get(name, n) { return GetDLLFunction(p, name, n, false); }
    var mul = get('float_product', 2), bits = get('word_as_float', 1);
    RESULT.mul = [mul(1.5, 2), mul(0.1, 1), mul(3, 4)];
    RESULT.bits = [bits(1), bits(-2), bits(true), bits(null), bits(1e40), bits(-1e40)];
    RESULT.one = get('return_one', 0)();
    var args = []; for (var i = 1; i <= 13; i++) args.push(i);
    RESULT.sum13 = get('float_weighted_sum13', 13).apply(null, args);
    RESULT.nothing = get('record13', 14);
    """
    res, _ = run_script(make_game, js)
    assert res["mul"] == [3, 0.10000000149011612, 12]
    # 1.0f, -2.0f, booleans stay 1, infinities past the float range
    assert res["bits"] == [1065353216, 3221225472, 1, 0, 2139095040, 4286578688]
    assert res["one"] == pytest.approx(1.401298464324817e-45, rel=1e-12)
    assert res["sum13"] == sum(i * i for i in range(1, 14))
    assert res["nothing"] is None


def test_module_stays_loaded_while_a_wrapper_can_call_it(make_game):
    js = """
    var p = LoadDLL('probe');
    var w = GetDLLFunction(p, 'return_word', 1, true);
    p = null;
    Duktape.gc(); Duktape.gc();
    Cout('wrapper ' + w(5));
    w = null;
    Duktape.gc(); Duktape.gc();
    Cout('dropped');
    var keep = LoadDLL('probe');
    Cout('kept');
    """
    _, lines = run_script(make_game, js)
    out = [l for l in lines if l.strip() and not l.startswith(("RESULT", "return_word", "function("))]
    # Held for the heap's whole life, whatever the script drops, and closed
    # once the heap has gone at quit.
    assert out == ["wrapper 5", "dropped", "kept", "probe unloaded"]


def test_functions_a_module_registers_live_as_long_as_the_heap(make_game):
    # The entry function registers registrarAdd, which adds 1000 for every
    # load since the module was mapped. Neither dropping the plug-in objects
    # nor a restart's new heap may leave the function calling unmapped code;
    # a finalizer run while the heap is destroyed still reaches it.
    js = """
    var f = ReadTextFile('runs.txt'), run = f ? parseInt(f, 10) : 0;
    WriteTextFile('runs.txt', String(run + 1));
    LoadDLL('registrar');
    Duktape.gc(); Duktape.gc();
    Cout(run + ' first ' + registrarAdd(2, 3));
    var again = LoadDLL('registrar');      // the entry function runs again
    again = null;
    Duktape.gc(); Duktape.gc();
    Cout(run + ' second ' + registrarAdd(2, 3));
    var late = {};
    Duktape.fin(late, function () { Cout(run + ' finalizer ' + registrarAdd(1, 1)); });
    var steps = 0;
    function Loop() { if (++steps == 2) { if (run == 0) Restart(); else Quit(); } }
    """
    g = make_game(main_js=js, files={"registrar.dxe": module("registrar")})
    r = g.run()
    r.expect(0)
    assert [l for l in r.lines if l.strip()] == [
        "0 first 1005", "0 second 2005", "0 finalizer 2002", "registrar unloaded",
        "1 first 1005", "1 second 2005", "1 finalizer 2002", "registrar unloaded",
    ]


def test_errors_unwind_through_a_call(make_game):
    # An engine error raised by the module mid-call, and one raised while an
    # argument is read, reach the script; under the sanitizers the string
    # copies of the unwound calls must not leak.
    js = """
    var p = LoadDLL('probe');
    var raise = GetDLLFunction(p, 'raise_range_error', 2, true);
    var last = '';
    for (var i = 0; i < 50; i++) {
      try { raise('boom ' + i, 'a string copy'); } catch (e) { last = e.name + ': ' + e.message; }
    }
    RESULT.raised = last;
    var bad = {get ptr() { throw new Error('no ptr'); }};
    try { raise('never', bad); RESULT.getter = 'nothing'; } catch (e) { RESULT.getter = e.message; }
    """
    res, _ = run_script(make_game, js)
    assert res == {"raised": "RangeError: boom 49", "getter": "no ptr"}


def test_echo_goes_to_standard_output_also_with_the_console(make_game):
    js = """
    var p = LoadDLL('probe');
    Cout('to the console');
    GetDLLFunction(p, 'return_word', 1, true);
    Quit();
    """
    g = make_game(main_js=js, files={"probe.dxe": module("probe")},
                  config=harness.config_text({"devconsole": {"enable": 1}}))
    r = g.run()
    r.expect(0)
    assert [l for l in r.lines if l.strip()] == ["return_word", wrapper_text(1), "probe unloaded"]
