// The program's entry: the whole run lives in the runtime library so that
// tests can link it.
#include "host.h"
#include "media/platform/signals.h"

int main(int argc, char **argv)
{
    int status = runtime_main(argc, argv);
    // A run that a signal ended leaves by that signal, after the same
    // shutdown as a normal end, so the shell sees what stopped it.
    if (int sig = stop_signal()) {
        shutdown_runtime();
        end_by_signal(sig);
    }
    return status;
}
