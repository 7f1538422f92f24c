#include "platform/kernel.h"

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <omp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int Kernel_Parse_Meminfo(const char* text, Kernel_Memory_Status* status)
{
    *status = Kernel_Memory_Status{};
    if (!text)
        return 1;

    // Every line is "Name:   value kB"; the names we need, in kB.
    uint64_t total = 0, available = 0, free_mem = 0, buffers = 0, cached = 0;
    uint64_t reclaimable = 0, swap_total = 0, swap_free = 0;
    bool have_total = false, have_available = false;
    struct Key {
        const char* name;
        uint64_t* value;
        bool* seen;
    } keys[] = {
        {"MemTotal", &total, &have_total},   {"MemAvailable", &available, &have_available},
        {"MemFree", &free_mem, nullptr},     {"Buffers", &buffers, nullptr},
        {"Cached", &cached, nullptr},        {"SReclaimable", &reclaimable, nullptr},
        {"SwapTotal", &swap_total, nullptr}, {"SwapFree", &swap_free, nullptr},
    };

    const char* line = text;
    while (*line) {
        const char* end = std::strchr(line, '\n');
        size_t len = end ? static_cast<size_t>(end - line) : std::strlen(line);
        const char* colon = static_cast<const char*>(std::memchr(line, ':', len));
        if (colon) {
            size_t name_len = static_cast<size_t>(colon - line);
            for (Key& k : keys) {
                if (std::strlen(k.name) == name_len && std::strncmp(line, k.name, name_len) == 0) {
                    unsigned long long v = 0;
                    if (std::sscanf(colon + 1, "%llu", &v) == 1) {
                        *k.value = static_cast<uint64_t>(v) * 1024u;
                        if (k.seen)
                            *k.seen = true;
                    }
                }
            }
        }
        if (!end)
            break;
        line = end + 1;
    }
    if (!have_total || total == 0)
        return 1;
    // Kernels before 3.14 have no MemAvailable; free memory plus the caches
    // the kernel can drop is the usual estimate.
    if (!have_available)
        available = free_mem + buffers + cached + reclaimable;
    if (available > total)
        available = total;

    status->total_physical = total;
    status->available_physical = available;
    status->memory_load = static_cast<uint32_t>(100.0 * static_cast<double>(total - available) /
                                                static_cast<double>(total));
    status->total_page_file = total + swap_total;
    status->available_page_file = available + swap_free;
    // A 64-bit process has 128 TiB of user address space.
    status->total_virtual = 1ULL << 47;
    status->available_virtual = status->total_virtual;
    status->available_extended_virtual = 0;
    return 0;
}

int Kernel_Query_Memory_Status(Kernel_Memory_Status* status)
{
    *status = Kernel_Memory_Status{};
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 1;
    std::vector<char> text(65536, '\0');
    size_t n = std::fread(text.data(), 1, text.size() - 1, f);
    std::fclose(f);
    text[n] = '\0';
    return Kernel_Parse_Meminfo(text.data(), status);
}

int Kernel_Processor_Count()
{
    return omp_get_num_procs();
}

int Kernel_Parse_Runnable(const char* text)
{
    double l1, l5, l15;
    int running = 0, total = 0;
    if (!text || std::sscanf(text, "%lf %lf %lf %d/%d", &l1, &l5, &l15, &running, &total) != 5 || running < 0)
        return -1;
    return running;
}

int Kernel_Parse_Task_State(const char* stat_text)
{
    // "tid (name) S ...": the name may hold spaces and parentheses, the state
    // follows the last ')'.
    const char* close = stat_text ? std::strrchr(stat_text, ')') : nullptr;
    if (!close || close[1] != ' ' || close[2] == '\0')
        return -1;
    return static_cast<unsigned char>(close[2]);
}

