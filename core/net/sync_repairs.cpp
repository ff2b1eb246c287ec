// Rows older versions wrote, brought to the shapes the program reads now as downloads bring them.
#include "core/net/sync_internal.h"
#include "core/store/store_internal.h"

#include <string>

using json11::Json;
using store::member;

namespace sync_repair {

std::string lowered_unit_name(const std::string& name) {
    return name == "\xC3\x93ra" ? std::string("\xC3\xB3ra") : to_lower(name);
}

// Settings values of older shapes get the members the program reads now. A repaired row is marked
// unsynced, so the corrected value goes back to the cloud.
void repair_settings(Json::object& row, bool hungarian) {
    const std::string key = member(row, "recordName").string_value();
    const Json value = Json::parse(member(row, "value").string_value());
    Json repaired;
    if (key == "templates") {
        Json::object templates = value.object_items();
        if (member(templates, "DRAFT").is_null()) {
            templates["DRAFT"] = "001";
            repaired = Json(std::move(templates));
        }
    } else if (key == "theme_colors") {
        Json::object colors = value.object_items();
        if (member(colors, "accent_font_color").is_null()) {
            const std::string accent = member(colors, "accent").string_value();
            colors["accent_font_color"] = accent.substr(0, 6);
            colors["accent_background_color"] = accent.size() > 7 ? accent.substr(7) : std::string();
            colors.erase("accent");
            repaired = Json(std::move(colors));
        }
    } else if (key == "units") {
        if (!hungarian) return;
        Json::array units = value.array_items();
        if (units.empty()) return;
        const std::string first = units[0]["name"].string_value();
        if (first == lowered_unit_name(first)) return;
        for (Json& unit : units) {
            if (!unit.is_object()) continue;
            Json::object members = unit.object_items();
            members["name"] = lowered_unit_name(members["name"].string_value());
            unit = Json(std::move(members));
        }
        repaired = Json(std::move(units));
    } else if (key == "currencies") {
        Json::array currencies = value.array_items();
        bool changed = false;
        for (Json& currency : currencies) {
            if (!currency.is_object()) continue;
            Json::object members = currency.object_items();
            bool touched = false;
            if (!member(members, "name").is_null()) {
                members.erase("name");
                members.erase("locale");
                touched = true;
            }
            if (member(members, "code").is_null()) {
                members["code"] = hungarian ? "HUF" : "USD";
                members["decimal_point"] = hungarian ? "," : ".";
                members["thousands_sep"] = hungarian ? " " : ",";
                members["symbol"] = hungarian ? "Ft" : "$";
                members["pattern"] = hungarian ? "3412" : "2034";
                touched = true;
            }
            if (touched) {
                currency = Json(std::move(members));
                changed = true;
            }
        }
        if (changed) repaired = Json(std::move(currencies));
    }
    if (repaired.is_null()) return;
    row["value"] = repaired.dump();
    row["synced"] = 0;
}

// Clients without a currency code get one from the currencies setting; with the Hungarian interface
// the old status CUSTOMER becomes DOMESTIC or PRIVATE_PERSON by the identifier number.
bool repair_clients(const store::Transaction& inside) {
    // Its reads see the rows only inside the transaction: without it nothing is repaired.
    if (!inside.active()) return false;
    Core& core = inside.core();
    bool ok = true;
    auto clients = store::rows(inside, "SELECT * FROM clients WHERE currency_code IS NULL OR currency_code = ''");
    if (!clients.empty()) {
        const Json::array currencies = store::setting(inside, "currencies").array_items();
        for (Json::object& client : clients) {
            const Json::object currency =
                find_object(currencies, true, "id", member(client, "currency_id").string_value());
            const std::string code = member(currency, "code").string_value();
            // Writing the same empty code again would only upload the client on every pass.
            if (code.empty()) continue;
            client["currency_code"] = code;
            client["synced"] = 0;
            ok = core.save_record(client, "clients") && ok;
        }
    }
    if (core.is_hungarian && !store::rows(inside, "SELECT 1 FROM clients WHERE status = 'CUSTOMER' LIMIT 1").empty()) {
        ok = store::run(core, "UPDATE clients SET status = 'DOMESTIC', synced = 0 "
                              "WHERE status = 'CUSTOMER' AND LENGTH(identifier_number) = 13") && ok;
        ok = store::run(core, "UPDATE clients SET status = 'PRIVATE_PERSON', synced = 0 "
                              "WHERE status = 'CUSTOMER' AND LENGTH(identifier_number) = 0") && ok;
    }
    return ok;
}

}  // namespace sync_repair
