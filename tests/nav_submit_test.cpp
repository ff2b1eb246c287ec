// Invoice submission against the loopback tax authority (which checks the schema, the password hash,
// the signature over the sent invoice data and the exchange token), its refusals, the DEMO answer,
// and the upload to the accounting service.
#include "core/Core.h"
#include "core/nav/report_internal.h"
#include "core/net/lease.h"
#include "core/store/store_internal.h"
#include "tests/fakes/cashbook_fake.h"
#include "core/nav/report_internal.h"
#include "core/net/lease.h"
#include "tests/fakes/nav_fake.h"
#include "tests/fakes/slow_proxy.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using json11::Json;

namespace {

const std::string kSchemaDir = std::string(TAVRIN_TEST_DATA) + "/../../resources/nav/";

std::string decoded(std::string base64) {
    base64.push_back('\0');
    const std::size_t size = base64_decode(base64.size() - 1, base64.data());
    return base64.substr(0, size);
}

class NavSubmit : public ::testing::Test {
protected:
    void SetUp() override {
        set_clock([] { return std::time_t(1767261600); });
        core = make_core(dir.path() + "data/", "hu");
        core->current_account = "ACME";
        core->open_database();
        ASSERT_NE(core->db, nullptr);
        nav.add_user(user);
        set_credentials(user.password, user.exchange_key);
    }
    void TearDown() override {
        core.reset();
        set_clock({});
    }

    void set_credentials(const std::string& password, const std::string& exchange_key) {
        Json::object supplier = stored_setting(*core, "supplier").object_items();
        supplier["nav_user_id"] = user.login;
        supplier["nav_user_pwd"] = password;
        supplier["nav_xml_alairokulcs"] = user.signing_key;
        supplier["nav_xml_cserekulcs"] = exchange_key;
        ASSERT_TRUE(core->save_record(Json::object{{"recordName", "supplier"}, {"value", Json(supplier).dump()}},
                                      "settings"));
    }
    // A net-priced line at the first tax (27 %) in the first unit.
    Json line(double quantity, double price) {
        return Json::object{{"name", "Alma"}, {"quantity", quantity}, {"price", price}, {"price_type", "NET"}};
    }
    Json::object invoice(const std::string& number, Json::object extra = {}) {
        Json::object d{{"recordName", "INVOICE-" + number}, {"type", "INVOICE"}, {"number_formatted", "2026/" + number},
                       {"issue_date", "2026-01-01"}, {"delivery_date", "2026-01-01"}, {"due_date", "2026-01-09"},
                       {"currency_code", "HUF"}, {"exchange_rate", 1}, {"supplier_identifier_number", "12345678-2-42"},
                       {"supplier_name", "ACME Kft"}, {"supplier_country_code", "HU"}, {"supplier_postcode", "1234"},
                       {"supplier_city", "Budapest"}, {"supplier_street", "Fő utca 1 & 3"},
                       {"client_status", "PRIVATE_PERSON"}};
        for (auto& [k, v] : extra) d[k] = v;
        return d;
    }
    // The operation and invoice data of the transaction a result names.
    std::pair<std::string, std::string> submitted(const std::string& result) {
        EXPECT_EQ(result.rfind("ok^", 0), 0u) << result;
        const NavTransaction t = nav.transaction(result.substr(3));
        if (t.invoices.size() != 1) return {};
        return {t.invoices[0].first, decoded(t.invoices[0].second)};
    }

