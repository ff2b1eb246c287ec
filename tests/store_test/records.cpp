// The account store's queries and record writes: query paths and column kinds, settings reads, name
// order, UTF-16 conversion, binding by declared type, refused writes and text stored intact.
#include "tests/store_test/fixture.h"

#include <cerrno>
#include <tuple>

namespace {

std::string typeof_column(Core& core, const std::string& table, const std::string& column, const std::string& key) {
    store::Statement statement(core, "SELECT typeof(" + column + ") FROM " + table + " WHERE recordName = ?");
    statement.bind(1, key);
    return statement.step() ? statement.column_text(0) : "missing";
}

}  // namespace

TEST(Store, QueryPathsAndColumnKinds) {
    TempDir dir;
    auto core = open_core(dir);
    stored_query(*core, "CREATE TABLE kinds (recordName VARCHAR, n, i, f, t, b);"
                "INSERT INTO kinds VALUES ('k', NULL, 42, 2.5, 'text', x'00ff');"
                "INSERT INTO kinds VALUES ('k2', NULL, -7, 0.25, '', x'')");
    auto rows = stored_query(*core, "SELECT * FROM kinds ORDER BY recordName");
    ASSERT_EQ(rows.size(), 2u);
    const auto& row = rows[0];
    EXPECT_EQ(row.size(), 5u);  // the BLOB column has no member
    EXPECT_TRUE(row.at("n").is_null());
    EXPECT_TRUE(row.at("i").is_number());
    EXPECT_EQ(row.at("i").number_value(), 42.0);
    EXPECT_EQ(row.at("f").number_value(), 2.5);
    EXPECT_EQ(row.at("t"), Json("text"));
    EXPECT_EQ(row.count("b"), 0u);
    EXPECT_EQ(row.count("wname"), 0u);
    EXPECT_EQ(rows[1].at("i").int_value(), -7);

    // Only "SELECT " and "PRAGMA " at the very start take the row path; the rest is executed.
    EXPECT_TRUE(stored_query(*core, "select * from kinds").empty());
    EXPECT_TRUE(stored_query(*core, " SELECT * FROM kinds").empty());
    EXPECT_EQ(stored_query(*core, "PRAGMA table_info('kinds')").size(), 6u);
    // A statement that does not prepare gives no rows: it is refused.
    EXPECT_EQ(core->query("SELECT * FROM no_such_table").found(), nullptr);
    // The row path runs only the first statement of a text.
    EXPECT_EQ(stored_query(*core, "SELECT * FROM kinds; DELETE FROM kinds").size(), 2u);
    EXPECT_EQ(stored_query(*core, "SELECT * FROM kinds").size(), 2u);
    // The execute path runs every statement until one fails.
    EXPECT_EQ(core->query("DELETE FROM kinds WHERE recordName = 'k2'; DELETE FROM no_such_table; DELETE FROM kinds").found(),
              nullptr);
    EXPECT_EQ(stored_query(*core, "SELECT * FROM kinds").size(), 1u);
    // In a join the last of two equal column names wins; a NULL column is present as null.
    auto joined = stored_query(*core, "SELECT 'first' AS x, NULL AS y, 'second' AS x");
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].at("x"), Json("second"));
    EXPECT_TRUE(joined[0].at("y").is_null());

    // Bound values through the internal statement.
    EXPECT_TRUE(store::run(*core, "INSERT INTO kinds (recordName, i, t) VALUES (?, ?, ?)", {"k3", 5, true}));
    store::Statement named(*core, "SELECT i, t FROM kinds WHERE recordName = :key");
    named.bind("key", "k3");
    ASSERT_TRUE(named.step());
    EXPECT_EQ(named.column_int64(0), 5);
    EXPECT_EQ(named.column_int64(1), 1);

    // A closed store refuses every read (never "no rows" or "not set") and writes nothing.
    core->close_database();
    EXPECT_EQ(core->db, nullptr);
    EXPECT_EQ(core->query("SELECT * FROM settings").failure(), StoreFailure::other);
    EXPECT_EQ(core->setting("local").found(), nullptr);
    EXPECT_EQ(core->setting("accounts").found(), nullptr);
    EXPECT_FALSE(core->save_record({{"recordName", "C1"}}, "clients"));
    EXPECT_FALSE(store::run(*core, "DELETE FROM settings"));
    store::Transaction transaction(*core);
    EXPECT_FALSE(transaction.active());
    EXPECT_FALSE(transaction.commit());
}

