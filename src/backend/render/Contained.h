// Running foreign decoding code where its faults cannot reach the player: a child process
// with limits on its time, memory and stack, which hands its result back through memory
// shared with the parent. A crash, a loop or an allocation without end in the child becomes
// an answer the caller can report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orv {

struct ContainedLimits {
    int cpuSeconds = 4;                          // processor time the child may use
    int wallMilliseconds = 10000;                // time the parent waits for it at most
    size_t memoryBytes = size_t{512} << 20;      // address space the child may add to what it inherits
    size_t stackBytes = size_t{16} << 20;        // the stack the work runs on
};

enum class ContainedEnd {
    Done,         // the work returned; the shared memory holds its result
    Failed,       // the work threw: `message` says what it said
    Crashed,      // the child died of a signal
    TooSlow,      // the child used up its processor time or the parent's patience
    OutOfMemory,  // an allocation failed under the memory limit
};

struct ContainedResult {
    ContainedEnd end = ContainedEnd::Crashed;
    std::string message;
};

// Runs `work` in a child process, giving it `bytes` of memory shared with the caller (zeroed)
// for its result; once this returns Done those bytes are in `out`. `work` may throw: an
// std::exception's text comes back as the message. The child leaves with _exit: it runs no
// exit handlers and flushes none of the parent's buffers. Whatever the caller's libraries
// need in the child should be loaded before (the child must not load libraries itself: another
// thread of the parent may have held the loader's lock when it was copied).
ContainedResult runContained(size_t bytes, void* out, const std::function<void(void* shared)>& work,
                             const ContainedLimits& limits);

}  // namespace orv