    TempDir dir;
    ScopedEnv schema{"TAVRIN_SCHEMA_DIR", kSchemaDir};
    NavFake nav{std::string(TAVRIN_TEST_DATA) + "/nav"};
    ScopedEnv nav_url{nav.env()};
    NavUser user{"acmeuser01", "Titok&Jelszo1", "ce-8f5e-215119fa7dd621DLMRHRLH2S", "CE8F5E215119FA7D", "12345678"};
    std::unique_ptr<Core> core;
};

// One submission as a report makes it: "ok^" + the transaction id, the refusal's text, or how it
// ended without an answer.
std::string send_invoice(Core& core, std::vector<Json> lines, Json::object document) {
    const NavSubmission sent = core.nav_submit_invoice(std::move(lines), std::move(document), nav_new_request_id());
    switch (sent.outcome) {
    case NavSubmission::Outcome::accepted:
        return "ok^" + sent.text;
    case NavSubmission::Outcome::not_reached:
        return "not reached";
    case NavSubmission::Outcome::unknown:
        return "no answer";
    default:
        return sent.text;
    }
}

TEST_F(NavSubmit, NewAndCancellingInvoicesAreAccepted) {
    const std::vector<Json> lines = {line(2, 1000), line(1, 500)};
    const Json::object document = invoice("00012");
    const std::string result = send_invoice(*core, lines, document);
    const auto [operation, data] = submitted(result);
    EXPECT_EQ(operation, "CREATE");
    EXPECT_EQ(data, core->nav_invoice_data_xml(lines, document, ""));

    const std::vector<NavCall> calls = nav.calls();  // each passed the fake's checks (error_code empty)
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation + calls[0].error_code, "tokenExchange");
    EXPECT_EQ(calls[1].operation + calls[1].error_code, "manageInvoice");
    // The submission's id is not made from the number: a second try of the same number gets another.
    EXPECT_NE(calls[1].request_id, calls[0].request_id);
    EXPECT_EQ(calls[1].request_id.find("202600012"), std::string::npos);

    // The save flow keeps the transaction id on the document.
    Json::object saved = document;
    saved["nav_transaction_id"] = result.substr(3);
    ASSERT_EQ(core->save_document(lines, false, saved), "INVOICE-00012");
    EXPECT_EQ(Json(stored_rows(*core, "SELECT nav_transaction_id AS id FROM documents").at(0))["id"],
              Json(result.substr(3)));

    // Negative total with a reference: STORNO; without one, or positive with one: CREATE.
    const auto storno = submitted(send_invoice(*core, 
        {line(-2, 1000)},
        invoice("00013", {{"reference_recordName", "INVOICE-00012"}, {"reference_number_formatted", "2026/00012"}})));
    EXPECT_EQ(storno.first, "STORNO");
    EXPECT_NE(storno.second.find("<originalInvoiceNumber>2026/00012</originalInvoiceNumber>"), std::string::npos);
    EXPECT_EQ(submitted(send_invoice(*core, {line(-2, 1000)}, invoice("00014"))).first, "CREATE");
    EXPECT_EQ(submitted(send_invoice(*core, {line(2, 1000)}, invoice("00015", {{"reference_recordName", "X"}})))
                  .first,
              "CREATE");
}

