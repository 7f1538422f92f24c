/*
 * Passes jobs from one leader to its helper threads through a counter the helpers watch. The
 * leader sets the job and its context, then raises generation; each helper runs the job and lowers
 * busy, and the leader returns once busy is zero. Waits start as a spin and turn into yielding or
 * a kernel wait.
 */
#include "forward/thread_team.h"

#include <thread>

void Team_Wait_A_Little(int spin)
{
    if (spin < 256)
        __builtin_ia32_pause();
    else
        std::this_thread::yield();
}

void Team_Run(Thread_Team* team, void (*job)(void* context, int member, int members), void* context)
{
    const int members = team->members;
    if (members <= 1) {
        job(context, 0, 1);
        return;
    }
    team->job = job;
    team->context = context;
    // Set before generation rises; otherwise a quick helper's subtraction would be overwritten and
    // the leader would wait forever.
    team->busy.store(members - 1, std::memory_order_relaxed);
    team->generation.fetch_add(1, std::memory_order_release);
    team->generation.notify_all();
    job(context, 0, members);
    for (int spin = 0; team->busy.load(std::memory_order_acquire) != 0; ++spin)
        Team_Wait_A_Little(spin);
}

void Team_Serve(Thread_Team* team, int member)
{
    // A helper that arrives after the first post still sees 1 against 0 and joins, since the
    // leader waits for it before posting again.
    uint32_t seen = 0;
    for (;;) {
        // A short spin, then the kernel's wait until the leader posts.
        uint32_t now = team->generation.load(std::memory_order_acquire);
        for (int spin = 0; now == seen && spin < 2000; ++spin) {
            __builtin_ia32_pause();
            now = team->generation.load(std::memory_order_acquire);
        }
        while (now == seen) {
            team->generation.wait(seen, std::memory_order_acquire);
            now = team->generation.load(std::memory_order_acquire);
        }
        seen = now;
        if (team->ended)
            return;
        team->job(team->context, member, team->members);
        team->busy.fetch_sub(1, std::memory_order_release);
    }
}

void Team_End(Thread_Team* team)
{
    team->ended = true;
    team->generation.fetch_add(1, std::memory_order_release);
    team->generation.notify_all();
}

void Team_Barrier(Thread_Team* team)
{
    const int members = team->members;
    if (members <= 1)
        return;
    // Read before arriving: read later, it could already hold the next phase, and this member
    // would miss the change.
    const uint32_t phase = team->phase.load(std::memory_order_acquire);
    if (team->arrived.fetch_add(1, std::memory_order_acq_rel) == members - 1) {
        team->arrived.store(0, std::memory_order_relaxed);
        team->phase.fetch_add(1, std::memory_order_release);
        return;
    }
    for (int spin = 0; team->phase.load(std::memory_order_acquire) == phase; ++spin)
        Team_Wait_A_Little(spin);
}
