/*
 * Writes a job's text through a uniquely named hidden temporary in the same folder and renames it
 * over the job, so a reader finds either the old contents or the new. The order matters: text
 * first, then exclusive create, write, flush, close, rename and folder flush; a failure after the
 * create deletes the temporary. Leftovers of a crash are recognised by name alone, so the name
 * built by the save and the pattern tested by the cleanup must change together.
 */
#include "jobs/job_file_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "joblang/program_job.h"

namespace {

std::atomic<unsigned> g_saveCounter{0};
constexpr char kSaveMark[] = ".save";
constexpr size_t kTempNameMax = NAME_MAX;

// "." + job file name + ".save" + pid + "_" + counter, as saveJobFile names its temporary.
bool isSaveTemporary(const std::string& name)
{
    if (name.size() < 2 || name[0] != '.') return false;
    // Searched from the end, as the job's own name may contain the mark too. In ".A.JBR.save123_4"
    // the mark is at 6 and the tail is "123_4"; a mark below 2 leaves no job name after the dot.
    const size_t mark = name.rfind(kSaveMark);
    if (mark == std::string::npos || mark < 2) return false;
    const std::string tail = name.substr(mark + sizeof kSaveMark - 1);
    const size_t sep = tail.find('_');
    if (sep == std::string::npos || sep == 0 || sep + 1 == tail.size()) return false;
    return tail.find_first_not_of("0123456789_") == std::string::npos && tail.find('_', sep + 1) == std::string::npos;
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure too, or the loop could spin without progress.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

int saveJobFile(ProgramJOB& program, const std::string& path, const std::string& date, bool sync)
{
    std::string text;
    if (!program.jobFileText(date.c_str(), text)) return JOB_WRITE_REFUSED;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leading "." keeps the half-written file out of the folder's job list.
    const std::string mark = kSaveMark + std::to_string(::getpid()) + "_" + std::to_string(g_saveCounter.fetch_add(1));
    // Within one file name whatever the job's name: the process and counter keep it unique.
    const size_t keep = std::min(base.size(), kTempNameMax - 1 - mark.size());
    // With a NAME_MAX of 255 and the mark ".save1234_7" (11 bytes), up to 243 bytes of the job's
    // file name are kept.
    const std::string temp = (folder.empty() ? std::string() : folder + "/") + "." + base.substr(0, keep) + mark;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return JOB_WRITE_OPEN_FAILED;
    bool ok = writeAll(fd, text);
    if (ok && sync) ok = ::fsync(fd) == 0;
    // close stands before ok so the descriptor is released even after a failed write; its own
    // error also stops the rename.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temp.c_str());
        return JOB_WRITE_OPEN_FAILED;
    }
    // The new name is an entry of the folder, so the folder is flushed after the rename; its
    // outcome does not change the result.
    if (sync) syncFolder(folder);
    return JOB_WRITE_OK;
}

// Does not ask whether the process in the name still runs, so call it before saves start in this
// folder: a save under way would lose its temporary and fail at the rename.
void removeInterruptedSaves(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isSaveTemporary(name)) continue;
        std::string path = folder;
        path += '/';
        path += name;
        ::unlink(path.c_str());
    }
    ::closedir(dir);
}
