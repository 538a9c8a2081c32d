// The shared-memory ring, the forked writer process, pause and resume, and the writer's end
// after the controller process: every writer started here is ended before the test returns.
#include "test_elog_env.h"

#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using elogtest::ElogTest;
using elogtest::logText;
using elogtest::maskTime;
using elogtest::splitLines;

namespace {

// Exercises the asynchronous path of the logger: log calls put bytes into a ring in shared memory,
// and a separate writer process takes them out and appends them to the log file. The ring tests
// have no writer, so the test itself puts with put and drains with takeAll, and can check exact
// byte counts. The writer tests call setupLogger, log, and then stop the writer or poll the file,
// because a line is not in the file when the log call returns. The last test makes the controller
// a child process of its own, kills it and follows the writer through a pipe and waitpid.
const std::string kNotice = "\nASSERT/log @@@@@ log缓冲区已满  @@@@@\n";

// Reads the count of the wake-up semaphore without taking from it, so a check does not use up a
// post. The result is -1 if the semaphore cannot be opened or read, which no expected count
// matches.
int noticeValue()
{
    sem_t* sem = sys::logShm().openNotice(false);
    if (!sem) return -1;
    int value = -1;
    ::sem_getvalue(sem, &value);
    ::sem_close(sem);
    return value;
}

// Repeats the alphabet, so index 26 is 'a' again. Lost or swapped bytes show up in a comparison,
// which a run of one letter would hide.
std::string pattern(size_t len)
{
    std::string s(len, '\0');
    for (size_t i = 0; i < len; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

void put(const std::string& bytes) { elog_ring_put(ELOG_LVL_INFO, bytes.data(), bytes.size()); }

// Drains until a get returns 0, so it does not depend on one call delivering everything. It ends
// only when nobody else keeps filling the ring.
std::string takeAll()
{
    std::string out;
    std::vector<char> buf(ELOG_RING_SIZE);
    size_t n;
    while ((n = elog_ring_get(buf.data(), buf.size())) > 0) out.append(buf.data(), n);
    return out;
}

// Tests the condition before the clock, so pred runs at least once even with zero seconds. After
// pred has returned true it is not called again, which matters for a waitpid condition: a child
// can be reaped only once.
template <typename Pred>
bool waitUntil(Pred pred, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

// ---- The ring alone (no writer process) ----

class RingTest : public ElogTest {
protected:
    // The base set-up comes first because it chooses the IPC names; the ring must be created under
    // those names and not under ones shared with another test process.
    void SetUp() override
    {
        ElogTest::SetUp();
        ASSERT_EQ(elog_ring_setup(), 0);
        elog_set_async_on(true);
    }
};

// A get smaller than the content takes the oldest bytes and leaves the rest: of "abc", a get of 2
// yields "ab" and one byte stays. A get of size 0 takes nothing.
TEST_F(RingTest, TakesBytesInTheOrderPut)
{
    put("abc");
    EXPECT_EQ(elog_ring_used(), 3u);
    char buf[8] = {};
    EXPECT_EQ(elog_ring_get(buf, 0), 0u);
    ASSERT_EQ(elog_ring_get(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "ab");
    EXPECT_EQ(elog_ring_used(), 1u);
    ASSERT_EQ(elog_ring_get(buf, sizeof buf), 1u);
    EXPECT_EQ(buf[0], 'c');
    EXPECT_EQ(elog_ring_get(buf, sizeof buf), 0u);
}

// The first put and drain move both positions to 100000 while the ring is empty. The next 5000
// bytes then cross the end only if the ring holds between 100000 and 105000 bytes, so a changed
// ring size needs new numbers here.
TEST_F(RingTest, WrapsAroundTheEnd)
{
    put(std::string(100000, '-'));
    EXPECT_EQ(takeAll().size(), 100000u);
    const std::string data = pattern(5000);
    put(data);
    EXPECT_EQ(elog_ring_used(), 5000u);
    EXPECT_EQ(takeAll(), data);
}

TEST_F(RingTest, AnEmptyPutLeavesTheRingEmpty)
{
    put("");
    EXPECT_EQ(elog_ring_used(), 0u);
    EXPECT_EQ(takeAll(), "");
}

// Exactly half full posts nothing; the one byte beyond it posts the semaphore once.
TEST_F(RingTest, WakesTheWriterOnlyPastHalfFull)
{
    put(std::string(ELOG_RING_SIZE / 2, 'h'));
    EXPECT_EQ(noticeValue(), 0);
    put("1");
    EXPECT_EQ(noticeValue(), 1);
}

// Filling the ring to the last byte counts as full, although nothing had to be cut. The notice
// overwrites the tail of the stored data, so the used size stays the same and the last bytes of
// the put are lost.
TEST_F(RingTest, AnExactlyFillingPutSetsFullAndWritesTheNotice)
{
    const std::string data = pattern(ELOG_RING_SIZE);
    put(data);
    EXPECT_EQ(elog_ring_used(), static_cast<size_t>(ELOG_RING_SIZE));
    EXPECT_GE(noticeValue(), 1);
    put("lost");  // full: copies nothing
    EXPECT_EQ(elog_ring_used(), static_cast<size_t>(ELOG_RING_SIZE));
    const std::string taken = takeAll();
    ASSERT_EQ(taken.size(), static_cast<size_t>(ELOG_RING_SIZE));
    // The data survives up to the notice offset; from there to the end of the ring lies the
    // notice, 44 bytes in UTF-8.
    EXPECT_EQ(taken.substr(0, ELOG_RING_NOTICE_OFFSET), data.substr(0, ELOG_RING_NOTICE_OFFSET));
    EXPECT_EQ(taken.substr(ELOG_RING_NOTICE_OFFSET), kNotice);
    // Taking frees the ring again.
    put("again");
    EXPECT_EQ(takeAll(), "again");
}

TEST_F(RingTest, ALineLongerThanTheFreeSpaceIsCut)
{
    put(std::string(ELOG_RING_SIZE - 100, 'x'));
    put(std::string(200, 'y'));
    const std::string taken = takeAll();
    ASSERT_EQ(taken.size(), static_cast<size_t>(ELOG_RING_SIZE));
    EXPECT_EQ(taken.substr(0, ELOG_RING_SIZE - 100), std::string(ELOG_RING_SIZE - 100, 'x'));
    // Of the 200 'y' the 100 that fit are copied, then the 44-byte notice covers the last of them:
    // 100 - 44 = 56 remain.
    EXPECT_EQ(taken.substr(ELOG_RING_SIZE - 100, 56), std::string(56, 'y'));
    EXPECT_EQ(taken.substr(ELOG_RING_NOTICE_OFFSET), kNotice);
}

TEST_F(RingTest, TheNoticeLiesAtAFixedPlaceNotAtTheWriteIndex)
{
    // After a wrap the notice's storage bytes come out in the middle of the stream.
    put(std::string(60000, '-'));
    EXPECT_EQ(takeAll().size(), 60000u);
    put(std::string(ELOG_RING_SIZE, 'f'));
    const std::string taken = takeAll();
    ASSERT_EQ(taken.size(), static_cast<size_t>(ELOG_RING_SIZE));
    // Reading starts at storage index 60000, so the byte stored at ELOG_RING_NOTICE_OFFSET comes
    // out 60000 places earlier in the stream. Data from the start of the storage follows the
    // notice.
    EXPECT_EQ(taken.find(kNotice), static_cast<size_t>(ELOG_RING_NOTICE_OFFSET - 60000));
}

// With asynchronous output on and no writer running, the formatted line stays in the ring and no
// log file appears.
TEST_F(RingTest, LogLinesGoIntoTheRing)
{
    for (uint8_t lvl = 0; lvl < ELOG_LVL_TOTAL_NUM; ++lvl) elog_set_fmt(lvl, elogtest::kStartupFmt[lvl]);
    elog_set_filter_lvl(ELOG_LVL_DEBUG);
    elog_set_output_on(true);
    log_i("socket", "connected %d", 6000);
    EXPECT_EQ(maskTime(takeAll()), "I/socket     [<time>] connected 6000\r\n");
    EXPECT_FALSE(testsupport::fileExists("log/logInfo.0"));
}

// SIGKILL can hit the child in the middle of a put or get, while it holds whatever guards the
// ring. If that stayed held, the calls after waitpid would hang instead of failing an assertion.
TEST_F(RingTest, AProcessKilledWhileUsingTheRingDoesNotBlockIt)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string chunk(2000, 'k');
        char buf[2000];
        for (;;) {
            put(chunk);
            elog_ring_get(buf, sizeof buf);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Throws away what the child left behind, so that the last comparison sees just the new bytes.
    takeAll();
    put("still works");
    EXPECT_EQ(takeAll(), "still works");
}

// ---- The real writer process ----

class WriterTest : public ElogTest {};

TEST_F(WriterTest, SetupForksAWriterThatFillsTheLogFile)
{
    setupLogger();
    for (uint8_t lvl = 0; lvl < ELOG_LVL_TOTAL_NUM; ++lvl) {
        // Walks the eight single-bit flags from 1 to 128 and compares each with the start-up
        // format of the level.
        for (uint32_t flag = 1; flag <= 128; flag <<= 1)
            EXPECT_EQ(get_fmt_enabled(lvl, flag), (elogtest::kStartupFmt[lvl] & flag) != 0) << int(lvl) << " " << flag;
    }
    EXPECT_TRUE(elog_output_is_on());
    EXPECT_TRUE(elog_async_is_on());
    log_i("startup", "first %d", 1);
    log_d("robot", "second");
    log_v("robot", "verbose dropped");
    // The file is read after the writer has been stopped; before that the lines may still be in
    // the ring.
    EXPECT_EQ(elog_stop_writer(), 0);
    const std::vector<std::string> lines = splitLines(maskTime(logText()));
    ASSERT_EQ(lines.size(), 2u) << logText();
    EXPECT_EQ(lines[0], "I/startup    [<time>] first 1");
    // The '*' takes up whatever path stands before the file name and the '#' the line number, so
    // moving this code does not break the check.
    EXPECT_TRUE(elogtest::matchesShape(lines[1], "D/robot      [<time>  ] (*test_elog_async.cpp:#)second")) << lines[1];
}

// One short line stays far below half full and so posts no wake-up; it can reach the file before
// the stop only through the writer's own timed wake-up.
TEST_F(WriterTest, TheWriterDrainsOnItsOwnWithinSeconds)
{
    setupLogger();
    log_i("file", "drained by the timed wake-up");
    EXPECT_TRUE(waitUntil([] { return logText().find("drained by the timed wake-up") != std::string::npos; }, 15));
    EXPECT_EQ(elog_stop_writer(), 0);
}

TEST_F(WriterTest, PausedOutputKeepsLinesInTheRingUntilResumed)
{
    setupLogger();
    log_i("log", "before pause");
    elog_async_output_block(true);
    const std::string pad(1000, '.');
    // Each line carries 1000 dots, so 150 of them exceed 150000 bytes and overfill the ring while
    // nothing drains it.
    for (int i = 0; i < 150; ++i) log_i("log", "paused %03d %s", i, pad.c_str());
    EXPECT_EQ(elog_ring_used(), static_cast<size_t>(ELOG_RING_SIZE));
    // The writer wakes (the ring is full) and on its own every second, but drains nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(logText().find("paused 000"), std::string::npos);

    elog_async_output_block(false);
    // Waits until the notice is in the file, which shows that the full ring has been drained.
    // Logged earlier, "after resume" could meet a ring that is still full and be dropped.
    ASSERT_TRUE(waitUntil([] { return logText().find(kNotice) != std::string::npos; }, 15));
    log_i("log", "after resume");
    EXPECT_EQ(elog_stop_writer(), 0);

    const std::string text = logText();
    const size_t before = text.find("before pause");
    const size_t firstPaused = text.find("paused 000");
    const size_t notice = text.find(kNotice);
    const size_t after = text.find("after resume");
    ASSERT_NE(before, std::string::npos);
    ASSERT_NE(firstPaused, std::string::npos);
    ASSERT_NE(after, std::string::npos);
    EXPECT_NE(text.find("日志系统即将被暂停"), std::string::npos);
    EXPECT_LT(before, firstPaused);
    EXPECT_LT(notice, after);
    EXPECT_EQ(text.find("paused 149"), std::string::npos) << "a full ring drops lines";
}

// Of the four calls just the second and the last change the state, so each of the two messages
// appears once.
TEST_F(WriterTest, PausingTwiceOrResumingUnpausedDoesNothing)
{
    setupLogger();
    elog_async_output_block(false);
    elog_async_output_block(true);
    elog_async_output_block(true);
    elog_async_output_block(false);
    EXPECT_EQ(elog_stop_writer(), 0);
    const std::string text = logText();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("日志系统即将被暂停"), 1u);
    EXPECT_EQ(count("日志系统已重新启动"), 1u);
}

TEST_F(WriterTest, LinesFromManyThreadsStayWholeAndInOrder)
{
    setupLogger();
    const int threads = 4;
    const int perThread = 250;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, since the loop may have moved on before the
        // thread runs.
        pool.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) log_i("stress", "thread %d line %d %s", t, i, "xxxxxxxxxxxxxxxx");
        });
    }
    for (std::thread& th : pool) th.join();
    EXPECT_EQ(elog_stop_writer(), 0);
    const std::vector<std::string> lines = splitLines(maskTime(logText()));
    // A full ring drops lines, and 1000 lines of up to 75 bytes make about 75000 bytes. Larger
    // counts could lose lines here whenever the writer falls behind.
    ASSERT_EQ(lines.size(), static_cast<size_t>(threads * perThread));
    std::vector<int> next(threads, 0);
    for (const std::string& line : lines) {
        int t = -1;
        int i = -1;
        char tail[32] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "I/stress     [<time>] thread %d line %d %31s", &t, &i, tail), 3) << line;
        ASSERT_TRUE(t >= 0 && t < threads) << line;
        EXPECT_EQ(std::string(tail), "xxxxxxxxxxxxxxxx") << line;
        // The scan accepts any amount of white space and ignores what follows the tail, so the
        // whole line is rebuilt and compared as well.
        EXPECT_EQ(line, "I/stress     [<time>] thread " + std::to_string(t) + " line " + std::to_string(i) +
                            " xxxxxxxxxxxxxxxx");
        // Lines of different threads may mix freely, but the numbers of one thread must run 0, 1,
        // 2 and so on without a gap.
        EXPECT_EQ(i, next[t]++);
    }
}

