#include "foundation/io/cycle_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

CycleBuffer::CycleBuffer(int capacity)
{
    if (capacity > 0) {
        data = new (std::nothrow) uint8_t[capacity]();
        if (data) this->capacity = capacity;
    }
}

CycleBuffer::~CycleBuffer() { delete[] data; }

int CycleBuffer::write(const void* source, int length)
{
    if (length <= 0 || !source || capacity == 0) return 0;
    const int freeLen = getFreeLen();
    empty = false;
    if (full) return 0;
    const uint8_t* src = static_cast<const uint8_t*>(source);
    const int stored = std::min(length, freeLen);
    const int first = std::min(stored, capacity - writePos);
    std::memcpy(data + writePos, src, first);
    std::memcpy(data, src + first, stored - first);
    writePos = (writePos + stored) % capacity;
    if (writePos == readPos) full = true;
    return stored;
}

int CycleBuffer::read(void* destination, int length)
{
    if (length <= 0 || !destination || capacity == 0) return 0;
    const int held = getDataLen();
    full = false;
    if (empty) return 0;
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const int taken = std::min(length, held);
    const int first = std::min(taken, capacity - readPos);
    std::memcpy(dst, data + readPos, first);
    std::memcpy(dst + first, data, taken - first);
    readPos = (readPos + taken) % capacity;
    if (readPos == writePos) empty = true;
    return taken;
}

uint8_t CycleBuffer::peekByte(int offset) const
{
    if (offset < 0 || empty || capacity == 0) return 0;
    offset = std::min(offset, getDataLen());
    return data[(readPos + offset) % capacity];
}

int CycleBuffer::getDataLen() const
{
    if (empty) return 0;
    if (full) return capacity;
    if (readPos < writePos) return writePos - readPos;
    return writePos + capacity - readPos;
}

void CycleBuffer::clear()
{
    readPos = 0;
    writePos = 0;
    empty = true;
    full = false;
}
