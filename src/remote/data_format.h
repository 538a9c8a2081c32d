#pragma once
// The template language of the production-data upload: literal text with placeholder tokens
// ("$" name, a fixed number of digits, "%") that stand for live values and are replaced each
// time the template is rendered.
#include <ctime>
#include <string>
#include <vector>

struct FormatItem {
    int id = 0;  // 0 literal text, else the placeholder row 1..17
    std::string text;  // the literal text, or the placeholder's name ("$RPM_J")
    int param = 0;  // the number after the name (0 for rows without digits)
    bool hasValue = false;  // the row has a value function (every row but "$$")
};

// Row of the placeholder table: name and the exact number of digits after it.
struct DataPlaceholder {
    int id;
    const char* name;
    int indexDigits;
};
const std::vector<DataPlaceholder>& dataPlaceholderTable();

bool matchDataPlaceholder(const std::string& token, FormatItem& out);
// False for an invalid text: empty, a "$" without a later "%", or a token no row matches.
bool parserDataFormat(const std::string& text, std::vector<FormatItem>& items);
bool checkDataFormat(const std::string& text);

// What renders a placeholder's value (the robot's upload object).
class PlaceholderValues {
public:
    virtual ~PlaceholderValues() = default;
    virtual std::string placeholderValue(const FormatItem& item) = 0;
};
void makeDataString(PlaceholderValues& owner, const std::vector<FormatItem>& items, std::string& out);

// A time placeholder's text ("$Y" to "$S") for the time t, broken down as UTC.
std::string timePlaceholderText(const std::string& name, std::time_t t);
