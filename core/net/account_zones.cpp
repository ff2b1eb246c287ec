// Adding, renaming, reordering and removing company accounts: the local accounts list first, then the
// account's cloud zone and the accounts record of the default zone; a removal is written in the record
// before its zone goes.
#include "core/net/sync_internal.h"

#include <cstdio>

using json11::Json;

namespace {

// The zone answer names the account's zone: the zone step succeeded.
bool names_zone(const Json& answer, const Json& account) {
    const Json& zone = answer["zones"][0]["zoneID"]["zoneName"];
    return zone.is_string() && account["id"].is_string() && zone.string_value() == account["id"].string_value();
}

// What a failed step hands to the completion: the error the cloud gave (for the whole request or for
// the record), the answer it gave otherwise, an empty object when nothing readable came back.
Json failure(const Json& answer) {
    const Json& record = answer["records"][0];
    if (!record["serverErrorCode"].string_value().empty()) return record;
    return answer.is_object() ? answer : Json(Json::object{});
}

// Writes this installation's change into the accounts record and, once the cloud holds it, reads the
// record back.
void change_accounts_record(Core& core, const cloud_accounts::Change& change, const JsonCallback& done) {
    const Json answer = cloud_accounts::write(core, change);
    if (!cloud_accounts::written(answer)) return call_completion(done, failure(answer));
    // Noted once the cloud took it: a step put back leaves no moment of a name not kept.
    if (!cloud_accounts::note_named(core, change.named))
        std::fprintf(stderr, "Tavrin: the moment of the company's name could not be noted here\n");
    core.fetch_cloud_settings(finishing_completion(done));
}

// The change a mode makes: the entry added or renamed, with its moment noted here, or for a reorder the
// order of the list here.
cloud_accounts::Change change_of(std::int16_t mode, const Json& account, const Json::array& accounts) {
    cloud_accounts::Change change;
    if (mode == -1 || mode >= 0) {
        change.entries.push_back(account);
        if (!account["id"].string_value().empty()) change.named[account["id"].string_value()] = static_cast<double>(clock_now());
    } else {
        change.order = accounts;
    }
    return change;
}

}  // namespace

Json zone_operation_body(const std::string& operation, const std::string& zone) {
    return Json(Json::object{
        {"operations", Json::object{{"operationType", operation},
                                    {"zone", Json::object{{"zoneID", Json::object{{"zoneName", zone}}}}}}}});
}

void Core::setup_account_zone(Json account, std::int16_t mode, JsonCallback done) {
    // The accounts query at the end may switch the open account: no pass may run meanwhile.
    std::lock_guard<std::recursive_mutex> pass(sync_mutex);
    // Unread, the list could be put back as empty: nothing is changed nor asked of the cloud, and the
    // completion tells the store's refusal.
    const store::StoreRead<Json> local = setting("local");
    if (!local.found()) {
        call_completion(done, Json::object{{"storeFailure", static_cast<int>(local.failure())}});
        return;
    }
    const Json::array before = (*local.found())["accounts"].array_items();
    Json::array accounts = before;

    const bool zone_mode = mode == -1 || mode == -2 || mode == -3;
    const std::string id = account["id"].string_value();
    // A zone is named by the entry's id: without one there is nothing to create or delete. An index
    // past the list names no entry.
    if ((zone_mode && id.empty()) || (mode >= 0 && static_cast<std::size_t>(mode) >= accounts.size())) {
        call_completion(done, Json());
        return;
    }

    if (mode == -1) {
        accounts.push_back(account);
    } else if (mode >= 0) {
        accounts[static_cast<std::size_t>(mode)] = account;
    } else if (mode == -2) {
        for (auto it = accounts.begin(); it != accounts.end(); ++it) {
            if ((*it)["id"] == account["id"]) {
                accounts.erase(it);
                break;
            }
        }
    }
    save_local_member("accounts", Json(accounts));

    // A step the cloud did not carry out puts the list back as it was: the cloud's copy still holds
    // the old one, and the next start would bring that back anyway. `done` learns why.
    const JsonCallback finish = [&](Json result) {
        if (!result.is_null() && !cloud_accounts::deletion_pending(result)) save_local_member("accounts", Json(before));
        call_completion(done, std::move(result));
    };

    if (mode == -1) {
        cloudkit_request("zones/modify", zone_operation_body("create", id), [&](Json answer) {
            on_account_zone_created(std::move(answer), account, accounts, finish);
        });
    } else if (mode == -2) {
        on_zone_deleted_save_accounts(cloud_accounts::delete_company(*this, id), account, accounts, finish);
    } else if (mode == -3) {
        on_zone_deleted_delete_accounts(cloud_accounts::delete_company(*this, id), account, accounts, finish);
    } else {
        change_accounts_record(*this, change_of(mode, account, accounts), finish);
    }
}

void Core::on_account_zone_created(Json answer, const Json& account, const Json::array& accounts,
                                   const JsonCallback& done) {
    // A failed zone step sends nothing more.
    if (!names_zone(answer, account)) return call_completion(done, failure(answer));
    change_accounts_record(*this, change_of(-1, account, accounts), done);
}

void Core::on_zone_deleted_save_accounts(Json answer, const Json& account, const Json::array&,
                                         const JsonCallback& done) {
    const bool pending = cloud_accounts::deletion_pending(answer);
    if (!pending && !cloud_accounts::written(answer)) return call_completion(done, failure(answer));
    // This installation deleted its open account: the sample company takes over; no other computer's
    // deletion to tell of.
    if (cloud_accounts::same_id(account["id"].string_value(), current_account.get())) current_account = "DEMO";
    // A zone that stands is deleted by the reading (this installation's next, or another's); the removal
    // is told done only when it went with the first step.
    if (!pending) return fetch_cloud_settings(finishing_completion(done));
    fetch_cloud_settings([&done, &answer](Json) { call_completion(done, answer); });
}

void Core::on_zone_deleted_delete_accounts(Json answer, const Json&, const Json::array&, const JsonCallback& done) {
    const bool pending = cloud_accounts::deletion_pending(answer);
    if (!pending && !cloud_accounts::written(answer)) return call_completion(done, failure(answer));
    // The last account is gone: the user is signed out. The record stays, telling every installation
    // of the deletion, and one whose zone still stands is finished by the next reading of it (at the
    // next sign-in here, or on another computer): the completion tells it is not done yet.
    save_web_auth_token("");
    call_completion(done, pending ? answer : Json());
}
