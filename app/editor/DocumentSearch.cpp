// The client and item lists of the document page: searching them, and applying a chosen client or
// item to the edited document.
#include "app/editor/DocumentPage.h"

#include "app/App.h"

#include "core/Core.h"
#include "core/store/bounded_reads.h"
#include "core/store/document_opening.h"
#include "core/store/store_internal.h"

using json11::Json;

namespace Tavrin {

namespace {

void fill_list(ui::ListView* list, const std::vector<Json::object>& rows) {
    list->Clear();
    for (const Json::object& row : rows) {
        const Json record(row);
        list->Append(ui::qs(record["name"].string_value()), ui::qs(record["recordName"].string_value()));
    }
}

}  // namespace

void DocumentPage::SearchRecords() {
    if (!g_core) return;
    store::MatchingRecords clients;
    store::MatchingRecords items;
    bool own_work = false;
    {
        // Within the window's bound: a list that could not be read is no "no match".
        const store::BoundedHold hold(*g_core, retrying_ ? kRetryBound : store::kWindowBound);
        own_work = hold.own_work();
        clients.failure = hold.failure();
        if (hold.held()) clients = store::matching_records(*g_core, "clients", ui::utf8(clientsSearchBox->Text()));
        if (clients.failure == StoreFailure::none)
            items = store::matching_records(*g_core, "items", ui::utf8(itemsSearchBox->Text()));
    }
    const StoreFailure failure = clients.failure != StoreFailure::none ? clients.failure : items.failure;
    if (failure != StoreFailure::none) {
        // The lists keep what they showed; the bar says why, and the search runs again.
        search_stale_ = true;
        TellStoreHeld(failure, own_work);
        return;
    }
    search_stale_ = false;
    ShowRecords(clients.rows, items.rows);
    StoreReadsCurrent();
}

void DocumentPage::ShowRecords(const std::vector<Json::object>& clients, const std::vector<Json::object>& items) {
    fill_list(clientsListView, clients);
    fill_list(itemsListView, items);
}

void DocumentPage::ApplyRecordToDocument(bool isClient, std::string recordName) {
    if (!g_core) return;
    Core& core = *g_core;
    {
        // The record and the choices it sets are read within the window's bound, or not applied.
        const store::BoundedHold hold(core);
        const StoreFailure failure = hold.held() ? ApplyReadRecord(isClient, recordName) : hold.failure();
        if (failure != StoreFailure::none) {
            tell_window_read(window(), failure, hold.own_work());
            return;
        }
    }
    SearchRecords();
    RefreshDocument();
}

StoreFailure DocumentPage::ApplyReadRecord(bool isClient, const std::string& recordName) {
    Core& core = *g_core;
    if (isClient) {
        const auto read = store::read_rows(core, "SELECT * FROM clients WHERE recordName = ?", {Json(recordName)});
        const std::vector<Json::object>* rows = read.found();
        if (!rows || rows->empty()) return read.failure();
        // The lists the client's choices come from, all read before anything changes.
        Json terms;
        Json payments;
        Json currencies;
        for (const auto& [key, value] : {std::pair{"terms", &terms}, {"payments", &payments}, {"currencies", &currencies}})
            if (const StoreFailure failure = store::read_setting(core, key, *value); failure != StoreFailure::none)
                return failure;
        // Every column as text; NULL and numbers (synced) become empty texts.
        for (const auto& [column, value] : rows->front()) document["client_" + column] = value.string_value();
        const Json doc(document);
        std::map<std::string, std::string> address;
        for (const char* key : {"country_code", "state", "city", "street", "postcode"})
            address[key] = doc[std::string("client_") + key].string_value();
        document["client_address"] = core.formatted_address(false, address);
        document["clientRecordName"] = doc["client_recordName"];

        // Due date: today plus the days of the client's payment term.
        const Json term(find_object(terms.array_items(), true, "id", doc["client_term_id"].string_value()));
        const int days = number_in_text(term["name"].string_value());
        if (const std::optional<QDate> today = stored_date(iso_date(0))) dueDatePicker->Date(today->addDays(days));

        paymentsCombBox->SelectedIndex(index_of(payments.array_items(), "id", doc["client_payment_id"].string_value()));
        // A client in the document's currency keeps its rate; another currency gets its own.
        const std::string previous = ui::utf8(currenciesCombBox->SelectedText());
        currenciesCombBox->SelectedIndex(
            index_of(currencies.array_items(), "code", doc["client_currency_code"].string_value()));
        OnCurrencyChanged(previous);
        // Once the client is chosen, the items come forward.
        recordsPivot->SelectedIndex(1);
    } else {
        const auto read =
            store::read_rows(core, "SELECT * FROM items WHERE recordName = ? OR name = ?", {Json(recordName), Json(recordName)});
        const std::vector<Json::object>* rows = read.found();
        if (!rows || rows->empty()) return read.failure();
        Json::object line = rows->front();
        line["unit_id"] = Json(line["unit_id"]).string_value();
        line["tax_id"] = Json(line["tax_id"]).string_value();
        line["discount"] = 0;
        line["quantity"] = 1;
        const std::string type = Json(document)["type"].string_value();
        const bool purchase = type == "PURCHASE_RECEIVE" || type == "PURCHASE_ORDER";
        line["price"] = Json(line[purchase ? "purchase_price" : "selling_price"]).number_value();
        lines.emplace_back(std::move(line));
    }
    return StoreFailure::none;
}

}  // namespace Tavrin