TEST(Store, SettingsReads) {
    TempDir dir;
    auto core = open_core(dir);
    EXPECT_EQ(stored_setting(*core, "taxes").array_items().size(), 17u);
    stored_query(*core, "DELETE FROM settings WHERE recordName = 'taxes'");
    EXPECT_TRUE(stored_setting(*core, "taxes").is_null());
    stored_query(*core, "UPDATE settings SET value = 'not json' WHERE recordName = 'units'");
    EXPECT_TRUE(stored_setting(*core, "units").is_null());
    // The key is bound: a quote in it neither breaks the statement nor finds another row.
    EXPECT_TRUE(stored_setting(*core, "local' OR '1' = '1").is_null());

    stored_query(*core, "UPDATE settings SET value = '{\"db_ver\": \"221101\", \"accounts\": [{\"id\": \"A\"}, \"B\"]}' "
                "WHERE recordName = 'local'");
    EXPECT_EQ(stored_setting(*core, "accounts"), Json(Json::array{Json::object{{"id", "A"}}, "B"}));
    stored_query(*core, "UPDATE settings SET value = '{\"accounts\": {\"id\": \"A\"}}' WHERE recordName = 'local'");
    EXPECT_EQ(stored_setting(*core, "accounts"), Json(Json::array{}));
    stored_query(*core, "DELETE FROM settings WHERE recordName = 'local'");
    EXPECT_EQ(stored_setting(*core, "accounts"), Json(Json::array{}));
}

TEST(Store, NameOrder) {
    TempDir dir;
    auto core = open_core(dir);
    for (const char* name : {"cherry", "Banana", "apple", "Ab", "abc"})
        core->save_record({{"recordName", new_record_name()}, {"name", name}}, "items");
    const std::string list = "SELECT * FROM items WHERE search LIKE '%' ORDER BY name COLLATE NOCASE";
    auto rows = stored_query(*core, list);
    EXPECT_EQ(names_of(rows), (std::vector<std::string>{"Ab", "abc", "apple", "Banana", "cherry"}));
    ASSERT_EQ(rows[0].count("wname"), 1u);
    EXPECT_EQ(rows[0].at("wname").wstring_value(), u"Ab");
    EXPECT_EQ(stored_query(*core, "SELECT * FROM items").front().count("wname"), 0u);
    // The marker inside a string literal counts too.
    EXPECT_EQ(names_of(stored_query(*core, "SELECT * FROM items WHERE name <> 'COLLATE NOCASE' ORDER BY rowid DESC")),
              (std::vector<std::string>{"Ab", "abc", "apple", "Banana", "cherry"}));

    stored_query(*core, "DELETE FROM items");
    for (const char* name : {"Zoltán", "Ütő", "Öcsi", "abc", "Ugor", "Éva", "Ödön", "Ábel", "éva"})
        core->save_record({{"recordName", new_record_name()}, {"name", name}}, "items");
    EXPECT_EQ(names_of(stored_query(*core, "SELECT * FROM items ORDER BY name COLLATE NOCASE")),
              (std::vector<std::string>{"abc", "Ábel", "Éva", "éva", "Öcsi", "Ödön", "Ugor", "Ütő", "Zoltán"}));
}

