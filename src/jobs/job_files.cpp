/*
 * Creates, checks, lists, copies, renames and deletes the job files of a robot's folder. Functions
 * that take a name and a suffix first pass them through jobFilePath, which refuses a bad pair
 * before a file is touched. Existence is judged with lstat, so a link counts as itself, even a
 * dangling one. New programs go through saveJobFile, while copies are written straight to a target
 * that must not exist yet. createResetFile shows the order at set-up: folder, cleanup of
 * leftovers, then the reset program.
 */
#include "jobs/job_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include "foundation/catalogue/device_catalogue.h"
#include "foundation/controller_state.h"
#include "foundation/io/checksum.h"
#include "foundation/io/file_util.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/util/time_util.h"
#include "joblang/job_file.h"
#include "joblang/job_text.h"
#include "joblang/program_job.h"
#include "jobs/job_file_save.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"

namespace {

// Taking an entry out has a harsh effect: getJobFileList deletes plain files whose suffix is not
// listed here. Each entry holds a single dot, at its start, which getJobFileMd5 relies on when it
// splits at the last dot.
const char* const kSuffixes[] = {".JBR", ".JBP", ".JBPG", ".ResetPro", ".JBCH", ".JBCM", ".JBCT"};

// Whatever stands at the path, a link itself included (never its target).
bool exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool isRegularFile(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Byte-for-byte copy between two job files; neither end is followed through a link and the
// target must not exist yet.
bool copyRegularFile(const std::string& source, const std::string& target)
{
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer. The type is then
    // checked on the open descriptor, so it is the type of the very file being read.
    const int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info {};
    const int out = fstat(in, &info) == 0 && S_ISREG(info.st_mode)
                        ? open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)
                        : -1;
    bool ok = out >= 0;
    char block[4096];
    while (ok) {
        const ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A short write ends the copy as a failure; unlike writeAll in the save, it is not
        // continued.
        ok = write(out, block, static_cast<size_t>(n)) == n;
    }
    close(in);
    if (out >= 0) ok = close(out) == 0 && ok;
    return ok;
}

// Null means the file could not be read as a program; the status is dropped, as the callers here
// test only for null. The temporary strings behind the c_str() calls live until readJobFile has
// returned.
std::unique_ptr<ProgramJOB> readProgram(const std::string& path, RobotType robotType)
{
    int status = JOB_READ_OPEN_FAILED;
    return std::unique_ptr<ProgramJOB>(
        joblang::readJobFile(path.c_str(), robotTypeNameOf(robotType).c_str(), &status, cooperationText().c_str()));
}

constexpr size_t kJobFileNameMax = NAME_MAX;

}  // namespace

bool isJobFileSuffix(const std::string& suffix)
{
    for (const char* s : kSuffixes) {
        if (suffix == s) return true;
    }
    return false;
}