TEST_F(NavSubmit, RefusalsAndFailuresAreReported) {
    // Invalid invoice data: nothing is sent, the message comes back, and the log names the invoice and
    // where and why it failed, never the customer.
    auto to_customer = [&](const std::string& number, const std::string& tax_number) {
        return invoice(number, {{"client_status", "DOMESTIC"}, {"client_identifier_number", tax_number},
                                {"client_name", "Vevő Bt"}, {"client_country_code", "HU"}, {"client_postcode", "7600"},
                                {"client_city", "Pécs"}, {"client_street", "Király utca 5"}});
    };
    const Json::object bad = to_customer("00020", "7654321-1-13");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string invalid = send_invoice(*core, {line(1, 10)}, bad);
    std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(invalid.find("taxpayerId"), std::string::npos) << invalid;
    EXPECT_NE(printed.find("2026/00020"), std::string::npos) << printed;
    EXPECT_NE(printed.find("customerInfo"), std::string::npos) << printed;
    EXPECT_NE(printed.find("customerTaxNumber error "), std::string::npos) << printed;
    for (const char* customer : {"Vevő Bt", "Pécs", "Király", "7600", "7654321", "Alma"})
        EXPECT_EQ(printed.find(customer), std::string::npos) << customer << " in " << printed;
    EXPECT_EQ(nav.calls().size(), 0u);

    // A wrong password is refused at the token exchange; the log gets the service's codes.
    set_credentials("wrong", user.exchange_key);
    testing::internal::CaptureStderr();
    EXPECT_EQ(send_invoice(*core, {line(1, 10)}, to_customer("00021", "87654321-1-13")),
              "Helytelen authentikációs adatok!");
    printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("2026/00021: ERROR INVALID_SECURITY_USER"), std::string::npos) << printed;
    for (const char* customer : {"Vevő Bt", "Pécs", "Király", "87654321", "Helytelen"})
        EXPECT_EQ(printed.find(customer), std::string::npos) << customer << " in " << printed;
    EXPECT_EQ(nav.calls().size(), 1u);
    // A wrong exchange key yields a meaningless token, which the service refuses.
    set_credentials(user.password, "0000000000000000");
    const std::string meaningless = send_invoice(*core, {line(1, 10)}, invoice("00022"));
    EXPECT_EQ(nav.calls().back().operation, "manageInvoice");
    EXPECT_EQ(meaningless, nav.calls().back().error_message);
    EXPECT_NE(meaningless, "");
    set_credentials(user.password, user.exchange_key);

    // Only a whole reply whose result says funcCode OK, with a transaction id of the service's form, is
    // an acceptance; anything else is no answer (the invoice may be there all the same). The reply is
    // read as a document: an id or a result in a comment, or a refusal cut short, is neither.
    auto manage_reply = [](const std::string& result, const std::string& rest) {
        return "<ManageInvoiceResponse xmlns:ns2=\"http://schemas.nav.gov.hu/NTCA/1.0/common\"><ns2:result>" + result +
               "</ns2:result>" + rest + "</ManageInvoiceResponse>";
    };
    auto cut = [](const std::string& reply) { return reply.substr(0, reply.rfind("</")); };
    const std::string ok = "<ns2:funcCode>OK</ns2:funcCode>";
    nav.route("POST", "/invoiceService/v3/manageInvoice", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manage_reply(ok, "<transactionId>T77_X</transactionId>"), "application/xml");
    });
    EXPECT_EQ(send_invoice(*core, {line(1, 10)}, invoice("00024")), "ok^T77_X");
    const std::string refused = "<ns2:funcCode>ERROR</ns2:funcCode><ns2:message>Elutasítva</ns2:message>";
    for (const std::string& reply :
         {manage_reply("<ns2:funcCode>WARN</ns2:funcCode>", "<transactionId>T77</transactionId>"),
          manage_reply(ok, "<transactionId>T-77</transactionId>"), manage_reply(ok, "<!--<transactionId>T77</transactionId>-->"),
          manage_reply("<!--" + ok + "-->", "<transactionId>T77</transactionId>"),
          cut(manage_reply(ok, "<transactionId>T77</transactionId>")), cut(manage_reply(refused, ""))}) {
        nav.route("POST", "/invoiceService/v3/manageInvoice", [reply](const httplib::Request&, httplib::Response& response) {
            response.set_content(reply, "application/xml");
        });
        EXPECT_EQ(send_invoice(*core, {line(1, 10)}, invoice("00024")), "no answer") << reply;
    }
    nav.route("POST", "/invoiceService/v3/manageInvoice", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manage_reply(refused, ""), "application/xml");
    });
    EXPECT_EQ(send_invoice(*core, {line(1, 10)}, invoice("00024")), "Elutasítva");
    nav.route("POST", "/invoiceService/v3/manageInvoice", [](const httplib::Request&, httplib::Response& response) {
        response.status = 502;
        response.set_content("<html>Bad gateway</html>", "text/html");
    });
    EXPECT_EQ(send_invoice(*core, {line(1, 10)}, invoice("00025")), "no answer");

    // A question after an invoice's number answered with a reply cut short after its funcCode OK is a
    // failure, never "no invoice under this number".
    Core::NavSought sought;
    sought.number = "2026/00099";
    sought.tax_number = "12345678";
    EXPECT_EQ(core->nav_invoice_holder(sought).state, NavFound::State::absent);
    nav.rewrite_next("queryInvoiceData", [](const std::string& reply) {
        const std::string result_end = "</ns2:result>";
        return reply.substr(0, reply.find(result_end) + result_end.size());
    });
    EXPECT_EQ(core->nav_invoice_holder(sought).state, NavFound::State::refused);
    EXPECT_EQ(nav.calls().back().operation, "queryInvoiceData");

    // No server at all.
    ScopedEnv nowhere("TAVRIN_NAV_URL", "http://127.0.0.1:1");
    testing::internal::CaptureStdout();
    EXPECT_EQ(send_invoice(*core, {line(1, 10)}, invoice("00026")), "not reached");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A report whose reply is lost is settled by the invoice the authority holds under its number,
