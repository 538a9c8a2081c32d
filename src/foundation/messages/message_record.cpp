#include "foundation/messages/message_record.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_table.h"

namespace message_detail {
void formatMessageArgs(std::string& out, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Limit 1023: at most 1022 bytes of text, always terminated.
    int written = std::vsnprintf(buffer, sizeof(buffer) - 1, format, args);
    va_end(args);
    if (written < 0) {
        buffer[0] = '\0';
    }
    // format may point into out: it has been read completely by now.
    out.assign(buffer);
}
}  // namespace message_detail

namespace {

// Length of the conversion starting at text[pos] == '%', and whether an int argument is
// what it reads. Anything not recognised, or reading further arguments ('*', "n$"), does
// not take an int.
size_t scanConversion(const std::string& text, size_t pos, bool& takesInt)
{
    takesInt = false;
    size_t i = pos + 1;
    const size_t n = text.size();
    bool extraArgs = false;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i < n && text[i] == '$') {
        extraArgs = true;
        ++i;
    } else {
        i = pos + 1;
    }
    while (i < n && std::strchr("-+ #0'I", text[i]) != nullptr) {
        ++i;
    }
    if (i < n && text[i] == '*') {
        extraArgs = true;
        ++i;
    }
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i < n && text[i] == '.') {
        ++i;
        if (i < n && text[i] == '*') {
            extraArgs = true;
            ++i;
        }
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
    }
    size_t lengthStart = i;
    while (i < n && std::strchr("hlLqjzZt", text[i]) != nullptr) {
        ++i;
    }
    const std::string length = text.substr(lengthStart, i - lengthStart);
    if (i >= n) {
        return n - pos;
    }
    const char conversion = text[i];
    takesInt = !extraArgs && std::strchr("diouxX", conversion) != nullptr &&
               (length.empty() || length == "h" || length == "hh");
    return i + 1 - pos;
}

// Formats text with the leading conversions that read an int, one per value given. From the
// first conversion that is not such (a "%s", "%f", "%c", or one with no value left) on, the
// text stays as it is: vsnprintf never reads a missing or wrongly typed argument.
std::string formatWithInts(const std::string& text, const int* values, size_t count)
{
    std::string format;
    format.reserve(text.size() + 8);
    size_t used = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '%') {
            format += text[pos++];
            continue;
        }
        if (pos + 1 < text.size() && text[pos + 1] == '%') {
            format.append("%%");
            pos += 2;
            continue;
        }
        bool takesInt = false;
        size_t len = scanConversion(text, pos, takesInt);
        if (!takesInt || used == count) {
            // Keep the rest verbatim: every '%' doubled so printf prints it back.
            for (; pos < text.size(); ++pos) {
                format += text[pos];
                if (text[pos] == '%') {
                    format += '%';
                }
            }
            break;
        }
        format.append(text, pos, len);
        pos += len;
        ++used;
    }
    std::string out;
    switch (used) {
    case 0: formatMessage(out, format); break;
    case 1: formatMessage(out, format, values[0]); break;
    default: formatMessage(out, format, values[0], values[1]); break;
    }
    return out;
}

// The constructors' and setMsgParamFormat's argument rule: the robot only when it is not 0.
std::string formatEntryText(const std::string& text, int robot, const int* param)
{
    int values[2];
    size_t count = 0;
    if (robot != 0) {
        values[count++] = robot;
    }
    if (param != nullptr) {
        values[count++] = *param;
    }
    return formatWithInts(text, values, count);
}

// Kind, code and robot from the entry, or all 0 when the code has none (param and text are
// then left to the caller as they are).
const MessageTableEntry* loadEntry(MessageRecord& record, int code, int robot)
{
    const MessageTableEntry* entry = findMessageEntry(code);
    record.kind = entry != nullptr ? entry->type : 0;
    record.code = entry != nullptr ? code : 0;
    record.robot = entry != nullptr ? robot : 0;
    return entry;
}

}  // namespace

MessageRecord::MessageRecord(int code, int robot)
{
    if (const MessageTableEntry* entry = loadEntry(*this, code, robot)) {
        text = formatEntryText(messageEntryText(*entry), robot, nullptr);
    }
}

MessageRecord::MessageRecord(int code, int robot, int param)
{
    if (const MessageTableEntry* entry = loadEntry(*this, code, robot)) {
        this->param.push_back(param);
        text = formatEntryText(messageEntryText(*entry), robot, &param);
    }
}

MessageRecord textMessage(int robot, const std::string& text)
{
    MessageRecord record;
    record.setMsg(MSG_TEXT_OF_ITS_OWN, robot);
    formatMessage(record.text, record.text, text.c_str());
    return record;
}

MessageRecord& MessageRecord::setMsg(int code, int robot)
{
    if (const MessageTableEntry* entry = loadEntry(*this, code, robot)) {
        text = messageEntryText(*entry);
    }
    return *this;
}

MessageRecord& MessageRecord::setMsgParam(int code, int robot, int param)
{
    if (const MessageTableEntry* entry = loadEntry(*this, code, robot)) {
        this->param.push_back(param);
        text = messageEntryText(*entry);
    }
    return *this;
}

MessageRecord& MessageRecord::setMsgParamFormat(int code, int robot, int param)
{
    if (const MessageTableEntry* entry = loadEntry(*this, code, robot)) {
        this->param.push_back(param);
        text = formatEntryText(messageEntryText(*entry), robot, &param);
    }
    return *this;
}
