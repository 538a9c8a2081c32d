#include "pendant/logged_payload.h"

#include <json/value.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "foundation/config/json_file.h"
#include "foundation/config/json_writer.h"

namespace {

std::mutex g_mutex;
std::map<int, std::set<std::string>>& secretKeys()
{
    static std::map<int, std::set<std::string>> keys;
    return keys;
}

void mask(Json::Value& v, const std::set<std::string>& keys)
{
    if (v.isArray()) {
        for (Json::Value& e : v) mask(e, keys);
        return;
    }
    if (!v.isObject()) return;
    for (const std::string& name : v.getMemberNames()) {
        Json::Value& e = v[name];
        if (keys.count(name) == 0)
            mask(e, keys);
        else if (!(e.isString() && e.asString().empty()))
            e = LOGGED_SECRET_MASK;
    }
}

}  // namespace

void declareSecretKeys(int code, std::initializer_list<const char*> keys)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    std::set<std::string>& known = secretKeys()[code];
    for (const char* key : keys) known.insert(key);
}

bool maskedPayloadForLog(int code, const char* data, size_t length, std::string& out)
{
    std::set<std::string> keys;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        const auto it = secretKeys().find(code);
        if (it == secretKeys().end()) return false;
        keys = it->second;
    }
    // The very bytes the handler parses: what it takes as a secret is found here too.
    Json::Value v;
    if (data == nullptr || !jsonutil::parseJsonText(std::string(data, length), v)) {
        out = "(not JSON, " + std::to_string(length) + " bytes, not shown)";
        return true;
    }
    mask(v, keys);
    out = writeFastJson(v);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return true;
}
