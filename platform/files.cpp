/*
 * Picks a file name or opens a document, going through the platform backend when there is a
 * display. A file dialog first records its request, then takes a queued scripted answer, and only
 * with none queued turns to the backend or, headless, cancels. The queue and the record are
 * shared, unlocked state.
 */
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/window.h"

namespace {
std::deque<std::string> scripted_answers;
File_Dialog_Record last_request;
}

const File_Dialog_Record& Last_File_Dialog() { return last_request; }

void Script_File_Dialog_Answers(const std::vector<std::string>& answers)
{
    scripted_answers.assign(answers.begin(), answers.end());
}

int Run_File_Dialog(const File_Dialog_Request* request, char* path, int size)
{
    if (!request || !path || size <= 0)
        return 0;
    last_request.save = request->save;
    last_request.filter_index = request->filter_index;
    last_request.title = request->title ? request->title : "";
    last_request.folder = request->folder ? request->folder : "";
    last_request.initial_name = request->initial_name ? request->initial_name : "";
    std::string answer;
    int have_answer = 0;
    // A queued answer wins even when a display exists, and is used up even if rejected below.
    if (!scripted_answers.empty()) {
        answer = scripted_answers.front();
        scripted_answers.pop_front();
        have_answer = 1;
    } else if (!Platform_Is_Headless()) {
        const Platform_Backend* b = Platform_Backend_In_Use();
        if (b && b->file_dialog)
            return b->file_dialog(request, path, size);
    } else {
        std::fprintf(stderr, "[%s] cancelled: no one can choose a file here\n",
                     request->title ? request->title : "");
    }
    // The terminator needs a byte too: with size 8, seven characters fit and eight cancel, leaving
    // path untouched.
    if (!have_answer || answer.empty() || answer.size() >= static_cast<size_t>(size))
        return 0;
    std::memcpy(path, answer.c_str(), answer.size() + 1);
    return 1;
}

int Open_Document(const char* path)
{
    if (!path)
        return 1;
    if (Platform_Is_Headless()) {
        std::fprintf(stderr, "[document] %s\n", path);
        return 0;
    }
    const Platform_Backend* b = Platform_Backend_In_Use();
    // Without a backend or its open_document, the result is 1, as for a null path.
    return b && b->open_document ? b->open_document(path) : 1;
}
