// Main loop and its timers: the tick-timer, sleep and unthrottled pacing
// modes, the once-a-second frame-rate sample, and the console step.
#include <mutex>

#include "host.h"
#include "media/platform/signals.h"

std::atomic<uint32_t> pending_ticks;
std::atomic<int32_t> step_count;
int32_t last_step_count;
std::atomic<int32_t> fps_sample;
std::atomic<int> second_elapsed;
int fps_pending;
int skip_next_fps;
int32_t tick_ms;
int tick_timer_installed;

namespace {

// Held by the sampler for its read-and-store, and by the loop's reset, so
// that a sample never sees one counter reset and the other not.
std::mutex sample_lock;

enum PacingMode { PACE_TICK_TIMER, PACE_SLEEP, PACE_UNTHROTTLED };

PacingMode pacing_mode()
{
    if (use_tick_timer && tick_timer_installed)
        return PACE_TICK_TIMER;
    return max_ticks == 0 ? PACE_SLEEP : PACE_UNTHROTTLED;
}

} // namespace

// Runs on the library's timer thread.
void sample_fps()
{
    std::lock_guard<std::mutex> hold(sample_lock);
    int32_t now = step_count.load();
    fps_sample.store(now - last_step_count);
    last_step_count = now;
    second_elapsed.store(1);
}

// Runs on the library's timer thread.
void count_tick()
{
    pending_ticks.fetch_add(1);
}

int32_t retune_tick_ms(int32_t rate, int32_t fps, int32_t period)
{
    if (fps == 0)
        return 0;
    // Extended precision with a rounding after each division and after the
    // subtraction: 30, 30, 5 gives 4.999... and so 4, where exact sums give 5.
    uint32_t product = static_cast<uint32_t>(fps) * static_cast<uint32_t>(period);
    volatile long double wanted = 1000.0L / static_cast<long double>(rate);
    volatile long double work = (1000.0L - static_cast<long double>(product)) / static_cast<long double>(fps);
    volatile long double result = wanted - work;
    if (!(result > 0.0L))
        return 0;
    if (result >= 2147483647.0L)
        return 2147483647;
    return static_cast<int32_t>(result);
}

void reset_loop_state()
{
    {
        std::lock_guard<std::mutex> hold(sample_lock);
        step_count.store(0);
        last_step_count = 0;
    }
    fps_pending = 0;
    second_elapsed.store(0);
    console_active = 0;
    pending_ticks.store(0);
    skip_next_fps = 0;
}

void run_main_loop()
{
    for (;;) {
        // The close button or a signal ends the run here, between steps,
        // as a Quit would.
        if (stop_requested()) {
            quit_requested = 1;
            restart_requested = 0;
        }
        if (quit_requested)
            return;
        PacingMode mode = pacing_mode();
        if (mode != PACE_TICK_TIMER)
            pending_ticks.store(1);
        if (console_active) {
            pending_ticks.store(0);
            console_step();
            continue;
        }

        uint32_t due = pending_ticks.exchange(0);
        for (uint32_t i = 0; i < due; i++)
            logic_step();

        if (mode == PACE_TICK_TIMER) {
            // A backlog is cut to two; compare-and-exchange so that a tick
            // counted meanwhile is not lost.
            uint32_t seen = pending_ticks.load();
            while (seen > 2 && !pending_ticks.compare_exchange_weak(seen, 2)) {
            }
            while (pending_ticks.load() == 0) {
                if (use_vsync)
                    vsync();
            }
        } else if (mode == PACE_UNTHROTTLED) {
            pending_ticks.store(1);
            console_step();
            continue;
        } else if (tick_ms != 0) {
            rest(static_cast<unsigned int>(tick_ms));
        }

        if (second_elapsed.load()) {
            if (mode == PACE_SLEEP)
                tick_ms = retune_tick_ms(ticks_per_second, fps_sample.load(), tick_ms);
            if (skip_next_fps)
                skip_next_fps = 0;
            else
                fps_pending = 1;
            second_elapsed.store(0);
        }
        console_step();
    }
}
