#include "joblang/job_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "foundation/log/elog.h"
#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/program_job.h"

namespace {

// One read at a time in the whole process: it publishes whole_program and may rewrite the
// file it read.
std::mutex g_readLock;

const char kCurrentVersion[] = "1.0.2";

// The line the last read of this thread refused; the thread that starts a job reads the file
// and reports the failure itself.
thread_local joblang::JobLineError t_lineError;

bool isVarNameToken(const std::string& name)
{
    if (name == "[-]") return true;
    size_t i = !name.empty() && name[0] == 'G' ? 1 : 0;
    if (i >= name.size()) return false;
    char k = name[i];
    if (k != 'A' && k != 'B' && k != 'D' && k != 'I') return false;
    for (i++; i < name.size(); i++) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

bool isBracketNameText(const std::string& text)
{
    if (text.empty()) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(text[0])) return false;
    for (char c : text) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

bool isVersionText(const std::string& v)
{
    auto d = [](char c) { return c >= '0' && c <= '9'; };
    return v.size() == 5 && d(v[0]) && v[1] == '.' && d(v[2]) && v[3] == '.' && d(v[4]);
}

// Comment lines end at the line end; a control character in a name or date must not end one.
std::string commentText(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return out;
}

enum ReadResult { READ_OK, READ_OPEN_FAILED, READ_FAILED };

// Job files are plain files of the job folder: a link (to a file outside, to a folder) is
// not followed and anything but a regular file is not read, so a root process never opens
// what a link in the folder points to. Non-blocking: a pipe there cannot hold the reader.
int openRegularJobFile(const char* path, int flags)
{
    const int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ReadResult readWholeFile(const char* path, std::string& out)
{
    const int fd = openRegularJobFile(path, O_RDONLY);
    if (fd < 0) return READ_OPEN_FAILED;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return n == 0 ? READ_OK : READ_FAILED;
}

bool isProgramPositionLetter(char letter) { return letter == 'P' || letter == 'R' || letter == 'S' || letter == 'E'; }

// Files before 1.0.0: three values (configuration, tool, user) inserted after value 1.
void upgradeTo100(ProgramJOB& program)
{
    for (auto& entry : program.getPositionTable().entries()) {
        if (!isProgramPositionLetter(joblang::positionKeyLetter(entry.first))) continue;
        double* d = entry.second->data;
        for (int i = kRobotPosValues - 1; i >= 5; i--) d[i] = d[i - 3];
        d[2] = d[3] = d[4] = 0.0;
    }
}

// 1.0.0 to 1.0.1: two further settings and a seventh robot and external axis.
void upgradeTo101(ProgramJOB& program)
{
    for (auto& entry : program.getPositionTable().entries()) {
        if (!isProgramPositionLetter(joblang::positionKeyLetter(entry.first))) continue;
        double* d = entry.second->data;
        double old[kRobotPosValues];
        for (int i = 0; i < kRobotPosValues; i++) old[i] = d[i];
        for (int i = 0; i < 6; i++) d[7 + i] = old[5 + i];
        for (int i = 0; i < 6; i++) d[14 + i] = old[11 + i];
        d[5] = d[6] = d[13] = d[20] = 0.0;
    }
}

void rewrite(ProgramJOB& program, const char* path)
{
    if (program.writeJobFile(path, joblang::currentTimeText().c_str()) != JOB_WRITE_OK)
        joblang::jobConsole("Rewrite of job file %s failed!\n", path);
}

}  // namespace

namespace joblang {

std::string currentTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    size_t n = std::strftime(buf, sizeof buf, "%Y.%m.%d %H:%M:%S", &local);
    return std::string(buf, n);
}

std::string jobNameOfPath(const std::string& path)
{
    auto slash = path.rfind('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

bool makeJobFilePath(const std::string& dir, const std::string& name, const std::string& suffix, std::string& path)
{
    if (!isSafeJobName(name) || suffix.find('/') != std::string::npos) return false;
    path = dir + name + suffix;
    return true;
}

}  // namespace joblang

bool ProgramJOB::jobFileText(const char* date, std::string& out)
{
    out.clear();
    int lines = 0;
    for (const auto& c : commands) {
        if (c->type != 31) lines++;
    }
    out += "//DIR\n//JOB\n//NAME " + commentText(name) + "\n//POS\n///NPOS ";
    joblang::appendJobInt(out, lines);
    out += ",0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n";
    for (const auto& entry : positions.entries()) {
        RobotPos& pos = *entry.second;
        if (!isProgramPositionLetter(pos.ctype)) continue;
        out += pos.toString();
        out += '\n';
    }
    // A name the scanner would not read as one variable name would break the file.
    for (const auto& v : localVars.ints) {
        if (!isVarNameToken(v.first)) return false;
        out += "INTV " + v.first + " = ";
        joblang::appendJobInt(out, v.second);
        out += " \n";
    }
    for (const auto& v : localVars.floats) {
        if (!isVarNameToken(v.first)) return false;
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.4f", v.second);
        out += "FLOATV " + v.first + " = " + buf + " \n";
    }
    for (const auto& v : localVars.bools) {
        if (!isVarNameToken(v.first)) return false;
        out += "BOOLV " + v.first + " = " + (v.second ? "1" : "0") + " \n";
    }
    out += "//INSTRUCTION\n///DATE " + commentText(date ? date : "") + "\n";
    // An empty header value would be written as "[]", which the reader refuses; without the
    // line the reader fills the value in from the robot.
    if (isBracketNameText(cmdRobotType)) out += "ROBOTTYPE = [" + cmdRobotType + "]\n";
    if (isBracketNameText(cmdRobotWetherDB)) out += "DOUBLEROBOT = [" + cmdRobotWetherDB + "]\n";
    const std::string& version = proVersion.empty() ? std::string(kCurrentVersion) : proVersion;
    if (!isVersionText(version)) return false;
    out += "PROVERSION = [" + version + "]\n";
    for (const auto& c : commands) {
        std::string line = c->toString();
        // Only a comment block may span lines; any other line end would start a new line.
        if (c->type != 125 && line.find('\n') != std::string::npos) return false;
        out += line;
        out += '\n';
    }
    return true;
}

int ProgramJOB::writeJobFile(const char* path, const char* date)
{
    joblang::jobConsole("Job file:%s|\n", path ? path : "");
    std::string text;
    if (!jobFileText(date, text)) {
        joblang::jobConsole("Job file %s not written: a line would not read back\n", path ? path : "");
        return JOB_WRITE_REFUSED;
    }
    // Cut only once the open has shown a regular file: a link is refused with nothing lost.
    const int fd = path ? openRegularJobFile(path, O_WRONLY | O_CREAT) : -1;
    if (fd < 0) return JOB_WRITE_OPEN_FAILED;
    bool ok = ::ftruncate(fd, 0) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    return ok ? JOB_WRITE_OK : JOB_WRITE_OPEN_FAILED;
}

namespace joblang {

ProgramJOB* readJobFile(const char* path, const char* robotType, int* status, const char* cooperation)
{
    std::lock_guard<std::mutex> lock(g_readLock);
    t_lineError = JobLineError{};
    auto setStatus = [status](int s) {
        if (status) *status = s;
    };
    std::string type = robotType ? robotType : "";
    std::string coop = cooperation ? cooperation : "";
    std::string file = path ? path : "";

    std::string jobName = jobNameOfPath(file);
    if (!isSafeJobName(jobName)) {
        jobConsole("Open and parse file fail: name %s\n", file.c_str());
        setStatus(JOB_READ_UNSAFE_NAME);
        return nullptr;
    }
    std::string text;
    ReadResult read = path ? readWholeFile(path, text) : READ_OPEN_FAILED;
    if (read == READ_OPEN_FAILED) {
        jobConsole("Open job file %s failed!\n", file.c_str());
        setStatus(JOB_READ_OPEN_FAILED);
        return nullptr;
    }
    if (read == READ_FAILED) {
        // A file that opens but cannot be read fails like a file that does not parse.
        jobConsoleError("input in flex scanner failed\n");
        jobConsole("Open and parse file fail: dadada %s\n", file.c_str());
        setStatus(JOB_READ_SYNTAX);
        return nullptr;
    }

    std::unique_ptr<ProgramJOB> program;
    JobParseError error;
    int rc = parseJobText(text, program, &error);
    if (rc != PARSE_OK) {
        // The operator is told which line (the caller's message), the log keeps its text, and
        // standard error gets the parser's own report.
        log_e("jobFile", "Job file %s, line %d: %s: %s (at \"%s\")", file.c_str(), error.fileLine,
              error.message.c_str(), error.lineText.c_str(), error.token.c_str());
        t_lineError = JobLineError{jobName, error.fileLine, error.lineText, error.token};
        jobConsoleError("[KVLTP]Parse error:%s at line no: %d\ntext : %s\n", error.message.c_str(), error.line,
                        error.token.c_str());
        jobConsole("Open and parse file fail: dadada %s\n", file.c_str());
        setStatus(rc == PARSE_UNSUPPORTED   ? JOB_READ_UNSUPPORTED
                  : rc == PARSE_UNSAFE_NAME ? JOB_READ_UNSAFE_NAME
                                            : JOB_READ_SYNTAX);
        return nullptr;
    }
    whole_program.store(program.get());
    // A program refused below is freed; whole_program then names no program.
    auto refuse = [&](const char* what, int s) -> ProgramJOB* {
        jobConsole("Open and parse file fail: %s %s\n", what, file.c_str());
        whole_program.store(nullptr);
        setStatus(s);
        return nullptr;
    };
    if (program->getCommandCount() < 2) return refuse("pro", JOB_READ_TOO_SHORT);

    jobConsole("Open and parse file success:%s\n", file.c_str());
    program->name = jobName;

    if (program->getProVersion().empty()) {
        jobConsole("Upgrade job file %s to 1.0.0\n", file.c_str());
        upgradeTo100(*program);
        program->setProVersion("1.0.0");
        rewrite(*program, path);
    }
    if (program->getProVersion() == "1.0.0") {
        jobConsole("Upgrade job file %s to 1.0.1\n", file.c_str());
        upgradeTo101(*program);
        program->setProVersion("1.0.1");
        rewrite(*program, path);
    }
    if (program->getProVersion() == "1.0.1") {
        jobConsole("Upgrade job file %s to 1.0.2\n", file.c_str());
        program->setProVersion(kCurrentVersion);
        rewrite(*program, path);
        if (program->getCmdRobotWetherDB().empty()) {
            program->setCmdRobotWetherDB(coop);
            rewrite(*program, path);
        }
    }

    jobConsole("whole_program->getCmdRobotWetherDB()%s\n", program->getCmdRobotWetherDB().c_str());
    bool refused = false;
    if (!program->getCmdRobotWetherDB().empty()) {
        refused = program->getCmdRobotWetherDB() != coop;
    } else {
        program->setCmdRobotWetherDB("NoCooperative");
        rewrite(*program, path);
        refused = coop == "Cooperative";
    }
    if (program->getCmdRobotType() != type) {
        if (program->getCmdRobotType().empty()) {
            program->setCmdRobotType(type);
            rewrite(*program, path);
        } else {
            refused = true;
        }
    }
    if (refused) return refuse("robtype", JOB_READ_MISMATCH);
    return program.release();
}

JobLineError takeJobLineError()
{
    JobLineError taken = std::move(t_lineError);
    t_lineError = JobLineError{};
    return taken;
}

}  // namespace joblang
