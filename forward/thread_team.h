// A team of threads that one leader hands work to, job after job, inside
// one parallel region of the whole team.
//
// The electrode loops run their solving instances and the threads that help
// each of them in one parallel region: each instance's thread leads a team,
// the others serve it. A parallel region opened inside another one starts
// its threads anew every time it is entered (the runtime keeps a pool for
// the outermost regions alone), and a block of sources entered thousands of
// such regions: on 16 threads the 30 x 30 forward model created some 7,000
// threads, and ran slower than on 4. A team's members are started once with
// the loop and wait between jobs.
//
// Every job is a routine run by each member with its member number and the
// team's size; what a member does depends on those alone, never on which
// member comes first, so a job whose members each compute their own parts
// gives the same values on any team.
#pragma once

#include <atomic>
#include <cstdint>

struct Thread_Team {
    int members = 1;   // the leader (member 0) and its helpers
    // The job being run: bumped by the leader for each job (and at the end).
    std::atomic<uint32_t> generation{0};
    std::atomic<int> busy{0};      // helpers still inside the job
    std::atomic<int> arrived{0};   // helpers and leader at the barrier
    std::atomic<uint32_t> phase{0};
    void (*job)(void* context, int member, int members) = nullptr;
    void* context = nullptr;
    bool ended = false;
};

// Runs job(context, member, members) on every member of the team, member 0
// on the calling leader's thread, and returns when all are done. A team of
// one runs it on the leader alone.
void Team_Run(Thread_Team* team, void (*job)(void* context, int member, int members), void* context);

// The same for a callable f(member, members).
template <class F>
void Team_Run(Thread_Team* team, F& f)
{
    Team_Run(
        team, [](void* c, int member, int members) { (*static_cast<F*>(c))(member, members); },
        static_cast<void*>(&f));
}

// A helper's part (member 1 .. members - 1): runs the jobs of the team as
// they come, until the leader ends the team.
void Team_Serve(Thread_Team* team, int member);

// The leader's last call: lets its helpers return from Team_Serve.
void Team_End(Thread_Team* team);

// Inside a job: waits until every member of the team has reached it.
void Team_Barrier(Thread_Team* team);

// One turn of a wait for another thread: a spin first, then the processor
// left to others.
void Team_Wait_A_Little(int spin);
