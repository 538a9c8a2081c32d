#pragma once
// The pendant's file channel ("file", TCP port 5000): whole files move in 'N' 'f' frames,
// uploads in unnumbered data frames closed by a finish command, downloads in numbered packets
// the pendant pulls one at a time (each resent every 0.1 s until the next is asked for). One
// FileTransfer runs at most one transfer; its lock serialises the file channel's own frames
// with the command channel's requests (0x5501, 0x5504, 0x5507).
//
// Every name the pendant sends is confined to the working directory: only regular files whose
// real path stays inside it are read or replaced.
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pendant/socket_connection.h"

namespace Json {
class Value;
}

constexpr int PENDANT_FILE_PORT = 5000;
constexpr int FILE_CMD_BUFFER_BYTES = 2078;
constexpr int FILE_PACKET_DATA_BYTES = 2046;
constexpr int FILE_RESEND_MS = 100;
constexpr int FILE_CATEGORIES = 19;
constexpr int ARC_TRACK_FILES = 8;
// The running program's version: a program update below it is refused.
constexpr const char* CONTROLLER_PROGRAM_VERSION = "3.7.1";
constexpr const char* UPDATE_FOLDER = "updatetmp";

// One upload: written to target + "Temp", moved over the target when complete and checked.
class RecvFile {
public:
    RecvFile(const std::string& target, int expectedSize, bool checkVersion);
    // Closes the stream and deletes the temporary file when it is still there.
    ~RecvFile();
    RecvFile(const RecvFile&) = delete;
    RecvFile& operator=(const RecvFile&) = delete;

    // Appends the bytes that still fit the announced size; the rest is counted, not written.
    void write(const char* data, int length);
    // Size and content checks, then the temporary file replaces the target (rename over it,
    // mode 0644, 0755 for the program). False leaves the target as it was.
    bool finish();
    bool checkVersion();

    const std::string target;
    const std::string tempPath;
    const int expectedSize;
    int received = 0;

private:
    int m_fd = -1;
    bool m_checkVersion;
};

class SendFile;

class FileTransfer {
public:
    // Creates the channel (not yet listening); port 0 takes an ephemeral port (tests).
    explicit FileTransfer(int port = PENDANT_FILE_PORT, uint32_t address = 0);
    // Ends an open download's resend task, releases both transfers and closes the channel.
    ~FileTransfer();
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    // Rebuilds the catalogue, then starts listening.
    bool start();
    void refreshFileCatalogue();
    // Appends the export lists (files present, then the arc-tracking data) or the import lists.
    void getFileList(std::vector<std::string>& out, bool isExport);

    void cmdParsing(CmdNode* node);
    // Opens an upload; false when a transfer is open or the name is refused.
    bool startRecvOneFile(const std::string& name, int size);
    enum UploadOpen { UPLOAD_OPENED, UPLOAD_BUSY, UPLOAD_REFUSED };
    // As startRecvOneFile, telling a busy channel from a refused name (empty, a size that is
    // not positive, or a target outside the working directory).
    UploadOpen openUpload(const std::string& name, int size);
    // Opens a download and fills "name", "answer" ("yes", "busy", "nofile") and "size".
    void startSendOneFile(const std::string& name, Json::Value& answer);

    void doThingWhenConnection();
    void doThingWhenBreak();

    // 0 idle, 1 receiving (or cleaning up after a break), 2 sending.
    int state();
    int boundPort() const { return m_connection.boundPort(); }
    SocketConnection& connection() { return m_connection; }
    // The catalogue's path of a short name, empty when it is no key.
    std::string cataloguePath(const std::string& name);

private:
    void handleCommand(int code, const char* data, int length);
    void finishUpload();
    void sendFileData();
    void stopDownload();
    void releaseDownload();
    void answer(int code, const Json::Value& value);
    bool processProgram();
    void rebootAfterUpdate(int waitMs);

    std::recursive_mutex m_mutex;
    std::map<std::string, std::string> m_catalogue;
    std::vector<std::string> m_exportLists[FILE_CATEGORIES];
    std::vector<std::string> m_importLists[FILE_CATEGORIES];
    std::vector<std::string> m_arcTrackLists[ARC_TRACK_FILES];
    int m_state = 0;
    std::unique_ptr<RecvFile> m_receiver;
    std::shared_ptr<SendFile> m_sender;
    // Last: destroyed first, its closing break callback still finds every field above.
    SocketConnection m_connection;
};

namespace filetrans {

// Software-update state: what the last package announced for the next program file.
struct UpdateState {
    std::string zylUpdateMD5;
    std::string zylUpdateVersion;
    bool updateRebootPending = false;
};
// A copy, and a replacement (tests); the state itself is only reached under its lock.
UpdateState updateSnapshot();
void setUpdateState(const UpdateState& state);
// Records what a package announced (a missing key leaves the earlier value).
void announceUpdate(const std::string* md5, const std::string* version);

// The process-wide FileTransfer: created and started once (start-up), destroyed by tests.
bool startFileTransferServer(int port = PENDANT_FILE_PORT, uint32_t address = 0);
void stopFileTransferServer();
FileTransfer* fileTransfer();

// The channel's callbacks on the process-wide instance.
void cmdParsing(CmdNode* node);
void doThingWhenConnection();
void doThingWhenBreak();

// Number of the packet that ends after sent bytes: 1 for the first, counted modulo 65536.
uint16_t packetNumber(long long sent);

// Where an upload of the name goes. An empty path: refused (a name that would leave the
// working directory, or no name at all).
struct UploadTarget {
    std::string path;
    bool checkVersion = false;
    bool package = false;  // updatetmp/zyl.tar.gz
    bool program = false;  // zyl.outTmp
};
UploadTarget uploadTarget(const std::map<std::string, std::string>& catalogue, const std::string& name);

// A relative path without ".." that names a regular file (or, for a target, nothing yet or a
// regular file) whose real location is inside the working directory.
bool readableInside(const std::string& path);
bool writableInside(const std::string& path);

// The configuration version a received file may carry at most, chosen by its target path.
std::string supportedVersion(const std::string& target);
// Versions a.b.c compared on their first characters; true when file may replace supported.
bool compareVersion(const std::string& supported, const std::string& file);

// Extracts the package's updateInfo.json and libmodbus.so (top-level regular files only) into
// the update folder after listing every member; a package that is no gzip tar or has a member
// that would leave the folder is refused. Installs the library, records the announced digest
// and version, removes the folder; false on any failure.
bool processedTargz(const std::string& packagePath);

}  // namespace filetrans