TEST(Store, NameOrderIsAStrictWeakOrder) {
    std::vector<Json::object> rows;
    for (const char* name : {"", "a", "A", "á", "Á", "ä", "b", "~", "€", "_", "0", "9", "²", "ő", "Ő", "ö", "o", "p",
                             "z", "ž", "{", "Ω", "ω", "日", "\xF0\x9F\x98\x80", "a~", "a€", "aa", "ab", "ÁB", "e\xCC\x81"})
        rows.push_back({{"wname", store::utf16_from_utf8(name)}, {"name", name}});
    rows.push_back({{"name", "no wide name"}});
    auto less = [](const Json::object& x, const Json::object& y) { return less_by_wname(x, y); };
    auto equal = [&](const Json::object& x, const Json::object& y) { return !less(x, y) && !less(y, x); };
    for (const auto& a : rows) {
        EXPECT_FALSE(less(a, a)) << a.at("name").string_value();
        for (const auto& b : rows) {
            if (less(a, b)) {
                EXPECT_FALSE(less(b, a));
            }
            for (const auto& c : rows) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c)) << a.at("name").string_value() << " < " << b.at("name").string_value()
                                            << " < " << c.at("name").string_value();
                }
                if (equal(a, b) && equal(b, c)) {
                    EXPECT_TRUE(equal(a, c));
                }
            }
        }
    }
    // Case-blind, a prefix first, and a row without a wide name counts as empty.
    auto row = [](const char* name) { return Json::object{{"wname", store::utf16_from_utf8(name)}}; };
    EXPECT_TRUE(equal(row("Adam"), row("adam")));
    EXPECT_TRUE(equal(row("ÁDÁM"), row("ádám")));
    EXPECT_TRUE(less(row("Ab"), row("abc")));
    EXPECT_TRUE(less(row("a"), row("á")));
    EXPECT_TRUE(less(row("á"), row("b")));
    EXPECT_TRUE(equal(rows.back(), row("")));
}

