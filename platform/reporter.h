// Message boxes, questions and the error beep.
//
// Every box the program shows goes through Message_Box. Which back end shows it
// is chosen at start-up: the windowed one (Qt) registers itself with
// Set_Reporter_Backend; without it (tests, no display) boxes are printed to
// standard error and answered by their default, or by a scripted answer
// queued with Script_Box_Answers. Every box is recorded while recording is on,
// so that tests can check what the user would have been shown.
//
// A box asked for from inside an OpenMP parallel region is never shown there:
// it is queued, answered by its default, and shown by Flush_Queued_Boxes on the
// user-interface thread after the region.
#pragma once

#include <string>
#include <vector>

// Style bits of Message_Box: one button set, one icon, optional default.
enum {
    BOX_OK = 0x0,
    BOX_OK_CANCEL = 0x1,
    BOX_YES_NO_CANCEL = 0x3,
    BOX_YES_NO = 0x4,
    BOX_ICON_STOP = 0x10,
    BOX_ICON_QUESTION = 0x20,
    BOX_ICON_EXCLAMATION = 0x30,
    BOX_ICON_INFORMATION = 0x40,
    BOX_DEFAULT_SECOND = 0x100,   // the second button (No, Cancel) is the default
};

// Answers of Message_Box.
enum { ANSWER_OK = 1, ANSWER_CANCEL = 2, ANSWER_YES = 6, ANSWER_NO = 7 };

int Message_Box(const char* text, const char* title, int style);
void Error_Beep();

// The answer a box takes when nobody can click it.
int Default_Box_Answer(int style);

struct Reporter_Backend {
    int (*message_box)(const char* text, const char* title, int style);
    void (*beep)();
};
// nullptr puts back the headless back end.
void Set_Reporter_Backend(const Reporter_Backend* backend);

// Unattended runs (a batch) must never wait for a click, whoever asks for a
// box: while this is on, every box is printed and recorded as on the headless
// back end and takes its default answer. Returns the previous setting.
int Set_Unattended_Boxes(int on);

// While unattended boxes are on, a run may take every box that is asked for
// (by any routine it calls) to its own reporter, e.g. the temporary message of
// a batch run: the sink is called with the box after it has been printed,
// recorded and answered as on the headless back end. A box asked for while
// the sink runs goes to the headless back end alone. nullptr removes it.
// Returns the previous sink; its context in *previous_context when not null.
using Unattended_Box_Sink = void (*)(const char* text, const char* title, int style, void* context);
Unattended_Box_Sink Set_Unattended_Box_Sink(Unattended_Box_Sink sink, void* context,
                                            void** previous_context);

// Shows the boxes queued from parallel regions (call on the user-interface thread).
void Flush_Queued_Boxes();

// For tests: what was shown, and the answers to give.
struct Recorded_Box {
    std::string title;
    std::string text;
    int style = 0;
    int answer = 0;
};
void Start_Box_Recording();                  // clears the record and any scripted answers
std::vector<Recorded_Box> Recorded_Boxes();
void Script_Box_Answers(const std::vector<int>& answers);  // used in order, then defaults
int Beep_Count();
// Headless boxes (and the beep) print to standard error unless silenced (tests silence them).
void Set_Quiet_Boxes(bool quiet);
