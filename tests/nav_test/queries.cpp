// The tax-authority client's queries against the loopback server: the taxpayer query filling the
// client fields, and the transaction-status query storing its result on each invoice.
#include "tests/nav_test/fixture.h"

TEST_F(NavQueries, TaxpayerQueryFillsTheClientFields) {
    ScopedEnv env(nav.env());
    nav.add_taxpayer({"87654321",
                      "2",
                      "13",
                      "Kovács & Társa Kft.",
                      {address("HQ", "1234", "Budapest", "Fő", "utca", "12."),
                       address("SITE", "6720", "Szeged", "Kárász", "utca", "5.", "B", "2", "3", "4")}});

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto results = taxpayer("87654321-2-13");
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["name"].string_value(), "Kovács & Társa Kft.");
    EXPECT_EQ(results[0]["identifierNumber"].string_value(), "87654321-2-13");
    EXPECT_EQ(results[0]["postcode"].string_value(), "1234");
    EXPECT_EQ(results[0]["city"].string_value(), "Budapest");
    // The street is the first address's own: no part of the second fills in what it lacks.
    EXPECT_EQ(results[0]["street"].string_value(), "Fő utca 12.");
    auto calls = nav.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].error_code, "");
    EXPECT_EQ(calls[0].tax_number, "12345678");
    EXPECT_NE(calls[0].request.body.find("<taxNumber>87654321</taxNumber></QueryTaxpayerRequest>"), std::string::npos);
    EXPECT_EQ(printed.find(user.password), std::string::npos);

    // Without the other parts: no gaps and no trailing blanks.
    nav.add_taxpayer({"11223344", "1", "01", "Egyéni Vállalkozó", {address("HQ", "9700", "Szombathely", "Kossuth Lajos", "utca", "1.")}});
    results = taxpayer("11223344");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["street"].string_value(), "Kossuth Lajos utca 1.");
    EXPECT_EQ(results[0]["identifierNumber"].string_value(), "11223344-1-01");

    // Not in the register: the authority says no valid taxpayer has it.
    results = taxpayer("99999999");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], Json(Json::object{{"failure", "invalid"}}));

    // A name in a comment before the taxpayer's own is no name.
    nav.rewrite_next("queryTaxpayer", [](const std::string& reply) {
        const std::size_t at = reply.find("<taxpayerName>");
        return reply.substr(0, at) + "<!--<taxpayerName>Álnév Kft.</taxpayerName>-->" + reply.substr(at);
    });
    EXPECT_EQ(taxpayer("11223344").at(0)["name"].string_value(), "Egyéni Vállalkozó");
}

TEST_F(NavQueries, TaxpayerQueryRefusals) {
    ScopedEnv env(nav.env());
    nav.add_taxpayer({"87654321", "2", "13", "Példa Kft.", {address("HQ", "1234", "Budapest", "Fő", "utca", "1.")}});

    // Nothing is asked without a full tax number or the user's credentials.
    auto results = taxpayer("8765432");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].is_null());
    supplier["nav_user_pwd"] = "";
    write_supplier();
    results = taxpayer("87654321");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].is_null());
    supplier["nav_user_pwd"] = user.password;
    supplier["identifier_number"] = "1234567";
    write_supplier();
    EXPECT_TRUE(taxpayer("87654321").at(0).is_null());
    EXPECT_EQ(nav.calls().size(), 0u);
    supplier["identifier_number"] = "12345678";
    write_supplier();

    // A wrong password or signing key is refused by the service, in its own words.
    supplier["nav_user_pwd"] = "not-the-password";
    write_supplier();
    results = taxpayer("87654321");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], Json(Json::object{{"failure", "refused"}, {"message", "Helytelen authentikációs adatok!"}}));
    EXPECT_EQ(nav.calls().back().error_code, "INVALID_SECURITY_USER");
    supplier["nav_user_pwd"] = user.password;
    supplier["nav_xml_alairokulcs"] = "another-signing-key";
    write_supplier();
    results = taxpayer("87654321");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["failure"].string_value(), "refused");
    EXPECT_EQ(nav.calls().back().error_code, "INVALID_REQUEST_SIGNATURE");
    ASSERT_EQ(nav.calls().size(), 2u);

    // No server, or a front's page in its place: no answer.
    supplier["nav_xml_alairokulcs"] = user.signing_key;
    write_supplier();
    nav.fail_next("queryTaxpayer", NavQueryFault::unavailable);
    EXPECT_EQ(taxpayer("87654321").at(0), Json(Json::object{{"failure", "unanswered"}}));
    ScopedEnv down("TAVRIN_NAV_URL", dead_url());
    results = taxpayer("87654321");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], Json(Json::object{{"failure", "unanswered"}}));
}

