#pragma once
// A robot's 999 tool frames and 999 user frames in memory and their two frame files.
// Frame number n (1 to 999) is memory index n - 1 and file entry n; number 0 is no frame.
#include <string>
#include <vector>

class JointVector;

struct FrameValues {
    double x = 0.0;  // mm
    double y = 0.0;
    double z = 0.0;
    double A = 0.0;  // radians, in the robot's Euler convention
    double B = 0.0;
    double C = 0.0;
};

constexpr int FRAME_COUNT = 999;
constexpr const char* FRAME_FILE_VERSION = "1.0.0";

class UserFrameVector {
public:
    struct Layout;  // what differs between the user and the tool file

    UserFrameVector();
    virtual ~UserFrameVector();

    // Registers the file with the configuration-file cache (ID 0 when it cannot be read).
    void setFilePath(const std::string& path);
    FrameValues getFrame(int index) const;
    void setFrame(int index, const FrameValues& values);
    void setFrameValue(int index, int component, double value);

    // Loads every frame of the file; a file that cannot be read or is of another version is
    // reported and kept for the operator, memory then keeps what it held.
    virtual void readFrames();
    virtual FrameValues readOneFrame(int index);
    // Stores one frame into the file (memory unchanged); the cache saves it after the delay.
    virtual void writeFrame(int index, const FrameValues& values, int saveDelayMs);

    static void copyFrameValues(FrameValues& destination, const FrameValues& source);
    static void vectorToFrameValues(FrameValues& destination, const JointVector& source);

    int fileID() const { return m_fileID; }
    const std::string& fileName() const { return m_fileName; }

protected:
    explicit UserFrameVector(const Layout& layout);
    void readAll();
    FrameValues readOne(int index);
    void write(int index, const FrameValues& values, int saveDelayMs);

    int m_fileID = 0;
    std::string m_fileName;
    std::vector<FrameValues> m_frames;

private:
    const Layout& m_layout;
};

class ToolFrameVector : public UserFrameVector {
public:
    ToolFrameVector();
    ~ToolFrameVector() override;

    void readFrames() override;
    FrameValues readOneFrame(int index) override;
    void writeFrame(int index, const FrameValues& values, int saveDelayMs) override;
};
