// The main window's commands on the store, off the window's thread.
#include "core/store/command_work.h"

#include "core/Core.h"
#include "core/store/record_reads.h"
#include "core/store/store_internal.h"

#include <functional>

using json11::Json;

namespace store {

namespace {

// The first word of a name; empty when it begins with a blank.
std::string first_word(const std::string& name) { return name.substr(0, name.find(' ')); }

// The one row stored under `record_name` by `sql`, into `work`; false when it could not be read.
bool read_record(Core& core, std::string_view sql, const std::string& record_name, CommandWork& work) {
    ReadRows read = read_rows(core, sql, {Json(record_name)});
    work.read_failure = read.failure;
    if (read.failure != StoreFailure::none) return false;
    work.found = !read.rows.empty();
    if (work.found) work.record = std::move(read.rows.front());
    return true;
}

// Runs `read` in one state of the file under `hold`: the hold's refusal, the read's, or none.
StoreFailure held_in_one_state(Core& core, const StoreHold& hold, const std::function<StoreFailure()>& read) {
    if (hold.failure != StoreFailure::none) return hold.failure;
    const ReadScope scope(core);
    if (scope.failure() != StoreFailure::none) return scope.failure();
    return read();
}

// Why the write just made was refused; a refusal the store named no reason for counts as `other`.
StoreFailure write_refusal(Core& core) {
    const StoreFailure failure = core.last_write_failure();
    return failure == StoreFailure::none ? StoreFailure::other : failure;
}

}  // namespace

CommandWork resave_document(Core& core, const std::string& record_name) {
    CommandWork work;
    ReadRows lines;
    const StoreHold hold = hold_store(core);
    work.read_failure = held_in_one_state(core, hold, [&] {
        // Without its row there is nothing to save: saving an empty document would make a bogus one.
        if (!read_record(core, "SELECT * FROM documents WHERE recordName = ?", record_name, work) || !work.found)
            return work.read_failure;
        lines = read_rows(core, "SELECT * FROM document_lines WHERE documentRecordName = ? ORDER BY id",
                          {Json(record_name)});
        return lines.failure;
    });
    if (work.read_failure != StoreFailure::none) {
        work.found = false;
        return work;
    }
    if (work.found &&
        core.save_document(std::vector<Json>(lines.rows.begin(), lines.rows.end()), false, work.record).empty())
        work.write_failure = write_refusal(core);
    return work;
}

CommandWork read_movement(Core& core, const std::string& record_name) {
    CommandWork work;
    const StoreHold hold = hold_store(core);
    work.read_failure = hold.failure;
    if (hold.failure == StoreFailure::none)
        read_record(core, "SELECT * FROM inventory WHERE recordName = ?", record_name, work);
    return work;
}

CommandWork return_movement(Core& core, const Json::object& movement) {
    CommandWork work;
    work.found = true;
    work.record = movement;
    work.record["reason"] = "RETURN";
    const Json row(movement);
    const Json line = Json::object{{"itemRecordName", row["itemRecordName"].string_value()},
                                   {"item_name", row["item_name"].string_value()},
                                   {"item_type", "INVENTORY_TRACKING"},
                                   {"quantity", row["quantity"].number_value()},
                                   {"price", row["price"].number_value()}};
    const StoreHold hold = hold_store(core);
    work.write_failure = hold.failure;
    if (hold.failure == StoreFailure::none && !core.post_inventory_checked({line}, Json(work.record)))
        work.write_failure = write_refusal(core);
    return work;
}

OrderChoices read_order_choices(Core& core, const std::string& record_name) {
    OrderChoices choices;
    const StoreHold hold = hold_store(core);
    choices.failure = held_in_one_state(core, hold, [&] {
        ReadRows orders = read_rows(core, "SELECT * FROM documents WHERE recordName = ?", {Json(record_name)});
        if (orders.failure != StoreFailure::none || orders.rows.empty()) return orders.failure;
        const std::string word = first_word(Json(orders.rows.front())["client_name"].string_value());
        ReadRows clients = read_rows(core, "SELECT * FROM clients WHERE name LIKE ? ESCAPE '\\'",
                                     {Json("%" + like_escaped(word) + "%")});
        if (clients.failure != StoreFailure::none) return clients.failure;
        choices.order = std::move(orders.rows.front());
        choices.clients = std::move(clients.rows);
        return StoreFailure::none;
    });
    return choices;
}

}  // namespace store