int Kernel_Own_Runnable_Threads()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        char path[64];
        snprintf(path, sizeof path, "/proc/self/task/%s/stat", e->d_name);
        FILE* f = std::fopen(path, "r");
        if (!f)
            continue;
        char text[512] = "";
        const bool read = std::fgets(text, sizeof text, f) != nullptr;
        std::fclose(f);
        if (read && Kernel_Parse_Task_State(text) == 'R')
            ++count;
    }
    closedir(tasks);
    return count;
}

int Kernel_Idle_Processors()
{
    static uint64_t read_at = 0;
    static int idle = 0;
    const int processors = std::max(1, omp_get_num_procs());
    const uint64_t now = Kernel_Tick_Ms();
    if (idle > 0 && now - read_at < 100)
        return std::min(idle, processors);
    int running = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char text[256] = "";
        if (std::fgets(text, sizeof text, f))
            running = Kernel_Parse_Runnable(text);
        std::fclose(f);
    }
    // The program's own runnable threads are not other work: the BLAS's
    // threads spin for a while after each call, and the solving threads of
    // the stage before may not have gone to sleep yet. Counted so, they would
    // leave the next stage a single thread on an idle machine.
    const int own = Kernel_Own_Runnable_Threads();
    if (running >= 0)
        running = std::max(0, running - std::max(1, own));
    idle = running < 0 ? processors : std::clamp(processors - running, 1, processors);
    read_at = now;
    return idle;
}

double Kernel_Process_Cpu_Seconds()
{
    struct rusage u;
    if (getrusage(RUSAGE_SELF, &u) != 0)
        return 0.0;
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double Kernel_Resident_Bytes()
{
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0.0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(statm);
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double Kernel_Peak_Resident_Bytes()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0.0;
    char line[256];
    double bytes = 0.0;
    while (std::fgets(line, sizeof line, status)) {
        long long kb = 0;
        if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1) {
            bytes = static_cast<double>(kb) * 1024.0;
            break;
        }
    }
    std::fclose(status);
    return bytes;
}

int Kernel_Reset_Peak_Memory()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return 1;
    const bool ok = std::fputs("5", f) >= 0;
    return (std::fclose(f) == 0 && ok) ? 0 : 1;
}

void Kernel_Set_Blas_Threads(int threads)
{
    using Setter = void (*)(int);
    static Setter setter = reinterpret_cast<Setter>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    // Never more than the threads the library started with when a count
    // was set for it (Kernel_Thread_Environment_Defaults): a further thread
    // might not be made.
    static const int started = std::getenv("OPENBLAS_NUM_THREADS") ? std::atoi(std::getenv("OPENBLAS_NUM_THREADS")) : 0;
    if (started > 0)
        threads = std::min(threads, started);
    if (setter && threads > 0)
        setter(threads);
}

