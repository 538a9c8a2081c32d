#pragma once
// Drive parameter writes through a robot axis: a 1-, 2- or 4-byte value by SDO download to
// one drive of the axis (0 the master drive, then the driven-shaft drives).
#include <cstddef>
#include <cstdint>

class ServoAxis;

// Results besides the bus layer's own non-zero error codes.
constexpr int AXIS_SDO_DONE = 0;
constexpr int AXIS_SDO_NO_DRIVE = -1;  // the axis has no drive with that index
constexpr int AXIS_SDO_NOT_ON_BUS = -2;  // a simulated or specialised slave: nothing written
constexpr int AXIS_SDO_NO_BUS = -3;  // no bus layer installed

// The bus layer's CoE download (configured slave index, object, subindex, little-endian
// bytes); 0 when written, otherwise the layer's error code.
using SdoDownloadFn = int (*)(int slaveIndex, uint16_t index, uint8_t subIndex, const uint8_t* data, size_t length);
// The longest record a download carries.
constexpr size_t AXIS_SDO_MAX_BYTES = 16;
// The bus layer's download (ecatSetSDO), installed from the start; at most AXIS_SDO_MAX_BYTES.
int busSdoDownload(int slaveIndex, uint16_t index, uint8_t subIndex, const uint8_t* data, size_t length);
// Installs another download (nullptr uninstalls: writes then give AXIS_SDO_NO_BUS).
void installSdoDownload(SdoDownloadFn fn);

// The object index is offset by the drive's channel in a multi-axis drive times its object
// stride.
int setAxisSdo8(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, uint8_t value);
int setAxisSdo16(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, uint16_t value);
int setAxisSdo32(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, uint32_t value);
// A record of 1 to AXIS_SDO_MAX_BYTES bytes as given.
int setAxisSdoBytes(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, const uint8_t* data, size_t length);

// The bus layer's CoE upload into data (length bytes); 0 when read, otherwise its error code.
using SdoUploadFn = int (*)(int slaveIndex, uint16_t index, uint8_t subIndex, uint8_t* data, size_t length);
// The bus layer's upload (ecatGetSDO), installed from the start; at most 4 bytes.
int busSdoUpload(int slaveIndex, uint16_t index, uint8_t subIndex, uint8_t* data, size_t length);
void installSdoUpload(SdoUploadFn fn);
// Reads 1, 2 or 4 little-endian bytes of one drive of the axis into value (zero-extended);
// value stays 0 on any failure.
int getAxisSdo(ServoAxis& axis, int drive, uint16_t index, uint8_t subIndex, size_t length, uint32_t& value);

// The master drive's maximum torque (0x6072, thousandths of its rated torque) read by SDO
// into the axis; a drive that gives none (a simulated drive, no such object, 0) leaves the
// axis at ServoAxis::DEFAULT_MAX_TORQUE. Blocks for the transfer: never in the bus cycle.
void readDriveMaxTorque(ServoAxis& axis);
