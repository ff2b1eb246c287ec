// An invoice the tax authority takes while this computer's store refuses it from then on: held by
// another program, a full disk, a data folder that cannot be written. The user reads that it is
// accepted (or received), not yet stored here, why, what to do, and not to enter it again; it is stored
// once, by itself. A document the store refuses tells why in the document window.

#include "tests/fakes/failing_disk.h"
#include "tests/ui/document_save_test/fixture.h"

namespace document_save {

TEST_F(DocumentSave, AnInvoiceTheAuthorityTookWhileTheStoreRefusesIsToldTrulyAndStoredOnceByItself) {
    failing_disk::install();
    restart();
    // Another program opens the account's file and holds it in a transaction of its own.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((g_core->data_folder + g_core->current_account + ".tvr").c_str(), &other,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(other, 10000);
    const auto sound = [] { failing_disk::set(failing_disk::State::sound); };
    const struct Road {
        const char* name;
        std::function<void()> refuse;
        std::function<void()> free;
        const char* reason;
    } roads[] = {
        {"locked", [other] { sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr); },
         [other] { sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr); },
         "az adatfájlt egy másik program használja. Zárja be azt a programot"},
        {"full", [] { failing_disk::set(failing_disk::State::full); }, sound,
         "a lemez megtelt. Szabadítson fel helyet a lemezen"},
        {"read_only", [] { failing_disk::set(failing_disk::State::read_only); }, sound,
         "az adatmappa nem írható. Adjon írási jogot a mappára"},
    };
    int stored = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        stored_query(*g_core, "PRAGMA busy_timeout = 50");
        Tavrin::DocumentPage* p = new_invoice(1);
        ASSERT_NE(p, nullptr);
        const std::string number = Json(p->document)["number_formatted"].string_value();
        // The store refuses from the moment the authority takes the invoice.
        nav.rewrite_next("manageInvoice", [&road](const std::string& reply) {
            road.refuse();
            return reply;
        });
        ui::ContentDialog* dialog = save(p);
        ASSERT_NE(dialog, nullptr);
        const std::string told = dialog->ContentText().toStdString();
        picture(window->document_window, dialog, QString("accepted_unstored_") + road.name);
        // Held by another program, this computer cannot read how the authority's processing ended.
        const std::string held = road.name == std::string("locked") ? "megkapta, de ezen a gépen"
                                                                    : "befogadta: a számla ki van állítva. Ezen a gépen";
        EXPECT_EQ(told.rfind("A(z) " + number + " számú számlát a NAV " + held + " még nincs elmentve, mert " + road.reason, 0),
                  0u)
            << told;
        EXPECT_NE(told.find("; a program ezután magától"), std::string::npos) << told;
        EXPECT_NE(told.find("Ne írja be újra"), std::string::npos) << told;
        for (const char* false_word : {"nincs válasz", "nem sikerült."}) EXPECT_EQ(told.find(false_word), std::string::npos) << told;
        dialog->Answer(Result::Primary);
        ASSERT_TRUE(wait_until([] { return ui::ContentDialog::Current() == nullptr; }));
        EXPECT_EQ(page(), p) << "the page holds the invoice until it is stored";
        road.free();
        ++stored;
        if (road.name == std::string("locked")) {
            // While the program runs, its next query stores it, and the page ends as a save does.
            dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
            ASSERT_TRUE(wait_until([&] {
                ui::ContentDialog* d = ui::ContentDialog::Current();
                return d && d->PrimaryButtonText() == ui::qs(text("ok")) && dialogs.answers.empty();
            }, 60000));
            EXPECT_EQ(ui::ContentDialog::Current()->ContentText().toStdString(), text("saving_successful"));
            close_result(ui::ContentDialog::Current(), Result::Primary);
        } else {
            // The next start stores it once, as it was reported.
            p->lines.clear();
            restart();
        }
        ASSERT_TRUE(wait_until([&] { return count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'") == stored; }));
        EXPECT_EQ(stored_as(*g_core, number), 1);
        EXPECT_EQ(reported_ids().size(), static_cast<std::size_t>(stored));
    }
    sqlite3_close(other);

    // A document the store refuses (no report: an estimate) tells why and what to do, as the record dialogs do.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    p->docTypesCombBox->SelectedIndex(index_of(g_core->constants["doc_types"].array_items(), "id", "ESTIMATE"));
    p->OnSelectorChanged(p->docTypesCombBox);
    ASSERT_TRUE(wait_until([&] { return Json(p->document)["type"].string_value() == "ESTIMATE"; }));
    ui::ContentDialog* refused = nullptr;
    {
        failing_disk::Scoped full(failing_disk::State::full);
        refused = save(p);
        ASSERT_NE(refused, nullptr);
    }
    const std::string why = refused->ContentText().toStdString();
    picture(window->document_window, refused, "document_refused_full");
    EXPECT_EQ(why, "A változás nincs elmentve: a lemez megtelt. Szabadítson fel helyet a lemezen, majd mentsen újra.");
    refused->Answer(Result::Primary);
    ASSERT_TRUE(wait_until([&] { return ui::ContentDialog::Current() == nullptr && !p->save_in_flight; }));
    EXPECT_EQ(page(), p) << "the page keeps the document";
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'ESTIMATE'"), 0);
    refused = save(p);
    ASSERT_NE(refused, nullptr);
    close_result(refused, Result::Primary);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'ESTIMATE'"), 1);
}

}  // namespace document_save

