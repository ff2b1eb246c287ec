// The clock every operation reads, and the addresses and keys of the remote services.
#pragma once

#include <ctime>
#include <functional>
#include <string>

// The present moment in whole seconds. Every operation that needs "now" reads this clock.
std::time_t clock_now();
// Replaces the clock (tests); an empty function restores the system clock.
void set_clock(std::function<std::time_t()> clock);

// Remote addresses and keys. Each field has its built-in default and is overridden by its
// environment variable, read anew on every call, so one process can be pointed at several servers.
struct EndpointConfig {
    std::string cloud_url;        // TAVRIN_CLOUD_URL: scheme + host (+ port) of the cloud web services
    std::string cloud_container;  // container identifier of the cloud database
    std::string cloud_api_token;  // TAVRIN_CLOUD_API_TOKEN
    std::string maker_url;        // TAVRIN_MAKER_URL: update files, error log, help pages, converter page
    std::string rates_url;        // TAVRIN_RATES_URL: the central bank's exchange-rate service
    std::string cashbook_url;     // TAVRIN_CASHBOOK_URL: the accounting service
    std::string nav_url;          // TAVRIN_NAV_URL: the tax authority's API base
    std::string schema_dir;       // TAVRIN_SCHEMA_DIR: folder of the invoice data schema files (may be empty)
    std::string ca_file;          // TAVRIN_CA_FILE: extra CA certificate file for HTTPS (may be empty)
    std::string data_dir;         // TAVRIN_DATA_DIR: data folder override, with a trailing '/' (may be empty)
};
EndpointConfig endpoint_config();
