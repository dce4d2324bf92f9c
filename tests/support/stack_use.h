// stack_use.h - how much stack a piece of code takes at its deepest, for
// the suites that bound the stack of recursive work.
#ifndef ZR_TESTS_STACK_USE_H
#define ZR_TESTS_STACK_USE_H

#include <cstddef>
#include <functional>

// Runs work on a stack of its own of `reserve` bytes, filled with a pattern
// beforehand, and returns the bytes of it that the run changed: the
// high-water mark of its stack, the runner's own few frames included.
// Returns 0, without running work, where no thread can have such a stack
// (the caller skips).
size_t stackBytesUsed(const std::function<void()> &work, size_t reserve = 1 << 20);

#endif
