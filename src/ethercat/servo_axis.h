#pragma once
// One robot or external axis bound to the drives that move it: a master drive and, for a
// driven shaft, further drives. The only converter between axis positions (motor side, in
// joint units, reduction applied) and drive encoder counts, with multi-turn counting over
// the encoder range, and the forwarder of the drives' CiA 402 process variables.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Slave {
class SlaveBase;
}

// Encoder and gear data of one drive of an axis.
struct AxisData {
    int32_t direction = 1;  // sense relative to the master, +1 or -1; 1 for the master
    double reducRatio = 1.0;  // motor degrees per axis unit
    int32_t encoderResolution = 17;  // bits: 2^bits counts per motor revolution
    int32_t moterEncodeResolution = 0;  // carried for the robot only
    double singleTurn = 0.0;  // motor angle (degrees) of axis position 0
    bool overflowEnable = false;  // multi-turn counting over the encoder range
    bool overflowChanged = false;  // a counter changed and is not saved yet
    int32_t targetOverflowCount = 0;
    int32_t actualOverflowCount = 0;
    int64_t encoderValueMax = 0;
    int64_t encoderValueMin = 0;
    int64_t encoderRange = 0;  // max - min + 1, computed by setAxisData
    double deviation = 0.0;  // motor-side offset from the master; 0 for the master
};

// Rule 1: the axis position of an encoder count of the drive with record r.
double encoderCountToAxisPos(const AxisData& r, int64_t count);
// Rule 2: the encoder count (truncated toward zero) that commands position x on the drive
// with record r. A count beyond the 64-bit range saturates; false (count untouched) when x
// gives no finite count (NaN or infinite position, data or result).
bool axisPosToEncoderCount(const AxisData& r, double x, int64_t& count);

class ServoAxis {
public:
    // A null master leaves the axis without drives (every query then gives its default).
    explicit ServoAxis(Slave::SlaveBase* master);
    ~ServoAxis();
    ServoAxis(const ServoAxis&) = delete;
    ServoAxis& operator=(const ServoAxis&) = delete;

    // Binding. A simulated drive belongs to the axis and is deleted when it is unbound.
    bool addDrivenDrive(Slave::SlaveBase* drive);
    bool replaceMasterDrive(Slave::SlaveBase* drive);
    void removeDrivenDrives();

    int getServoNum() const;
    bool isServoUnshared() const;
    // Drive i's handle; null when i is out of range.
    Slave::SlaveBase* getDrive(int i) const;

    AxisData getAxisData(int i) const;
    std::string getServoTypeName() const;
    std::string getServoTypeNameAt(int i) const;
    uint32_t getVendorID() const;
    uint32_t getVendorIDAt(int i) const;
    uint32_t getProductCode() const;
    uint32_t getProductCodeAt(int i) const;
    int getAxisIndexAt(int i) const;
    std::vector<std::string> getServoTypeNames() const;
    std::vector<uint32_t> getVendorIDs() const;
    std::vector<uint32_t> getProductCodes() const;

    bool setAxisData(int i, const AxisData& data);
    void setSingleTurnEncoder(int i, double singleTurn);
    void updateEncoderDeviation();
    void clearOverflowCount(int i);
    void clearOverflowChanged(int i);

    double getActPos();
    double getTargetPos() const;
    void setTargetPos(double pos);

    // Process variables of the drives: the master's (isNull, get, set), one per drive
    // (NullVec: 1 where absent; Vec: 0 where absent), drive i (At), every drive (All) and
    // element i to drive i (setVec; 0 beyond the list's end). Absent variables read 0 and
    // are never written.
    bool isNullStatusWord() const;
    int32_t getStatusWord() const;
    std::vector<int> getStatusWordNullVec() const;
    std::vector<uint16_t> getStatusWordVec() const;

    bool isNullActPosition() const;
    int32_t getActPosition() const;
    std::vector<int> getActPositionNullVec() const;
    std::vector<int32_t> getActPositionVec() const;

    bool isNullErrorCode() const;
    int32_t getErrorCode() const;
    std::vector<int> getErrorCodeNullVec() const;
    std::vector<uint16_t> getErrorCodeVec() const;

    bool isNullTorqueActualValue() const;
    int32_t getTorqueActualValue() const;
    std::vector<int> getTorqueActualValueNullVec() const;
    std::vector<uint16_t> getTorqueActualValueVec() const;

    bool isNullMotorRatedTorque() const;
    int32_t getMotorRatedTorque() const;
    std::vector<int> getMotorRatedTorqueNullVec() const;
    std::vector<int32_t> getMotorRatedTorqueVec() const;

    bool isNullCurrentActualValue() const;
    int32_t getCurrentActualValue() const;
    std::vector<int> getCurrentActualValueNullVec() const;
    std::vector<uint16_t> getCurrentActualValueVec() const;

    bool isNullMotorRatedCurrent() const;
    int32_t getMotorRatedCurrent() const;
    std::vector<int> getMotorRatedCurrentNullVec() const;
    std::vector<int32_t> getMotorRatedCurrentVec() const;

