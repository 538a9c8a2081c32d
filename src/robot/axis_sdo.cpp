/*
 * Carries values between the caller and one drive of an axis as SDO transfers through a
 * replaceable function pointer. The setters meet in one write helper; the read takes the same
 * steps the other way round. Both find the drive, require its dynamic type to be exactly the bus
 * drive class, and shift the object index to its channel before the transfer. The two pointers are
 * the shared state: they are atomic, and a call loads its pointer once, so an exchange meanwhile
 * cannot put a null between the test and the call.
 */
#include "robot/axis_sdo.h"

#include <atomic>
#include <typeinfo>

#include "ethercat/ec_app.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"

int busSdoDownload(int slaveIndex, uint16_t index, uint8_t subIndex, const uint8_t* data, size_t length)
{
    // The bus call gets this local copy and not the caller's const data; the length test ahead of
    // the loop keeps the copy inside the array.
    uint8_t bytes[AXIS_SDO_MAX_BYTES] = {0};
    if (!data || length > sizeof bytes) return AXIS_SDO_NO_BUS;
    for (size_t i = 0; i < length; ++i) bytes[i] = data[i];
    return ecatSetSDO(slaveIndex, index, subIndex, bytes, static_cast<uint32_t>(length));
}

int busSdoUpload(int slaveIndex, uint16_t index, uint8_t subIndex, uint8_t* data, size_t length)
{
    if (!data || length > 4) return AXIS_SDO_NO_BUS;
    return ecatGetSDO(slaveIndex, index, subIndex, data, static_cast<uint32_t>(length), 0);
}

namespace {

// The daemon's drives are reached through the bus layer from the start.
std::atomic<SdoDownloadFn> sdoDownload{&busSdoDownload};
std::atomic<SdoUploadFn> sdoUpload{&busSdoUpload};

int writeSdoBytes(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, const uint8_t* bytes, size_t length)
{
    Slave::SlaveBase* d = axis.getDrive(drive);
    if (!d) return AXIS_SDO_NO_DRIVE;
    // Only a bus drive itself has an object dictionary; simulated slaves have none.
    if (typeid(*d) != typeid(Slave::SlaveBase)) return AXIS_SDO_NOT_ON_BUS;
    const SdoDownloadFn fn = sdoDownload.load();
    if (!fn) return AXIS_SDO_NO_BUS;
    // Channel 0 leaves the index as it is. With index 0x6072, axisIndex 1 and objectStride 0x800
    // the object is 0x6872.
    const uint16_t object = static_cast<uint16_t>(index + d->axisIndex * d->objectStride);
    return fn(d->slaveIndex, object, subIndex, bytes, length);
}

int writeSdo(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, uint32_t value, size_t length)
{
    uint8_t bytes[4];
    // Lowest byte first: 0x1234 with length 2 gives 0x34, 0x12. The callers pass 1, 2 or 4, which
    // keeps the loop within bytes.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return writeSdoBytes(axis, drive, index, subIndex, bytes, length);
}

}  // namespace

void installSdoDownload(SdoDownloadFn fn) { sdoDownload.store(fn); }

int setAxisSdoBytes(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, const uint8_t* data, size_t length)
{
    if (!data || length == 0 || length > AXIS_SDO_MAX_BYTES) return AXIS_SDO_NO_BUS;
    return writeSdoBytes(axis, drive, index, subIndex, data, length);
}

int setAxisSdo8(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, uint8_t value)
{
    return writeSdo(axis, drive, index, subIndex, value, 1);
}

int setAxisSdo16(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, uint16_t value)
{
    return writeSdo(axis, drive, index, subIndex, value, 2);
}

int setAxisSdo32(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, uint32_t value)
{
    return writeSdo(axis, drive, index, subIndex, value, 4);
}

void installSdoUpload(SdoUploadFn fn) { sdoUpload.store(fn); }

int getAxisSdo(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, size_t length, uint32_t& value)
{
    value = 0;
    Slave::SlaveBase* d = axis.getDrive(drive);
    if (!d) return AXIS_SDO_NO_DRIVE;
    if (typeid(*d) != typeid(Slave::SlaveBase)) return AXIS_SDO_NOT_ON_BUS;
    const SdoUploadFn fn = sdoUpload.load();
    if (!fn || length == 0 || length > 4) return AXIS_SDO_NO_BUS;
    const uint16_t object = static_cast<uint16_t>(index + d->axisIndex * d->objectStride);
    uint8_t bytes[4] = {0, 0, 0, 0};
    const int rc = fn(d->slaveIndex, object, subIndex, bytes, length);
    // The bytes are put together only after this test, so a transfer that fails halfway still
    // leaves value at 0.
    if (rc != 0) return rc;
    for (size_t i = 0; i < length; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return 0;
}

void readDriveMaxTorque(ServoAxis& axis)
{
    constexpr uint16_t MAX_TORQUE_OBJECT = 0x6072;
    uint32_t value = 0;
    const int rc = getAxisSdo(axis, 0, MAX_TORQUE_OBJECT, 0, 2, value);
    // Two bytes are read and zero-extended, so the cast cannot give a negative torque.
    axis.setMaxTorque(rc == AXIS_SDO_DONE ? static_cast<int32_t>(value) : 0);
}
