#include "backend/render/Contained.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORV_SANITIZED 1
#endif
#endif

namespace orv {

namespace {

// The first page of the shared memory: how the work ended, and its message.
struct Header {
    volatile int32_t state;
    char message[1000];
};
constexpr size_t kHeaderBytes = 4096;
enum : int32_t { kNotDone = 0, kDone = 1, kThrew = 2, kNoMemory = 3 };

// The address space the process holds now, from the kernel's own count.
size_t addressSpaceNow() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    size_t pages = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) pages = pages * 10 + static_cast<size_t>(*c - '0');
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

int64_t millisecondsNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

struct ChildWork {
    const std::function<void(void*)>* work;
    Header* header;
    void* shared;
};

void* runWork(void* arg) {
    auto* c = static_cast<ChildWork*>(arg);
    try {
        (*c->work)(c->shared);
        c->header->state = kDone;
    } catch (const std::bad_alloc&) {
        c->header->state = kNoMemory;
    } catch (const std::exception& e) {
        std::strncpy(c->header->message, e.what(), sizeof c->header->message - 1);
        c->header->state = kThrew;
    } catch (...) {
        c->header->state = kThrew;
    }
    return nullptr;
}

[[noreturn]] void runChild(ChildWork& c, const ContainedLimits& limits, size_t inherited) {
    // The parent's handlers (a crash report, a quit request) are not this process's business:
    // a fault here ends the child and nothing else.
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU, SIGTRAP})
        signal(s, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    sigset_t all;
    sigemptyset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlimit cpu{static_cast<rlim_t>(limits.cpuSeconds), static_cast<rlim_t>(limits.cpuSeconds) + 1};
    setrlimit(RLIMIT_CPU, &cpu);
#ifndef ORV_SANITIZED
    // The sanitizers reserve terabytes of address space up front: under them only time bounds.
    if (inherited > 0) {
        const rlim_t as = static_cast<rlim_t>(inherited + limits.memoryBytes + limits.stackBytes);
        const rlimit space{as, as};
        setrlimit(RLIMIT_AS, &space);
    }
#else
    (void)inherited;
#endif
    // The work runs on a stack of a known size, its end guarded: a recursion without bound
    // meets the guard and ends the child.
    pthread_attr_t attr;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setstacksize(&attr, limits.stackBytes);
        started = pthread_create(&thread, &attr, runWork, &c) == 0;
        pthread_attr_destroy(&attr);
    }
    if (started)
        pthread_join(thread, nullptr);
    else
        runWork(&c);
    _exit(0);
}

}  // namespace

ContainedResult runContained(size_t bytes, void* out, const std::function<void(void*)>& work,
                             const ContainedLimits& limits) {
    const size_t total = kHeaderBytes + bytes;
    void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return {ContainedEnd::OutOfMemory, std::strerror(errno)};
    struct Unmap {
        void* p;
        size_t n;
        ~Unmap() { munmap(p, n); }
    } unmap{map, total};
    auto* header = static_cast<Header*>(map);
    header->state = kNotDone;
    void* shared = static_cast<char*>(map) + kHeaderBytes;

    // The child holds the writing end until it is gone: the reading end then reports the end.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {ContainedEnd::Crashed, std::strerror(errno)};
    const size_t inherited = addressSpaceNow();
    ChildWork c{&work, header, shared};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        runChild(c, limits, inherited);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return {ContainedEnd::Crashed, std::strerror(errno)};
    }

    const int64_t deadline = millisecondsNow() + limits.wallMilliseconds;
    bool late = false;
    for (;;) {
        const int64_t left = deadline - millisecondsNow();
        if (left <= 0) {
            late = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) continue;
        char byte;
        const ssize_t got = read(fds[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        break;  // nothing is ever written: the end of the pipe is the end of the child
    }
    close(fds[0]);
    if (late) kill(pid, SIGKILL);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);

    if (late) return {ContainedEnd::TooSlow, {}};
    if (waited == pid && WIFSIGNALED(status)) {
        const int s = WTERMSIG(status);
        if (s == SIGXCPU || s == SIGKILL) return {ContainedEnd::TooSlow, {}};
        return {ContainedEnd::Crashed, strsignal(s)};
    }
    switch (header->state) {
        case kDone:
            if (bytes) std::memcpy(out, shared, bytes);
            return {ContainedEnd::Done, {}};
        case kThrew: {
            header->message[sizeof header->message - 1] = '\0';
            return {ContainedEnd::Failed, header->message};
        }
        case kNoMemory: return {ContainedEnd::OutOfMemory, {}};
        default: return {ContainedEnd::Crashed, "the drawing ended without a result"};
    }
}

}  // namespace orv