TEST_F(NavQueries, StatusQueryStoresTheResultOnEachInvoice) {
    ScopedEnv env(nav.env());
    const std::string done = invoice("TXDONE", 100);
    const std::string warned = invoice("TXWARN", 90);
    const std::string aborted = invoice("TXABORT", 80);
    const std::string processing = invoice("TXPROC", 70);
    const std::string received = invoice("TXRECV", 60);
    const std::string unset = invoice("TXNULL", 50);
    const std::string empty_id = invoice("", 40);
    const std::string proforma = invoice("TXPRO", 30, "PROFORMA");
    const std::string reported = invoice("TXOLD", 20);
    // An invoice written without the member holds NULL: it is unreported all the same.
    stored_query(*core, "UPDATE documents SET nav_status = NULL WHERE recordName = '" + unset + "'");
    stored_query(*core, "UPDATE documents SET nav_status = 'DONE' WHERE recordName = '" + reported + "'");
    stored_query(*core, "UPDATE documents SET synced = 1");

    nav.set_transaction("TXDONE", {"DONE", {}, {}});
    nav.set_transaction("TXWARN", {"DONE", {{false, "WARN", "VAT_RATE_MISMATCH", "ÁFA-kulcs eltér"},
                                            {false, "INFO", "X", "y"}}, {}});
    nav.set_transaction("TXABORT", {"ABORTED", {{true, "ERROR", "SCHEMA_VIOLATION", "a < b"},
                                                {false, "ERROR", "INVOICE_NUMBER_NOT_UNIQUE", "már létezik"}}, {}});
    nav.set_transaction("TXPROC", {"PROCESSING", {}, {}});
    nav.set_transaction("TXRECV", {"RECEIVED", {}, {}});
    nav.set_transaction("TXNULL", {"DONE", {{false, "WARN", "W", "w"}}, {}});
    nav.set_transaction("TXPRO", {"DONE", {}, {}});
    nav.set_transaction("TXOLD", {"ABORTED", {}, {}});

    EXPECT_EQ(status_query(), std::vector<bool>{true});

    EXPECT_EQ(row(done)["nav_status"].string_value(), "DONE");
    EXPECT_EQ(row(warned)["nav_status"].string_value(), "DONEWARN");
    EXPECT_EQ(row(aborted)["nav_status"].string_value(), "ABORTEDERROR");
    EXPECT_EQ(row(unset)["nav_status"].string_value(), "DONEWARN");
    for (const std::string& name : {done, warned, aborted, unset}) {
        EXPECT_EQ(row(name)["synced"].int_value(), 0) << name;
        EXPECT_FALSE(row(name)["nav_transaction_id"].string_value().empty()) << name;
    }
    // Still in progress, refused (no transaction id), not an invoice, already final: untouched.
    for (const std::string& name : {processing, received, empty_id}) {
        EXPECT_EQ(row(name)["nav_status"].string_value(), "") << name;
        EXPECT_EQ(row(name)["synced"].int_value(), 1) << name;
    }
    EXPECT_EQ(row(proforma)["nav_status"].string_value(), "");
    EXPECT_EQ(row(reported)["nav_status"].string_value(), "DONE");

    // Newest first, each signed for the invoice's own supplier tax number.
    std::vector<std::string> asked;
    for (const NavCall& call : nav.calls()) {
        asked.push_back(xml_tag_value(call.request.body, "transactionId"));
        if (call.error_code.empty()) {
            EXPECT_EQ(call.tax_number, "12345678");
        }
        EXPECT_TRUE(std::regex_match(call.request_id, std::regex("[+a-zA-Z0-9_]{1,30}"))) << call.request_id;
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"", "TXNULL", "TXRECV", "TXPROC", "TXABORT", "TXWARN", "TXDONE"}));
    EXPECT_EQ(nav.calls().front().error_code, "INVALID_REQUEST");

    // The next run asks only what is still open.
    nav.set_transaction("TXPROC", {"DONE", {}, {}});
    EXPECT_EQ(status_query(), std::vector<bool>{true});
    EXPECT_EQ(row(processing)["nav_status"].string_value(), "DONE");
    EXPECT_EQ(nav.calls().size(), 7u + 3u);
}

TEST_F(NavQueries, StatusQueryAsksTheTenNewest) {
    ScopedEnv env(nav.env());
    for (int i = 0; i < 12; ++i) {
        const std::string id = "TX" + std::to_string(i);
        invoice(id, 1000 - i);  // TX11 is the newest
        nav.set_transaction(id, {"DONE", {}, {}});
    }
    EXPECT_EQ(status_query(), std::vector<bool>{true});
    std::set<std::string> asked;
    for (const NavCall& call : nav.calls()) asked.insert(xml_tag_value(call.request.body, "transactionId"));
    EXPECT_EQ(asked.size(), 10u);
    EXPECT_EQ(asked.count("TX0") + asked.count("TX1"), 0u);
    EXPECT_EQ(stored_rows(*core, "SELECT recordName FROM documents WHERE nav_status = ''").size(), 2u);
}

