// Fuzzes the file channel's command handling as its task runs it: the input is a sequence of
// steps (an upload opened for one of the settings files or a plain name, data, its finish, a
// whole upload of the bytes given or of a settings document built from them, a download, its
// packets and result, a cancel, or any code with raw bytes), handled by a fresh channel per
// input, with the start-up's check of settings uploads installed. No sequence may crash, hang,
// leak or throw (the channel would drop that request), and a settings file the channel
// replaced must pass that check.
#include <json/value.h>
#include <json/writer.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "pendant/cmd_list.h"
#include "pendant/file_transfer.h"
#include "platform/sandbox.h"
#include "upgrade/config_upgrade.h"

namespace {

// Names that reach the settings files in their name forms, a file of its own name, and names
// that are refused; never the program or a package (their finish restarts the controller).
const char* const kNames[] = {
    "controller.json",  "config/./controller.json", "Robot_A.json", "global.json",       "punch.json",
    "pre_servo_X.json", "remoteDataUpload.json",    "notes.txt",    "craft/weld/x.json", "../escape.txt",
};
const char* const kSettings[] = {"config/controller.json", "config/Robot_A.json", "config/global.json",
                                 "craft/punch/punch.json", "preset/servo/pre_servo_X.json"};
const int kCodes[] = {0x5501, 0x5504, 0x5511, 0x5512, 0x5521, 0x5523, 0x5524, 0x5525, 0x5544, 0x9999};

struct Bytes {
    const uint8_t* at;
    size_t left;
    int take()
    {
        if (left == 0) return -1;
        --left;
        return *at++;
    }
    std::string text(size_t most)
    {
        const size_t n = std::min(most, left);
        std::string out(reinterpret_cast<const char*>(at), n);
        at += n;
        left -= n;
        return out;
    }
};

// The channel drops a request whose handling threw; its readers must not throw at all.
// Version members of every JSON type, texts the start-up reads and texts it does not.
const char* const kVersions[] = {"\"2.1.8\"", "\"2.4.6\"", "\"2.3.0\"", "\"1.0.2\"",  "\"1.0.0\"", "\"2.1.7\"",
                                 "\"9.9.9\"", "\"abc\"",   "\"9-9-9\"", "\"\"",       "true",      "null",
                                 "2.18",      "{\"a\":1}", "[]",        "[\"2.1.8\"]"};
// Members of the settings files.
const char* const kMembers[] = {"controlCycle", "language", "robotNum", "deadmanPort", "Dynamic",
                                "Robot",        "axis",     "punch",    "servo",       "remoteDataUpload"};

// A value of any JSON type, nested up to depth levels more: arrays and objects deeper than the
// readers' bound are among them.
std::string valueText(Bytes& in, int depth)
{
    const int kind = std::max(0, in.take());
    switch (kind % 7) {
    case 0: return std::to_string(static_cast<int8_t>(std::max(0, in.take())));
    case 1: return (kind & 8) != 0 ? "true" : "null";
    case 2: return "\"" + std::string(static_cast<size_t>(std::max(0, in.take()) % 8), 'x') + "\"";
    case 3:
    case 4: {
        if (depth <= 0) return "0";
        const bool array = kind % 7 == 3;
        std::string out = array ? "[" : "{";
        for (int n = std::max(0, in.take()) % 4; n > 0; --n) {
            if (!array) out += std::string("\"") + kMembers[static_cast<size_t>(std::max(0, in.take())) % 10] + "\":";
            out += valueText(in, depth - 1) + (n > 1 ? "," : "");
        }
        return out + (array ? "]" : "}");
    }
    case 5: {
        // Nesting of its own depth, 1 to 64 levels.
        const int levels = 1 + std::max(0, in.take()) % 64;
        return std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']');
    }
    default: return kVersions[static_cast<size_t>(std::max(0, in.take())) % (sizeof kVersions / sizeof kVersions[0])];
    }
}

// A settings document: a version member of any type and members of any type.
std::string settingsText(Bytes& in)
{
    std::string out = "{";
    const int shape = std::max(0, in.take());
    if ((shape & 1) != 0)
        out += std::string("\"version\":") +
               kVersions[static_cast<size_t>(std::max(0, in.take())) % (sizeof kVersions / sizeof kVersions[0])];
    for (int n = (shape >> 1) % 4; n > 0; --n) {
        if (out.size() > 1) out += ",";
        out +=
            std::string("\"") + kMembers[static_cast<size_t>(std::max(0, in.take())) % 10] + "\":" + valueText(in, 3);
    }
    return out + "}";
}

