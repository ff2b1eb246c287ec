// The main window's commands on the store, off the window's thread.
#include "core/store/command_work.h"

#include "core/Core.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <functional>

using json11::Json;

namespace store {

namespace {

using Rows = std::vector<Json::object>;

// The first word of a name; empty when it begins with a blank.
std::string first_word(const std::string& name) { return name.substr(0, name.find(' ')); }

// Runs `read` in one state of the file, with the store held: the hold's refusal, the read's, or none.
template <class Value>
StoreRead<Value> held_in_one_state(Core& core, const std::function<StoreRead<Value>()>& read) {
    // The hold is taken before the read scope and both live until `read` returns, so every
    // statement `read` makes runs with the store held and sees one state of the file.
    const StoreHold hold = hold_store(core);
    if (hold.failure != StoreFailure::none) return StoreRead<Value>::refused(hold.failure);
    const ReadScope scope(core);
    // A refused scope returns before `read` runs, so the read never runs on a state the store
    // would not give.
    if (scope.failure() != StoreFailure::none) return StoreRead<Value>::refused(scope.failure());
    return read();
}

// Why the write just made was refused; a refusal the store named no reason for counts as `other`.
StoreFailure write_refusal(Core& core) {
    // Called only after a write came back refused, so a failure of none cannot be passed on as a
    // success.
    const StoreFailure failure = core.last_write_failure();
    return failure == StoreFailure::none ? StoreFailure::other : failure;
}

}  // namespace

// Without this outer hold, another piece of the program's own work could change the document
// between the read and the save.
StoreRead<Resave> resave_document(Core& core, const std::string& record_name) {
    // Held from the read through the save: what is saved is what was read.
    const StoreHold hold = hold_store(core);
    if (hold.failure != StoreFailure::none) return StoreRead<Resave>::refused(hold.failure);
    Json::object document;
    std::vector<Json> lines;
    // `document` and `lines` are filled by reference inside the read. The bool is false when no
    // row is stored under the name and true when the row and its lines were both read.
    const StoreRead<bool> read = held_in_one_state<bool>(core, [&] {
        StoreRead<Rows> documents = read_rows(core, "SELECT * FROM documents WHERE recordName = ?", {Json(record_name)});
        const Rows* found = documents.found();
        if (!found) return StoreRead<bool>::refused(documents.failure());
        // Without its row there is nothing to save: saving an empty document would make a bogus one.
        if (found->empty()) return StoreRead<bool>::read(false);
        // When several rows match the name, only the first is used.
        document = found->front();
        const StoreRead<Rows> rows = read_rows(
            core, "SELECT * FROM document_lines WHERE documentRecordName = ? ORDER BY id", {Json(record_name)});
        if (!rows.found()) return StoreRead<bool>::refused(rows.failure());
        lines.assign(rows.found()->begin(), rows.found()->end());
        return StoreRead<bool>::read(true);
    });
    // A refused read saves nothing and passes the refusal on. A read that found nothing gives
    // `found` false with no write failure.
    if (!read.found()) return StoreRead<Resave>::refused(read.failure());
    Resave resave;
    resave.found = *read.found();
    // An empty result from save_document counts as a refused save, and the reason is taken from
    // the store's last write failure.
    if (resave.found && core.save_document(lines, false, document).empty()) resave.write_failure = write_refusal(core);
    return StoreRead<Resave>::read(resave);
}

StoreRead<Json::object> read_movement(Core& core, const std::string& record_name) {
    return held_in_one_state<Json::object>(core, [&] {
        const StoreRead<Rows> rows = read_rows(core, "SELECT * FROM inventory WHERE recordName = ?", {Json(record_name)});
        if (!rows.found()) return StoreRead<Json::object>::refused(rows.failure());
        // No stored row gives an empty object, not a refusal. When several rows match, the first
        // is used.
        return StoreRead<Json::object>::read(rows.found()->empty() ? Json::object{} : rows.found()->front());
    });
}

StoreFailure return_movement(Core& core, const Json::object& movement) {
    // The movement is copied, so the caller's movement keeps its own reason. The line repeats the
    // movement's item, quantity and price, with a fixed item type.
    Json::object returned = movement;
    returned["reason"] = "RETURN";
    const Json row(movement);
    const Json line = Json::object{{"itemRecordName", row["itemRecordName"].string_value()},
                                   {"item_name", row["item_name"].string_value()},
                                   {"item_type", "INVENTORY_TRACKING"},
                                   {"quantity", row["quantity"].number_value()},
                                   {"price", row["price"].number_value()}};
    // The hold is taken only after the line is built, so it covers the post alone.
    const StoreHold hold = hold_store(core);
    if (hold.failure != StoreFailure::none) return hold.failure;
    return core.post_inventory_checked({line}, Json(returned)) ? StoreFailure::none : write_refusal(core);
}

StoreFailure store_setting(Core& core, const std::string& key, const Json& value) {
    const StoreHold hold = hold_store(core);
    if (hold.failure != StoreFailure::none) return hold.failure;
    // The value is stored as its JSON text with `synced` 0.
    return core.save_record({{"recordName", key}, {"value", value.dump()}, {"synced", 0}}, "settings")
               ? StoreFailure::none
               : write_refusal(core);
}

StoreRead<OrderChoices> read_order_choices(Core& core, const std::string& record_name) {
    return held_in_one_state<OrderChoices>(core, [&] {
        const StoreRead<Rows> orders = read_rows(core, "SELECT * FROM documents WHERE recordName = ?", {Json(record_name)});
        if (!orders.found()) return StoreRead<OrderChoices>::refused(orders.failure());
        OrderChoices choices;
        // Without an order row, empty choices are returned and the clients are not read.
        if (orders.found()->empty()) return StoreRead<OrderChoices>::read(choices);
        // For a client name of "Nagy Anna", find(' ') gives 4 and the word is "Nagy". A name with
        // no blank gives the whole name. A leading blank gives an empty word, and the pattern "%%"
        // then matches every client.
        const std::string word = first_word(Json(orders.found()->front())["client_name"].string_value());
        const StoreRead<Rows> clients = read_rows(core, "SELECT * FROM clients WHERE name LIKE ? ESCAPE '\\'",
                                                  {Json("%" + like_escaped(word) + "%")});
        if (!clients.found()) return StoreRead<OrderChoices>::refused(clients.failure());
        // The order is set only after the clients were read, so a refused client read returns no
        // half-filled choices.
        choices.order = orders.found()->front();
        choices.clients = *clients.found();
        return StoreRead<OrderChoices>::read(std::move(choices));
    });
}

}  // namespace store
