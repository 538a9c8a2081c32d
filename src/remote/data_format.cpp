/*
 * Splits an upload template into literal and placeholder items and later renders these into text.
 * The parser cuts tokens from "$" to the next "%" and looks them up in a fixed table, while live
 * values come from the PlaceholderValues object given to makeDataString.
 */
#include "remote/data_format.h"

const std::vector<DataPlaceholder>& dataPlaceholderTable()
{
    static const std::vector<DataPlaceholder> table = {
        {1, "$IP", 0},     {2, "$MAC", 0},        {3, "$Y", 0},       {4, "$m", 0},          {5, "$d", 0},
        {6, "$H", 0},      {7, "$M", 0},          {8, "$S", 0},       {9, "$StatusCode", 0}, {10, "$ErrorCode", 0},
        {11, "$RPM_J", 1}, {12, "$Torsion_J", 1}, {13, "$Load_J", 1}, {14, "$GI", 3},        {15, "$GD", 3},
        {16, "$GA", 3},    {17, "$$", 0},
    };
    return table;
}

bool matchDataPlaceholder(const std::string& token, FormatItem& out)
{
    for (const DataPlaceholder& row : dataPlaceholderTable()) {
        const std::string name = row.name;
        if (token.compare(0, name.size(), name) != 0) continue;
        // The exact length separates names that begin alike: "$MAC%" also starts with "$M" but is
        // too long for that row. "$RPM_J3%" has 6 + 1 + 1 = 8 characters and gives param 3. The
        // last character is not compared here; the parser cuts tokens so that it is "%".
        if (token.size() != name.size() + static_cast<size_t>(row.indexDigits) + 1) continue;
        int param = 0;
        bool digits = true;
        for (int i = 0; i < row.indexDigits; ++i) {
            const char c = token[name.size() + static_cast<size_t>(i)];
            if (c < '0' || c > '9') digits = false;
            param = param * 10 + (c - '0');
        }
        if (!digits) continue;
        out.id = row.id;
        out.text = name;
        out.param = row.indexDigits > 0 ? param : 0;
        out.hasValue = row.id != 17;
        return true;
    }
    return false;
}

// "T=$Y%!" gives the literal "T=", the placeholder "$Y" and the literal "!". On a false result
// items may hold the part parsed so far.
bool parserDataFormat(const std::string& text, std::vector<FormatItem>& items)
{
    if (text.empty()) return false;
    items.clear();
    size_t start = 0;
    size_t from = 0;
    for (;;) {
        const size_t d = text.find('$', from);
        if (d == std::string::npos) {
            if (start < text.size()) items.push_back(FormatItem{0, text.substr(start), 0, false});
            return true;
        }
        if (start < d) items.push_back(FormatItem{0, text.substr(start, d - start), 0, false});
        const size_t p = text.find('%', d + 1);
        if (p == std::string::npos) return false;
        FormatItem item;
        if (!matchDataPlaceholder(text.substr(d, p - d + 1), item)) return false;
        items.push_back(item);
        start = from = p + 1;
    }
}

bool checkDataFormat(const std::string& text)
{
    std::vector<FormatItem> scratch;
    return parserDataFormat(text, scratch);
}

void makeDataString(PlaceholderValues& owner, const std::vector<FormatItem>& items, std::string& out)
{
    out.clear();
    for (const FormatItem& item : items) {
        if (item.id == 0)
            out += item.text;
        else if (item.id == 17)
            out += "$";
        else if (item.hasValue)
            out += owner.placeholderValue(item);
        else
            out += "NoOpen";
    }
}

std::string timePlaceholderText(const std::string& name, std::time_t t)
{
    std::tm parts{};
    gmtime_r(&t, &parts);
    std::string format = name;
    // "$Y" becomes the strftime format "%Y", which works because the time names use strftime's own
    // letters. For t = 0 the result is "1970".
    if (!format.empty()) format[0] = '%';
    char buf[16];
    const size_t n = std::strftime(buf, sizeof buf, format.c_str(), &parts);
    return std::string(buf, n);
}