// asked first; an authority briefly unavailable (503 without a reply of its own) is asked again within
// the save's wait, and told in its own words while it stays so.
TEST_F(NavSubmit, ALostReplyIsSettledByItsNumberFirstAndABriefOutageIsWaitedOut) {
    ScopedEnv wait("TAVRIN_NAV_SETTLE_SECONDS", "10");
    auto asked_after_sending = [&](std::size_t from) {
        std::vector<std::string> operations;
        const std::vector<NavCall> calls = nav.calls();
        for (std::size_t at = from; at < calls.size(); ++at) operations.push_back(calls[at].operation);
        return operations;
    };
    std::size_t before = nav.calls().size();
    nav.fault_next_replies(NavReplyFault::drop);
    EXPECT_EQ(core->nav_report_invoice({line(1, 100)}, invoice("00050")).result, NavReport::Result::stored);
    EXPECT_EQ(asked_after_sending(before),
              (std::vector<std::string>{"tokenExchange", "manageInvoice", "queryInvoiceData"}));

    before = nav.calls().size();
    nav.fault_next_replies(NavReplyFault::drop);
    nav.fail_next("queryInvoiceData", NavQueryFault::unavailable);
    EXPECT_EQ(core->nav_report_invoice({line(1, 100)}, invoice("00051")).result, NavReport::Result::stored);
    EXPECT_EQ(asked_after_sending(before),
              (std::vector<std::string>{"tokenExchange", "manageInvoice", "queryInvoiceData", "queryInvoiceData"}));

    // Slow is not down: queries answered in 6 s, more than a settling call's own time, within the
    // request's limit, settle a lost reply and the processing of an accepted submission.
    {
        ScopedEnv limit("TAVRIN_NAV_REQUEST_SECONDS", "10");
        ScopedEnv long_wait("TAVRIN_NAV_SETTLE_SECONDS", "20");
        for (const char* operation : {"queryInvoiceData", "queryTransactionStatus"})
            nav.set_answer_delay(operation, std::chrono::seconds(6));
        nav.fault_next_replies(NavReplyFault::drop);
        EXPECT_EQ(core->nav_report_invoice({line(1, 100)}, invoice("00053")).result, NavReport::Result::stored);
        nav.set_processing_delay(std::chrono::milliseconds(300));
        EXPECT_EQ(core->nav_report_invoice({line(1, 100)}, invoice("00054")).result, NavReport::Result::stored);
        nav.set_processing_delay(std::chrono::milliseconds(0));
        for (const char* operation : {"queryInvoiceData", "queryTransactionStatus"})
            nav.set_answer_delay(operation, std::chrono::milliseconds(0));
    }
    // A token exchange answered 503 is asked again within the wait; for as long as the wait, it is
    // told as briefly unavailable, and nothing went out.
    nav.fail_next("tokenExchange", NavQueryFault::unavailable);
    EXPECT_EQ(core->nav_report_invoice({line(1, 100)}, invoice("00055")).result, NavReport::Result::stored);
    {
        // A wait shorter than the pause between two asks: the one 503 is all the wait sees, however
        // quickly it came.
        ScopedEnv short_wait("TAVRIN_NAV_SETTLE_SECONDS", "2");
        nav.fail_next("tokenExchange", NavQueryFault::unavailable);
        EXPECT_EQ(core->nav_report_invoice({line(1, 100)}, invoice("00056")).result, NavReport::Result::unavailable);
        const std::vector<std::string> received = nav.received_numbers();
        EXPECT_EQ(std::count(received.begin(), received.end(), "2026/00056"), 0);
    }

    ScopedEnv no_wait("TAVRIN_NAV_SETTLE_SECONDS", "0");
    nav.fault_next_replies(NavReplyFault::drop);
    nav.fail_next("queryInvoiceData", NavQueryFault::unavailable);
    const NavReport waiting = core->nav_report_invoice({line(1, 100)}, invoice("00052"));
    EXPECT_EQ(waiting.result, NavReport::Result::waiting);
    EXPECT_EQ(waiting.pending.reason, NavSettled::Reason::unavailable);
    EXPECT_EQ(core->nav_settle_report().result, NavSettled::Result::stored);

    // An outcome a later version kept under a word of its own is told as unknown, never as dropped.
    const Json later = Json::array{Json::object{{"request_id", "TVLATER"}, {"outcome", "annulled"}}};
    ASSERT_TRUE(core->save_record({{"recordName", store::kSettledReportsRow}, {"value", later.dump()}, {"synced", -1}},
                                  "settings"));
    EXPECT_EQ(core->nav_settled_outcome("TVLATER").result, NavSettled::Result::unknown);
}