    bool isNullAccumulatedMotorOverload() const;
    int32_t getAccumulatedMotorOverload() const;
    std::vector<int> getAccumulatedMotorOverloadNullVec() const;
    std::vector<uint16_t> getAccumulatedMotorOverloadVec() const;

    bool isNullActVelocity() const;
    int32_t getActVelocity() const;
    std::vector<int> getActVelocityNullVec() const;
    std::vector<int32_t> getActVelocityVec() const;

    bool isNullControlWord() const;
    int32_t getControlWord() const;
    std::vector<int> getControlWordNullVec() const;
    std::vector<uint16_t> getControlWordVec() const;
    void setControlWord(int32_t value);
    void setControlWordAt(int i, int32_t value);
    void setControlWordAll(int32_t value);
    void setControlWordVec(const std::vector<int32_t>& values);

    bool isNullTargetPosition() const;
    int32_t getTargetPosition() const;
    std::vector<int> getTargetPositionNullVec() const;
    std::vector<int32_t> getTargetPositionVec() const;
    void setTargetPosition(int32_t value);
    void setTargetPositionAt(int i, int32_t value);
    void setTargetPositionAll(int32_t value);
    void setTargetPositionVec(const std::vector<int32_t>& values);

    // The most torque the master drive gives (its 0x6072, thousandths of its rated torque), as
    // the robot last read it; a drive that gave none counts with DEFAULT_MAX_TORQUE.
    static constexpr int32_t DEFAULT_MAX_TORQUE = 3000;
    int32_t getMaxTorque() const;
    // value <= 0: the drive gave none; one beyond the signed 16-bit torque objects counts as their end.
    void setMaxTorque(int32_t value);

    bool isNullTargetTorq() const;
    int32_t getTargetTorq() const;
    std::vector<int> getTargetTorqNullVec() const;
    std::vector<uint16_t> getTargetTorqVec() const;
    void setTargetTorq(int32_t value);

    bool isNullTorqOffset() const;
    int32_t getTorqOffset() const;
    std::vector<int> getTorqOffsetNullVec() const;
    std::vector<uint16_t> getTorqOffsetVec() const;
    void setTorqOffset(int32_t value);

    bool isNullVelLimitTorqControl() const;
    int32_t getVelLimitTorqControl() const;
    std::vector<int> getVelLimitTorqControlNullVec() const;
    std::vector<uint16_t> getVelLimitTorqControlVec() const;
    void setVelLimitTorqControl(int32_t value);
    void setVelLimitTorqControlAt(int i, int32_t value);

    bool isNullModerOfOperation() const;
    int32_t getModerOfOperation() const;
    std::vector<int> getModerOfOperationNullVec() const;
    std::vector<uint8_t> getModerOfOperationVec() const;
    void setModerOfOperation(int32_t value);
    void setModerOfOperationAt(int i, int32_t value);
    void setModerOfOperationAll(int32_t value);
    void setModerOfOperationVec(const std::vector<int32_t>& values);

    bool isNullHomingMethod() const;
    int32_t getHomingMethod() const;
    std::vector<int> getHomingMethodNullVec() const;
    std::vector<uint8_t> getHomingMethodVec() const;
    void setHomingMethod(int32_t value);
    void setHomingMethodAt(int i, int32_t value);
    void setHomingMethodAll(int32_t value);
    void setHomingMethodVec(const std::vector<int32_t>& values);

    bool isNullTorqueCompensationValue() const;
    int32_t getTorqueCompensationValue() const;
    std::vector<int> getTorqueCompensationValueNullVec() const;
    std::vector<int32_t> getTorqueCompensationValueVec() const;
    void setTorqueCompensationValue(int32_t value);
    void setTorqueCompensationValueAt(int i, int32_t value);
    void setTorqueCompensationValueAll(int32_t value);
    void setTorqueCompensationValueVec(const std::vector<int32_t>& values);

    bool isNullCollisionThreshold() const;
    int32_t getCollisionThreshold() const;
    std::vector<int> getCollisionThresholdNullVec() const;
    std::vector<uint16_t> getCollisionThresholdVec() const;
    void setCollisionThreshold(int32_t value);
    void setCollisionThresholdAt(int i, int32_t value);
    void setCollisionThresholdAll(int32_t value);
    void setCollisionThresholdVec(const std::vector<int32_t>& values);

    bool isNullSpeedLimit() const;
    int32_t getSpeedLimit() const;
    std::vector<int> getSpeedLimitNullVec() const;
    std::vector<int32_t> getSpeedLimitVec() const;
    void setSpeedLimit(int32_t value);
    void setSpeedLimitAt(int i, int32_t value);
    void setSpeedLimitAll(int32_t value);
    void setSpeedLimitVec(const std::vector<int32_t>& values);

private:
    // Deviation capture of driven drive k (k >= 1); op names the log line.
    void captureDeviation(size_t k, const char* op);
    static void releaseDrive(Slave::SlaveBase* drive);

    std::vector<Slave::SlaveBase*> m_drives;
    std::vector<AxisData> m_axisData;
    // Read by the bus cycle, written at servo on.
    std::atomic<int32_t> m_maxTorque{DEFAULT_MAX_TORQUE};
};
