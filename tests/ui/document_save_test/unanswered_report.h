#pragma once

#include "tests/ui/document_save_test/fixture.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace document_save {

// A report whose answer does not come: the invoices it leaves are settled, never lost, never reported
// twice, and the save never blocks on them.
class UnansweredReport : public DocumentSave {
protected:
    void SetUp() override {
        DocumentSave::SetUp();
        start();
    }

    void TearDown() override {
        if (g_core) {
            // Each invoice stored is the one the authority processed under its number.
            for (const auto& row : stored_rows(*g_core, "SELECT nav_transaction_id FROM documents WHERE type = 'INVOICE'"))
                EXPECT_EQ(nav.transaction(Json(row)["nav_transaction_id"].string_value()).status, "DONE");
            for (const auto& [stored, sent] : stored_and_reported_numbers()) EXPECT_EQ(stored, sent);
        }
        // Quick restarts with the clock standing still: no request was refused as a repeated one.
        for (const NavCall& call : nav.calls()) EXPECT_NE(call.error_code, "REQUEST_ID_NOT_UNIQUE") << call.operation;
        DocumentSave::TearDown();
    }

    static int invoices() { return count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"); }

    static std::string number_of(Tavrin::DocumentPage* p) { return Json(p->document)["number_formatted"].string_value(); }

    // Saves and dismisses the answer, returning its text; with `lose`, the reply is lost and the
    // service does not know the invoice for now.
    std::string told_on_save(Tavrin::DocumentPage* p, bool lose) {
        if (lose) {
            nav.set_processing_delay(std::chrono::hours(1));
            nav.fault_next_replies(NavReplyFault::drop);
        }
        ScopedEnv quick("TAVRIN_NAV_SETTLE_SECONDS", "1");
        ui::ContentDialog* d = save(p);
        const std::string told = d ? d->ContentText().toStdString() : std::string();
        if (d) d->Answer(Result::Primary);
        return wait_until([] { return ui::ContentDialog::Current() == nullptr; }) ? told : std::string();
    }

    // The text of the PDF an upload carried.
    std::string uploaded_pdf_text(const std::string& uploaded) const {
        const std::size_t pdf_at = uploaded.rfind("<dataValue>");
        if (pdf_at == std::string::npos) return std::string();
        std::string pdf = uploaded.substr(pdf_at + 11, uploaded.find("</dataValue>", pdf_at) - pdf_at - 11);
        pdf.resize(base64_decode(pdf.size(), pdf.data()));
        const std::string pdf_path = dir.path() + "uploaded.pdf";
        std::FILE* pdf_file = std::fopen(pdf_path.c_str(), "wb");
        if (!pdf_file) return std::string();
        std::fwrite(pdf.data(), 1, pdf.size(), pdf_file);
        std::fclose(pdf_file);
        return pdf_text(pdf_path);
    }

    // Every number the service took is stored once, with the data it took: `stored` of them.
    void each_taken_number_stored_once(std::size_t stored) const {
        EXPECT_EQ(stored_and_reported_numbers().size(), stored);
        std::vector<std::string> received = nav.received_numbers();
        std::sort(received.begin(), received.end());
        EXPECT_EQ(std::adjacent_find(received.begin(), received.end()), received.end()) << "a number reported twice";
        EXPECT_EQ(nav.accepted_numbers().size(), stored);
    }

    // A report recorded for the page's invoice, as a copy of the data folder holds it on another computer
    // that sent it now.
    static Json::object copied_report(Tavrin::DocumentPage* p, const std::string& request_id) {
        return Json::object{{"request_id", request_id},  {"number_formatted", number_of(p)},
                            {"written", static_cast<double>(kNow)}, {"deadline", static_cast<double>(kNow + 6)},
                            {"sent", static_cast<double>(kNow)},    {"service_offset", 0.0},
                            {"machine", "another-computer"},        {"pid", static_cast<double>(::getpid())},
                            {"document", p->document},              {"lines", p->lines}};
    }

    static void record_pending(const Json& report) {
        ASSERT_TRUE(g_core->save_record({{"recordName", "nav_pending"}, {"value", report.dump()}, {"synced", -1}},
                                        "settings"));
    }

    // The page's invoice as a program killed after recording its report, before it went out, left it.
    static void record_killed_before_sending(Tavrin::DocumentPage* p, const std::string& request_id) {
        record_pending(Json::object{{"request_id", request_id},
                                    {"number_formatted", number_of(p)},
                                    {"written", static_cast<double>(kNow)},
                                    {"pid", 999999999.0},
                                    {"process_start", "1"},
                                    {"machine", nav_machine_id()},
                                    {"document", p->document},
                                    {"lines", p->lines}});
    }

    // Settles until the authority has processed the waiting report and it is stored.
    static bool settled_and_stored() {
        return wait_until([] {
            g_core->nav_settle_report(true);
            return pending_report(*g_core).is_null();
        }, uitest::kLimitMs);
    }
};

}  // namespace document_save
