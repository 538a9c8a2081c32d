#pragma once
// Production-data upload per robot: an acquisition task renders the data-line template at a
// fixed rate, an upload task sends the collected lines to an FTP server as one file per
// period (and an information file at every start). Settings live in
// config/remoteDataUpload.json, one element per robot.
#include <semaphore.h>

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/io/ftp_upload.h"
#include "remote/data_format.h"

namespace Json {
class Value;
}

constexpr const char* REMOTE_DATA_UPLOAD_FILE = "config/remoteDataUpload.json";
constexpr const char* REMOTE_DATA_UPLOAD_VERSION = "1.0.0";
// What a query shows instead of a stored password.
constexpr const char* PASSWORD_MASK = "********";

struct RemoteDataUploadConfigure {
    explicit RemoteDataUploadConfigure(int robotNumber) : robot(robotNumber) {}
    int robot;
    bool enable = false;
    std::string uploadMode;
    std::string fileSuffix;
    std::string serverIP;
    int serverPort = 21;
    std::string username;
    std::string password;
    std::string filepath;
    double dataCollectTime = 1.0;
    double dataUploadTime = 30.0;
    bool sendInfoFileFlag = false;
    std::string infoFileNameFormat;
    std::string infoContentFormat;
    std::string dataFileNameFormat;
    std::string dataContentFormat;

    // Element robot - 1 of "remoteDataUpload"; missing keys read as false, empty, 0.
    void readConfigureParm(const Json::Value& root);
};

// Writes the default file (four disabled robots), readable by its owner only.
void createConfigureFile(const char* path);
// The whole file into out (created or replaced by the defaults when missing or unusable);
// false after a version mismatch, when out is cleared and must not be written back.
bool readConfigureFileRoot(Json::Value& out);
// A file-name format: valid and no "/" or ".." in its literal text.
bool checkFileNameFormat(const std::string& text);

class RemoteDataUpload : public PlaceholderValues {
public:
    explicit RemoteDataUpload(int robot);
    ~RemoteDataUpload() override;
    RemoteDataUpload(const RemoteDataUpload&) = delete;
    RemoteDataUpload& operator=(const RemoteDataUpload&) = delete;

    bool startIfEnabled();
    bool restartRunTask();
    void startRunTask();
    void endOneRemoteDataUpload();
    void endIfRunning();
    bool parserAllDataFormat();
    bool running() const { return m_running.load(); }

    void addDataLine(const std::string& line);
    void takeDataLines(std::list<std::string>& out);
    void clearDataLines();

    std::string placeholderValue(const FormatItem& item) override;

    void dataAcquisition();
    void dataUpload();

    RemoteDataUploadConfigure& settings() { return m_settings; }
    // Loads the robot's element of the file's content into the settings.
    void loadSettings(const Json::Value& root);

private:
    struct Snapshot;
    Snapshot snapshot();
    void reportFailure(int code);

    int m_robot;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_endAcquisition{false}, m_restartAcquisition{false}, m_endUpload{false}, m_restartUpload{false};
    std::atomic<int> m_tasksAlive{0};
    std::list<std::string> m_lines;
    sem_t m_listSem;
    sem_t m_acquisitionSem;
    sem_t m_uploadSem;
    FtpUpload m_ftp;
    RemoteDataUploadConfigure m_settings;
    std::mutex m_formatLock;  // the item lists and the settings copied by the tasks
    std::vector<FormatItem> m_infoName, m_infoContent, m_dataName, m_dataLine;
};

// The object of robot 1 to 4 (created on first use); null for another number.
RemoteDataUpload* getRemoteDataUpload(int robot);
RemoteDataUploadConfigure* getRemoteDataUploadConfigure(int robot);
// The start-up's call: loads every robot's settings and starts the enabled ones.
void startRemoteDataUpload();

// Pendant handlers (robot already checked). False: the request is refused as a parameter error.
bool modifyRemoteDataUploadEnable(int robot, const Json::Value& request);
void inquireRemoteDataUploadEnable(int robot, Json::Value& reply);
bool modifyRemoteDataUploadParm(int robot, const Json::Value& request);
void inquireRemoteDataUploadParm(int robot, Json::Value& reply);
bool modifyRemoteDataUploadFormat(int robot, const Json::Value& request);
bool inquireRemoteDataUploadFormat(int robot, const Json::Value& request, Json::Value& reply);
