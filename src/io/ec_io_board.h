#pragma once
// The board objects through which the logical IO layer reaches one EtherCAT IO module:
// channel-level operations (channels 0-based on the board) turned into reads and writes of
// the module's process-data variables. Values written reach the module with the next bus
// cycle; values read are those of the last one. A variable the module's mapping lacks makes
// writes do nothing and reads give -1.
//
// Any thread, without a lock: reads and analog writes are single image accesses, and setDO
// and setDOGroup change only their bits of the output word atomically, so concurrent writers
// of other bits of one word never lose theirs.
#include <memory>
#include <string>
#include <vector>

class SlaveHandle;

namespace GPIO {

class EtherCat_IO_Base {
public:
    EtherCat_IO_Base(int ioSlaveIndex, SlaveHandle* slave, double analogScale = 1.0);
    virtual ~EtherCat_IO_Base();
    EtherCat_IO_Base(const EtherCat_IO_Base&) = delete;
    EtherCat_IO_Base& operator=(const EtherCat_IO_Base&) = delete;

    virtual void setDO(int channel, int value);
    virtual int getDO(int channel);
    // widthCode 1: 4 ports, 2: 8 ports; group 0-based on the board.
    virtual void setDOGroup(int widthCode, int group, int bits);
    virtual int readAllDO(std::vector<int>& values);
    virtual int getDI(int channel);
    virtual int readAllDI(std::vector<int>& values);
    virtual void setAO(int channel, double value);
    virtual double getAO(int channel);
    virtual int readAllAO(std::vector<double>& values);
    virtual double getAI(int channel);
    virtual int readAllAI(std::vector<double>& values);

    int ioSlaveIndex() const { return m_ioSlaveIndex; }
    double analogScale() const { return m_analogScale; }

protected:
    SlaveHandle* slave() const { return m_slave; }

private:
    int m_ioSlaveIndex;
    double m_analogScale;  // process-data counts per analog unit
    SlaveHandle* m_slave;  // owned by the slave manager, which outlives every board
};

// The board class for a slave's type name; ioSlaveIndex is the slave's index in the IO slave
// list. Unknown type names get the base class (a board without IO).
std::unique_ptr<EtherCat_IO_Base> createEcIoBoard(const std::string& typeName, int ioSlaveIndex, SlaveHandle* slave);

}  // namespace GPIO