// A slow line: the invoice's connection takes 8 s to set up, more than the margin of its leaving
// (7 s at the default limit), within its request's own limit: it goes, and is stored once. A sender
// held up past that margin between recording its leaving and starting its request sends nothing.
TEST_F(NavSubmit, ASlowConnectionNeverWithholdsTheInvoiceAndAHeldUpSenderSendsNothing) {
    ScopedEnv wait("TAVRIN_NAV_SETTLE_SECONDS", "60");
    const std::size_t sightings = lease::sightings_made();
    {
        SlowProxy slow_line(std::chrono::seconds(8), 1);
        ScopedEnv through(slow_line.env("nav.invalid", nav));
        EXPECT_EQ(core->nav_report_invoice({line(1, 100)}, invoice("00060")).result, NavReport::Result::stored);
        EXPECT_GE(slow_line.connections(), 2u);
    }
    const std::vector<std::string> received = nav.received_numbers();
    EXPECT_EQ(std::count(received.begin(), received.end(), "2026/00060"), 1);
    EXPECT_EQ(lease::sightings_made(), sightings) << "its own report record needs no sighting";

    auto held_up = [](const NavReportRecord& record) {
        if (record.phase == NavReportRecord::Phase::sending)
            nav_report::advance_boot_clock(static_cast<double>(nav_report::leaving_margin()) + 1);
    };
    const NavReport withheld = core->nav_report_invoice({line(1, 100)}, invoice("00061"), InvoiceKeeper::drafts, held_up);
    EXPECT_EQ(withheld.result, NavReport::Result::window_closed);
    const std::vector<std::string> after = nav.received_numbers();
    EXPECT_EQ(std::count(after.begin(), after.end(), "2026/00061"), 0);
}

