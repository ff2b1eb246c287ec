// Requests over the network and the completions that end them.
#pragma once

#include "json11/json11.hpp"

#include <functional>
#include <string>

// Completion of a network operation: called once, on the calling thread, before the operation
// returns, with the parsed reply, an error reply or the null value.
using JsonCallback = std::function<void(json11::Json)>;

// One request; a payload whose member "xml" is a string is sent as that XML text, any other
// payload as its JSON dump. A body of 5 bytes or less makes a GET. The result is {"xml": reply,
// "status": the HTTP status} for XML payloads and the parsed reply otherwise; a failed transfer gives
// {"xml": "", "status": 0} or null.
// `total_seconds` (when above 0) bounds the whole transfer.
json11::Json http_request(std::string url, json11::Json payload, std::string headers, long total_seconds = 0);
// The same request for a JSON payload, giving the reply's text as received (empty when the transfer
// failed), for a reply that the JSON reader may not take whole.
std::string http_request_text(const std::string& url, const json11::Json& payload, const std::string& headers,
                              long total_seconds = 0);
// While set, every transfer, running or new, fails within about a second: the program is closing
// and must not wait out the time limits of a service that does not answer.
void set_network_cancelled(bool cancelled);
bool network_cancelled_now();
// Stores the reply body in `path` (only when the transfer succeeded), then calls `done` with null.
void download_file(std::string url, std::string path, JsonCallback done);
// The forint rate of `currency` on `date` ("%Y-%m-%d"); 0 when none could be read.
void mnb_exchange_rates(std::string currency, std::string date, std::function<void(double)> done);

// Calls `done` with `value`; an empty function stands for the empty completion.
void call_completion(const JsonCallback& done, json11::Json value);
// Passes on the very value it receives to `done`.
JsonCallback forwarding_completion(JsonCallback done);
// Calls `done` with the null value, whatever it receives.
JsonCallback finishing_completion(JsonCallback done);
// Accepts any result and does nothing.
JsonCallback empty_completion();
