#pragma once

#include "tests/ui/document_save_test/fixture.h"

#include "core/nav/report_internal.h"
#include "core/net/lease.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace document_save {

// Two installations of the same account with the same next number: each number is reported and stored
// once, on both.
class TwoInstallations : public DocumentSave {
protected:
    void SetUp() override {
        DocumentSave::SetUp();
        start();
        second = make_core(other.path() + "data/", "hu");
        prepare(*second);
        second->sync_start(empty_completion());
    }

    void TearDown() override {
        second.reset();
        DocumentSave::TearDown();
    }

    // Reports the other installation's invoice with the next number it knows, numbering again while
    // this installation's invoice takes the number.
    NavReport second_reports() {
        NavReport result;
        for (int attempt = 0; attempt < 3; ++attempt) {
            second->sync_start(empty_completion());
            Json::object theirs_next = their_invoice;
            theirs_next["number"] = stored_value(second->read_next_number("INVOICE"), "number");
            theirs_next["number_formatted"] = stored_value(second->read_next_number_formatted("INVOICE"), "number");
            result = second->nav_report_invoice(their_lines, theirs_next);
            if (result.result != NavReport::Result::renumber && result.result != NavReport::Result::taken) break;
        }
        if (result.result == NavReport::Result::stored) second->sync_start(empty_completion());
        return result;
    }

    // The other installation reports without waiting for the authority's processing.
    NavReport::Result their_reply() {
        ScopedEnv quick("TAVRIN_NAV_SETTLE_SECONDS", "0");
        return second_reports().result;
    }

    // The other installation's clock is 6 minutes behind this one's (the authority's is this one's).
    // Its report goes out and the reply is a gateway time-out, the submission registered a moment later.
    NavReport::Result their_reply_with_clock_behind() {
        set_clock([] { return kNow - 360; });
        nav.set_clock_offset(std::chrono::seconds(360));
        nav.set_gateway_delay(std::chrono::milliseconds(3000));
        nav.fault_next_replies(NavReplyFault::gateway);
        const NavReport::Result result = their_reply();
        set_clock([] { return kNow; });
        nav.set_clock_offset(std::chrono::seconds(0));
        return result;
    }

    // The other installation's next invoice: the content of a new page, whose window is closed then.
    bool their_invoice_from_new_page() {
        Tavrin::DocumentPage* p = new_invoice(1);
        if (!p) return false;
        their_invoice = p->document;
        their_lines = p->lines;
        p->lines.clear();
        return close_page();
    }

    // The page's invoice as this installation left it, killed after its request went out, which was
    // lost before the authority: recorded here and in the company's shared record.
    void lost_before_the_authority(Tavrin::DocumentPage* p, const std::string& request_id) {
        const double long_ago = nav_report::boot_seconds() - 100;
        Json::object record{{"request_id", request_id},
                            {"number_formatted", p->document["number_formatted"]},
                            {"tax_number", "12345678-2-42"},
                            {"data_digest", sha3_512_hex(g_core->nav_invoice_payload(p->lines, p->document).data)},
                            {"written", static_cast<double>(kNow)},
                            {"deadline", static_cast<double>(kNow + 6)},
                            {"sent", static_cast<double>(kNow)},
                            {"service_offset", 0.0},
                            {"installation", nav_report::installation_id(*g_core)},
                            {"machine", nav_machine_id()},
                            {"pid", 999999999.0},
                            {"process_start", "1"},
                            {"boot", nav_report::boot_id()},
                            {"written_boot", long_ago},
                            {"sent_boot", long_ago},
                            {"document", p->document},
                            {"lines", p->lines}};
        std::string tag;
        std::string reason;
        ASSERT_EQ(g_core->nav_share_report(*NavReportRecord::read(record), tag, reason), Core::SharedWrite::written);
        record["shared_tag"] = tag;
        ASSERT_TRUE(g_core->save_record({{"recordName", "nav_pending"}, {"value", Json(record).dump()}, {"synced", -1}},
                                        "settings"));
    }

    // Saves the page: the cloud takes its announcement of the sending, and the computer stops before
    // the invoice goes, past its lease. Meanwhile the other installation settles the report as never
    // arrived and takes the drafts it kept to tell its user (`kept`). The save's result, once it shows.
    ui::ContentDialog* save_stopped_after_announcing(Tavrin::DocumentPage* p, std::vector<KeptDraft>& kept) {
        cloud.hold_reply("records/modify", [this] {
            const std::optional<CloudStore::Record> shared = cloud.record(kAccount, "invoice_report");
            return shared && !shared->deleted && shared->fields.dump().find("sent_boot") != std::string::npos;
        });
        std::thread other([this, &kept] {
            if (cloud.wait_held(std::chrono::seconds(60))) {
                nav_report::advance_boot_clock(lease::bound_seconds(lease::Kind::report) + 61);
                EXPECT_EQ(second->nav_settle_report(true).result, NavSettled::Result::dropped);
                kept = second->take_kept_drafts();
            }
            cloud.release();
        });
        ui::ContentDialog* result = save(p);
        other.join();
        return result;
    }

    static bool settled_by(Core& core) {
        return wait_until([&core] {
            core.nav_settle_report(true);
            return pending_report(core).is_null();
        }, uitest::kLimitMs);
    }

    // The drafts the cloud holds.
    int cloud_drafts() const {
        int drafts = 0;
        for (const CloudStore::Record& record : cloud.records(kAccount))
            drafts += record.type == "Documents" && cloud.row(kAccount, record.name)["type"].string_value() == "DRAFT";
        return drafts;
    }

    // Once passes have run on both: one draft keeps the lost invoice, here, there and in the cloud.
    void one_draft_overall() {
        g_core->sync_start(empty_completion());
        if (second) second->sync_start(empty_completion());
        for (Core* store : {g_core, second.get()}) {
            if (!store) continue;
            EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM documents WHERE type = 'DRAFT'"), 1) << "one draft";
        }
        EXPECT_EQ(cloud_drafts(), 1);
    }

    // Waits for the window to tell of a kept draft: the text told.
    std::string told_kept_draft() {
        std::string told;
        dialogs.answers.push_back([&told](ui::ContentDialog& d) {
            told = d.ContentText().toStdString();
            return Result::Primary;
        });
        window->OnSelectedSectionInvoked();
        return wait_until([&] { return !told.empty() && !ui::ContentDialog::Current(); }) ? told : "";
    }

    void each_number_once() const {
        std::vector<std::string> sent = nav.received_numbers();
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(std::adjacent_find(sent.begin(), sent.end()), sent.end()) << "a number reported twice";
    }

    TempDir other;
    std::unique_ptr<Core> second;
    Json::object their_invoice;
    std::vector<Json> their_lines;
};

}  // namespace document_save