// A listing read over several calls goes on under the interval it listed, whatever interval a later
// call needs: a transaction that a moved interval would have put on a page read before is still read.
TEST_F(NavSubmit, AResumedListingWhoseIntervalMovedReadsEveryTransaction) {
    nav.set_processing_delay(std::chrono::hours(1));
    nav.set_list_page_size(1);
    auto other_software = [&](int count, const std::string& first) {
        for (int index = 0; index < count; ++index) {
            const std::string number = first + std::to_string(index);
            nav.add_foreign_submission(user.login, "CREATE",
                                       base64_encode(core->nav_invoice_data_xml({line(1, 10)}, invoice(number), "")));
        }
    };
    nav.set_clock_offset(std::chrono::seconds(-600));
    other_software(5, "0010");
    nav.set_clock_offset(std::chrono::seconds(0));
    other_software(17, "002");
    const Json::object ours = invoice("00060");
    const Core::NavPayload payload = core->nav_invoice_payload({line(1, 100)}, ours);
    nav.fault_next_replies(NavReplyFault::drop);
    EXPECT_EQ(core->nav_submit_invoice({line(1, 100)}, ours, nav_new_request_id()).outcome,
              NavSubmission::Outcome::unknown);
    other_software(8, "003");

    Core::NavSought sought;
    sought.data_digest = sha3_512_hex(payload.data);
    sought.number = "2026/00060";
    sought.tax_number = "12345678-2-42";
    sought.request_id = "MOVED";
    // First listed from before the earlier transactions, then from after them.
    const std::time_t service_now = clock_now();
    sought.from = service_now - 700;
    sought.to = service_now + 1;
    const NavFound first = core->nav_find_submission(sought);
    ASSERT_EQ(first.state, NavFound::State::unread);
    EXPECT_LT(first.pages_read, first.pages_total);
    sought.from = service_now - 400;
    EXPECT_EQ(core->nav_find_submission(sought).state, NavFound::State::processing);
}

