#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Checksums and digests shared by the links and file services.

// CRC-16/MODBUS in its standard form (store the low byte first); 0xFFFF for no bytes.
uint16_t crc16Modbus(const void* data, uint16_t length);
// The same CRC with its bytes exchanged: the byte sent first is bits 8 to 15 (store the high
// byte first). Both forms put the same bytes on the wire.
uint16_t crc16ModbusHiFirst(const void* data, uint16_t length);

// CRC-32 of IEEE 802.3, the same value as zlib's crc32; 0 for a length below 1.
uint32_t crc32(const void* data, int length);

// MD5 of RFC 1321.
class Md5 {
public:
    Md5();
    explicit Md5(const std::string& text);
    Md5(const void* data, std::size_t length);

    // Adds bytes; ignored once the digest has been taken.
    void update(const void* data, std::size_t length);
    // 32 lowercase hexadecimal characters; finalises the context on first use.
    std::string hexDigest();

private:
    void transform(const uint8_t block[64]);
    void finalize();

    bool m_finalized = false;
    uint32_t m_state[4];
    uint32_t m_count[2] = {0, 0};  // bit count, low word first
    uint8_t m_buffer[64] = {};
    uint8_t m_digest[16] = {};
};

// MD5 of a file's bytes as 32 lowercase hexadecimal characters; empty when the path does not
// exist. A path that exists but cannot be read gives the digest of zero bytes.
std::string getFileMd5(const std::string& path);

// Converts NUL-terminated UTF-8 (one- to three-byte sequences) to UTF-16LE followed by two zero
// bytes. Returns the bytes written before the terminator, or -1 on a malformed or four-byte
// sequence (units written before it stay) and when dest cannot hold 2 × strlen(text) + 2 bytes.
int utf8ToUtf16(const char* text, uint8_t* dest, std::size_t destSize);