bool hasJobFileSuffix(const std::string& name)
{
    for (const char* s : kSuffixes) {
        const std::string suffix(s);
        // The name must be longer than the suffix, so a bare ".JBR" does not count. "A.JBPG" fails
        // against ".JBP" and matches ".JBPG", so the order of the table does not matter.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

bool jobFilePath(const std::string& folder, const std::string& name, const std::string& suffix, std::string& path)
{
    // A leading "." would hide the file from the folder's list (and names the save's temporary files).
    if (!isJobFileSuffix(suffix) || !joblang::isSafeJobName(name) || name[0] == '.') return false;
    // Name and suffix are one file name: a longer one cannot be created, and its save would be
    // told as a full disk.
    if (name.size() + suffix.size() > kJobFileNameMax) return false;
    // The output is set only here; after a refusal the caller's string is unchanged. No separator
    // is added, so the folder must bring its trailing "/".
    path = folder + name + suffix;
    return true;
}

std::string robotTypeNameOf(RobotType robotType)
{
    const RobotTypeRow* row = robotTypeRow(robotType);
    // A type without a row takes the name of the table's first row, so the result can be used
    // without a null check.
    return row ? row->name : robotTypeTable[0].name;
}

std::string cooperationText() { return ControllerState::get().m_cooperative.load() ? "Cooperative" : "NoCooperative"; }

int ensureJobFile(const std::string& folder, const std::string& name, const std::string& suffix, RobotType robotType)
{
    std::string path;
    if (!jobFilePath(folder, name, suffix, path)) return 0;
    {
        std::unique_ptr<ProgramJOB> program = readProgram(path, robotType);
        // An unreadable file and one with at most one entry fall through alike and are replaced by
        // an empty program. The block frees the parsed program before the new one is built.
        if (program && program->getCommandCount() > 1) return 1;
    }
    // A link in the file's place is replaced by the new program, never written through.
    std::unique_ptr<ProgramJOB> empty(joblang::createProgramJOB(name, robotTypeNameOf(robotType), cooperationText()));
    if (empty) saveJobFile(*empty, path, formatCurrentTime("%Y.%m.%d %H:%M:%S"));
    return 2;
}

bool checkJobFile(const std::string& folder, const std::string& name, const std::string& suffix, RobotType robotType)
{
    std::string path;
    if (!jobFilePath(folder, name, suffix, path)) return false;
    return readProgram(path, robotType) != nullptr;
}

int jobFileLineCount(const std::string& folder, const std::string& name, const std::string& suffix, RobotType robotType)
{
    std::string path;
    if (!jobFilePath(folder, name, suffix, path)) return -1;
    const std::unique_ptr<ProgramJOB> program = readProgram(path, robotType);
    // A file with 5 entries gives 3: the opening "NOP" and the "END" are taken off.
    return program ? program->getCommandCount() - 2 : -1;
}

bool removeJobFile(int robot, const std::string& folder, const std::string& name, const std::string& suffix)
{
    std::string path;
    // A folder named like a job is not a job; a link is removed itself (remove never follows one).
    if (!jobFilePath(folder, name, suffix, path) || !exists(path) || fileutil::isDirectory(path)) {
        log_e("jobFile", "删除机器人%d作业文件<%s>失败，文件不存在", robot, (folder + name + suffix).c_str());
        return false;
    }
    std::remove(path.c_str());
    // The global program of a removed file ends with it.
    if (suffix == ".JBPG") {
        // The shared pointer keeps the job object alive through both calls. Only the ".JBPG"
        // suffix gets here; deleting another kind of job stops nothing.
        std::shared_ptr<RobotJob> job = getRobotJob(robot);
        if (job && job->getPthreadStatus(true, name) != 0) job->stopOnePthread(true, name);
    }
    log_i("jobFile", "成功删除机器人%d作业文件<%s>", robot, path.c_str());
    return true;
}

bool renameJobFile(int robot, const std::string& folder, const std::string& oldName, const std::string& newName,
                   const std::string& suffix)
{
    std::string from;
    std::string to;
    if (!jobFilePath(folder, oldName, suffix, from) || !jobFilePath(folder, newName, suffix, to)) {
        log_e("jobFile", "将机器人%d作业文件<%s>重命名为<%s>失败，文件不存在", robot, oldName.c_str(), newName.c_str());
        return false;
    }
    // rename would silently replace an existing target, so it is ruled out first. This also
    // refuses a rename to the same name, since the file then finds itself.
    if (exists(to)) {
        log_e("jobFile", "将机器人%d作业文件<%s>重命名为<%s>失败，目标文件已存在", robot, from.c_str(), to.c_str());
        return false;
    }
    // The tests run from left to right, so rename is reached only for an existing source that is
    // not a directory.
    if (!exists(from) || fileutil::isDirectory(from) || std::rename(from.c_str(), to.c_str()) != 0) {
        log_e("jobFile", "将机器人%d作业文件<%s>重命名为<%s>失败，文件不存在", robot, from.c_str(), to.c_str());
        return false;
    }
    log_i("jobFile", "成功将机器人%d作业文件<%s>重命名为<%s>", robot, from.c_str(), to.c_str());
    return true;
}

// The reset program is carried across the deletion by a copy in "job/", outside the folder being
// emptied. That path is relative to the working directory and the same for every robot, so two
// clears must not overlap.
void clearJobFolder(const std::string& folder)
{
    std::string dir = folder;
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (!exists(dir)) return;
    const std::string reset = dir + "/" + RESET_PROGRAM_NAME + RESET_PROGRAM_SUFFIX;
    const std::string keep = std::string("job") + "/" + RESET_PROGRAM_NAME + RESET_PROGRAM_SUFFIX;
    // A link in the reset program's place or the keeping place is removed, never followed.
    std::remove(keep.c_str());
    // copyRegularFile refuses an existing target, which is why the keeping place is emptied just
    // before. The result decides whether there is anything to put back.
    const bool hadReset = copyRegularFile(reset, keep);
    fileutil::removeDirectoy(dir);
    mkdir(dir.c_str(), 0755);
    if (hadReset) {
        copyRegularFile(keep, reset);
        std::remove(keep.c_str());
    }
    log_i("jobFile", "删除作业文件目录<%s>并重新创建", dir.c_str());
}

// --- The job manager's own file operations ---

void RobotJob::createJobFolder()
{
    std::string dir = jobFolder;
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (access(dir.c_str(), F_OK) == 0) return;
    // mkdir makes one level only, so the parent comes first; its result is ignored because "job"
    // may already exist.
    mkdir("job", 0755);
    if (mkdir(dir.c_str(), 0755) == 0) log_i("jobFile", "创建机器人%d作业文件目录", robotNumber);
}

void RobotJob::createResetFile()
{
    createJobFolder();
    // The trailing "/" is cut off because the cleanup adds its own; jobFolder must therefore not
    // be empty. It runs before ensureJobFile, so it cannot take that save's temporary.
    removeInterruptedSaves(jobFolder.substr(0, jobFolder.size() - 1));
    auto robot = getRobot();
    // Without a robot the type is R_NULL, and robotTypeNameOf still supplies a name for the new
    // program.
    const RobotType type = robot ? robot->robotType() : R_NULL;
    if (ensureJobFile(jobFolder, RESET_PROGRAM_NAME, RESET_PROGRAM_SUFFIX, type) == 2) {
        log_i("jobFile", "重新创建机器人%d复位点程序", robotNumber);
    }
}

// Listing also cleans up: plain files that are empty or have an unknown suffix are deleted on the
// way. Names are appended without clearing the vector, while the count covers this call only; 0
// stands for an empty folder and for one that cannot be opened.
int RobotJob::getJobFileList(std::string& folder, std::vector<std::string>& names)
{
    folder = jobFolder;
    DIR* dir = opendir(jobFolder.c_str());
    if (!dir) {
        // errno is saved at once, since sending the message may overwrite it before the log line.
        const int error = errno;
        sendMsgToTeachBox(MessageRecord(MSG_JOB_FOLDER_FAILED, robotNumber), false);
        log_e("jobFile", "获取机器人%d作业文件目录失败(%d,%s)", robotNumber, error, jobFolder.c_str());
        return 0;
    }
    int count = 0;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Names starting with a dot or a digit are passed over before any judgement, so they are
        // never deleted: "1.txt" stays, "notes.txt" goes. The dot also protects the temporary of a
        // save in progress.
        if (name.empty() || name[0] == '.' || (name[0] >= '0' && name[0] <= '9')) continue;
        const std::string path = jobFolder + name;
        struct stat info {};
        // Only plain files are judged; a folder or link inside is neither listed nor removed.
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (!hasJobFileSuffix(name)) {
            std::remove(path.c_str());
            log_w("jobFile", "删除机器人%d的错误的作业文件<%s>", robotNumber, name.c_str());
            continue;
        }
        if (info.st_size == 0) {
            std::remove(path.c_str());
            log_w("jobFile", "删除机器人%d的空的作业文件<%s>", robotNumber, name.c_str());
            continue;
        }
        names.push_back(name);
        ++count;
    }
    closedir(dir);
    log_i("jobFile", "获取机器人%d作业文件目录成功(sum=%d)", robotNumber, count);
    return count;
}

std::string RobotJob::getJobFileMd5(const std::string& file) const
{
    // A name with its suffix: the part before the suffix must be a safe job name.
    const size_t dot = file.rfind('.');
    // "A.JBR" splits into "A" and ".JBR". A refused name and a missing file both give an empty
    // string, so the caller cannot tell them apart.
    if (dot == std::string::npos || !isJobFileSuffix(file.substr(dot)) ||
        !joblang::isSafeJobName(file.substr(0, dot))) {
        return std::string();
    }
    const std::string path = jobFolder + file;
    if (!isRegularFile(path)) return std::string();
    return getFileMd5(path);
}

bool RobotJob::copyJobFile(const std::string& oldName, const std::string& newName, const std::string& suffix)
{
    std::string source;
    std::string target;
    if (!jobFilePath(jobFolder, oldName, suffix, source) || !jobFilePath(jobFolder, newName, suffix, target)) {
        log_e("jobFile", "将机器人%d作业文件<%s>复制为<%s>失败，文件不存在", robotNumber, oldName.c_str(),
              newName.c_str());
        return false;
    }
    // copyRegularFile would refuse an existing target as well; testing here gives that case its
    // own log message.
    if (exists(target)) {
        log_e("jobFile", "将机器人%d作业文件<%s>复制为<%s>失败，目标文件已存在", robotNumber, source.c_str(),
              target.c_str());
        return false;
    }
    // Only a job file itself is copied: a link would copy whatever it points to into the folder.
    if (!isRegularFile(source) || !copyRegularFile(source, target)) {
        log_e("jobFile", "将机器人%d作业文件<%s>复制为<%s>失败，文件不存在", robotNumber, source.c_str(),
              target.c_str());
        return false;
    }
    log_i("jobFile", "成功将机器人%d作业文件<%s>复制为<%s>", robotNumber, source.c_str(), target.c_str());
    return true;
}