// Reports recorded here, lost before the authority, whose boot-clock readings are no moments of this
// boot, and a record from another computer whose clock is 3 hours behind, judged while one reply of
// the authority says its time is 10 minutes ahead: none is dropped before its lease's bound has passed
// here, each is dropped after it, and the company reports again. The other computer's moment is told
// on this computer's clock, or, where its clock is not known, not at all. No reply's time, however
// many replies of a run agree on it, ends another computer's report early or narrows its search, and
// a writer's first reply of a run is never written as its offset.
TEST_F(NavSubmit, ReadingsOutOfBoundsNeverSettleAReportEarly) {
    ScopedEnv no_wait("TAVRIN_NAV_SETTLE_SECONDS", "0");
    // Time passes on both clocks alike, as for a computer asleep.
    std::time_t now = clock_now();
    set_clock([&now] { return now; });
    auto let_the_bound_pass = [&now] {
        const double bound = lease::bound_seconds(lease::Kind::report) + 61;
        nav_report::advance_boot_clock(bound);
        now += static_cast<std::time_t>(bound);
    };
    int number = 70;
    // A report sent a moment ago, its request lost before the authority and its process gone.
    auto lost = [&](Json::object record) {
        const Json::object document = invoice("000" + std::to_string(++number));
        record["request_id"] = "TVBOUND_" + std::to_string(number);
        record["number_formatted"] = document.at("number_formatted");
        record["tax_number"] = "12345678-2-42";
        record["data_digest"] = sha3_512_hex(core->nav_invoice_payload({line(1, 100)}, document).data);
        record.emplace("written", static_cast<double>(now));
        record.emplace("written_boot", nav_report::boot_seconds());
        record["sent"] = record["written"];
        record["pid"] = 999999999.0;
        record["process_start"] = "1";
        record["document"] = document;
        record["lines"] = Json::array{line(1, 100)};
        return core->save_record({{"recordName", "nav_pending"}, {"value", Json(record).dump()}, {"synced", -1}},
                                 "settings");
    };
    auto dropped_after_its_bound = [&] {
        EXPECT_EQ(core->nav_settle_report().result, NavSettled::Result::waiting) << number;
        let_the_bound_pass();
        EXPECT_EQ(core->nav_settle_report().result, NavSettled::Result::dropped) << number;
    };
    const Json::object here{{"machine", nav_machine_id()}, {"boot", nav_report::boot_id()}, {"service_offset", 0.0}};
    for (const Json::object& readings : {Json::object{{"written_boot", -1e300}, {"sent_boot", 1e300}, {"left_boot", -1e9}},
                                         Json::object{{"sent_boot", -1e9}},
                                         Json::object{{"sent_boot", -1e300}, {"left_boot", 1e300}}}) {
        Json::object record = here;
        record.insert(readings.begin(), readings.end());
        ASSERT_TRUE(lost(record));
        dropped_after_its_bound();
    }

    const Json::object behind{{"machine", "another computer"}, {"boot", "another boot"},
                              {"written", static_cast<double>(now - 10800)}, {"service_offset", 10800.0}};
    ASSERT_TRUE(lost(behind));
    const NavSettled judged = core->nav_settle_report();
    EXPECT_NEAR(static_cast<double>(judged.written), static_cast<double>(now), 2.0) << "on this computer's clock";
    // A reply whose time is `seconds` ahead of this computer's clock.
    auto ahead_by = [](std::time_t seconds) {
        return [seconds](std::string reply) {
            const std::size_t at = reply.find("<ns2:timestamp>") + 15;
            std::tm ahead{};
            const std::time_t moment = clock_now() + seconds;
            gmtime_r(&moment, &ahead);
            char text[24];
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &ahead);
            return reply.replace(at, 19, text);
        };
    };
    for (const char* operation : {"queryInvoiceData", "queryTransactionList"})
        nav.rewrite_next(operation, ahead_by(600));
    EXPECT_EQ(core->nav_settle_report().result, NavSettled::Result::waiting);
    dropped_after_its_bound();
    Json::object unknown_clock = behind;
    unknown_clock.erase("service_offset");
    ASSERT_TRUE(lost(unknown_clock));
    EXPECT_EQ(core->nav_settle_report().written, 0) << "no time where the other clock is not known";
    dropped_after_its_bound();
    EXPECT_EQ(core->nav_report_invoice({line(1, 100)}, invoice("00080")).result, NavReport::Result::stored);

    // This computer's run begins with a front whose clock is 300 s, or a day, behind, and the reply to
    // its report is lost: its token exchange, the run's first reply, is one reading alone and never
    // goes into its record as the offset it measured.
    number = 100;
    nav.set_processing_delay(std::chrono::hours(1));
    for (const std::time_t behind : {300, 86400}) {
        nav_report::forget_service_time();
        nav.set_front_clock_offset(std::chrono::seconds(-behind));
        nav.fault_next_replies(NavReplyFault::drop);
        EXPECT_EQ(core->nav_report_invoice({line(1, 100)}, invoice("000" + std::to_string(++number))).result,
                  NavReport::Result::waiting);
        EXPECT_TRUE(pending_report(*core)["service_offset"].is_null()) << behind;
        nav.set_front_clock_offset(std::chrono::seconds(0));
        nav.set_processing_delay(std::chrono::milliseconds(0));
        EXPECT_EQ(core->nav_settle_report().result, NavSettled::Result::stored) << behind;
        nav.set_processing_delay(std::chrono::hours(1));
    }

    // Another computer's report, sent a moment ago and still on its way, judged in a new run whose
    // replies all come from a front whose clock is off by one amount, ahead or behind, so that they
    // agree with one another (the run has heard two before it first sees the record); its record says
    // its writer's clock is right, says nothing of it, or, as a writer whose first reply was 300 s or a
    // day behind wrote it, is off by that much. The record lives its lease: it is waited for, never
    // taken as never arrived, found where it arrived (still processing once its lease has run out) and
    // stored; its number reaches the authority once.
    struct Road {
        std::time_t front;
        std::optional<double> writer_offset;
    };
    for (const Road& road : {Road{600, 0.0}, Road{82800, 0.0}, Road{-600, std::nullopt}, Road{-82800, std::nullopt},
                             Road{0, -300.0}, Road{0, -86400.0}}) {
        const std::string told = std::to_string(road.front) + " " + std::to_string(road.writer_offset.value_or(0));
        nav_report::forget_service_time();
        nav.set_front_clock_offset(std::chrono::seconds(road.front));
        // The run has heard the front twice before it first sees the record.
        Core::NavSought earlier;
        earlier.number = "2026/EARLIER";
        earlier.tax_number = "12345678-2-42";
        earlier.request_id = "EARLIER_" + told;
        earlier.from = now - 60;
        earlier.to = now;
        EXPECT_EQ(core->nav_find_submission(earlier).state, NavFound::State::absent) << told;
        Json::object on_its_way{{"machine", "another computer"}, {"boot", "another boot"}};
        if (road.writer_offset) on_its_way["service_offset"] = *road.writer_offset;
        ASSERT_TRUE(lost(on_its_way));
        const Json::object theirs = invoice("000" + std::to_string(number));
        EXPECT_EQ(core->nav_settle_report().result, NavSettled::Result::waiting) << told;
        EXPECT_EQ(core->nav_settle_report().result, NavSettled::Result::waiting) << told;
        const NavSubmission arrived =
            core->nav_submit_invoice({line(1, 100)}, theirs, "TVBOUND_" + std::to_string(number));
        EXPECT_EQ(arrived.outcome, NavSubmission::Outcome::accepted) << told;
        let_the_bound_pass();
        EXPECT_EQ(core->nav_settle_report().reason, NavSettled::Reason::processing) << told;
        nav.set_processing_delay(std::chrono::milliseconds(0));
        EXPECT_EQ(core->nav_settle_report().result, NavSettled::Result::stored) << told;
        nav.set_processing_delay(std::chrono::hours(1));
        Json::object ours = theirs;
        ours["recordName"] = "INVOICE-OURS-" + std::to_string(number);
        EXPECT_EQ(core->nav_report_invoice({line(1, 100)}, ours).result, NavReport::Result::renumber) << told;
        const std::vector<std::string> received = nav.received_numbers();
        EXPECT_EQ(std::count(received.begin(), received.end(), theirs.at("number_formatted").string_value()), 1)
            << told;
    }
    nav.set_front_clock_offset(std::chrono::seconds(0));
}