TEST_F(NavQueries, StatusQueryWithTheServerDownLosesNothing) {
    const std::string first = invoice("TXA", 20);
    const std::string second = invoice("TXB", 10);
    stored_query(*core, "UPDATE documents SET synced = 1");
    nav.set_transaction("TXA", {"DONE", {{false, "WARN", "VAT_RATE_MISMATCH", "eltér"}}, {}});
    nav.set_transaction("TXB", {"ABORTED", {}, {}});
    const auto before = stored_rows(*core, "SELECT * FROM documents ORDER BY recordName");

    {
        ScopedEnv down("TAVRIN_NAV_URL", dead_url());
        EXPECT_EQ(status_query(), std::vector<bool>{true});
    }
    EXPECT_EQ(stored_rows(*core, "SELECT * FROM documents ORDER BY recordName"), before);

    // A refused user changes nothing either.
    ScopedEnv env(nav.env());
    supplier["nav_user_pwd"] = "wrong-password";
    write_supplier();
    EXPECT_EQ(status_query(), std::vector<bool>{true});
    EXPECT_EQ(stored_rows(*core, "SELECT * FROM documents ORDER BY recordName"), before);
    ASSERT_EQ(nav.calls().size(), 2u);
    EXPECT_EQ(nav.calls()[0].error_code, "INVALID_SECURITY_USER");
    supplier["nav_user_pwd"] = user.password;
    write_supplier();

    // Replies that are not what they claim, each refused in the log: a final status under funcCode
    // ERROR; the word in a comment or an error text beside a status still in progress; a result code
    // with markup or of any length; a reply cut short.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string done_in_text = "<!--<invoiceStatus>DONE</invoiceStatus>--><message><![CDATA[<invoiceStatus>"
                                     "DONE</invoiceStatus>]]></message>";
    // The log's word for each (none for a sound reply of a status still in progress).
    const std::vector<std::pair<const char*, NavFake::Rewrite>> roads{
        {"funcCode is not OK",
         [&](const std::string& reply) {
             return replaced(reply, "<ns2:funcCode>OK</ns2:funcCode>",
                             "<ns2:funcCode>ERROR</ns2:funcCode><ns2:errorCode>OPERATION_FAILED</ns2:errorCode>");
         }},
        {nullptr, [&](const std::string& reply) {
             const std::string status = reply.find("DONE") != std::string::npos ? "DONE" : "ABORTED";
             return replaced(reply, "<invoiceStatus>" + status + "</invoiceStatus>",
                             done_in_text + "<invoiceStatus>PROCESSING</invoiceStatus>");
         }},
        {"validation result code",
         [&](const std::string& reply) {
             return replaced(replaced(reply, "<validationResultCode>WARN</validationResultCode>",
                                      "<validationResultCode>WA<b>R</b>N</validationResultCode>"),
                             "<invoiceStatus>ABORTED</invoiceStatus>",
                             "<invoiceStatus>ABORTED</invoiceStatus><businessValidationMessages><validationResultCode>" +
                                 std::string(300, 'E') + "</validationResultCode></businessValidationMessages>");
         }},
        {"no whole XML document", [](const std::string& reply) { return reply.substr(0, reply.size() - 20); }},
    };
    for (const auto& [word, rewrite] : roads) {
        nav.rewrite_next("queryTransactionStatus", rewrite);
        nav.rewrite_next("queryTransactionStatus", rewrite);
        testing::internal::CaptureStderr();
        EXPECT_EQ(status_query(), std::vector<bool>{true});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stored_rows(*core, "SELECT * FROM documents ORDER BY recordName"), before) << log;
        if (word) EXPECT_NE(log.find(word), std::string::npos) << log;
        else EXPECT_EQ(log, "");
        EXPECT_EQ(log.find(first), std::string::npos) << log;
    }

    // Back online, both are stored.
    EXPECT_EQ(status_query(), std::vector<bool>{true});
    EXPECT_EQ(row(first)["nav_status"].string_value(), "DONEWARN");
    EXPECT_EQ(row(second)["nav_status"].string_value(), "ABORTED");
}

TEST_F(NavQueries, StatusQueryNeedsCredentialsAndOpenInvoices) {
    ScopedEnv env(nav.env());
    // No open invoice: nothing is asked.
    EXPECT_EQ(status_query(), std::vector<bool>{false});
    invoice("TXA", 10);
    // The exchange key is required though the query does not use it.
    supplier.erase("nav_xml_cserekulcs");
    write_supplier();
    EXPECT_EQ(status_query(), std::vector<bool>{false});
    EXPECT_EQ(nav.calls().size(), 0u);
    supplier["nav_xml_cserekulcs"] = user.exchange_key;
    write_supplier();
    nav.set_transaction("TXA", {"RECEIVED", {}, {}});
    EXPECT_EQ(status_query(), std::vector<bool>{true});
    EXPECT_EQ(nav.calls().size(), 1u);
}
