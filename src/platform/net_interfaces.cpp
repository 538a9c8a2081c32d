/*
 * Reads and edits an ifupdown-style interfaces file as text. The reader collects one record per
 * "auto" line plus a bit mask of what it met. The writer loads the whole file, passes it through a
 * pure text-to-text rewrite and hands the result to replaceFile, so the rewrite can be exercised
 * without touching the disk. Neither applies settings to the running system; that takes a separate
 * restart through ifdown and ifup.
 */
#include "platform/net_interfaces.h"

#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/shell.h"

namespace sys {

namespace {

// Split at spaces only: runs of spaces give no empty tokens, tabs stay inside tokens.
std::vector<std::string> spaceTokens(const std::string& line)
{
    std::vector<std::string> tokens;
    std::string token;
    for (char c : line) {
        if (c == ' ') {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
        } else if (c != '\r') {
            token += c;
        }
    }
    if (!token.empty()) tokens.push_back(token);
    return tokens;
}

// Leading blanks and tabs of a line.
std::string indentOf(const std::string& line) { return line.substr(0, line.find_first_not_of(" \t")); }

// Words split at blanks and tabs, for matching keywords.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// A blank line is not a comment here, so callers test for empty words separately.
bool isComment(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] == '#';
}

}  // namespace

// 15 characters pass and 16 fail; the explicit ranges keep the check independent of the locale.
bool validInterfaceName(const std::string& name)
{
    if (name.empty() || name.size() > 15) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == ':' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Only lines between an "auto" line naming the entry and the next "auto" line without it are
// edited; others are copied. Every output line ends in a newline, even if the last input line had
// none.
std::string rewriteNetInterface(const std::string& text, const NetInterface& entry)
{
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    std::vector<std::string> out;
    bool inSection = false;
    long marker = -1;  // index in out where the block goes
    long afterIface = -1;  // the section's iface (or auto) line, for a section without address
    std::string indent = "    ";
    for (const std::string& line : lines) {
        const std::vector<std::string> w = words(line);
        const bool comment = isComment(line);
        if (!comment && !w.empty() && w[0] == "auto") {
            bool names = false;
            for (size_t i = 1; i < w.size(); ++i) names = names || w[i] == entry.name;
            // An "auto" line may list several interfaces, so any match opens the section and no
            // match closes it.
            inSection = names;
            if (names && afterIface < 0) afterIface = static_cast<long>(out.size());
            out.push_back(line);
            continue;
        }
        if (!inSection || comment || w.empty()) {
            out.push_back(line);
            continue;
        }
        if (w[0] == "iface") {
            afterIface = static_cast<long>(out.size());
            out.push_back(line);
        } else if (w[0] == "address") {
            // The address line itself is not copied, so this index is where its successor will
            // land and the block takes its place. Further address lines in the section are
            // dropped.
            if (marker < 0) {
                marker = static_cast<long>(out.size());
                indent = indentOf(line);
            }
        } else if (w[0] == "gateway" || w[0] == "dns-nameservers") {
            // dropped: the block carries them
        } else {
            out.push_back(line);
        }
    }
    std::string block;
    block += indent + "address " + entry.address + "\n";
    // An empty gateway or name server writes no line, which removes the old setting, since the
    // loop has already dropped it.
    if (!entry.gateway.empty()) block += indent + "gateway " + entry.gateway + "\n";
    if (!entry.nameServers.empty()) block += indent + "dns-nameservers " + entry.nameServers + "\n";
    std::string result;
    // Without an address, "auto" at index 0 and "iface" at 1 give 2: the block follows the iface
    // line.
    const long at = marker >= 0 ? marker : afterIface + 1;
    // Runs one past the last line so that a block due at the very end is still written.
    for (size_t i = 0; i <= out.size(); ++i) {
        if (static_cast<long>(i) == at) result += block;
        if (i < out.size()) result += out[i] + "\n";
    }
    return result;
}

int writeNetInterface(const NetInterface& entry)
{
    const std::string path = netInterfacesFile();
    std::ifstream in(path);
    if (!in) return -1;
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    return replaceFile(path, rewriteNetInterface(text.str(), entry), 0644) ? 0 : -1;
}

// Returns 0 without running ifup when the name is rejected or ifdown gives anything but 1;
// otherwise the result is that of ifup.
int restartInterface(const std::string& name)
{
    if (!validInterfaceName(name)) return 0;
    if (shell().runArgs({"ifdown", name}) != 1) return 0;
    return shell().runArgs({"ifup", name});
}

std::string netInterfacesFile() { return paths().netConfigDir + "/interfaces"; }

// Returns -1 when the file cannot be opened, else flags merged over the whole file, so a set flag
// does not tell which interface had the value.
int readNetInterfaces(std::vector<NetInterface>& out)
{
    std::ifstream in(netInterfacesFile());
    if (!in) return -1;
    int flags = 0;
    NetInterface entry;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        const std::vector<std::string> t = spaceTokens(line);
        if (t.size() < 2 || t[1] == "lo") continue;
        if (t[0] == "auto") {
            // A record is complete only when the next "auto" line arrives; the last one is stored
            // after the loop.
            if (!entry.name.empty()) out.push_back(entry);
            entry = NetInterface();
            entry.name = t[1];
            flags |= NET_HAS_INTERFACE;
        } else if (t[0] == "address") {
            entry.address = t[1];
            flags |= NET_HAS_ADDRESS;
        } else if (t[0] == "gateway") {
            entry.gateway = t[1];
            flags |= NET_HAS_GATEWAY;
        } else if (t[0] == "dns-nameservers") {
            entry.nameServers = t[1];
            flags |= NET_HAS_DNS;
        }
    }
    if (!entry.name.empty()) out.push_back(entry);
    return flags;
}

}  // namespace sys
