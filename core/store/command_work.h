// What the main window's commands read of the record they act on, and what they write, off the
// window's thread: each says when the store refused, apart from "nothing is stored under the name".
#pragma once

#include "core/store/store_failure.h"
#include "json11/json11.hpp"

#include <string>
#include <vector>

class Core;

namespace store {

// How a command's work on the store went. Every function below holds the store itself (hold_store:
// the program's own work is waited out, another program holding the file is told) and is called off
// the window's thread.
struct CommandWork {
    StoreFailure read_failure = StoreFailure::none;   // what it acts on could not be read: nothing was done
    StoreFailure write_failure = StoreFailure::none;  // read, but its write was refused
    bool found = false;                               // what it acts on was read and is stored
    json11::Json::object record;                      // the row it acted on
};

// A stored document saved again as it is stored, with its lines (a task's next dates move on).
CommandWork resave_document(Core& core, const std::string& record_name);
// A stock movement, for its return to be asked about.
CommandWork read_movement(Core& core, const std::string& record_name);
// The item of a sale's stock movement given back: the movement, marked as a return, posted as the
// document of one line.
CommandWork return_movement(Core& core, const json11::Json::object& movement);

// A web-shop order and the stored clients it may be for (whose name holds the first word of the
// order's client name), read in one state of the file.
struct OrderChoices {
    StoreFailure failure = StoreFailure::none;
    json11::Json::object order;  // empty, without a failure: no order is stored under the name
    std::vector<json11::Json::object> clients;
};
OrderChoices read_order_choices(Core& core, const std::string& record_name);

}  // namespace store
