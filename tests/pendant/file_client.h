#pragma once
// A pendant on the file channel: keeps every frame the controller sends, on a thread of its
// own, and drives uploads and downloads the way the pendant does.
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pendant_client.h"
#include "temp_dir.h"

namespace pendanttest {

class FileClient {
public:
    ~FileClient() { disconnect(); }

    bool connect(int port, int timeoutMs = 10000)
    {
        if (!m_client.connectWithin(port, timeoutMs)) return false;
        m_stop = false;
        m_reader = std::thread([this] {
            while (!m_stop.load()) {
                Frame f = m_client.readFrame();
                if (!f.ok) continue;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_frames.push_back(f);
            }
        });
        return true;
    }
    void disconnect()
    {
        m_stop = true;
        m_client.shutdownWrite();
        if (m_reader.joinable()) m_reader.join();
        m_client.close();
    }

    bool send(uint16_t command, const std::string& data = std::string()) { return m_client.sendFrame(command, data); }

    std::vector<Frame> frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    size_t count() { return frames().size(); }
    // The first frame of the code at or after index from; waits up to timeoutMs.
    bool waitFrame(uint16_t command, size_t from, Frame& out, int timeoutMs = 5000)
    {
        return waitUntil(
            [&] {
                const std::vector<Frame> all = frames();
                for (size_t i = from; i < all.size(); ++i) {
                    if (all[i].command == command) {
                        out = all[i];
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }
    Json::Value request(uint16_t command, const std::string& data, uint16_t answer)
    {
        const size_t mark = count();
        Frame f;
        Json::Value v;
        if (send(command, data) && waitFrame(answer, mark, f)) Json::Reader().parse(f.data, v);
        return v;
    }

    // Upload: request, data in chunks, finish; the answers of the request and of the finish.
    Json::Value upload(const std::string& name, const std::string& bytes, Json::Value* opened = nullptr,
                       int announced = -1)
    {
        Json::Value open;
        open["name"] = name;
        open["size"] = announced >= 0 ? announced : static_cast<int>(bytes.size());
        const Json::Value answer = request(0x5501, Json::FastWriter().write(open), 0x5502);
        if (opened != nullptr) *opened = answer;
        if (answer["answer"].asString() != "yes") return Json::Value();
        for (size_t at = 0; at < bytes.size(); at += 2000) send(0x5511, bytes.substr(at, 2000));
        return request(0x5512, "", 0x5513);
    }

    // Download: request, then one 0x5524 per packet until 0x5522; the data of each packet.
    bool download(const std::string& name, std::vector<std::string>& packets, Json::Value* answer = nullptr)
    {
        const Json::Value a = request(0x5504, R"({"name":")" + name + R"("})", 0x5505);
        if (answer != nullptr) *answer = a;
        if (a["answer"].asString() != "yes") return false;
        // A resend of the previous packet may cross the request for the next: packets are
        // taken by their number.
        for (int guard = 0; guard < 100000; ++guard) {
            const size_t mark = count();
            const uint16_t expected = static_cast<uint16_t>(packets.size() + 1);
            std::string data;
            bool end = false;
            send(0x5524);
            if (!waitUntil(
                    [&] {
                        const std::vector<Frame> all = frames();
                        for (size_t i = mark; i < all.size(); ++i) {
                            if (all[i].command == 0x5522) return end = true;
                            if (all[i].command == 0x5521 && numberOf(all[i].data) == expected) {
                                data = all[i].data;
                                return true;
                            }
                        }
                        return false;
                    },
                    5000))
                return false;
            if (end) {
                send(0x5523, R"({"finish":true})");
                return true;
            }
            packets.push_back(data);
        }
        return false;
    }

    static uint16_t numberOf(const std::string& packet)
    {
        return packet.size() < 2
                   ? 0
                   : static_cast<uint16_t>(static_cast<uint8_t>(packet[0]) << 8 | static_cast<uint8_t>(packet[1]));
    }

private:
    PendantClient m_client;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
};

// Writes a package with python's tarfile: members given as (name, content), or with a type.
inline void makeUpdatePackage(const std::string& path, const std::string& members, const char* mode = "w:gz")
{
    const std::string script =
        "import tarfile,io,sys\n"
        "t=tarfile.open(sys.argv[1],'" +
        std::string(mode) +
        "')\n"
        "for name,kind,data in " +
        members +
        ":\n"
        "  i=tarfile.TarInfo(name)\n"
        "  if kind=='sym':\n"
        "    i.type=tarfile.SYMTYPE; i.linkname=data; t.addfile(i)\n"
        "  else:\n"
        "    b=data.encode('latin-1') if kind=='bytes' else data.encode(); i.size=len(b); t.addfile(i,io.BytesIO(b))\n"
        "t.close()\n";
    const std::string maker = path + ".py";
    ASSERT_TRUE(testsupport::writeFile(maker, script));
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + maker + "' '" + path + "'").c_str()), 0);
}

}  // namespace pendanttest