TEST(Store, Utf16Conversion) {
    EXPECT_EQ(store::utf16_from_utf8("Ütő"), u"Ütő");
    EXPECT_EQ(store::utf16_from_utf8("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(store::utf16_from_utf8("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(store::utf16_from_utf8("\xC0\xAF!"), u"\uFFFD\uFFFD!");
    EXPECT_EQ(store::utf16_from_utf8("\xED\xA0\x80x"), u"\uFFFDx");
    EXPECT_EQ(store::like_escaped("100%_a\\b"), "100\\%\\_a\\\\b");
}

TEST(Store, SaveRecordBindsByDeclaredType) {
    TempDir dir;
    auto core = open_core(dir);
    Json::object client{{"recordName", "C1"}, {"name", "Kovács és Társa Kft."}, {"city", "Budapest"}};
    EXPECT_TRUE(core->save_record(client, "clients"));
    auto rows = stored_query(*core, "SELECT * FROM clients");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), 22u);  // with when it changed, the change it stood over and the last made here
    EXPECT_EQ(rows[0]["name"], Json("Kovács és Társa Kft."));
    EXPECT_EQ(rows[0]["identifier_number"], Json(""));
    EXPECT_EQ(rows[0]["currency_id"], Json(""));  // an empty text, not the column default or NULL
    EXPECT_EQ(rows[0]["synced"], Json(0));
    EXPECT_EQ(rows[0]["search"], Json(search_text(client)));
    EXPECT_FALSE(rows[0]["search"].string_value().empty());

    // The same name again: one row, made from the second record alone.
    EXPECT_TRUE(core->save_record({{"recordName", "C1"}, {"email", "a@b.hu"}, {"synced", 1e10}}, "clients"));
    rows = stored_query(*core, "SELECT * FROM clients");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["name"], Json(""));
    EXPECT_EQ(rows[0]["city"], Json(""));
    EXPECT_EQ(rows[0]["email"], Json("a@b.hu"));
    EXPECT_EQ(rows[0]["synced"], Json(INT_MAX));  // saturated into the INT column

    Json::object document{{"recordName", "D1"},
                          {"number_formatted", 12},        // a number in a text column
                          {"paid", true},                  // a boolean in an INT column
                          {"task_progress", "50"},         // a text in an INT column
                          {"number", -2.9},                // truncated toward zero
                          {"created", 1667313045000.0},    // whole milliseconds
                          {"modified", 1.75},              // a fraction is cut off
                          {"exchange_rate", 392.25},
                          {"total_net_amount", true},
                          {"total_tax_amount", "7"},
                          {"unknown_member", "ignored"}};
    EXPECT_TRUE(core->save_record(document, "documents"));
    auto doc = stored_query(*core, "SELECT * FROM documents WHERE recordName = 'D1'");
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0]["number_formatted"], Json(""));
    EXPECT_EQ(doc[0]["paid"], Json(1));
    EXPECT_EQ(doc[0]["task_progress"], Json(0));
    EXPECT_EQ(doc[0]["number"], Json(-2));
    EXPECT_EQ(doc[0]["created"], Json(1667313045000.0));
    EXPECT_EQ(doc[0]["modified"], Json(1));
    EXPECT_EQ(doc[0]["exchange_rate"], Json(392.25));
    EXPECT_EQ(doc[0]["total_net_amount"], Json(1));
    EXPECT_EQ(doc[0]["total_tax_amount"], Json(0));
    EXPECT_EQ(doc[0].count("unknown_member"), 0u);
    EXPECT_EQ(typeof_column(*core, "documents", "paid", "D1"), "integer");
    EXPECT_EQ(typeof_column(*core, "documents", "created", "D1"), "integer");
    EXPECT_EQ(typeof_column(*core, "documents", "exchange_rate", "D1"), "real");
    EXPECT_EQ(typeof_column(*core, "documents", "number_formatted", "D1"), "text");
    EXPECT_TRUE(core->save_record({{"recordName", "D1"}, {"paid", false}, {"created", 9.3e18}}, "documents"));
    EXPECT_EQ(stored_query(*core, "SELECT paid FROM documents")[0]["paid"], Json(0));
    {
        store::Statement big(*core, "SELECT created FROM documents");
        ASSERT_TRUE(big.step());
        EXPECT_EQ(big.column_int64(0), INT64_MAX);
    }

    // Lines are keyed by id and have no synced column; the search text is left to the caller.
    EXPECT_TRUE(core->save_record({{"id", "D1-001"}, {"name", "Line"}, {"synced", 5}}, "document_lines"));
    EXPECT_TRUE(core->save_record({{"id", "D1-001"}, {"name", "Line again"}}, "document_lines"));
    auto lines = stored_query(*core, "SELECT * FROM document_lines");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["name"], Json("Line again"));
    EXPECT_EQ(lines[0]["search"], Json(""));

    // A table the database lacks: nothing is written.
    EXPECT_FALSE(core->save_record({{"recordName", "X"}}, "no_such_table"));
    EXPECT_FALSE(core->save_record({{"recordName", "X"}}, "clients\" (recordName) VALUES ('Y'); --"));
    EXPECT_EQ(stored_query(*core, "SELECT * FROM clients").size(), 1u);

    // A table that changes under the store is written in its new form.
    stored_query(*core, "CREATE TABLE extra (recordName VARCHAR PRIMARY KEY, a INT)");
    EXPECT_TRUE(core->save_record({{"recordName", "E"}, {"a", 3}}, "extra"));
    stored_query(*core, "DROP TABLE extra; CREATE TABLE extra (recordName VARCHAR PRIMARY KEY, b DOUBLE, c VARCHAR)");
    EXPECT_TRUE(core->save_record({{"recordName", "E"}, {"b", 0.5}, {"c", "x"}}, "extra"));
    auto extra = stored_query(*core, "SELECT * FROM extra");
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0]["b"], Json(0.5));
    EXPECT_EQ(extra[0]["c"], Json("x"));
    { store::Statement drop(*core, "DROP TABLE extra"); drop.run(); }
    { store::Statement create(*core, "CREATE TABLE extra (recordName VARCHAR PRIMARY KEY, d VARCHAR)"); create.run(); }
    EXPECT_TRUE(core->save_record({{"recordName", "E"}, {"d", "y"}}, "extra"));
    EXPECT_EQ(stored_query(*core, "SELECT * FROM extra")[0]["d"], Json("y"));
}

