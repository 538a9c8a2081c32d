#include "foundation/config/json_writer.h"

#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <vector>

std::string formatJsonReal(double value)
{
    if (std::isnan(value)) return "null";
    if (std::isinf(value)) return value < 0 ? "-1e+9999" : "1e+9999";
    char buf[400];  // %f of the largest double needs 309 digits plus 12 decimals
    int n = std::snprintf(buf, sizeof buf, "%#.12f", value);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "0.0";
    std::string text(buf, static_cast<size_t>(n));
    size_t point = text.find('.');
    if (point == std::string::npos) return text;
    size_t last = text.find_last_not_of('0');
    if (last == point) return text.substr(0, point + 2);  // all decimals zero: "x.0"
    // Keep one zero behind the last non-zero decimal when there is room for it.
    size_t keep = last + 2 < text.size() ? last + 2 : text.size();
    return text.substr(0, keep);
}

namespace {

std::string scalarText(const Json::Value& v)
{
    switch (v.type()) {
    case Json::nullValue: return "null";
    case Json::intValue: return Json::valueToString(v.asLargestInt());
    case Json::uintValue: return Json::valueToString(v.asLargestUInt());
    case Json::realValue: return formatJsonReal(v.asDouble());
    case Json::stringValue: return Json::valueToQuotedString(v.asCString());
    case Json::booleanValue: return v.asBool() ? "true" : "false";
    default: return std::string();
    }
}

bool hasComment(const Json::Value& v)
{
    return v.hasComment(Json::commentBefore) || v.hasComment(Json::commentAfterOnSameLine) ||
           v.hasComment(Json::commentAfter);
}

// Mirrors jsoncpp's StyledWriter so that files keep the layout operators and tools know.
class StyledJson {
public:
    std::string write(const Json::Value& root)
    {
        m_doc.clear();
        m_addChildValues = false;
        m_indent.clear();
        commentBefore(root);
        value(root);
        commentAfter(root);
        m_doc += '\n';
        return m_doc;
    }

private:
    static constexpr unsigned kRightMargin = 74;
    static constexpr unsigned kIndentSize = 3;

    void push(const std::string& text)
    {
        if (m_addChildValues)
            m_childValues.push_back(text);
        else
            m_doc += text;
    }

    void writeIndent()
    {
        if (!m_doc.empty()) {
            char last = m_doc.back();
            if (last == ' ') return;
            if (last != '\n') m_doc += '\n';
        }
        m_doc += m_indent;
    }

    void withIndent(const std::string& text)
    {
        writeIndent();
        m_doc += text;
    }

    void indent() { m_indent.append(kIndentSize, ' '); }
    void unindent() { m_indent.resize(m_indent.size() - kIndentSize); }

    void value(const Json::Value& v)
    {
        if (v.type() == Json::arrayValue) {
            array(v);
        } else if (v.type() == Json::objectValue) {
            std::vector<std::string> names = v.getMemberNames();
            if (names.empty()) {
                push("{}");
                return;
            }
            withIndent("{");
            indent();
            for (size_t i = 0; i < names.size(); ++i) {
                const Json::Value& child = v[names[i]];
                commentBefore(child);
                withIndent(Json::valueToQuotedString(names[i].c_str()));
                m_doc += " : ";
                value(child);
                if (i + 1 == names.size()) {
                    commentAfter(child);
                    break;
                }
                m_doc += ',';
                commentAfter(child);
            }
            unindent();
            withIndent("}");
        } else {
            push(scalarText(v));
        }
    }

    void array(const Json::Value& v)
    {
        unsigned size = v.size();
        if (size == 0) {
            push("[]");
            return;
        }
        if (multiline(v)) {
            withIndent("[");
            indent();
            bool hasChildValue = !m_childValues.empty();
            for (unsigned i = 0;;) {
                const Json::Value& child = v[i];
                commentBefore(child);
                if (hasChildValue) {
                    withIndent(m_childValues[i]);
                } else {
                    writeIndent();
                    value(child);
                }
                if (++i == size) {
                    commentAfter(child);
                    break;
                }
                m_doc += ',';
                commentAfter(child);
            }
            unindent();
            withIndent("]");
        } else {
            m_doc += "[ ";
            for (unsigned i = 0; i < size; ++i) {
                if (i > 0) m_doc += ", ";
                m_doc += m_childValues[i];
            }
            m_doc += " ]";
        }
    }

    bool multiline(const Json::Value& v)
    {
        unsigned size = v.size();
        bool isMultiLine = size * 3 >= kRightMargin;
        m_childValues.clear();
        for (unsigned i = 0; i < size && !isMultiLine; ++i) {
            const Json::Value& child = v[i];
            isMultiLine = (child.isArray() || child.isObject()) && !child.empty();
        }
        if (!isMultiLine) {
            m_childValues.reserve(size);
            m_addChildValues = true;
            size_t lineLength = 4 + (size - 1) * 2;
            for (unsigned i = 0; i < size; ++i) {
                if (hasComment(v[i])) isMultiLine = true;
                value(v[i]);
                lineLength += m_childValues[i].length();
            }
            m_addChildValues = false;
            isMultiLine = isMultiLine || lineLength >= kRightMargin;
        }
        return isMultiLine;
    }

    void commentBefore(const Json::Value& root)
    {
        if (!root.hasComment(Json::commentBefore)) return;
        m_doc += '\n';
        writeIndent();
        const std::string comment = root.getComment(Json::commentBefore);
        for (size_t i = 0; i < comment.size(); ++i) {
            m_doc += comment[i];
            if (comment[i] == '\n' && i + 1 < comment.size() && comment[i + 1] == '/') writeIndent();
        }
        m_doc += '\n';
    }

    void commentAfter(const Json::Value& root)
    {
        if (root.hasComment(Json::commentAfterOnSameLine)) m_doc += " " + root.getComment(Json::commentAfterOnSameLine);
        if (root.hasComment(Json::commentAfter)) {
            m_doc += '\n';
            m_doc += root.getComment(Json::commentAfter);
            m_doc += '\n';
        }
    }

    std::string m_doc;
    std::string m_indent;
    std::vector<std::string> m_childValues;
    bool m_addChildValues = false;
};

void fastValue(const Json::Value& v, std::string& out)
{
    if (v.type() == Json::arrayValue) {
        out += '[';
        for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
            if (i > 0) out += ',';
            fastValue(v[i], out);
        }
        out += ']';
    } else if (v.type() == Json::objectValue) {
        out += '{';
        bool first = true;
        // In the members' own order, as their names would list them, without copying the names
        // or looking each member up again: a reply is written on the pendant link's path.
        for (Json::Value::const_iterator it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ',';
            first = false;
            const char* end = nullptr;
            out += Json::valueToQuotedString(it.memberName(&end));
            out += ':';
            fastValue(*it, out);
        }
        out += '}';
    } else {
        out += scalarText(v);
    }
}

}  // namespace

std::string writeStyledJson(const Json::Value& value)
{
    StyledJson writer;
    return writer.write(value);
}

std::string writeFastJson(const Json::Value& value)
{
    std::string out;
    fastValue(value, out);
    out += '\n';
    return out;
}
