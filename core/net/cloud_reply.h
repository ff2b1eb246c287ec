// Cloud answers: a request's reply, and a create refused because the record stands.
#pragma once

#include "json11/json11.hpp"

#include <string>

namespace net {

// A cloud request's answer: its text as received (empty when the transfer failed) and its value
// (null when the text is no JSON the reader takes).
struct CloudReply {
    std::string text;
    json11::Json value;
};

}  // namespace net

// True when the cloud's answer to one create operation says a record of that name stands already
// ("EXISTS", or "CONFLICT" as the native framework words it).
bool is_standing_record_refusal(const json11::Json& entry);
