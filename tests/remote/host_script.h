/*
 * The step builders produce small JSON objects, script() gathers them into an array, and
 * runHostScript() writes that array to a temporary file and passes its path to the Python client.
 * The call blocks until the client closes its output, so results are examined only after the whole
 * script has run. framesOf() then picks frames out of the result, and dump() turns it back into
 * text.
 */
#pragma once
// Runs tests/remote/host_client.py (a host computer in Python's standard library) with a
// script of steps against a host service on loopback and returns what it printed: one JSON
// value per received frame ({"client", "cmd", "data", "t"}) or expect time-out.
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "source_paths.h"
#include "temp_dir.h"

namespace hosttest {

inline std::vector<Json::Value> runHostScript(int port, const Json::Value& script)
{
    // Declared before the pipe, so on return pclose() has waited for the client before this
    // directory object is destroyed.
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/script.json";
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    if (!testsupport::writeFile(path, Json::writeString(w, script))) return {};
    // Standard error is merged into the pipe so that a Python traceback lands among the returned
    // lines.
    const std::string cmd = std::string("/usr/bin/python3 ") + ROBOT_SOURCE_DIR +
                            "/tests/remote/host_client.py 127.0.0.1 " + std::to_string(port) + " " + path + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::vector<Json::Value> out;
    if (!pipe) return out;
    std::string line;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe.get()) != nullptr) {
        line += buf;
        // fgets() delivers at most 4095 characters at a time, so a 5000-character line arrives in
        // two pieces and is parsed only once its newline is there.
        if (line.empty() || line.back() != '\n') continue;
        Json::Value v;
        Json::CharReaderBuilder r;
        std::string errs;
        std::istringstream in(line);
        if (Json::parseFromStream(r, in, &v, &errs))
            out.push_back(v);
        else
            out.push_back(Json::Value(line));  // a Python error: shown by the failing check
        line.clear();
    }
    return out;
}

inline Json::Value parseJson(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder r;
    std::string errs;
    std::istringstream in(text);
    Json::parseFromStream(r, in, &v, &errs);
    return v;
}

// Step builders.
inline Json::Value openStep(const std::string& name = "main", bool udp = false)
{
    Json::Value s;
    s["open"] = name;
    s["udp"] = udp;
    return s;
}
// The default client equals openStep()'s default name, so a script with one connection need not
// name it.
inline Json::Value sendStep(int cmd, const std::string& data, const std::string& client = "main")
{
    Json::Value s;
    s["send"] = cmd;
    s["data"] = data;
    s["client"] = client;
    return s;
}
inline Json::Value expectStep(int cmd, int timeoutMs, const std::string& client = "main")
{
    Json::Value s;
    s["expect"] = cmd;
    s["timeout"] = timeoutMs;
    s["client"] = client;
    return s;
}
inline Json::Value collectStep(int ms, const std::string& client = "main")
{
    Json::Value s;
    s["collect"] = ms;
    s["client"] = client;
    return s;
}
inline Json::Value sleepStep(int ms)
{
    Json::Value s;
    s["sleep"] = ms;
    return s;
}

inline Json::Value script(std::initializer_list<Json::Value> steps)
{
    // Starting as an array makes an empty script serialize as [] rather than null.
    Json::Value s(Json::arrayValue);
    for (const Json::Value& v : steps) s.append(v);
    return s;
}

// Frames of one command among the printed lines, in order.
inline std::vector<Json::Value> framesOf(const std::vector<Json::Value>& lines, int cmd, const std::string& client = "")
{
    std::vector<Json::Value> out;
    // Unparsed output is stored as string values, on which jsoncpp does not allow member lookup,
    // so isObject() has to come first. An object without "cmd" reads as 0 and therefore matches
    // only command 0.
    for (const Json::Value& l : lines)
        if (l.isObject() && l["cmd"].asInt() == cmd && (client.empty() || l["client"].asString() == client))
            out.push_back(l);
    return out;
}

inline std::string dump(const std::vector<Json::Value>& lines)
{
    std::string s;
    Json::StreamWriterBuilder w;
    // Without indentation each value stays on one line of the dump.
    w["indentation"] = "";
    for (const Json::Value& l : lines) s += Json::writeString(w, l) + "\n";
    return s;
}

}  // namespace hosttest