namespace document_save {

// With another program holding the file, the document window never waits on it: a refresh keeps the
// page drawn from whole data and says why, Mentés names the held file at once (never a setting it
// could not read as missing) and stores nothing; once free, the page is drawn again by itself and
// the invoice saved then is printed whole.
TEST_F(DocumentSave, AnInvoiceSavedWhileAnotherProgramHoldsTheFileIsToldAtOnceAndPrintedWhole) {
    start();
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    const std::string number = Json(p->document)["number_formatted"].string_value();
    std::string told;
    qint64 told_after = 0;
    qint64 longest = 0;
    const Json templates = stored_setting(*g_core, "templates");
    ASSERT_EQ(templates["INVOICE"].string_value(), "001");
    {
        HeldStore held(store::file_path(*g_core));
        StallMeter stalls;
        p->RefreshDocument();
        EXPECT_TRUE(p->storeHeldInfoBar->IsOpen());
        EXPECT_TRUE(p->storeHeldInfoBar->Message().contains("másik program használja")) << ui::utf8(p->storeHeldInfoBar->Message());
        // The user's next step comes after the window has drawn the bar.
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        told = refused_save(p);
        told_after = clock.elapsed();
        // Another template waits, told in the preview's bar and not in a dialog, and nothing is written
        // over templates taken for none.
        const int shown = dialogs.shown;
        p->templateNextButton->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(p->TemplateStepsWaiting(), 1);
        EXPECT_EQ(dialogs.shown, shown);
        EXPECT_TRUE(p->storeHeldInfoBar->Message().contains("másik program használja")) << ui::utf8(p->storeHeldInfoBar->Message());
        longest = stalls.longest_ms();
        // Told while the file is still held.
        EXPECT_TRUE(p->PreviewStale());
    }
    std::printf("held-store save: told after %lld ms, longest stall %lld ms\n", static_cast<long long>(told_after),
                static_cast<long long>(longest));
    EXPECT_LT(told_after, 10000);
    EXPECT_LT(longest, kHeldStoreStallMs);
    EXPECT_NE(told.find("másik program használja"), std::string::npos) << told;
    EXPECT_EQ(told.find("hiányzik"), std::string::npos) << told;
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 0);
    EXPECT_TRUE(reported_ids().empty());
    // Free again: the template asked for is stored by itself, over the templates as they were.
    Json::object stepped = templates.object_items();
    stepped["INVOICE"] = "002";
    ASSERT_TRUE(wait_until([&] { return p->TemplateStepsWaiting() == 0 && stored_setting(*g_core, "templates") == Json(stepped); }));

    // The page is drawn again by itself.
    ASSERT_TRUE(wait_until([&] { return !p->PreviewStale() && !p->storeHeldInfoBar->IsOpen(); }));
    // Held from the moment Mentés is confirmed: the save says so while it is held, before anything
    // is reported.
    {
        std::optional<HeldStore> late;
        dialogs.answers.push_back([&](ui::ContentDialog&) {
            late.emplace(store::file_path(*g_core));
            return Result::Primary;
        });
        dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(p->saveButton, Qt::LeftButton);
        const QString ok = ui::qs(text("ok"));
        ASSERT_TRUE(wait_until([&] {
            ui::ContentDialog* d = ui::ContentDialog::Current();
            return d && d->PrimaryButtonText() == ok && dialogs.answers.empty();
        }, 60000));
        const qint64 refused_after = clock.elapsed();
        std::printf("held-store save (held once confirmed): told after %lld ms\n", static_cast<long long>(refused_after));
        EXPECT_LT(refused_after, 10000);
        ui::ContentDialog* refused = ui::ContentDialog::Current();
        EXPECT_NE(refused->ContentText().toStdString().find("másik program használja"), std::string::npos)
            << refused->ContentText().toStdString();
        EXPECT_TRUE(reported_ids().empty());
        refused->Answer(Result::Primary);
        ASSERT_TRUE(wait_until([&] { return ui::ContentDialog::Current() == nullptr && !p->save_in_flight; }));
    }
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 0);
    // The invoice saved now is printed whole.
    ASSERT_TRUE(wait_until([&] { return !p->PreviewStale() && !p->storeHeldInfoBar->IsOpen(); }));
    ui::ContentDialog* dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ContentText().toStdString(), text("saving_successful"));
    close_result(dialog, Result::Primary);
    ASSERT_TRUE(wait_until([&] { return cashbook.request_count() == 1u && g_core->cashbook_pending().empty(); },
                           uitest::kEngineLimitMs));
    const std::string body = cashbook.requests().back().body;
    const std::size_t pdf_at = body.rfind("<dataValue>");
    ASSERT_NE(pdf_at, std::string::npos);
    std::string pdf = body.substr(pdf_at + 11, body.find("</dataValue>", pdf_at) - pdf_at - 11);
    pdf.resize(base64_decode(pdf.size(), pdf.data()));
    const std::string pdf_path = dir.path() + "held_uploaded.pdf";
    {
        std::ofstream out(pdf_path, std::ios::binary);
        out << pdf;
    }
    const std::string printed = pdf_text(pdf_path);
    for (const char* shown : {"Mentő Kft.", "Vevő Anna"}) EXPECT_NE(printed.find(shown), std::string::npos) << shown << "\n" << printed;
    EXPECT_NE(printed.find(number), std::string::npos) << printed;
}

}  // namespace document_save
