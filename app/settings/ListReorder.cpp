// A drag in one of the page's lists stores the list's new order in the settings row it shows.
#include "app/settings/SettingsPage.h"

#include "app/App.h"
#include "app/settings/SettingsSupport.h"
#include "core/Core.h"

#include <memory>
#include <vector>

using json11::Json;

namespace Tavrin {

namespace {

// The stored entries in the order of the rows' tags. Each tag takes the first entry not taken yet whose
// key matches it (without regard to case); a row that matches none adds nothing, and entries no row
// took keep their place after the others, so that no entry is lost or doubled whatever the rows hold.
// `whole` is false when rows and entries did not pair off.
Json::array reordered(const Json::array& stored, const std::string& match, const std::vector<std::string>& tags,
                      bool& whole) {
    std::vector<bool> taken(stored.size(), false);
    Json::array result;
    whole = tags.size() == stored.size();
    for (const std::string& tag : tags) {
        const std::string wanted = to_lower(tag);
        bool found = false;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (taken[i] || to_lower(stored[i][match].string_value()) != wanted) continue;
            taken[i] = true;
            result.push_back(stored[i]);
            found = true;
            break;
        }
        if (!found) whole = false;
    }
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (!taken[i]) result.push_back(stored[i]);
    return result;
}

// Stores the accounts list in the local row, keeping its other members. The local row holds this
// installation's sync state: it is never uploaded itself.
bool write_accounts(settings::Change& change, const Json::array& accounts) {
    const std::optional<Json> stored = change.read("local");
    if (!stored) return false;
    Json::object local = stored->object_items();
    local["accounts"] = accounts;
    return change.write("local", local, true);
}

}  // namespace

void SettingsPage::AfterAccountsReorder(const Json& failure, const Json::array& previous, const Json::array& order) {
    if (!g_core) return;
    settings::Change change(*g_core);
    const std::optional<Json> accounts = change.read("accounts");
    if (!accounts) {
        // The stored list could not be read: the page keeps what it shows, and nothing is written
        // over a list taken for empty.
        change.tell_unread(window());
        return;
    }
    const Json::array& stored = accounts->array_items();
    if (failure.is_null()) {
        // The cloud's answer may have brought another list: the page shows the one stored.
        if (stored != order) {
            FillList(accountsList);
            RefillAccountsMenu();
        }
        return;
    }
    // The cloud keeps the old order, and the next start would bring it back: so does this installation,
    // unless the list changed meanwhile.
    if (stored == order && !write_accounts(change, previous)) change.tell_unsaved(window());
    FillList(accountsList);
    RefillAccountsMenu();
    ShowMessage(ui::qs(own_text("A fiókok új sorrendje nem menthető, a tárolt sorrend látható. ",
                                "The new order of the accounts could not be saved; the stored order is shown. ") +
                       settings::cloud_failure_text(failure)));
}

void SettingsPage::OnListDragItemsCompleted(ui::ListView* sender) {
    if (!g_core || !sender) return;
    std::string key;
    std::string match = "id";
    if (sender == countriesList || sender == languagesList || sender == currenciesList) {
        key = sender == countriesList ? "countries" : sender == languagesList ? "languages" : "currencies";
        match = "code";
    } else {
        const std::string name = split('_', ui::Name(sender))[0];
        key = name == "headerNotes" ? "header_notes"
              : name == "lineNotes" ? "line_notes"
              : name == "footerNotes" ? "footer_notes"
                                      : name;
    }
    if (key.empty()) return;

    std::vector<std::string> tags;
    for (int i = 0; i < sender->Size(); ++i) tags.push_back(ui::TagText(sender->TagAt(i)));
    bool whole = true;

    settings::Change change(*g_core);
    const std::optional<Json> stored = change.read(key);
    // Not read (and told): nothing is stored; the page shows the stored order when it is read again.
    if (!stored) return change.tell_unsaved(window());
    const Json::array previous = stored->array_items();
    const Json::array order = reordered(previous, match, tags, whole);
    if (key == "accounts") {
        if (!write_accounts(change, order)) {
            change.tell_unsaved(window());
            FillList(sender);
            return;
        }
        if (!whole) FillList(sender);
        RefillAccountsMenu();
        // The cloud's copy of the list follows in the background, so the window never waits for it; the
        // UI step after it shows what is stored then.
        ui::DispatcherQueue queue = ui::DispatcherQueue::GetForCurrentThread();
        QPointer<SettingsPage> page(this);
        ui::ThreadPool::RunAsync([queue, page, previous, order] {
            auto failure = std::make_shared<Json>();
            ui::PostOnce step(queue, [page, failure, previous, order] {
                if (page) page->AfterAccountsReorder(*failure, previous, order);
            });
            if (Core* core = g_core) core->setup_account_zone(Json(), -100, [failure](Json result) { *failure = result; });
        });
        return;
    }

    // Refused (and told): the list goes back to the stored order.
    if (!change.write(key, order)) {
        change.tell_unsaved(window());
        FillList(sender);
        return;
    }
    // Rows that did not stand for the stored entries (the array changed under the list): show the store.
    if (!whole) FillList(sender);
    if (key == "countries") SupplierSummary();
}

}  // namespace Tavrin
