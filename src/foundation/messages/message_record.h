#pragma once
// One operator message ready to be shown: code and kind of a message-table entry, the robot
// it concerns, integer parameters for the pendant and the text in the current language.
#include <string>
#include <vector>

struct MessageRecord {
    int kind = 0;  // 0 and 3 information, 1 warning, 2 error
    int code = 0;  // 0: no message, ignored downstream
    int robot = 0;  // 1 to 4, 0 when no robot is concerned
    std::vector<int> param;
    std::string text;

    MessageRecord() = default;
    // Text formatted with the robot number (when not 0) as the only argument.
    MessageRecord(int code, int robot);
    // Text formatted with (robot, param), or (param) alone when robot is 0.
    MessageRecord(int code, int robot, int param);

    // Text set unformatted; param kept.
    MessageRecord& setMsg(int code, int robot);
    // As setMsg, and param appended.
    MessageRecord& setMsgParam(int code, int robot, int param);
    // As setMsgParam, with the text formatted like the three-argument constructor.
    MessageRecord& setMsgParamFormat(int code, int robot, int param);
};

// The message whose whole text is the given one, shown as it stands (never used as a format), for
// the robot (0: none).
MessageRecord textMessage(int robot, const std::string& text);

namespace message_detail {
void formatMessageArgs(std::string& out, const char* format, ...);
}

// printf-style formatting into out, at most 1022 bytes; out and format may be one string.
// A template in front of the C variadic so the format can be passed by reference.
template <typename... Args>
void formatMessage(std::string& out, const std::string& format, Args... args)
{
    message_detail::formatMessageArgs(out, format.c_str(), args...);
}
