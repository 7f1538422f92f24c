// Program entry of quorvelx64: starts the window system (offscreen when
// there is no display), builds the shared records, runs the main window and
// releases the records.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "platform/kernel.h"
#include "platform/qt/qt_platform.h"
#include "settings/message_dialog.h"
#include "shell/alloc.h"
#include "shell/buffer_folder.h"
#include "app/dispatch.h"
#include "app/main_window.h"
#include "app/startup.h"

namespace {
// Seconds a run has, after SIGINT or SIGTERM, to reach its next stage before
// the process ends at once (its buffer folder still removed).
constexpr int Termination_Grace_Seconds = 60;

// The thread environment is settled before any library starts: the BLAS
// starts its threads when it is loaded, and under a limit of the address
// space a thread it cannot make ends the process before main. Functions of
// the executable's pre-initialisation array run before the libraries' own
// initialisation (they may use the C library only), before the C library
// has set up the environment it is handed.
void Early_Thread_Environment(int, char** argv, char** envp)
{
    environ = envp;
    Kernel_Thread_Environment_Defaults(argv);
}
__attribute__((section(".preinit_array"), used)) void (*const Early_Start)(int, char**, char**) =
    Early_Thread_Environment;

// An allocation that fails where no caller can take the failure (the
// standard library's containers and strings, Qt's): the run cannot go on. The
// message is written as it is, from whichever thread failed, the run's buffer
// folder removed, and the process ends at once with the status of a failed
// batch entry: an orderly exit would run the libraries' exit code while other
// threads still work, and could itself need memory.
[[noreturn]] void End_Run_Out_Of_Memory(size_t bytes)
{
    char text[160];
    const int n = std::snprintf(text, sizeof text,
                                "[Memory Allocation Error] Unable to allocate memory for the program's work space.\n"
                                "%zu bytes needed.\n",
                                bytes);
    if (n > 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        ssize_t written = write(2, text, static_cast<size_t>(std::min<int>(n, sizeof text - 1)));
        (void)written;
    }
    Remove_Run_Folder();
    _exit(2);
}

void* Allocate_Or_End(size_t bytes)
{
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes))
        return p;
    End_Run_Out_Of_Memory(bytes);
}

void* Allocate_Aligned_Or_End(size_t bytes, std::align_val_t align)
{
    const size_t a = static_cast<size_t>(align);
    const size_t rounded = (bytes + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded))
        return p;
    End_Run_Out_Of_Memory(bytes);
}

// An exception that nothing caught: a failed allocation (Qt throws one when
// its own allocation fails) ends the run as above; anything else as before.
void Uncaught_Exception()
{
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            End_Run_Out_Of_Memory(0);
        } catch (...) {
        }
    }
    std::abort();
}
}  // namespace

// The address sanitizer brings its own allocation operators.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(size_t bytes) { return Allocate_Or_End(bytes); }
void* operator new[](size_t bytes) { return Allocate_Or_End(bytes); }
void* operator new(size_t bytes, std::align_val_t align) { return Allocate_Aligned_Or_End(bytes, align); }
void* operator new[](size_t bytes, std::align_val_t align) { return Allocate_Aligned_Or_End(bytes, align); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

int main(int argc, char** argv)
{
    Kernel_Thread_Environment_Defaults(argv);
    std::set_terminate(Uncaught_Exception);
    // Under a limit of the address space the threads and the BLAS's buffer
    // are taken first, while the space is free.
    size_t blas_bytes = 0;
    const int blas_missing = Kernel_Reserve_Thread_Resources(&blas_bytes);
    Install_Termination_Signals(Remove_Run_Folder, Termination_Grace_Seconds);
    Set_Termination_Hook(Shell_Termination_Hook);
    int headless = Start_Qt_Platform(argc, argv);
    if (!headless)
        Use_Temporary_Message_Dialog();
    if (blas_missing) {
        // No product could be formed: the run ends before it starts.
        Report_Allocation_Failure("the BLAS work buffer", blas_bytes);
        return 2;
    }
    Build_Shared_Records();
    std::string command_line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            command_line += ' ';
        command_line += argv[i];
    }
    int code = Quorvel_Main(command_line.c_str());
    Release_Shared_Records();
    if (Termination_Signal() != 0)
        code = 128 + Termination_Signal();
    return code;
}
