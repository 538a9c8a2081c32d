#pragma once
// What the command channel's log shows of a frame's payload. The codes whose JSON carries a
// secret are declared with the keys that hold it; their payloads are logged as the handler
// reads them (parsed, so that a key or value written with escapes is still found), every such
// key's value masked wherever it stands.
#include <cstddef>
#include <initializer_list>
#include <string>

// What a logged secret shows instead.
constexpr const char* LOGGED_SECRET_MASK = "********";

// The frames of code (a request or a reply) carry secrets under these keys.
void declareSecretKeys(int code, std::initializer_list<const char*> keys);

// For a code with secret keys: true, with out the payload's JSON with those values masked (an
// empty text stays empty), or a note of its size when it cannot be read as JSON. False for
// any other code: its payload is logged as it is.
bool maskedPayloadForLog(int code, const char* data, size_t length, std::string& out);
