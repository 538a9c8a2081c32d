#pragma once
// The pendant's file channel ("file", TCP port 5000): whole files move in 'N' 'f' frames,
// uploads in unnumbered data frames closed by a finish command, downloads in numbered packets
// the pendant pulls one at a time (each resent every 0.1 s until the next is asked for). One
// FileTransfer runs at most one transfer; its lock serialises the file channel's own frames
// with the command channel's requests (0x5501, 0x5504, 0x5507).
//
// Every name the pendant sends is confined to the working directory: only regular files whose
// real path stays inside it are read or replaced. A name with a control character (NUL, line
// feed) is refused before anything is created.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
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
// Where a package's library is installed: a folder of the controller's own.
constexpr const char* UPDATE_LIBRARY_PATH = "lib/libmodbus.so.5";
// The FTP settings hold a server password: never served in the clear, stored for the owner only.
constexpr const char* SECRET_SETTINGS_PATH = "config/remoteDataUpload.json";
constexpr const char* SECRET_MASK = "********";

// One upload: written to target + "Temp", moved over the target when complete and checked.
class RecvFile {
public:
    RecvFile(const std::string& target, int expectedSize, bool checkVersion);
    // Closes the stream and deletes the temporary file it created, when it is still there.
    ~RecvFile();
    RecvFile(const RecvFile&) = delete;
    RecvFile& operator=(const RecvFile&) = delete;

    // Whether the temporary file could be created.
    bool opened() const { return m_fd >= 0; }
    // Appends the bytes that still fit the announced size; the rest is counted, not written.
    // A write that fails (a full disk) fails the upload.
    void write(const char* data, int length);
    // Size, write and content checks, then the temporary file replaces the target (rename over
    // it, mode 0644, 0755 for the program, 0600 for the FTP settings). False leaves the target
    // as it was and tells the operator why.
    bool finish();
    bool checkVersion();

    const std::string target;
    const std::string tempPath;
    const int expectedSize;
    int received = 0;

private:
    bool writeFailed(const char* what);
    int m_fd = -1;
    bool m_checkVersion;
    bool m_writeFailed = false;
    int m_writeErrno = 0;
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

    // Removes what killed transfers left (temporary files, the update folder), rebuilds the
    // catalogue, then starts listening.
    bool start();
    void refreshFileCatalogue();
    // Appends the export lists (files present, then the arc-tracking data) or the import lists.
    void getFileList(std::vector<std::string>& out, bool isExport);

    void cmdParsing(CmdNode* node);
    // Requests whose handling threw (each dropped): a reader that took a member of another type.
    unsigned long thrownCount() const { return m_thrown.load(); }
    // Opens an upload; false when a transfer is open or the name is refused.
    bool startRecvOneFile(const std::string& name, int size);
    enum UploadOpen { UPLOAD_OPENED, UPLOAD_BUSY, UPLOAD_REFUSED };
    // As startRecvOneFile, telling a busy channel from a refused name (empty, a size that is
    // not positive, or a target outside the working directory).
    UploadOpen openUpload(const std::string& name, int size);
    // Opens a download and fills "name", "answer" ("yes", "busy", "nofile") and "size". The
    // packets are read from an unnamed copy: nothing is created or deleted under any name.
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
    std::atomic<unsigned long> m_thrown{0};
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

// Tells the pendant why an upload was refused at its opening (0x2447 without a name or size,
// 0x244C for a name that is not allowed).
void reportUploadRefused(const std::string& name, int size);
// A name as it may go into a log line or message: control characters shown as '?'.
std::string printableName(const std::string& name);
// A name with a character below 0x20 or DEL: refused for every transfer.
bool hasControlCharacter(const std::string& name);

// Number of the packet that ends after sent bytes: 1 for the first, counted modulo 65536.
uint16_t packetNumber(long long sent);

// Where an upload of the name goes. An empty path: refused (a name that would leave the
// working directory, has a control character, ends in "Temp", or would land on the program,
// the update folder, the installed library or the package key). The path is written without
// "." parts; one that lands on a catalogue file or in config/, craft/ or variant/ is version
// checked whatever name form reached it.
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

// The start-up's check of a received settings document that is to replace path: 1 when a
// start-up would read it as it is or upgrade it, 0 when it would not (why then says what), -1
// for a path of no versioned kind. The start-up installs it; until then, and for a path of no
// kind, only the version text is checked (versionAccepted).
using StartUpCheck = std::function<int(const std::string& path, const Json::Value& doc, std::string& why)>;
void installStartUpCheck(StartUpCheck check);

// The configuration version a received file may carry at most, chosen by its target path.
std::string supportedVersion(const std::string& target);
// Whether version, a received file's "version" member, is a dotted number text that
// compareVersion lets replace the target's supported version.
bool versionAccepted(const std::string& target, const Json::Value& version);
// Versions a.b.c compared on their first characters; true when file may replace supported.
bool compareVersion(const std::string& supported, const std::string& file);
// A program version below the running one, compared number by number ("1" is 1.0.0); a text
// that is no dotted number counts as lower.
bool programVersionLower(const std::string& version, const std::string& running);

// Removes the "<target>Temp" files of killed uploads (below the working directory, not in
// backUp/ or log/), a left "zyl.outTmp" and the update folder; the number of files removed.
int removeStaleTransferFiles();
// Temporary files of transfers and saves, which a backup leaves out.
bool isTransferTemporary(const std::string& name);

// The path of the public key that packages must be signed with (controller.json's
// "softwareUpdate": {"publicKey": path}), empty when none is configured.
std::string updatePublicKeyPath();
// Whether the detached signature (raw bytes) of data verifies with the PEM public key at
// keyPath (RSA or EC with SHA-256, or Ed25519).
bool signatureValid(const std::string& keyPath, const std::string& data, const std::string& signature);

// Extracts the package's updateInfo.json and libmodbus.so (top-level regular files only) into
// the update folder after listing every member; a package that is no gzip tar or has a member
// that would leave the folder is refused. Where a public key is configured, each of the two
// must come with its detached signature ("updateInfo.json.sig", "libmodbus.so.sig") and
// updateInfo.json must be there. Installs the library, records the announced digest and
// version; the folder is removed in every case; false on any failure, with a message.
bool processedTargz(const std::string& packagePath);

}  // namespace filetrans
