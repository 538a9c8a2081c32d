#pragma once
// JSON text in the controller's own number format. Files and payloads keep jsoncpp's
// styled and compact layouts; only reals differ: "%#.12f" cut to one zero behind the
// last non-zero decimal (1000.0, 0.010, 2.50), so integers and reals stay distinct.
#include <string>

namespace Json {
class Value;
}

// The number text of one real value. Non-finite values give what jsoncpp writes for
// them by default ("null", "1e+9999", "-1e+9999"), so the text stays parseable.
std::string formatJsonReal(double value);

// Indented layout of jsoncpp's StyledWriter (members in byte order, three-space indent,
// short arrays of scalars on one line), ended by a line feed.
std::string writeStyledJson(const Json::Value& value);

// Compact layout of jsoncpp's FastWriter, ended by a line feed.
std::string writeFastJson(const Json::Value& value);