void Kernel_Thread_Environment_Defaults(char** argv)
{
    bool changed = false;
    if (!std::getenv("OMP_WAIT_POLICY") && !std::getenv("GOMP_SPINCOUNT"))
        changed = setenv("OMP_WAIT_POLICY", "passive", 0) == 0 || changed;
    if (!std::getenv("OPENBLAS_THREAD_TIMEOUT"))
        changed = setenv("OPENBLAS_THREAD_TIMEOUT", "16", 0) == 0 || changed;
    // Under a limit of the address space (ulimit -v) the BLAS starts no
    // more threads than the limit holds: each thread that works in it holds a
    // work buffer of 128 MB, and a buffer that cannot be had leaves that
    // thread retrying for ever (and the library's exit waiting for it). A
    // quarter of the limit goes to them, 256 MB a thread, at least one, and
    // the memory pools of the other threads are kept to two. The program's
    // own threads that call the BLAS keep to the same count
    // (Kernel_Blas_Caller_Budget).
    struct rlimit space;
    if (!std::getenv("OPENBLAS_NUM_THREADS") && getrlimit(RLIMIT_AS, &space) == 0 &&
        space.rlim_cur != RLIM_INFINITY) {
        const long procs = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        const long fit = static_cast<long>(space.rlim_cur / (4ULL * (256ULL << 20)));
        const long threads = std::min(procs, std::max(1L, fit));
        char count[24];
        std::snprintf(count, sizeof count, "%ld", threads);
        changed = setenv("OPENBLAS_NUM_THREADS", count, 0) == 0 || changed;
        if (!std::getenv("MALLOC_ARENA_MAX"))
            changed = setenv("MALLOC_ARENA_MAX", "2", 0) == 0 || changed;
    }
    // The second start finds them set and goes on.
    if (changed && argv && argv[0])
        execv("/proc/self/exe", argv);
    // Blocks of a megabyte and more are mapped for themselves and given back
    // whole when freed. Left to itself the C library raises that threshold
    // after each such block is freed, up to 32 MB, and then keeps the next
    // ones in the heap of the thread that asked: every thread of a parallel
    // stage left its workspace of a few megabytes there, and the resident
    // memory of a run grew with its threads.
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_"))
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

namespace {
// The OpenMP threads started by Kernel_Reserve_Thread_Resources (0: no cap).
int Reserved_Threads = 0;

bool Address_Space_Fits(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    munmap(p, bytes);
    return true;
}
}  // namespace

int Kernel_Reserve_Thread_Resources(size_t* bytes)
{
    *bytes = 0;
    struct rlimit space;
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY)
        return 0;
    // A thread's stack is the limit of the stack unless the runtime is told otherwise.
    size_t stack = size_t{8} << 20;
    struct rlimit stack_limit;
    if (getrlimit(RLIMIT_STACK, &stack_limit) == 0 && stack_limit.rlim_cur != RLIM_INFINITY &&
        stack_limit.rlim_cur > 0)
        stack = static_cast<size_t>(stack_limit.rlim_cur);
    if (const char* text = std::getenv("OMP_STACKSIZE")) {
        const long kb = std::atol(text);   // the runtime's default unit is the kilobyte
        if (kb > 0)
            stack = static_cast<size_t>(kb) << 10;
    }
    // The BLAS's work buffer (128 MB and its alignment) comes first: without
    // it nothing can be computed; fewer threads only take longer.
    const size_t buffer = (size_t{128} << 20) + (size_t{4} << 20);
    const size_t per_thread = stack + (size_t{64} << 10);
    int threads = std::max(1, omp_get_max_threads());
    while (threads > 1 && (static_cast<size_t>(threads) * per_thread > space.rlim_cur / 2 ||
                           !Address_Space_Fits(static_cast<size_t>(threads) * per_thread + buffer)))
        threads = threads / 2;
    Reserved_Threads = threads;
    omp_set_num_threads(threads);
    int started = 0;
#pragma omp parallel num_threads(threads) reduction(+ : started)
    started += 1;
    (void)started;

    // The BLAS's work buffer for this thread: a product large enough to need it.
    if (!Address_Space_Fits(buffer)) {
        *bytes = buffer;
        return 1;
    }
    using Gemm = void (*)(const char*, const char*, const int*, const int*, const int*, const double*,
                          const double*, const int*, const double*, const int*, const double*, double*,
                          const int*, size_t, size_t);
    static const Gemm gemm = reinterpret_cast<Gemm>(dlsym(RTLD_DEFAULT, "dgemm_"));
    if (gemm) {
        const int n = 256;
        std::vector<double> a(static_cast<size_t>(n) * n, 1.0), c(static_cast<size_t>(n) * n, 0.0);
        const double one = 1.0, zero = 0.0;
        gemm("N", "N", &n, &n, &n, &one, a.data(), &n, a.data(), &n, &zero, c.data(), &n, 1, 1);
    }
    return 0;
}

uint64_t Kernel_Address_Space_Limit()
{
    struct rlimit space;
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<uint64_t>(space.rlim_cur);
}

int Kernel_Reserved_Threads()
{
    return Reserved_Threads;
}

int Kernel_Blas_Caller_Budget()
{
    struct rlimit space;
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY)
        return 0;
    const char* text = std::getenv("OPENBLAS_NUM_THREADS");
    const int threads = text ? std::atoi(text) : 0;
    return threads > 0 ? threads : 1;
}

