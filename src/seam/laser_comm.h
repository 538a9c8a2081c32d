#pragma once
// The link to a laser seam sensor, shared by every user of one robot and settings number.
// The users serialise their own calls; the Modbus link serialises each request.
#include <memory>
#include <string>

#include "seam/laser_sensor.h"

class ModbusMaster;

namespace SeamSpace {

// One sensor reading; fields a vendor does not supply keep what the caller put there.
struct SeamInfo {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double value4 = 0.0;
    double value5 = 0.0;
    double value6 = 0.0;
    double value7 = 0.0;
    double value8 = 0.0;
    bool validity = false;
    bool ready = false;
    bool laseron = false;
    bool temperature = false;
};

class LaserComm {
public:
    LaserComm(int robot, int id) : m_robot(robot), m_id(id) {}
    virtual ~LaserComm() = default;
    LaserComm(const LaserComm&) = delete;
    LaserComm& operator=(const LaserComm&) = delete;

    virtual bool connect() { return false; }
    virtual void disconnect() {}
    virtual bool isConnected() { return false; }
    virtual bool startComm() { return false; }
    virtual bool setTask(int task) = 0;
    virtual int getTask() { return -1; }
    virtual bool openLaser() = 0;
    virtual bool closeLaser() = 0;
    virtual bool openSearch() { return false; }
    virtual bool closeSearch() { return false; }
    virtual bool openTrack() { return false; }
    virtual bool closeTrack() { return false; }
    virtual bool readSensorData(SeamInfo& /*info*/) { return false; }
    virtual bool readSensorStatus(SeamInfo& /*info*/) { return false; }

    int robot() const { return m_robot; }
    int id() const { return m_id; }
    // The settings the next connect uses.
    void setSettings(const LaserSettings& s) { m_settings = s; }
    const LaserSettings& settings() const { return m_settings; }

protected:
    const int m_robot;
    const int m_id;
    LaserSettings m_settings;
};

// One vendor's registers and values (protocol addresses, 0-based).
struct SensorRegisterMap {
    int writeFunction = 6;
    int laserRegister = 1;
    int searchRegister = 2;
    int trackRegister = 3;
    int taskRegister = 0;
    int dataRegister = 16;
    int statusRegister = 1;
    int timeRegister = 0;
    int laserOn = 1;
    int laserOff = 0;
    int searchOn = 1;
    int searchOff = 0;
    int trackOn = 1;
    int trackOff = 0;
    int dataCount = 4;
    int statusCount = 3;
    int timeCount = 0;
    std::string vendor = "通用";
    double scale = 0.01;

    void setVendor(const std::string& name);
    void decodeData(const uint16_t* d, SeamInfo& info) const;
    void decodeStatus(const uint16_t* s, SeamInfo& info) const;
};

class LaserCommModbusTcp : public LaserComm {
public:
    LaserCommModbusTcp(int robot, int id);
    ~LaserCommModbusTcp() override;

    bool connect() override;
    void disconnect() override;
    bool isConnected() override;
    bool startComm() override { return true; }
    bool setTask(int task) override;
    int getTask() override;
    bool openLaser() override;
    bool closeLaser() override;
    bool openSearch() override;
    bool closeSearch() override;
    bool openTrack() override;
    bool closeTrack() override;
    bool readSensorData(SeamInfo& info) override;
    bool readSensorStatus(SeamInfo& info) override;

    const SensorRegisterMap& registerMap() const { return m_map; }

private:
    bool writeValue(int address, int value);
    bool writeWithTries(int address, int value);
    bool writeTime();
    SensorRegisterMap m_map;
    std::unique_ptr<ModbusMaster> m_master;
};

// The link of (robot index, settings number), made for the sensor's vendor; empty outside the
// ranges and for a vendor whose sensors have a link of their own.
std::shared_ptr<LaserComm> getInstance(int robot, int number);

}  // namespace SeamSpace
