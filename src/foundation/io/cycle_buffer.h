#pragma once
#include <cstdint>

// Byte ring buffer between a socket and its frame parser. The two flags tell full from empty,
// so the whole capacity is usable. Bytes that do not fit are dropped, held ones are never
// overwritten. No lock: one task fills and drains a buffer.
class CycleBuffer {
public:
    explicit CycleBuffer(int capacity);
    virtual ~CycleBuffer();
    CycleBuffer(const CycleBuffer&) = delete;
    CycleBuffer& operator=(const CycleBuffer&) = delete;

    // Stores as much of source as fits; returns the count stored.
    int write(const void* source, int length);
    // Takes up to length bytes, oldest first; returns the count taken.
    int read(void* destination, int length);
    // The byte at offset from the oldest one, without taking it; 0 when empty or the offset
    // is negative. Offsets at or past the held length read a stale slot: ask getDataLen first.
    uint8_t peekByte(int offset) const;

    int getDataLen() const;
    int getFreeLen() const { return capacity - getDataLen(); }
    bool isEmpty() const { return empty; }
    bool isFull() const { return full; }
    void clear();

private:
    bool empty = true;
    bool full = false;
    uint8_t* data = nullptr;
    int capacity = 0;
    int readPos = 0;
    int writePos = 0;
};