void send(FileTransfer& channel, int code, const std::string& payload)
{
    const unsigned long thrown = channel.thrownCount();
    CmdNode node;
    node.command = code;
    node.length = static_cast<int>(payload.size());
    node.data.reset(new char[payload.size() + 1]);
    std::memcpy(node.data.get(), payload.data(), payload.size());
    node.data[payload.size()] = '\0';
    channel.cmdParsing(&node);
    if (channel.thrownCount() != thrown) {
        std::fprintf(stderr, "fuzz_file_channel: request 0x%04x threw on: %s\n", code, payload.c_str());
        std::abort();
    }
}

// Every settings file the channel may have replaced is one the start-up reads.
void checkSettings()
{
    for (const char* path : kSettings) {
        Json::Value doc;
        if (jsonutil::readJsonFile(path, doc) < 0) continue;
        std::string why;
        if (startUpDocumentCheck(path, doc, why) == 0) {
            std::fprintf(stderr, "fuzz_file_channel: %s stored though the start-up refuses it (%s)\n", path,
                         why.c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // In memory where there is a memory file system: the settings writers sync every file.
    char inMemory[] = "/dev/shm/fuzz_file_channel.XXXXXX";
    char onDisk[] = "/tmp/fuzz_file_channel.XXXXXX";
    char* dir = ::mkdtemp(inMemory);
    if (dir == nullptr) dir = ::mkdtemp(onDisk);
    if (dir == nullptr || ::chdir(dir) != 0) std::abort();
    ::setenv(sys::SANDBOX_VARIABLE, "1", 1);
    sys::enterSandbox(dir);
    elog_set_output_on(false);
    ControllerState::get().m_robotSum = 1;
    for (const char* folder : {"config", "craft", "craft/punch", "craft/weld", "preset", "preset/servo", "eni"})
        ::mkdir(folder, 0755);
    jsonutil::writeJsonText("config/controller.json", R"({"version":"2.1.8","controlCycle":1})");
    jsonutil::writeJsonText("config/global.json", R"({"version":"2.3.0","language":0})");
    filetrans::installStartUpCheck(startUpDocumentCheck);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384) return 0;
    Bytes in{data, size};
    auto channel = std::make_unique<FileTransfer>(0);
    channel->refreshFileCatalogue();
    for (int step = in.take(); step >= 0; step = in.take()) {
        const int arg = std::max(0, in.take());
        switch (step % 10) {
        case 8:
        case 9: {
            // A whole upload as the pendant sends one: opened with the size of the bytes that
            // follow (or of a settings document built from them), the bytes, the finish.
            const std::string content =
                step % 10 == 9 ? settingsText(in) : in.text(static_cast<size_t>(std::max(0, in.take())));
            Json::Value open;
            open["name"] = kNames[static_cast<size_t>(arg) % (sizeof kNames / sizeof kNames[0])];
            open["size"] = static_cast<int>(content.size());
            send(*channel, 0x5501, Json::FastWriter().write(open));
            send(*channel, 0x5511, content);
            send(*channel, 0x5512, "");
            checkSettings();
            break;
        }
        case 0: {
            Json::Value open;
            open["name"] = kNames[static_cast<size_t>(arg) % (sizeof kNames / sizeof kNames[0])];
            const int high = std::max(0, in.take());
            open["size"] = high << 8 | std::max(0, in.take());
            send(*channel, 0x5501, Json::FastWriter().write(open));
            break;
        }
        case 1: send(*channel, 0x5511, in.text(static_cast<size_t>(arg) * 8)); break;
        case 2:
            send(*channel, 0x5512, "");
            checkSettings();
            break;
        case 3: {
            Json::Value open;
            open["name"] = kNames[static_cast<size_t>(arg) % (sizeof kNames / sizeof kNames[0])];
            send(*channel, 0x5504, Json::FastWriter().write(open));
            break;
        }
        case 4: send(*channel, 0x5524, ""); break;
        case 5: send(*channel, 0x5523, in.text(static_cast<size_t>(arg))); break;
        case 6: send(*channel, 0x5525, ""); break;
        default:
            send(*channel, kCodes[static_cast<size_t>(arg) % (sizeof kCodes / sizeof kCodes[0])],
                 in.text(static_cast<size_t>(std::max(0, in.take())) * 16));
            break;
        }
    }
    // A download's resend task ends with the channel.
    send(*channel, 0x5525, "");
    channel.reset();
    return 0;
}
