#pragma once
// Drivers run in a directory of their own, with the log written straight to its file and a
// pendant that keeps every operator message.
#include <json/value.h>
#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../foundation/test_elog_env.h"
#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_table.h"
#include "message_recorder.h"

class UpgradeLogTest : public elogtest::ElogTest {
protected:
    // folders: created in the working directory before each test.
    explicit UpgradeLogTest(std::initializer_list<const char*> folders) : m_folders(folders) {}

    void SetUp() override
    {
        ElogTest::SetUp();
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
        setLanguage("chinese");
        startDirect();
        for (const char* folder : m_folders) mkdir(folder, 0777);
    }

    // The log lines that hold text.
    std::vector<std::string> logLinesWith(const std::string& text)
    {
        std::vector<std::string> lines;
        for (const std::string& line : elogtest::splitLines(elogtest::logText()))
            if (line.find(text) != std::string::npos) lines.push_back(line);
        return lines;
    }

    Json::Value readJson(const std::string& path)
    {
        Json::Value v;
        EXPECT_NE(jsonutil::readJsonFile(path.c_str(), v), -1) << path;
        return v;
    }

    bool mismatch() { return StartupStatus::get().configFileVersionMismatch; }

    MessageRecorder m_pendant;

private:
    std::vector<const char*> m_folders;
};
