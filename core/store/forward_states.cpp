// The states of a document that only move forward, and the one rule by which they keep their later
// value wherever one copy of a document is taken over another: a download written over the row here
// or a row here kept over the download, the merge of a reported invoice's copies, a copy apart
// dropped for the cloud's, an edit carried from one copy onto the other, a page saved over the row
// it was opened from. A row of an earlier version does not carry these states (it knows nothing of
// them) and a copy may carry an earlier one: neither lowers what the other copy holds. A value that is
// no state of its column counts as none.
#include "core/store/store_internal.h"

#include <string>
#include <vector>

using json11::Json;
using store::member;

namespace {

// How the values of a state follow one another.
enum class Order {
    owed,        // store::CashbookOwed: never, owed, then done; any other value is never
    once_given,  // a text, none while empty; once given it never goes back to none
};

struct ForwardState {
    const char* column;
    Order order;
    // The column that moves with it ("" for none): a draft's used mark names the invoice by its
    // record and its number together.
    const char* companion;
    // The document type whose state it is ("" for every type).
    const char* type;
    // Whether the time of the status piece (store::Piece) goes with the value taken.
    bool status_time;
};

constexpr ForwardState kForwardStates[] = {
    {"cashbook_owed", Order::owed, "", "", false},
    // The authority's reporting status: given once its answer is final.
    {"nav_status", Order::once_given, "", "", true},
    {"document_id", Order::once_given, "", "", false},
    {"nav_transaction_id", Order::once_given, "", "", false},
    // A draft used up: the invoice issued from it (Core::draft_keeping).
    {"reference_recordName", Order::once_given, "reference_number_formatted", "DRAFT", false},
};

// How far a value has come: 0 for none, higher for later.
int progress(Order order, const Json& value) {
    switch (order) {
        case Order::owed: return static_cast<int>(store::owed_state(value));
        case Order::once_given: return value.is_string() && !value.string_value().empty() ? 1 : 0;
    }
    return 0;
}

// The piece time of `piece` in `from` given to `row`'s piece times.
void take_piece_time(Json::object& row, const Json::object& from, store::Piece piece) {
    store::PieceTimes times = store::piece_times(row);
    times[static_cast<std::size_t>(piece)] = store::piece_times(from)[static_cast<std::size_t>(piece)];
    row["piece_modified"] = store::piece_times_text(times);
}

// Takes one state from `other` where it is later there. True when it took it.
bool keep_state(Json::object& row, const Json::object& other, const ForwardState& state) {
    if (*state.type && member(row, "type").string_value() != state.type) return false;
    const Json& theirs = member(other, state.column);
    if (progress(state.order, theirs) <= progress(state.order, member(row, state.column))) return false;
    row[state.column] = state.order == Order::owed ? Json(static_cast<int>(store::owed_state(theirs))) : theirs;
    if (*state.companion) row[state.companion] = member(other, state.companion);
    if (state.status_time) take_piece_time(row, other, store::Piece::status);
    return true;
}

}  // namespace

store::CashbookOwed store::owed_state(const Json& value) {
    for (const CashbookOwed state : {CashbookOwed::owed, CashbookOwed::done})
        if (value.is_number() && value.number_value() == static_cast<int>(state)) return state;
    return CashbookOwed::never;
}

bool store::keep_forward_states(Json::object& row, const Json::object& other) {
    bool took = false;
    for (const ForwardState& state : kForwardStates) took = keep_state(row, other, state) || took;
    return took;
}

bool store::take_forward_states(Core& core, const Json::object& local, const Json::object& other) {
    Json::object kept = local;
    if (!keep_forward_states(kept, other)) return true;
    std::vector<const char*> columns;
    for (const ForwardState& state : kForwardStates) {
        columns.push_back(state.column);
        if (*state.companion) columns.push_back(state.companion);
    }
    columns.push_back("piece_modified");
    std::string sql = "UPDATE documents SET ";
    for (const char* column : columns) sql += std::string(column) + " = ?, ";
    sql += "synced = 0 WHERE recordName = ?";
    Statement update(core, sql);
    int index = 0;
    for (const char* column : columns) update.bind(++index, member(kept, column));
    update.bind(++index, member(kept, "recordName"));
    return update.run();
}