void Kernel_Set_Thread_Count(int threads)
{
    // Never more than the threads started under a limit of the address space.
    if (Reserved_Threads > 0)
        threads = std::min(threads, Reserved_Threads);
    omp_set_num_threads(threads < 1 ? 1 : threads);
}

int Kernel_System_Version_Text(char* text, size_t size)
{
    if (!text || size == 0)
        return 1;
    struct utsname u;
    if (uname(&u) != 0) {
        std::snprintf(text, size, "Linux\n");
        return 1;
    }
    std::snprintf(text, size, "%s %s %s\n", u.sysname, u.release, u.machine);
    return 0;
}

int Kernel_Disk_Free(const char* path, uint64_t* free_to_caller, uint64_t* total, uint64_t* free_total)
{
    uint64_t a = 0, t = 0, f = 0;
    struct statvfs s;
    int rc = 1;
    if (path && statvfs(path, &s) == 0) {
        uint64_t unit = s.f_frsize ? s.f_frsize : s.f_bsize;
        a = static_cast<uint64_t>(s.f_bavail) * unit;
        t = static_cast<uint64_t>(s.f_blocks) * unit;
        f = static_cast<uint64_t>(s.f_bfree) * unit;
        rc = 0;
    }
    if (free_to_caller)
        *free_to_caller = a;
    if (total)
        *total = t;
    if (free_total)
        *free_total = f;
    return rc;
}

uint64_t Kernel_Tick_Ms()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int Kernel_Nice_Of_Priority_Class(int priority_class)
{
    switch (priority_class) {
    case PRIORITY_CLASS_IDLE: return 19;
    case PRIORITY_CLASS_BELOW_NORMAL: return 10;
    case PRIORITY_CLASS_ABOVE_NORMAL: return -5;
    case PRIORITY_CLASS_HIGH: return -10;
    case PRIORITY_CLASS_REALTIME: return -20;
    default: return 0;
    }
}

int Kernel_Set_Priority_Class(int priority_class)
{
    int nice_value = Kernel_Nice_Of_Priority_Class(priority_class);
    return setpriority(PRIO_PROCESS, 0, nice_value) == 0 ? 0 : 1;
}

std::string Kernel_Program_Path()
{
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string Kernel_Home_Folder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

// ------------------------------------------------------------ termination

namespace {

volatile sig_atomic_t termination_signal = 0;
volatile sig_atomic_t termination_handed = 0;
void (*termination_emergency)() = nullptr;
void (*termination_hook)(int signal) = nullptr;
int termination_grace_seconds = 0;

void Emergency_Exit(int signal)
{
    if (termination_emergency)
        termination_emergency();
    _exit(128 + signal);
}

void On_Termination_Signal(int signal)
{
    if (termination_signal != 0) {
        Emergency_Exit(termination_signal);
        return;
    }
    termination_signal = signal;
    if (termination_grace_seconds > 0)
        alarm(static_cast<unsigned>(termination_grace_seconds));
}

void On_Grace_Alarm(int)
{
    Emergency_Exit(termination_signal != 0 ? termination_signal : SIGTERM);
}

}  // namespace

void Install_Termination_Signals(void (*emergency)(), int grace_seconds)
{
    termination_emergency = emergency;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the program stops at its own checks.
    action.sa_flags = SA_RESTART;
    action.sa_handler = On_Termination_Signal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = On_Grace_Alarm;
    sigaction(SIGALRM, &action, nullptr);
    termination_grace_seconds = grace_seconds;
}

int Termination_Signal() { return termination_signal; }

void Set_Termination_Hook(void (*hook)(int signal)) { termination_hook = hook; }

int Check_Termination()
{
    if (termination_signal == 0 || termination_handed)
        return 0;
    termination_handed = 1;
    if (termination_hook)
        termination_hook(termination_signal);
    return 1;
}
