// Kernel services of the operating system: memory status, processors, system
// version text, free disk space, a steady millisecond tick, the process
// priority and the program's own path.
//
// Nothing here shows a message; every query returns 0 on success and leaves
// its outputs zeroed (or empty) on failure, and the caller decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Memory figures in bytes, laid out like the extended memory-status block
// that the program has always kept (64 bytes, its length member first).
struct Kernel_Memory_Status {
    uint32_t length = 64;
    uint32_t memory_load = 0;           // percent of physical memory in use
    uint64_t total_physical = 0;        // MemTotal
    uint64_t available_physical = 0;    // MemAvailable (or free + reclaimable caches)
    uint64_t total_page_file = 0;       // commit limit: physical + swap
    uint64_t available_page_file = 0;   // available physical + free swap
    uint64_t total_virtual = 0;         // address space of the process
    uint64_t available_virtual = 0;
    uint64_t available_extended_virtual = 0;
};
static_assert(sizeof(Kernel_Memory_Status) == 64, "memory-status block is 64 bytes");

// Reads /proc/meminfo. 1 when it cannot be read or lacks MemTotal.
int Kernel_Query_Memory_Status(Kernel_Memory_Status* status);
// The same from the text of a meminfo file (values in kB).
int Kernel_Parse_Meminfo(const char* text, Kernel_Memory_Status* status);

// Processor count: the processors the OpenMP runtime may use (omp_get_num_procs).
int Kernel_Processor_Count();
// Sets the OpenMP runtime's thread count (omp_set_num_threads).
void Kernel_Set_Thread_Count(int threads);
// Threads of the BLAS library for the calls that follow (OpenBLAS's own
// setter, looked up at run time; another BLAS decides for itself).
void Kernel_Set_Blas_Threads(int threads);

// How idle threads wait. The OpenMP runtime and the BLAS library read their
// settings from the environment when they are loaded, before main runs, so
// the program sets them and starts itself again (the same program and
// arguments) when they are missing: threads that wait for the next parallel
// region sleep instead of spinning (OMP_WAIT_POLICY=passive), and the BLAS
// threads stop spinning after 2^16 clock cycles (OPENBLAS_THREAD_TIMEOUT=16).
// A spinning thread takes a core that a working thread, of this run or of
// another program, needs. Values the user set are kept. Call first thing in
// main; it returns when nothing had to change or the restart failed. It
// then has blocks of a megabyte and more mapped apart from the heaps and
// given back when freed (unless MALLOC_MMAP_THRESHOLD_ is set), so that the
// workspaces of the threads do not stay behind in the threads' heaps.
void Kernel_Thread_Environment_Defaults(char** argv);
// Under a limit of the address space: how many threads may call the BLAS at
// once (each holds a work buffer of its own, of some 128 MB, for as long as
// the process lives); the BLAS threads that the limit was given. 0 without a
// limit: as many as the program runs.
int Kernel_Blas_Caller_Budget();
// Under a limit of the address space, before anything else takes it: starts
// the OpenMP threads (as many of the program's default count as their stacks
// fit in half the limit; later counts keep within it) and has the BLAS take
// the work buffer of the calling thread, which it keeps. Without it a thread
// that cannot be made ends the process without a word of the program's, and
// a BLAS call whose buffer cannot be had retries for ever. 0; 1 when the
// BLAS buffer does not fit (*bytes: what it needs): nothing can be computed.
int Kernel_Reserve_Thread_Resources(size_t* bytes);
// The threads it started (0 when it did not run): the most that Kernel_Set_Thread_Count sets.
int Kernel_Reserved_Threads();
// The limit of the process's address space in bytes (ulimit -v); 0 when there is none.
uint64_t Kernel_Address_Space_Limit();

// Processors not taken by other work at this moment: the processors less
// the runnable threads of the whole machine (/proc/loadavg) other than this
// process's own (the caller included); at least 1. Read at most every 100 ms (the last value is kept in
// between). Every processor when the count cannot be read. Called from the
// user-interface thread only (outside parallel regions).
int Kernel_Idle_Processors();
// The runnable-thread figure of a /proc/loadavg text ("0.5 0.4 0.3 3/420 77"
// gives 3); -1 when the text has none.
int Kernel_Parse_Runnable(const char* loadavg_text);
// The runnable threads of this process now (state R in /proc/self/task);
// -1 when they cannot be read.
int Kernel_Own_Runnable_Threads();
// The state letter of a /proc/<pid>/task/<tid>/stat text ('R', 'S', ...);
// -1 when the text has none.
int Kernel_Parse_Task_State(const char* stat_text);

// CPU seconds (user + system) of the whole process so far, all its threads.
double Kernel_Process_Cpu_Seconds();
// The process's resident memory now, in bytes (/proc/self/statm); 0 when
// it cannot be read.
double Kernel_Resident_Bytes();
// The process's peak resident memory so far (VmHWM of /proc/self/status,
// since the start or Kernel_Reset_Peak_Memory), in bytes; 0 when it cannot
// be read.
double Kernel_Peak_Resident_Bytes();
// Starts the process's peak resident memory (VmHWM) again from the present
// resident size (/proc/self/clear_refs). 1 when the system refuses.
int Kernel_Reset_Peak_Memory();

// "Linux 6.1.0-18-amd64 x86_64\n" from uname; "Linux\n" when uname fails.
int Kernel_System_Version_Text(char* text, size_t size);

// Free space of the file system holding path (statvfs): bytes free to this
// user, total bytes, and bytes free in all. 1 when path cannot be queried.
int Kernel_Disk_Free(const char* path, uint64_t* free_to_caller, uint64_t* total, uint64_t* free_total);

// Milliseconds of a steady clock (never goes back; start point arbitrary).
uint64_t Kernel_Tick_Ms();

// Process priority classes, by the codes the settings and the records keep.
enum {
    PRIORITY_CLASS_IDLE = 64,
    PRIORITY_CLASS_BELOW_NORMAL = 16384,
    PRIORITY_CLASS_NORMAL = 32,
    PRIORITY_CLASS_ABOVE_NORMAL = 32768,
    PRIORITY_CLASS_HIGH = 128,
    PRIORITY_CLASS_REALTIME = 256,
};
// The nice value of a priority class (unknown codes count as normal).
int Kernel_Nice_Of_Priority_Class(int priority_class);
// setpriority on the whole process. Raising the priority (a lower nice value
// than the present one) needs privileges an ordinary user lacks: that call
// returns 1 and leaves the priority as it was, so a process that lowered its
// priority for a save keeps the lower one; the program accepts it silently.
int Kernel_Set_Priority_Class(int priority_class);

// Full path of the running program (/proc/self/exe); empty when unknown.
std::string Kernel_Program_Path();

// The user's home folder ($HOME, else the password database); empty when unknown.
std::string Kernel_Home_Folder();

// SIGINT and SIGTERM. The first such signal is only noted: the program's next
// message check (Peek_Message) hands it, once, to the hook set with
// Set_Termination_Hook, which ends the program in order (a run stops at its
// next stage, the records are released, quorvel.ini is written). A second
// signal, or no message check within grace_seconds of the first, ends the
// process at once: emergency() runs (it must be async-signal-safe) and the
// process exits with 128 + the signal number.
void Install_Termination_Signals(void (*emergency)(), int grace_seconds);
// The signal received (SIGINT, SIGTERM), or 0.
int Termination_Signal();
void Set_Termination_Hook(void (*hook)(int signal));
// Calls the hook the first time it runs after a signal; 1 then, else 0.
int Check_Termination();
