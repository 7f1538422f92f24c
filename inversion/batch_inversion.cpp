// Batch mode inversion (see batch_inversion.h).
#include "inversion/batch_inversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <vector>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "borehole/borehole_layers.h"
#include "inversion/invert_data_set.h"
#include "datafile/datafile.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/carry_out_inversion.h"
#include "inversion/invert_data_set.h"
#include "inversion/iteration_steps.h"
#include "inversion/run_report.h"
#include "lsq/roughness_filter.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/atomic_file.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/run_guard.h"
#include "shell/screen_bitmap.h"
#include "shell/settings_file.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/temporary_message.h"
#include "shell/text_parser.h"

int Batch_Wait_Ms = 1000;

Batch_XYZ_Export_Steps Batch_XYZ_Export;

namespace {

constexpr int Batch_Command_Id = 502;
constexpr int Batch_Report_Step = 12;
// A list buffer holds the file and 1024 bytes more, at least 32 KiB.
constexpr int64_t Batch_Buffer_Extra = 1024;
constexpr int64_t Batch_Buffer_Minimum = 32768;

// Where the boxes of a batch go: the run's reporter, which shows them as the
// temporary message (the title, then the first two lines of the text).
struct Batch_Box_Route {
    System_Info_Record* system = nullptr;
    Window_Handle window = nullptr;
};

void Route_Batch_Box(const char* text, const char* title, int, void* context)
{
    // The temporary message itself (shown as a box without a display) is
    // already the reporter's.
    if (std::strcmp(title, Temporary_Message_Title) == 0)
        return;
    const auto* route = static_cast<const Batch_Box_Route*>(context);
    char lines[2][256] = {};
    const char* p = text;
    for (int k = 0; k < 2 && *p != '\0'; ++k) {
        const char* end = std::strchr(p, '\n');
        const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        std::snprintf(lines[k], sizeof lines[k], "%.*s", static_cast<int>(length < 255 ? length : 255), p);
        p = end ? end + 1 : p + length;
    }
    Report_Run_Message(route->system, 1, text, title, BOX_OK, title, lines[0], lines[1], route->window);
}

// The pause that leaves a batch message up long enough to be read. With no
// display no one can read it: the run goes straight on instead of idling
// seconds per entry.
void Wait(int share_of_1000)
{
    if (Platform_Is_Headless())
        return;
    Wait_Ticks(static_cast<int64_t>(Batch_Wait_Ms) * share_of_1000 / 1000);
}

void Set_Lines(const char* a, const char* b, const char* c)
{
    Set_Message_Line(0, a);
    Set_Message_Line(1, b);
    Set_Message_Line(2, c);
}

// Shows the three lines while messages are on; 1 when shown.
int Show_Lines(System_Info_Record* system, Window_Handle window)
{
    return MesspDiaBox(window, system);
}

// Letter tests of list lines ignore case.
bool Begins_With(const std::string& line, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (line.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != prefix[i])
            return false;
    return true;
}

// A line that holds one whole number and nothing else.
bool Is_Number_Line(const std::string& line, int* value)
{
    size_t i = 0;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        ++i;
    size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    if (i == digits)
        return false;
    size_t end = i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i != line.size())
        return false;
    int64_t cursor = 0;
    *value = Get_Next_Integer(line.c_str(), &cursor, static_cast<int64_t>(end));
    return true;
}

std::string Next_Line(const char* text, int64_t* cursor, int64_t length)
{
    std::string line;
    Get_Next_Text_Line(text, &line, cursor, length, Batch_Name_Capacity);
    return line;
}

