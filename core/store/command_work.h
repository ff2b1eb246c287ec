// What the main window's commands read of the record they act on, and what they write, off the
// window's thread: a read the store refused is its own result, never "nothing is stored under the
// name". Every function here holds the store itself (hold_store: the program's own work is waited
// out, another program holding the file is told) and is called off the window's thread.
#pragma once

#include "core/store/store_failure.h"
#include "core/store/store_read.h"
#include "json11/json11.hpp"

#include <string>
#include <vector>

class Core;

namespace store {

// A document saved again as it is stored, with its lines (a task's next dates move on).
struct Resave {
    bool found = false;                               // a document is stored under the name
    StoreFailure write_failure = StoreFailure::none;  // found, but its save was refused
};
StoreRead<Resave> resave_document(Core& core, const std::string& record_name);

// A stock movement, for its return to be asked about: empty when none is stored under the name.
StoreRead<json11::Json::object> read_movement(Core& core, const std::string& record_name);
// The item of a sale's stock movement given back: the movement, marked as a return, posted as the
// document of one line. none when written, else why the store refused it.
StoreFailure return_movement(Core& core, const json11::Json::object& movement);

// A web-shop order and the stored clients it may be for (whose name holds the first word of the
// order's client name), read in one state of the file.
struct OrderChoices {
    json11::Json::object order;  // empty: no order is stored under the name
    std::vector<json11::Json::object> clients;
};
StoreRead<OrderChoices> read_order_choices(Core& core, const std::string& record_name);

// A setting's value stored whole, marked for the next pass: none when written, else why the store
// refused it.
StoreFailure store_setting(Core& core, const std::string& key, const json11::Json& value);

}  // namespace store
