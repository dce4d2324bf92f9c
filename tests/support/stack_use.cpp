// stack_use.cpp - the stack high-water mark of a piece of code, measured on
// a stack of the test's own (POSIX contexts; none on Windows).
#include "support/stack_use.h"

#if defined(_WIN32)

size_t stackBytesUsed(const std::function<void()> &, size_t) { return 0; }

#else

#include <ucontext.h>

#include <cstdint>
#include <vector>

namespace {

constexpr unsigned char kPaint = 0xA5;

ucontext_t callerContext;
const std::function<void()> *currentWork;

void runWork() {
    (*currentWork)();
    // Returning resumes uc_link, the caller.
}

} // namespace

size_t stackBytesUsed(const std::function<void()> &work, size_t reserve) {
    std::vector<unsigned char> stack(reserve, kPaint);
    ucontext_t workContext;
    if (getcontext(&workContext) != 0)
        return 0;
    workContext.uc_stack.ss_sp = stack.data();
    workContext.uc_stack.ss_size = stack.size();
    workContext.uc_link = &callerContext;
    currentWork = &work;
    makecontext(&workContext, runWork, 0);
    if (swapcontext(&callerContext, &workContext) != 0)
        return 0;
    // The stack grows down: the untouched paint is at its low end.
    size_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == kPaint)
        ++untouched;
    return stack.size() - untouched;
}

#endif
