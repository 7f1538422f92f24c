#include "platform/reporter.h"

#include <omp.h>

#include <cstdio>
#include <deque>
#include <mutex>

namespace {

struct Queued_Box {
    std::string text;
    std::string title;
    int style;
};

std::mutex reporter_mutex;
const Reporter_Backend* current_backend = nullptr;
bool recording = false;
bool quiet = false;
int unattended = 0;
Unattended_Box_Sink box_sink = nullptr;
void* box_sink_context = nullptr;
// Per thread, so a sink running on one thread does not cut off boxes that another thread passes
// on.
thread_local bool in_box_sink = false;
int beeps = 0;
std::vector<Recorded_Box> recorded;
std::deque<int> scripted;
std::vector<Queued_Box> queued;

// Takes the next scripted answer if there is one, otherwise the style's default. Quiet mode
// suppresses only the printing; the scripted answer is still used up.
int Headless_Box(const char* text, const char* title, int style)
{
    int answer;
    {
        std::lock_guard<std::mutex> lock(reporter_mutex);
        if (!scripted.empty()) {
            answer = scripted.front();
            scripted.pop_front();
        } else {
            answer = Default_Box_Answer(style);
        }
        if (!quiet)
            std::fprintf(stderr, "[%s] %s\n", title ? title : "", text ? text : "");
    }
    return answer;
}

// An unattended box also goes to the run's own reporter, when it has one.
void Pass_To_Sink(const char* text, const char* title, int style)
{
    Unattended_Box_Sink sink = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(reporter_mutex);
        if (!unattended || in_box_sink)
            return;
        // Sink and context are copied as a pair under the lock and used after its release. The
        // sink may call Message_Box, which takes the same mutex and would deadlock if it were
        // still held.
        sink = box_sink;
        context = box_sink_context;
    }
    if (!sink)
        return;
    in_box_sink = true;  // the reporter's own boxes stop here
    sink(text ? text : "", title ? title : "", style, context);
    in_box_sink = false;
}

// Takes the lock itself, so the caller must not hold it.
void Record(const char* text, const char* title, int style, int answer)
{
    std::lock_guard<std::mutex> lock(reporter_mutex);
    if (recording)
        recorded.push_back({title ? title : "", text ? text : "", style, answer});
}

}  // namespace

// Looks only at the button digit and the default bit. For example 0x104 is BOX_YES_NO with
// BOX_DEFAULT_SECOND and gives ANSWER_NO; plain 0x4 gives ANSWER_YES. A lone OK button ignores the
// default bit.
int Default_Box_Answer(int style)
{
    int buttons = style & 0xF;
    bool second = (style & BOX_DEFAULT_SECOND) != 0;
    switch (buttons) {
    case BOX_YES_NO:
    case BOX_YES_NO_CANCEL:
        return second ? ANSWER_NO : ANSWER_YES;
    case BOX_OK_CANCEL:
        return second ? ANSWER_CANCEL : ANSWER_OK;
    default:
        return ANSWER_OK;
    }
}

int Message_Box(const char* text, const char* title, int style)
{
    if (omp_in_parallel()) {
        // Worker threads never show a box: queue it for the user-interface thread.
        int answer = Default_Box_Answer(style);
        std::lock_guard<std::mutex> lock(reporter_mutex);
        queued.push_back({text ? text : "", title ? title : "", style});
        // Recorded here directly, since Record would lock the mutex a second time.
        if (recording)
            recorded.push_back({title ? title : "", text ? text : "", style, answer});
        return answer;
    }
    // Unattended mode overrides even an installed back end, so nothing waits for a click.
    int answer = current_backend && current_backend->message_box && !unattended
                     ? current_backend->message_box(text, title, style)
                     : Headless_Box(text, title, style);
    Record(text, title, style, answer);
    Pass_To_Sink(text, title, style);
    return answer;
}

void Error_Beep()
{
    {
        // Counted before the parallel check, so beeps from worker threads show in Beep_Count
        // although they make no sound.
        std::lock_guard<std::mutex> lock(reporter_mutex);
        ++beeps;
    }
    if (omp_in_parallel())
        return;
    if (current_backend && current_backend->beep) {
        current_backend->beep();
    } else {
        std::lock_guard<std::mutex> lock(reporter_mutex);
        if (!quiet)
            std::fprintf(stderr, "[beep]\n");
    }
}

void Set_Reporter_Backend(const Reporter_Backend* backend)
{
    std::lock_guard<std::mutex> lock(reporter_mutex);
    current_backend = backend;
}

int Set_Unattended_Boxes(int on)
{
    std::lock_guard<std::mutex> lock(reporter_mutex);
    int previous = unattended;
    unattended = on;
    return previous;
}

// Swaps sink and context under one lock, so no caller sees a new sink with an old context. The
// returned pair lets a nested run restore the previous one.
Unattended_Box_Sink Set_Unattended_Box_Sink(Unattended_Box_Sink sink, void* context,
                                            void** previous_context)
{
    std::lock_guard<std::mutex> lock(reporter_mutex);
    Unattended_Box_Sink previous = box_sink;
    if (previous_context)
        *previous_context = box_sink_context;
    box_sink = sink;
    box_sink_context = context;
    return previous;
}

void Flush_Queued_Boxes()
{
    std::vector<Queued_Box> boxes;
    {
        std::lock_guard<std::mutex> lock(reporter_mutex);
        // The queue is emptied in one step and shown without the lock, so boxes queued meanwhile
        // wait for the next flush.
        boxes.swap(queued);
    }
    for (const Queued_Box& box : boxes) {
        if (current_backend && current_backend->message_box && !unattended) {
            // The answer is dropped: the worker already went on with the default, and the box was
            // recorded when it was queued.
            current_backend->message_box(box.text.c_str(), box.title.c_str(), box.style);
        } else {
            Headless_Box(box.text.c_str(), box.title.c_str(), box.style);
            Pass_To_Sink(box.text.c_str(), box.title.c_str(), box.style);
        }
    }
}

void Start_Box_Recording()
{
    std::lock_guard<std::mutex> lock(reporter_mutex);
    recording = true;
    recorded.clear();
    scripted.clear();
    queued.clear();
    beeps = 0;
}

std::vector<Recorded_Box> Recorded_Boxes()
{
    std::lock_guard<std::mutex> lock(reporter_mutex);
    return recorded;
}

void Script_Box_Answers(const std::vector<int>& answers)
{
    std::lock_guard<std::mutex> lock(reporter_mutex);
    scripted.assign(answers.begin(), answers.end());
}

int Beep_Count()
{
    std::lock_guard<std::mutex> lock(reporter_mutex);
    return beeps;
}

void Set_Quiet_Boxes(bool q)
{
    std::lock_guard<std::mutex> lock(reporter_mutex);
    quiet = q;
}
