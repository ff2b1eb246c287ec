// How an import of the web shop's orders went.
#pragma once

#include "core/store/store_failure.h"

#include <string>
#include <vector>

// How an import of the web shop's orders went: the orders stored, and those refused for what they
// are, which it did not take, each with why.
struct WebshopImport {
    struct Refused {
        enum class Why { not_an_order, no_id, no_date };
        Why why = Why::not_an_order;
        std::string id;  // the shop's order id; empty when it has none that names it
        int page = 0;    // where the shop gave it: page and place on it, from 1
        int place = 0;
    };
    int stored = 0;
    int refused = 0;
    std::vector<Refused> refusals;
    // The store refused a read the import rests on (whether an order is stored, an item of its SKU, the
    // settings a document takes): the orders from there on wait for the next import.
    StoreFailure unread = StoreFailure::none;
};