TEST(Store, RefusedWritesKeepWhyAndGoThroughOnceTheFileCanBeWritten) {
    failing_disk::install();
    TempDir dir;
    auto core = open_core(dir, "hu", "Acme-Kft");
    const Json::object client{{"recordName", "C1"}, {"name", "Kovács Bt."}};
    const auto stored = [&] { return stored_query(*core, "SELECT * FROM clients WHERE recordName = 'C1'").size(); };
    EXPECT_EQ(core->last_write_failure(), StoreFailure::none);
    for (const auto& [state, failure] : {std::pair{failing_disk::State::full, StoreFailure::disk_full},
                                         std::pair{failing_disk::State::read_only, StoreFailure::read_only}}) {
        failing_disk::Scoped refused(state);
        EXPECT_FALSE(core->save_record(client, "clients"));
        EXPECT_EQ(core->last_write_failure(), failure);
        // A write of several statements is refused as a whole, for the same reason.
        store::Transaction transaction(*core);
        EXPECT_FALSE(core->save_record(client, "clients") && transaction.commit());
        EXPECT_EQ(core->last_write_failure(), failure);
    }
    EXPECT_EQ(stored(), 0u);
    // A full disk or a read-only one that the system reports as an I/O error (a sync, a truncation)
    // is told by the system's own reason, as the user can act on it.
    for (const auto& [code, error, failure] :
         {std::tuple{SQLITE_IOERR_FSYNC, ENOSPC, StoreFailure::disk_full}, {SQLITE_IOERR_WRITE, EDQUOT, StoreFailure::disk_full},
          {SQLITE_IOERR_TRUNCATE, EROFS, StoreFailure::read_only}, {SQLITE_IOERR_WRITE, EIO, StoreFailure::other}})
        EXPECT_EQ(store::failure_of(code, error), failure) << code << " " << error;

    // Another program holds the file: the store waits a moment, then says so.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir.path() + "data/Acme-Kft.tvr").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    stored_query(*core, "PRAGMA busy_timeout = 50");
    EXPECT_FALSE(core->save_record(client, "clients"));
    EXPECT_EQ(core->last_write_failure(), StoreFailure::locked);
    EXPECT_FALSE(store::Transaction(*core).active());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(core->save_record(client, "clients"));
    EXPECT_EQ(stored(), 1u);
}

TEST(Store, QuotesPercentAndUnderscoreAreStoredAndFoundIntact) {
    TempDir dir;
    auto core = open_core(dir);
    const std::string tricky = "O'Brien 100% _x_ \\ '); DELETE FROM clients; --";
    const std::string with_nul("before\0after", 12);
    core->save_record({{"recordName", "plain1"}, {"name", "OBrien 100 x"}, {"note", "keep"}}, "clients");
    core->save_record({{"recordName", "plain2"}, {"name", "OBrien 1000 axa"}, {"note", "keep"}}, "clients");
    core->save_record({{"recordName", "quote'd"}, {"name", tricky}, {"note", with_nul}}, "clients");
    auto before = stored_query(*core, "SELECT * FROM clients WHERE recordName LIKE 'plain%' ORDER BY recordName");
    ASSERT_EQ(before.size(), 2u);

    auto all = stored_query(*core, "SELECT * FROM clients ORDER BY recordName");
    ASSERT_EQ(all.size(), 3u);
    auto stored = stored_rows(*core, "SELECT * FROM clients WHERE recordName = ?", {"quote'd"});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["name"], Json(tricky));
    EXPECT_EQ(stored[0]["note"], Json(with_nul));

    // Found by a LIKE pattern with the value escaped, and only that row.
    for (const std::string& part : {std::string("100% _x_"), std::string("O'Brien"), std::string("_x_ \\")}) {
        auto found = stored_rows(*core, "SELECT * FROM clients WHERE name LIKE ? ESCAPE '\\'",
                                 {"%" + store::like_escaped(part) + "%"});
        ASSERT_EQ(found.size(), 1u) << part;
        EXPECT_EQ(found[0]["recordName"], Json("quote'd"));
    }
    EXPECT_EQ(stored_rows(*core, "SELECT * FROM clients WHERE name LIKE ? ESCAPE '\\'", {"%" + store::like_escaped("0%") + "%"}).size(), 1u);

    // Rewriting the row touches no other row.
    core->save_record({{"recordName", "quote'd"}, {"name", tricky + "'"}}, "clients");
    EXPECT_EQ(stored_query(*core, "SELECT * FROM clients WHERE recordName LIKE 'plain%' ORDER BY recordName"), before);
    EXPECT_EQ(stored_query(*core, "SELECT * FROM clients").size(), 3u);
}

