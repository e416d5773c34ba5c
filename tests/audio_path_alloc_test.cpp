// The audio path allocates nothing, takes no lock and makes no system call: every block
// format, every layout, sample-rate changes, published gain and layout changes, and every
// cascade path, first block (the design) included. Native only.
#include <gtest/gtest.h>

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "alloc_counter.h"
#include "engine/cascade_kernel.h"
#include "engine/equalizer_settings.h"
#include "engine/sample_blocks.h"
#include "harness/test_signals.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MVEQ_UNDER_SANITIZER 1
#else
#define MVEQ_UNDER_SANITIZER 0
#endif

namespace {

struct Block {
    int frames, bits, channels, rate;
};

const Block kBlocks[] = {
    {576, 16, 2, 44100},  {441, 16, 1, 44100},  {1024, 8, 2, 44100}, {17, 8, 1, 44100},
    {4096, 24, 2, 48000}, {3, 24, 1, 48000},    {2, 32, 2, 48000},   {1, 32, 1, 96000},
    {0, 16, 2, 96000},    {-5, 16, 2, 96000},   {8192, 16, 2, 8000}, {64, 12, 2, 8000},
    {64, 16, 6, 8000},    {576, 16, 2, 192000},
};

// Settings writes happen on the window's thread, never armed; only blocks are counted.
void publishRandomSettings(TestRandom& random, bool changeLayout)
{
    if (changeLayout) setCurrentMode(random.uniform(0, 5));
    for (auto& gain : bandGainDb) gain.store(random.uniform(-1800, 1800) * 0.01);
    publishSettings();
}

// Runs the whole schedule on every supported cascade path: counts what the blocks do.
alloc_counter::Counts runSchedule(uint64_t seed)
{
    TestRandom random(seed);
    std::vector<uint8_t> samples(8192 * 2 * 4);
    int32_t pluginData = 0;
    alloc_counter::Counts total;
    const CascadePath paths[] = {CascadePath::Reference, CascadePath::Sse2, CascadePath::Avx2};
    for (CascadePath path : paths) {
        if (!selectCascadePath(path)) continue;
        for (int round = 0; round < 6; ++round) {
            publishRandomSettings(random, round % 2 == 1);
            for (const Block& block : kBlocks) {
                for (auto& b : samples) b = static_cast<uint8_t>(random.next());
                alloc_counter::arm();
                processSampleBlock(pluginData, samples.data(), block.frames, block.bits,
                                   block.channels, block.rate);
                const alloc_counter::Counts counts = alloc_counter::disarm();
                total.allocations += counts.allocations;
                total.frees += counts.frees;
                total.locks += counts.locks;
            }
        }
    }
    selectCascadePath(fastestCascadePath());
    return total;
}

}  // namespace

TEST(AllocationCounter, SeesWhatItCounts)
{
    // The counter itself: a malloc, a new and a mutex lock on an armed thread all show.
    alloc_counter::arm();
    void* volatile p = malloc(24);
    free(p);
    int* volatile q = new int(3);
    delete q;
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    const alloc_counter::Counts counts = alloc_counter::disarm();
    EXPECT_GE(counts.allocations, 2);
    EXPECT_GE(counts.frees, 2);
    EXPECT_GE(counts.locks, 1);
}

TEST(AudioPath, AllocatesNothingAndTakesNoLock)
{
    const alloc_counter::Counts counts = runSchedule(7);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.locks, 0);
}

// Runs work in a child process in strict seccomp mode, where only read, write and exit are
// allowed: any other system call kills it with SIGKILL. Returns the child's wait status.
template <class Work>
int inStrictSeccomp(Work work, char& verdict)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(pipeEnds[0]);
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) syscall(SYS_exit, 2);
        const char result = work();
        if (write(pipeEnds[1], &result, 1) != 1) syscall(SYS_exit, 3);
        syscall(SYS_exit, 0);
    }
    close(pipeEnds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    verdict = '?';
    if (read(pipeEnds[0], &verdict, 1) != 1) verdict = '?';
    close(pipeEnds[0]);
    return status;
}

bool killedForSystemCall(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

TEST(SystemCallTrap, CatchesASystemCall)
{
    if (MVEQ_UNDER_SANITIZER)
        GTEST_SKIP() << "the sanitizer runtimes make system calls of their own";
    char verdict;
    const int status = inStrictSeccomp(
        [] { return static_cast<char>(syscall(SYS_getpid) > 0 ? 'k' : 'k'); }, verdict);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2)
        << "strict seccomp is not available here";
    EXPECT_TRUE(killedForSystemCall(status));
}

TEST(AudioPath, MakesNoSystemCall)
{
    if (MVEQ_UNDER_SANITIZER)
        GTEST_SKIP() << "the sanitizer runtimes make system calls of their own";
    char verdict;
    const int status = inStrictSeccomp(
        [] {
            const alloc_counter::Counts counts = runSchedule(11);
            return counts.allocations == 0 && counts.locks == 0 ? 'k' : 'a';
        },
        verdict);
    ASSERT_FALSE(killedForSystemCall(status))
        << "the audio path made a system call other than read, write or exit";
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), 2) << "strict seccomp is not available here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(verdict, 'k') << "allocations or locks in the child";
}
