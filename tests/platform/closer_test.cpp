// closer_test.cpp - descriptors handed to the closer thread: every one is
// closed, also past the queue's room, and a forked child closes its own.
#include "platform/posix/closer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Pipes whose write ends go to the closer; a read end reads the end of
// its pipe once the write end is closed, and nothing before.
struct Pipes {
    explicit Pipes(int count) {
        for (int i = 0; i < count; ++i) {
            int ends[2];
            if (::pipe2(ends, O_NONBLOCK) != 0)
                break;
            readEnds.push_back(ends[0]);
            writeEnds.push_back(ends[1]);
        }
    }
    ~Pipes() {
        for (int fd : readEnds)
            ::close(fd);
    }
    void handOver() const {
        for (int fd : writeEnds)
            zrOsCloseSoon(fd);
    }
    // How many write ends are closed.
    int closedWriteEnds() const {
        int closed = 0;
        for (int fd : readEnds) {
            char byte;
            closed += ::read(fd, &byte, 1) == 0;
        }
        return closed;
    }
    std::vector<int> readEnds, writeEnds;
};

TEST(Closer, ClosesEveryDescriptorAlsoBeyondItsQueue) {
    for (int count : {1, 300}) {
        Pipes pipes(count);
        ASSERT_EQ(pipes.writeEnds.size(), static_cast<size_t>(count));
        pipes.handOver();
        zrOsWaitForCloses();
        EXPECT_EQ(pipes.closedWriteEnds(), count);
    }
    zrOsCloseSoon(-1); // ignored
}

TEST(Closer, AForkedChildClosesWithAThreadOfItsOwn) {
    Pipes before(1);
    before.handOver(); // the parent's thread runs
    zrOsWaitForCloses();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10); // a closer that never closes ends the child
        Pipes pipes(3);
        pipes.handOver();
        zrOsWaitForCloses();
        ::_exit(pipes.closedWriteEnds() == 3 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    Pipes after(2);
    after.handOver();
    zrOsWaitForCloses();
    EXPECT_EQ(after.closedWriteEnds(), 2);
}

} // namespace
