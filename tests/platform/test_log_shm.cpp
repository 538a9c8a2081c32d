// The log writer's IPC objects: owner-only rights, the file lock's creator handshake and
// undo, and the clean-up that tests rely on.
#include "platform/log_shm.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

union SemArg {
    int val;
    struct semid_ds* buf;
};

int semValue(int id) { return ::semctl(id, 0, GETVAL); }

class LogShmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int serial = 0;
        ++serial;
        const int pid = static_cast<int>(::getpid());
        m_shm.noticeName = "/robotd-shmtest-" + std::to_string(pid) + "-" + std::to_string(serial);
        m_shm.fileLockKey = 0x50000000 | ((pid & 0x3FFFFF) << 6) | (serial & 0x3F);
    }
    void TearDown() override { m_shm.removeObjects(); }

    sys::LogShm m_shm;
};

}  // namespace

TEST(LogShmDefaults, AreTheControllersNames)
{
    sys::LogShm shm;
    EXPECT_EQ(shm.segmentKey, IPC_PRIVATE);
    EXPECT_EQ(shm.noticeName, "output_notice");
    EXPECT_EQ(shm.fileLockKey, 0x19910612);
    EXPECT_EQ(&sys::logShm(), &sys::logShm());
}

TEST_F(LogShmTest, PrivateSegmentIsSharedWithAForkedChild)
{
    auto* bytes = static_cast<volatile char*>(m_shm.attachSegment(4096));
    ASSERT_NE(bytes, nullptr);
    bytes[0] = 0;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bytes[0] = 'c';
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(bytes[0], 'c');
    sys::LogShm::detachSegment(const_cast<char*>(bytes));
}

TEST_F(LogShmTest, KeyedSegmentIsOwnerOnlyAndRemovedByCleanUp)
{
    m_shm.segmentKey = m_shm.fileLockKey + 1;
    void* addr = m_shm.attachSegment(4096);
    ASSERT_NE(addr, nullptr);
    int id = ::shmget(m_shm.segmentKey, 0, 0);
    ASSERT_GE(id, 0);
    struct shmid_ds ds;
    ASSERT_EQ(::shmctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    sys::LogShm::detachSegment(addr);
    m_shm.removeObjects();
    EXPECT_LT(::shmget(m_shm.segmentKey, 0, 0), 0);
}

TEST_F(LogShmTest, NoticeIsOwnerOnlyAndOpensOnlyOnceCreated)
{
    EXPECT_EQ(m_shm.openNotice(false), nullptr);
    sem_t* created = m_shm.openNotice(true);
    ASSERT_NE(created, nullptr);
    int value = -1;
    ::sem_getvalue(created, &value);
    EXPECT_EQ(value, 0);
    struct stat st;
    ASSERT_EQ(::stat(("/dev/shm/sem." + m_shm.noticeName.substr(1)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    sem_t* opened = m_shm.openNotice(false);
    ASSERT_NE(opened, nullptr);
    ::sem_post(opened);
    ::sem_getvalue(created, &value);
    EXPECT_EQ(value, 1);
    sys::LogShm::closeNotice(opened);
    sys::LogShm::closeNotice(created);
}

TEST_F(LogShmTest, FileLockIsCreatedFreeAndReopened)
{
    int id = m_shm.openFileLock();
    ASSERT_GE(id, 0);
    EXPECT_EQ(semValue(id), 1);
    struct semid_ds ds;
    SemArg arg;
    arg.buf = &ds;
    ASSERT_EQ(::semctl(id, 0, IPC_STAT, arg), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
    EXPECT_EQ(m_shm.openFileLock(), id);
    ASSERT_TRUE(sys::LogShm::takeFileLock(id));
    EXPECT_EQ(semValue(id), 0);
    sys::LogShm::releaseFileLock(id);
    EXPECT_EQ(semValue(id), 1);
}

TEST_F(LogShmTest, ALockWhoseCreatorNeverFinishedIsNotUsed)
{
    // Created but never operated on: its operation time stays 0.
    int raw = ::semget(m_shm.fileLockKey, 1, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(raw, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_shm.openFileLock(), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_FALSE(sys::LogShm::takeFileLock(-1));
}

TEST_F(LogShmTest, AProcessDyingWithTheLockReleasesIt)
{
    int id = m_shm.openFileLock();
    ASSERT_GE(id, 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sys::LogShm::takeFileLock(id);
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(semValue(id), 1);
}

TEST_F(LogShmTest, CleanUpRemovesTheNamedObjects)
{
    sem_t* notice = m_shm.openNotice(true);
    ASSERT_NE(notice, nullptr);
    sys::LogShm::closeNotice(notice);
    ASSERT_GE(m_shm.openFileLock(), 0);
    m_shm.removeObjects();
    EXPECT_EQ(m_shm.openNotice(false), nullptr);
    EXPECT_LT(::semget(m_shm.fileLockKey, 1, 0), 0);
}
