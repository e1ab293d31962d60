// Requests to end the run that come from outside the game: the window's close
// button and the terminal's or the desktop's signals (SIGINT, SIGTERM,
// SIGHUP). Both only raise a flag; the main loop ends the run at its next
// pass through the usual shutdown.
#pragma once

// First of all: a standard stream that the program was started without is
// opened on /dev/null, so that no file or connection opened later takes its
// number (the wait for Enter would read from it, messages would go into it).
void guard_standard_streams();

// Before the library starts: notes which of the signals the program was
// started with ignored, and holds the rest back until the runtime's own
// handlers are in place.
void hold_stop_signals();
// After the library has started: replaces its handlers of the three signals
// by the runtime's (ignored ones stay ignored), lets held signals in, and
// takes the window's close button.
void take_stop_signals();

// The signal that asked the run to end, or 0.
int stop_signal();
// The window's close button was pressed.
int close_button_pressed();
// Either of the two.
int stop_requested();

// Ends the process by the signal's default action, so that the parent sees
// the signal's own status. Never returns.
[[noreturn]] void end_by_signal(int sig);

// Waits for one character of standard input (the wait for Enter after a
// start-up failure); returns at once when the input is closed, and when a
// stop is requested.
void wait_for_enter();