TEST_F(ElogTest, LockSwitchLeavesTheMutexFree)
{
    startDirect();
    elog_set_lock_on(false);
    log_i("t", "unlocked");
    elog_set_lock_on(true);
    log_i("t", "locked");
    // A mutex left held by the switch would hang the other thread.
    std::thread other([] { log_i("t", "other thread"); });
    other.join();
    EXPECT_EQ(splitLines(logText()).size(), 3u);
}

// ---- The writer's end after the controller process ----

namespace {

// Ends the processes of a test whatever happens to its assertions.
class ProcessGuard {
public:
    ~ProcessGuard()
    {
        for (pid_t pid : m_pids) {
            // Skips forgotten entries. This is essential, because kill with pid 0 would signal the
            // whole process group of the test.
            if (pid <= 0) continue;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    void add(pid_t pid) { m_pids.push_back(pid); }
    // To be called once a process has been reaped: its number may then be given to another
    // process, which the destructor would kill.
    void forget(pid_t pid)
    {
        for (pid_t& p : m_pids)
            if (p == pid) p = 0;
    }

private:
    std::vector<pid_t> m_pids;
};

// Reads from fd until text holds what, or the time is up; false on time-out or end of input.
bool readUntil(int fd, std::string& text, const std::string& what, int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Looks at the text collected so far before reading, so output that arrived during an earlier
    // call is found at once.
    while (text.find(what) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the deadline check, which decides whether
        // to stop.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        text.append(buf, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

TEST_F(WriterTest, TheWriterEndsAboutASecondAfterTheControllerDies)
{
    // Orphaned grandchildren come back to this process, so the writer can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ProcessGuard guard;
    pid_t controller = ::fork();
    ASSERT_GE(controller, 0);
    if (controller == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // Standard output already leads into the pipe, so the writer forked in here inherits it
        // and its messages reach the test too.
        setupLogger();
        log_i("startup", "controller line %d", 1);
        std::printf("ready\n");
        // Output to a pipe is block-buffered, so without the flush "ready" would stay in the child
        // while the test waits.
        std::fflush(stdout);
        for (;;) ::pause();
    }
    guard.add(controller);
    ::close(out[1]);

    std::string output;
    ASSERT_TRUE(readUntil(out[0], output, "ready\n", 30000)) << output;
    int writer = 0;
    size_t at = output.find("I'm a parent process, with PID [");
    ASSERT_NE(at, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "I'm a parent process, with PID [%d]", &writer), 1);
    // Registered as soon as the number is known, so a failed assertion from here on does not leave
    // the writer running.
    guard.add(writer);
    // The writer prints its own greeting, in any order with the controller's lines.
    EXPECT_TRUE(readUntil(out[0], output, "I'm a child process with PID [" + std::to_string(writer) + "].", 10000))
        << output;

    // The dead controller stays unreaped until the writer has ended: whoever reaps a daemon may
    // do so late, and a zombie still answers kill(pid, 0).
    ::kill(controller, SIGKILL);
    const auto killedAt = std::chrono::steady_clock::now();

    int status = 0;
    // Until the dead controller's child has been handed over, waitpid returns -1, and while the
    // writer runs it returns 0. Both differ from the writer's number, so polling goes on.
    bool ended = waitUntil([&] { return ::waitpid(writer, &status, WNOHANG) == writer; }, 20);
    // Reaped before the check of ended, so that a writer that is still alive is the one process
    // left to the guard.
    ASSERT_EQ(::waitpid(controller, nullptr, 0), controller);
    guard.forget(controller);
    ASSERT_TRUE(ended) << "the writer outlived its controller";
    guard.forget(writer);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Tighter than the 20 seconds of polling: a writer that ends after 17 seconds is reaped
    // normally but fails here.
    EXPECT_LT(took, 15.0);

    // The result is not needed, as the next check searches the collected output. What the writer
    // printed stays readable in the pipe after its end.
    readUntil(out[0], output, "log put exit\n", 5000);
    ::close(out[0]);
    EXPECT_NE(output.find("log put exit\n"), std::string::npos) << output;
    // The controller was killed without stopping the writer, so its line must reach the file even
    // if it was still in the ring at that moment.
    EXPECT_NE(logText().find("controller line 1"), std::string::npos);
}
