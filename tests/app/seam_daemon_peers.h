#pragma once
// What the seam daemon tests share: a scripted sensor of tests/seam/peers on loopback, the jobs
// of the six-axis cell and the robot's pose as the pendant reads it.
#include <json/value.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "robot_session.h"

namespace seamdaemon {

// A sensor script of tests/seam/peers on a free loopback port: script PORT RECORD ARGS...
class ScriptedSensor {
public:
    ScriptedSensor(const std::string& script, const std::string& record, const std::vector<std::string>& args)
        : m_record(record)
    {
        m_port = mbtest::freeTcpPort();
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/" + script,
                                         std::to_string(m_port), record};
        argv.insert(argv.end(), args.begin(), args.end());
        m_pid = mbtest::spawnProcess(argv, record + ".out");
    }
    ~ScriptedSensor() { mbtest::stopProcess(m_pid); }
    ScriptedSensor(const ScriptedSensor&) = delete;
    ScriptedSensor& operator=(const ScriptedSensor&) = delete;
    // Once it serves, the sensor answers at the priority the daemon's sensor tasks read it at
    // (when this process may), as a sensor of its own would: at a normal priority the real-time
    // tasks of a loaded machine's daemons held its answers up for a second, and a search's
    // readings came after the robot had run past the seam's end.
    bool ready()
    {
        const bool serving = m_pid > 0 && mbtest::listensWithin(m_port, 30000) &&
                             daemontest::waitFor([&] { return record().find("ready") != std::string::npos; }, 30000);
        if (serving) (void)daemontest::setProcessPriority(m_pid, kSensorTaskPriority);
        return serving;
    }
    int port() const { return m_port; }
    std::string record() const { return testsupport::readFile(m_record); }
    std::string output() const { return testsupport::readFile(m_record + ".out"); }

private:
    static constexpr int kSensorTaskPriority = 84;
    std::string m_record;
    int m_port = 0;
    pid_t m_pid = 0;
};

// A job of the six-axis cell: P001 (joints) and the position lines, then MOVJ P001 and body.
inline std::string cellJob(const std::string& name, const std::string& positions, const std::string& body)
{
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n" +
           positions +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
           "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n" +
           body + "END\n";
}

// The laser file under root's craft folder, its folders made.
inline bool writeLaserFile(const std::string& craft, const Json::Value& file)
{
    ::mkdir(craft.c_str(), 0755);
    ::mkdir((craft + "/seamtrack").c_str(), 0755);
    return daemontest::writeJson(craft + "/seamtrack/lasertrack.json", file);
}

// The robot's position in coordinate type coord (0 joints, 1 base, 3 user); empty on no reply.
inline Json::Value poseIn(daemontest::PendantSession& pendant, int coord)
{
    const Json::Value reply =
        pendant.ask(0x2a02, R"({"robot":1,"coord":)" + std::to_string(coord) + "}", 0x2a03, 10000);
    return reply["pos"];
}

// The difference of two angles folded into [-pi, pi].
inline double angleApart(double a, double b) { return std::remainder(a - b, 2.0 * M_PI); }

}  // namespace seamdaemon