TEST_F(NavSubmit, DemoAccountSendsNothing) {
    core->current_account = "DEMO";
    EXPECT_EQ(send_invoice(*core, {line(1, 10)}, invoice("00030")), "ok^1234567890");
    EXPECT_EQ(nav.request_count(), 0u);
}

TEST_F(NavSubmit, CashbookUploadCarriesTheInvoiceDataWithItsPdf) {
    CashbookFake cashbook("tok-123");
    ScopedEnv cashbook_url(cashbook.env());
    const std::string pdf = dir.write("invoice.pdf", std::string("%PDF-1.4\n\x01\xff binary\n%%EOF\n", 26));
    const std::vector<Json> lines = {line(2, 1000)};
    const Json::object document = invoice("00040");

    EXPECT_EQ(core->cashbook_upload(lines, document, "tok-123", pdf), "{\"id\":1,\"status\":\"RECEIVED\"}");
    ASSERT_EQ(cashbook.request_count(), 1u);
    const RecordedRequest sent = cashbook.requests()[0];
    EXPECT_EQ(sent.method + " " + sent.target, "POST /api/v3/document/pool/osa");
    EXPECT_EQ(sent.header("Content-Type") + "|" + sent.header("Authorization") + "|" + sent.header("X-Request-ID"),
              "application/xml|Bearer tok-123|Tavrin");
    const std::string pdf_base64 = base64_encode(read_file(pdf));
    EXPECT_EQ(sent.body, core->nav_invoice_data_xml(lines, document, pdf_base64));
    EXPECT_NE(sent.body.find("<dataValue>" + pdf_base64 + "</dataValue>"), std::string::npos);

    // Refusals come back as the service wrote them; a token cannot add header lines.
    EXPECT_EQ(core->cashbook_upload(lines, document, "", pdf), "{\"error\":\"unauthorized\"}");
    EXPECT_EQ(core->cashbook_upload(lines, document, "tok-123\nX-Evil: 1", pdf), "{\"error\":\"unauthorized\"}");
    EXPECT_EQ(cashbook.requests().back().header_count("X-Evil"), 0u);
    {
        ScopedEnv nowhere("TAVRIN_CASHBOOK_URL", "http://127.0.0.1:1");
        EXPECT_EQ(core->cashbook_upload(lines, document, "tok-123", pdf), "");
    }
    core->current_account = "DEMO";
    EXPECT_EQ(core->cashbook_upload(lines, document, "tok-123", pdf), "");
    EXPECT_EQ(cashbook.request_count(), 3u);
}

}  // namespace