// The name of a list line: blanks and tabs removed at both ends, then made
// relative to the list's folder when it is not absolute.
int Resolve_Name(std::string name, const char* folder, char* out, size_t capacity)
{
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    size_t first = name.find_first_not_of(" \t");
    name = first == std::string::npos ? std::string() : name.substr(first);
    if (!name.empty() && name[0] != '/' && folder && folder[0])
        name = Make_File_Path(folder, name);
    if (name.size() + 1 > capacity) {
        out[0] = '\0';
        return 1;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    return 0;
}

// The folder of a path, ending with "/"; the current folder for a bare name.
std::string Folder_Of(const char* path)
{
    std::string p = path;
    if (p.empty() || p[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr)
            p = Make_File_Path(cwd, p);
    }
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

void Set_Output_Folder(System_Info_Record* system)
{
    char folder[1024];
    if (getcwd(folder, 255) == nullptr)
        return;
    size_t n = std::strlen(folder);
    if (n > 0 && folder[n - 1] != '/' && n + 1 < sizeof folder) {
        folder[n] = '/';
        folder[n + 1] = '\0';
    }
    Copy_Text(system->Output_Folder, sizeof system->Output_Folder, folder, 256);
}

// 1 when path is a regular file (following links) or does not exist yet;
// a named pipe, a device or a folder is not.
bool Regular_Or_Absent(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// Why an entry's results name is refused, or null when it may be written:
// the run would overwrite whatever file it names.
const char* Results_Name_Refusal(const std::vector<Batch_Entry>& entries, size_t index, int settings_files,
                                 const char* list_path)
{
    const char* results = entries[index].results_file;
    if (!results[0])
        return "The results file name is missing.";
    if (!Regular_Or_Absent(results))
        return "The results file is not a regular file.";
    if (Names_Same_File(results, list_path))
        return "The results file is the batch file itself.";
    for (size_t j = 0; j < entries.size(); ++j) {
        if (Names_Same_File(results, entries[j].data_file))
            return j == index ? "The results file is the data file of the entry."
                              : "The results file is the data file of another entry.";
        if (settings_files && Names_Same_File(results, entries[j].settings_file))
            return j == index ? "The results file is the settings file of the entry."
                              : "The results file is the settings file of another entry.";
        if (j < index && Names_Same_File(results, entries[j].results_file))
            return "The results file is that of an earlier entry.";
    }
    return nullptr;
}

// Why the XYZ model file a batch export writes after an entry (its results
// name with ".xyz") is refused, or null: it must not destroy an input of the
// batch, a results file, or the XYZ file of an earlier entry (entries
// "run.inv" and "run.res" would share "run.xyz"). Names_Same_File also catches a
// hard or symbolic link to any of them.
const char* XYZ_Name_Refusal(const std::vector<Batch_Entry>& entries, size_t index, int settings_files,
                             const char* list_path)
{
    auto xyz_of = [&](size_t k) { return Replace_File_Extension(entries[k].results_file, ".xyz"); };
    const std::string xyz = xyz_of(index);
    if (xyz.empty() || xyz.size() >= sizeof entries[index].results_file)
        return "The XYZ model file name of the entry is too long.";
    const char* name = xyz.c_str();
    if (!Regular_Or_Absent(name))
        return "The XYZ model file of the entry is not a regular file.";
    if (Names_Same_File(name, entries[index].results_file))
        return "The XYZ model file of the entry is its results file.";
    if (Names_Same_File(name, list_path))
        return "The XYZ model file of the entry is the batch file itself.";
    for (size_t j = 0; j < entries.size(); ++j) {
        if (Names_Same_File(name, entries[j].data_file))
            return j == index ? "The XYZ model file of the entry is its data file."
                              : "The XYZ model file of the entry is the data file of another entry.";
        if (settings_files && Names_Same_File(name, entries[j].settings_file))
            return j == index ? "The XYZ model file of the entry is its settings file."
                              : "The XYZ model file of the entry is the settings file of another entry.";
        if (j != index && Names_Same_File(name, entries[j].results_file))
            return "The XYZ model file of the entry is the results file of another entry.";
        if (j < index && Names_Same_File(name, xyz_of(j).c_str()))
            return "The XYZ model file of the entry is that of an earlier entry.";
    }
    return nullptr;
}

// Reads, sets up and inverts one entry. 1 when the run reached its end and
// its results were saved, 0 when the entry was skipped or the run failed.
int Invert_Batch_Entry(System_Info_Record* system, Graphics_Settings_Record* gs, Survey_Data* survey,
                       Inversion_Model* model, const Batch_Entry* entry, int settings_files,
                       const char* results_refusal, Window_Handle window, Draw_Context* dc)
{
    char line[2048];
    int y = 8;
    Clear_Window_To_Buffer(window);
    std::snprintf(line, sizeof line, "Input data file is %s", entry->data_file);
    Set_Message_Line(0, line);
    std::snprintf(line, sizeof line, "Output data file is %s", entry->results_file);
    Set_Message_Line(1, line);

    // The run writes its results file: a list that names the data or the
    // settings file, the list itself or another entry's file as the results
    // file would destroy it.
    if (results_refusal) {
        Error_Beep();
        Set_Lines(results_refusal, entry->results_file, "File will not be processed.");
        if (!Show_Lines(system, window)) {
            std::snprintf(line, sizeof line, "%s %s", results_refusal, entry->results_file);
            Print_Report_Line(&y, Batch_Report_Step, line, dc);
        }
        Wait(1000);
        return 0;
    }
    // A named pipe or a device in place of an input file would block the
    // batch for ever when opened for reading.
    const char* not_regular = nullptr;
    if (entry->data_file[0] && !Regular_Or_Absent(entry->data_file))
        not_regular = entry->data_file;
    else if (settings_files && entry->settings_file[0] && !Regular_Or_Absent(entry->settings_file))
        not_regular = entry->settings_file;
    if (not_regular) {
        Error_Beep();
        Set_Lines("This is not a regular file:", not_regular, "File will not be processed.");
        if (!Show_Lines(system, window)) {
            std::snprintf(line, sizeof line, "Not a regular file: %s", not_regular);
            Print_Report_Line(&y, Batch_Report_Step, line, dc);
        }
        Wait(1000);
        return 0;
    }

    if (settings_files) {
        std::snprintf(line, sizeof line, "IVP file is %s", entry->settings_file);
        Set_Message_Line(2, line);
        Show_Lines(system, window);
        if (Read_Inversion_Settings(model, 1, entry->settings_file, survey, window) != IVP_READ_OK) {
            // A file that is there but cannot be read or is not a settings
            // file is not "missing".
            const bool missing = access(entry->settings_file, F_OK) != 0;
            Set_Lines(missing ? "Cannot find IVP file." : "Error in reading IVP file.", "The program will now skip",
                      "to the next data file.");
            if (!Show_Lines(system, window)) {
                std::snprintf(line, sizeof line, missing ? "Cannot find IVP file %s" : "Error in reading IVP file %s",
                              entry->settings_file);
                Print_Report_Line(&y, Batch_Report_Step, line, dc);
            }
            Wait(1000);
            return 0;
        }
        std::snprintf(line, sizeof line, "Data file %s.", entry->data_file);
        Set_Lines("Inversion file settings read.", "The program will now read the", line);
        if (!Show_Lines(system, window))
            Print_Report_Line(&y, Batch_Report_Step, "Reading data files", dc);
        Wait(1000);
    } else {
        // Without settings files the entry runs with the settings in force;
        // the names are still shown so that a log tells the entries apart.
        Set_Message_Line(2, "");
        Show_Lines(system, window);
    }

    Clear_Window_To_Buffer(window);
    if (model->icg < 2) {
        model->data_compression_choice = 0;
        model->data_compression = 0;
    } else {
        model->data_compression_choice = model->data_compression;
        model->data_compression = 1;
    }
    // Each data file starts from the data type of the settings, not from
    // what the previous entry's data made of it.
    model->ohminv = model->ohminv_setting;
    int report_y = DATA_REPORT_TOP;
    survey->data_loaded = Read_Data_File(window, system, model, survey, &report_y, entry->data_file, 1);
    if (survey->data_loaded < 1 || survey->num_data < 1) {
        Error_Beep();
        // A file that reads but holds no data is refused with the same words.
        Set_Lines("Error in reading data file", entry->data_file, "File will not be processed.");
        if (!Show_Lines(system, window)) {
            std::snprintf(line, sizeof line, "Error in reading data file %s", entry->data_file);
            Print_Report_Line(&y, Batch_Report_Step, line, dc);
        }
        Wait(1000);
        Wait(1000);
        survey->data_loaded = 0;
        return 0;
    }
    const int mesh_rc = Set_Surface_Topography_Nodes(survey, model, system, window);
    Show_Run_Report(&model->forward_report, system, window);
    if (mesh_rc != 0 || survey->data_loaded != 1)
        return 0;   // "Mesh grid size is too large!" has been told
    Copy_Text(survey->data_file_name, sizeof survey->data_file_name, entry->data_file);

    const bool boreholes = survey->num_boreholes > 0;
    model->user_depth = 0;
    int layer_y = 8;
    model->nmodel_blocks = boreholes ? setmodelbor(survey, model, system, 1, &layer_y, dc)
                                     : setmodelh(survey, model, system, 1, &layer_y, dc);
    if (model->nmodel_blocks < 1)
        return 0;   // no layer fits the limits: told by the layer set-up
    if (model->nparams > system->Max_Model_Cells) {
        Error_Beep();
        const char* lines[3] = {"Too many model parameters! You need to",
                                "increase the thickness of the first layer or",
                                "the factor to increase the layer thicknness."};
        for (const char* text : lines)
            Print_Report_Line(&layer_y, Batch_Report_Step, text, dc);
        Set_Lines(lines[0], lines[1], lines[2]);
        Show_Lines(system, window);
        Wait(2000);
        return 0;
    }

    Clear_Window_To_Buffer(window);
    if (survey->topo_type > 0)
        model->use_fem = 1;
    if (survey->data_type == 1)
        model->ohminv = 1;
    const int components = (survey->ip_type > 0 && model->use_complex_model) ? 2 : 1;
    Run_Report report;
    const int made = Allocate_Filter_Arrays(model, survey->ntime, components, survey->ngridx, survey->ngridy, &report);
    Show_Run_Report(&report, system, window);
    if (made != 0)
        return 0;   // the memory needed has been reported
    model->results_save_failed = 0;
    const int outcome =
        boreholes ? deconbor(system, gs, model, survey, entry->data_file, model->unattended_runs, entry->results_file,
                             window)
                  : Check_Grid_And_Invert(system, gs, model, survey, entry->data_file, model->unattended_runs,
                                          entry->results_file, window);
    Free_Filter_Arrays(model);
    Copy_Text(system->Last_Results_File, sizeof system->Last_Results_File, entry->results_file, 512);
    Set_Output_Folder(system);
    if (system->Show_Messages_Flag == 1)
        Set_Cursor(CURSOR_ARROW);
    return outcome == RUN_COMPLETED && model->results_save_failed == 0 ? 1 : 0;
}

}  // namespace

void Parse_Batch_List_Head(const char* text, int64_t length, Batch_List_Head* head)
{
    *head = Batch_List_Head();
    int64_t cursor = 0;
    int64_t probe = 0;
    // The count is the first line that holds only a number: a title line
    // (beginning with "N" or not) may hold digits of its own, as in
    // "block_dipole_dipole_noise2pct".
    for (;;) {
        std::string line = Next_Line(text, &probe, length);
        if (line.empty())
            break;
        int value = 0;
        if (Is_Number_Line(line, &value)) {
            head->count = value;
            cursor = probe;
            break;
        }
    }
    if (probe >= length && head->count == 0)
        cursor = length;

    // The optional lines are looked for right behind the count.
    probe = cursor;
    if (Begins_With(Next_Line(text, &probe, length), "IN")) {
        head->settings_files = 1;
        cursor = probe;
    }
    // The messages line must be followed by a line holding only its number;
    // an entry label that happens to begin with "S" is not taken for it.
    probe = cursor;
    if (Begins_With(Next_Line(text, &probe, length), "S")) {
        int value = 1;
        int64_t after = probe;
        if (Is_Number_Line(Next_Line(text, &after, length), &value)) {
            head->show_messages = (value == 0 || value == 1) ? value : 1;
            cursor = after;
        }
    }
    head->cursor = cursor;
}

int Read_Batch_Entry(const char* text, int64_t length, int64_t* cursor, int settings_files,
                     const char* folder, Batch_Entry* entry)
{
    *entry = Batch_Entry();
    const int lines = settings_files ? 4 : 3;
    std::string line[4];
    for (int i = 0; i < lines; ++i) {
        line[i] = Next_Line(text, cursor, length);
        if (line[i].empty())
            return 2;   // the text ends inside the entry: it is not there
    }
    int rc = Resolve_Name(line[1], folder, entry->data_file, sizeof entry->data_file);
    rc |= Resolve_Name(line[2], folder, entry->results_file, sizeof entry->results_file);
    if (settings_files)
        rc |= Resolve_Name(line[3], folder, entry->settings_file, sizeof entry->settings_file);
    return rc;
}

int Run_Batch_List(System_Info_Record* system, Graphics_Settings_Record* gs, Survey_Data* survey,
                   Inversion_Model* model, const char* list_path, Window_Handle window,
                   Batch_Summary* summary)
{
    // No box of any routine the batch calls may wait for a click: each goes
    // to the run's reporter instead.
    Batch_Box_Route route{system, window};
    struct Unattended_Boxes {
        Batch_Box_Route* route;
        int previous = Set_Unattended_Boxes(1);
        void* previous_context = nullptr;
        Unattended_Box_Sink previous_sink = Set_Unattended_Box_Sink(Route_Batch_Box, route, &previous_context);
        ~Unattended_Boxes()
        {
            Set_Unattended_Box_Sink(previous_sink, previous_context, nullptr);
            Set_Unattended_Boxes(previous);
        }
    } unattended_boxes{&route};
    Batch_Summary tally;
    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    char line[1024];

    Text_Buffer list;
    int rc = Read_Text_File(list_path, &list, Batch_Buffer_Extra, Batch_Buffer_Minimum);
    if (rc == 3) {
        Error_Beep();
        Set_Lines(system->Version_Text, "Batch file option.", "Error - Insufficient memory.");
        int y = 8;
        if (!Show_Lines(system, window))
            Print_Report_Line(&y, Batch_Report_Step, "Insufficient memory!  ", dc);
    } else if (rc != 0) {
        // The list cannot be opened or read: the batch ends, and says why.
        Error_Beep();
        Set_Lines("Batch file option.", "Cannot read the batch file", list_path);
        Show_Lines(system, window);
        int y = 8;
        std::snprintf(line, sizeof line, "Cannot read the batch file %s", list_path);
        Print_Report_Line(&y, Batch_Report_Step, line, dc);
    }
    if (rc != 0) {
        system->Show_Messages_Flag = 1;
        if (summary)
            *summary = tally;
        return BATCH_NOT_RUN;
    }

    Batch_List_Head head;
    Parse_Batch_List_Head(list.bytes.data(), list.length, &head);
    system->Show_Messages_Flag = head.show_messages;
    model->unattended_runs = head.count;
    int y = 8;
    std::snprintf(line, sizeof line, "Number of files to invert is %d.", head.count);
    Print_Report_Line(&y, Batch_Report_Step, line, dc);
    Set_Lines(system->Version_Text,
              head.settings_files ? "Batch file option with ivp files." : "Batch file option.", line);
    if (Show_Lines(system, window))
        Wait(1000);
    if (model->unattended_runs > system->Batch_Count_Limit)
        model->unattended_runs = system->Batch_Count_Limit;

    // Every entry is read before the first run, so that each results name can
    // be checked against all the files the list names. A list that announces
    // more entries than it holds stops at the end of its text.
    const std::string folder = Folder_Of(list_path);
    std::vector<Batch_Entry> entries;
    std::vector<char> too_long;
    int64_t cursor = head.cursor;
    try {
        for (int i = 1; i <= model->unattended_runs; ++i) {
            Batch_Entry entry;
            const int read = Read_Batch_Entry(list.bytes.data(), list.length, &cursor, head.settings_files,
                                              folder.c_str(), &entry);
            if (read == 2)
                break;
            entries.push_back(entry);
            too_long.push_back(read != 0 ? 1 : 0);
        }
    } catch (const std::bad_alloc&) {
        Error_Beep();
        Set_Lines(system->Version_Text, "Batch file option.", "Error - Insufficient memory.");
        if (!Show_Lines(system, window))
            Print_Report_Line(&y, Batch_Report_Step, "Insufficient memory!  ", dc);
        system->Show_Messages_Flag = 1;
        if (summary)
            *summary = tally;
        return BATCH_NOT_RUN;
    }
    if (static_cast<int>(entries.size()) < model->unattended_runs) {
        char found[256];
        std::snprintf(line, sizeof line, "The batch file announces %d entries", model->unattended_runs);
        std::snprintf(found, sizeof found, "but holds %d.", static_cast<int>(entries.size()));
        Error_Beep();
        Set_Lines(line, found, "Only those will be processed.");
        if (!Show_Lines(system, window)) {
            char report[sizeof line + sizeof found];
            std::snprintf(report, sizeof report, "%s %s", line, found);
            Print_Report_Line(&y, Batch_Report_Step, report, dc);
        }
        tally.missing = model->unattended_runs - static_cast<int>(entries.size());
        model->unattended_runs = static_cast<int>(entries.size());
    }

    // The XYZ model file of every entry (command-line batches, or the batch XYZ option).
    const int export_xyz = Batch_XYZ_Export.begin ? Batch_XYZ_Export.begin(system, window) : 0;

    for (int i = 1; i <= model->unattended_runs; ++i) {
        if (Close_Requested()) {
            // The user closed the program: the entries not run count as failed.
            tally.entries += model->unattended_runs - i + 1;
            tally.failed += model->unattended_runs - i + 1;
            break;
        }
        const size_t index = static_cast<size_t>(i - 1);
        int ok = 0;
        if (too_long[index]) {
            Set_Lines("A file name of the batch file", "is too long.", "The entry will not be processed.");
            Show_Lines(system, window);
        } else {
            const char* refusal = Results_Name_Refusal(entries, index, head.settings_files, list_path);
            // The XYZ file is refused before the run, so that no run is
            // made whose export would destroy a file.
            if (!refusal && export_xyz > 0)
                refusal = XYZ_Name_Refusal(entries, index, head.settings_files, list_path);
            ok = Invert_Batch_Entry(system, gs, survey, model, &entries[index], head.settings_files, refusal,
                                    window, dc);
            if (ok && export_xyz > 0 && Batch_XYZ_Export.entry(system, entries[index].results_file, window) != 0)
                ok = 0;   // a failed export fails its entry (told in the temporary message)
            if (ok && export_xyz < 0)
                ok = 0;   // its XYZ file cannot be written (told at the start of the batch)
        }
        model->data_compression = model->data_compression_choice;
        ++tally.entries;
        if (ok)
            ++tally.completed;
        else
            ++tally.failed;
    }

    // Skipped and failed entries are not counted as completed; nor are the
    // announced entries the list does not hold.
    tally.failed += tally.missing;
    if (model->unattended_runs >= 1) {
        char done[256];
        char rest[256];
        std::snprintf(done, sizeof done, "%d data files completed", tally.completed);
        if (tally.failed > 0)
            std::snprintf(rest, sizeof rest, "%d data files failed or skipped.", tally.failed);
        else
            std::snprintf(rest, sizeof rest, "The batch file routine will now end.");
        Set_Lines("Batch file inversion of", done, rest);
        if (!Show_Lines(system, window))
            Clear_Window_To_Buffer(window);
        y = 8;
        std::snprintf(line, sizeof line, "Batch file inversion: %d of %d data files completed, %d failed.",
                      tally.completed, tally.entries, tally.failed);
        // With the model drawn after each iteration the last page fills the
        // window: the closing line goes to the status line, not over the page.
        const int page_shown = model->display_each_iteration == 1;
        Print_Report_Line(&y, Batch_Report_Step, line, page_shown ? nullptr : dc);
        if (page_shown)
            Show_Status_Message(line);
    }
    if (export_xyz > 0)
        Batch_XYZ_Export.end(system, window);
    system->Show_Messages_Flag = 1;
    if (summary)
        *summary = tally;
    if (tally.entries < 1 && tally.missing < 1)
        return BATCH_NOT_RUN;
    return tally.failed > 0 ? BATCH_ENTRIES_FAILED : BATCH_ALL_COMPLETED;
}

int Batch_Inversion(int* program_state, System_Info_Record* system, Graphics_Settings_Record* gs,
                    Survey_Data* survey, Inversion_Model* model, Window_Handle window)
{
    const int from_command_line = system->Command_Line_Batch_Flag == 1;
    int status = BATCH_NOT_RUN;
    Clear_Window_To_Buffer(window);
    if (system->Busy_Flag == 0) {
        Clear_Window_To_Buffer(window);
        *program_state = Batch_Command_Id;
        char list_path[1024] = "";
        int chosen = 0;
        if (from_command_line) {
            // The name as given, relative to the folder the program was started in.
            Copy_Text(list_path, sizeof list_path, system->Command_Line_File);
            chosen = list_path[0] != '\0';
        } else {
            if (system->Input_Folder[0] && chdir(system->Input_Folder) != 0) {
                // The dialog then starts in the current folder.
            }
            char title[512] = "Enter batch file";
            Copy_Text(list_path, sizeof list_path, "*.bth");
            chosen = Choose_Open_File(window, &system->File_Dialog, list_path, title, system->Input_Folder, 9);
        }
        if (chosen) {
            Begin_Run();
            Set_Cursor(CURSOR_WAIT);
            status = Run_Batch_List(system, gs, survey, model, list_path, window, nullptr);
            Set_Cursor(CURSOR_ARROW);
            End_Run();
        }
    }
    system->Show_Messages_Flag = 1;
    if (window && Is_Window(window)) {
        Invalidate_Window(window, 1);
        Update_Window(window);
    }
    if (from_command_line && system->Busy_Flag == 0) {
        Batch_Exit_Code = status;
        if (window && Is_Window(window))
            Send_Message(window, MSG_CLOSE, 0, 0);
    }
    return status;
}
