"""Fixtures of the black-box suite. Run with /usr/bin/python3 -m pytest
tests/blackbox (Pillow is Debian's, so the system interpreter is needed)."""

import atexit
import warnings

import pytest

import harness


def pytest_report_header(config):
    try:
        return "program under test: %s" % harness.murvane_bin()
    except harness.HarnessError as e:
        return "program under test: none (%s)" % e


@pytest.fixture(scope="session")
def xvfb():
    """The suite's own X server, started once; DISPLAY is set only in the
    environments of the processes the harness starts."""
    server = harness.Xvfb()
    atexit.register(server.stop)      # also when the session is interrupted
    try:
        yield server
    finally:
        server.stop()


@pytest.fixture(scope="session")
def display(xvfb):
    return xvfb.display


@pytest.fixture
def make_game(tmp_path, display):
    """make_game(main_js=None, config=DEFAULT_CONFIG, files=None, binary=None)
    gives a Game in a fresh sub-folder; for tables of cases in one test."""
    count = [0]

    def make(main_js=None, config=harness.DEFAULT_CONFIG, files=None, binary=None):
        count[0] += 1
        return harness.Game(tmp_path / ("game%d" % count[0]), display, main_js=main_js,
                            config=config, files=files, binary=binary)
    return make


@pytest.fixture
def game(make_game):
    """A Game in a fresh folder holding the default config.cfg and no main.js."""
    return make_game()


@pytest.fixture(autouse=True)
def _no_process_left_behind():
    yield
    left = harness.end_all_processes()
    if left:
        warnings.warn("ended processes a test left running: %s" % [p.args for p in left])
