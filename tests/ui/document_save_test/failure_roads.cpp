// Saves that cannot go through, or not wholly: what is missing, a tax authority, cloud or rate service
// that is down or refuses, a euro rate missing or beyond what an invoice carries, a paid mark the store
// refuses, and the program ending while a save waits. Each is told to the user and the document kept.

#include "tests/ui/document_save_test/fixture.h"
#include "core/net/lease.h"
#include "core/net/sync_internal.h"

namespace document_save {

TEST_F(DocumentSave, FailureRoadsTellTheUserAndKeepTheDocument) {
    start();
    Core& core = *g_core;

    // What is missing is said before anything is sent: a client, the company's tax number and address,
    // the tax authority's credentials, and the bank account while the transfer method has the sample.
    Json::object supplier = stored_setting(core, "supplier").object_items();
    const Json::object complete = supplier;
    for (const char* key : {"identifier_number", "street", "nav_xml_cserekulcs"}) supplier[key] = "";
    write("supplier", supplier);
    write("payments", with_bank("BANK 12345678-12345678"));  // as a new account has it
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    p->document.erase("clientRecordName");
    const std::string missing = refused_save(p);
    for (const char* word : {"vevő", "adószáma", "címe", "NAV technikai felhasználó", "bankszámlaszám", "„Átutalás”",
                             "Beállítások, Fizetési módok"})
        EXPECT_NE(missing.find(word), std::string::npos) << word << " in " << missing;
    EXPECT_EQ(missing.find("tétel"), std::string::npos) << missing;
    EXPECT_EQ(nav.request_count(), 0u);
    // A proforma is paid from as an invoice is: the sample account refuses it alike; an estimate is not.
    for (const auto& [type, bank_named] : {std::pair{"PROFORMA", true}, {"ESTIMATE", false}, {"INVOICE", true}}) {
        p->docTypesCombBox->SelectedIndex(index_of(core.constants["doc_types"].array_items(), "id", type));
        const std::int64_t shown = p->previews_shown;
        p->OnSelectorChanged(p->docTypesCombBox);
        ASSERT_TRUE(wait_until([&] { return p->previews_shown > shown; }));
        const std::string told = refused_save(p);
        EXPECT_EQ(told.find("„Átutalás”") != std::string::npos, bank_named) << type << ": " << told;
    }
    write("supplier", complete);
    // The own account entered, the payment method chosen again on the document: the bank is not named.
    write("payments", with_bank("Mentő Bank 11773016-11111111"));
    p->OnSelectorChanged(p->paymentsCombBox);
    EXPECT_EQ(refused_save(p).find("bankszámlaszám"), std::string::npos);
    // A client who pays VAT but has no tax number: the number is told as missing, not as wrong.
    for (const auto& [key, value] : {std::pair{"clientRecordName", "C1A2B3C4-D5E6-4F70-8192-A3B4C5D6E7F8"},
                                     {"client_status", "DOMESTIC"}, {"client_identifier_number", " "}})
        p->document[key] = value;
    const std::string no_number = refused_save(p);
    EXPECT_NE(no_number.find("a vevő adószáma"), std::string::npos) << no_number;
    EXPECT_EQ(no_number.find("Hibás"), std::string::npos) << no_number;
    EXPECT_EQ(nav.request_count(), 0u);
    p->lines.clear();
    window->document_window->Close();
    ASSERT_TRUE(wait_until([&] { return page() == nullptr; }));

    // A postcode the authority's schema refuses: the document holds the client as it was dragged in,
    // so the user reads that a fix in the client's data needs the client dragged in again.
    p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    for (const auto& [key, value] : {std::pair{"client_status", "DOMESTIC"}, {"client_identifier_number", "12345678-2-42"},
                                     {"client_postcode", "1"}})
        p->document[key] = value;
    ui::ContentDialog* refused_client = save(p);
    ASSERT_NE(refused_client, nullptr);
    const std::string client_told = refused_client->ContentText().toStdString();
    picture(window->document_window, refused_client, "client_refused");
    refused_client->Answer(Result::Primary);
    ASSERT_TRUE(wait_until([&] { return ui::ContentDialog::Current() == nullptr && !p->save_in_flight; }));
    EXPECT_NE(client_told.find("Vevő: Hibás irányítószám.\nA dokumentum a partner adatait úgy őrzi, ahogy a partnert "
                               "behúzta: ha kijavította a partner adatait, húzza be újra a partnert a dokumentumba"),
              std::string::npos)
        << client_told;
    EXPECT_EQ(nav.request_count(), 0u);
    p->lines.clear();
    ASSERT_TRUE(close_page());

    // The tax authority cannot be reached: nothing was sent or saved, and the user is told so.
    p = new_invoice(2);
    ASSERT_NE(p, nullptr);
    ui::ContentDialog* dialog = nullptr;
    {
        ScopedEnv down("TAVRIN_NAV_URL", nowhere());
        dialog = save(p);
        ASSERT_NE(dialog, nullptr);
    }
    EXPECT_NE(dialog->ContentText().toStdString().find("nem lett sem elmentve, sem beküldve"), std::string::npos)
        << dialog->ContentText().toStdString();
    dialog->Answer(Result::Primary);
    ASSERT_TRUE(wait_until([] { return ui::ContentDialog::Current() == nullptr; }));
    EXPECT_EQ(count(core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 0);
    EXPECT_TRUE(pending_report(core).is_null());

    // The tax authority refuses: the user reads why, nothing is stored, and the page may save again.
    supplier = complete;
    supplier["nav_user_pwd"] = "wrong";
    write("supplier", supplier);
    const std::string refused_number = Json(p->document)["number_formatted"].string_value();
    dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ContentText().toStdString().rfind("NAV adatszolgáltatás hiba!\n", 0), 0u) << dialog->ContentText().toStdString();
    EXPECT_NE(dialog->ContentText().toStdString().find("Helytelen authentikációs adatok!"), std::string::npos);
    dialog->Answer(Result::Primary);
    ASSERT_TRUE(wait_until([] { return ui::ContentDialog::Current() == nullptr; }));
    EXPECT_EQ(count(core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 0);
    ASSERT_EQ(page(), p) << "the editor stays with its document";
    EXPECT_EQ(p->lines.size(), 2u);
    EXPECT_FALSE(p->save_in_flight);

    // The cloud cannot be reached: no other installation could know of the report, so nothing is
    // reported or stored, and the page keeps the invoice.
    supplier["nav_user_pwd"] = user.password;
    write("supplier", supplier);
    const std::size_t received = nav.received_numbers().size();
    {
        ScopedEnv offline({{"TAVRIN_CLOUD_URL", nowhere()}});
        dialog = save(p);
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(dialog->ContentText().toStdString().find("A felhő nem érhető el, ezért a számla nem lett sem elmentve"),
                  std::string::npos)
            << dialog->ContentText().toStdString();
        dialog->Answer(Result::Primary);
        ASSERT_TRUE(wait_until([] { return ui::ContentDialog::Current() == nullptr; }));
    }
    // The shared record cannot be written to say that the invoice goes, or the time for sending runs
    // out in a slow token exchange: nothing is sent, and each is told in its own words.
    auto withheld_on_save = [&] {
        dialog = save(p);
        const std::string told = dialog ? dialog->ContentText().toStdString() : std::string();
        if (dialog) dialog->Answer(Result::Primary);
        return wait_until([] { return ui::ContentDialog::Current() == nullptr; }) ? told : std::string();
    };
    const std::size_t asked_before = nav.request_count();
    bool update_failed = false;
    cloud.set_fault_policy([&](const std::string& endpoint) -> std::optional<CloudStore::FaultChoice> {
        if (endpoint != "records/modify" || update_failed || nav.request_count() == asked_before) return std::nullopt;
        update_failed = true;
        return CloudStore::FaultChoice{CloudStore::Fault::status_500, false};
    });
    std::string withheld = withheld_on_save();
    EXPECT_NE(withheld.find("A cég közös nyilvántartását a felhőben nem sikerült frissíteni"), std::string::npos) << withheld;
    cloud.set_fault_policy([](const std::string& endpoint) -> std::optional<CloudStore::FaultChoice> {
        if (endpoint == "records/modify") std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        return std::nullopt;
    });
    withheld = withheld_on_save();
    cloud.set_fault_policy({});
    EXPECT_NE(withheld.find("A beküldésre szánt idő lejárt"), std::string::npos) << withheld;
    EXPECT_EQ(nav.received_numbers().size(), received);
    EXPECT_EQ(count(core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 0);
    ASSERT_EQ(page(), p);

    // The cloud goes down once the invoice is reported, and the accounting service is down: saved
    // here, synced later.
    cloud.set_fault_policy([this, received](const std::string&) -> std::optional<CloudStore::FaultChoice> {
        if (nav.received_numbers().size() == received) return std::nullopt;
        return CloudStore::FaultChoice{CloudStore::Fault::drop, false};
    });
    {
        ScopedEnv offline({{"TAVRIN_CASHBOOK_URL", nowhere()}});
        dialog = save(p);
        ASSERT_NE(dialog, nullptr);
        // Unreachable, not refused: the words say it is kept here and synced later.
        EXPECT_NE(dialog->ContentText().toStdString().find("el van mentve ezen a számítógépen"), std::string::npos)
            << dialog->ContentText().toStdString();
        close_result(dialog, Result::Primary);
    }
    cloud.set_fault_policy({});
    EXPECT_EQ(cashbook.request_count(), 0u);
    EXPECT_EQ(core.cashbook_pending().size(), 1u) << "the upload is owed";
    EXPECT_EQ(count(core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE' AND synced = 0 AND paid = 0"), 1);
    const Json stored_invoice(stored_rows(core, "SELECT recordName, number_formatted FROM documents WHERE type = 'INVOICE'").front());
    const std::string name = stored_invoice["recordName"].string_value();
    EXPECT_EQ(stored_invoice["number_formatted"].string_value(), refused_number) << "the refused number is free";
    EXPECT_TRUE(cloud.row(kAccount, name).is_null());
    core.sync_start(empty_completion());
    EXPECT_EQ(count(core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE' AND synced > 0"), 1);
    EXPECT_FALSE(cloud.row(kAccount, name).is_null());

    // A euro invoice while the rate service is down: the user is told and types the rate in.
    p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    p->currenciesCombBox->SelectedIndex(1);
    p->OnSelectorChanged(p->currenciesCombBox);
    ASSERT_EQ(ui::GetVisibility(p->exchangeRateButton), ui::Visibility::Visible);
    const double before = p->exchangeRateNumberBox->Value();
    std::string told;
    {
        ScopedEnv down("TAVRIN_RATES_URL", nowhere());
        dialogs.answers.push_back([&told](ui::ContentDialog& d) {
            told = d.ContentText().toStdString();
            return Result::Primary;
        });
        QTest::mouseClick(p->exchangeRateButton, Qt::LeftButton);
        ASSERT_TRUE(wait_until([&] { return !told.empty() && ui::ContentDialog::Current() == nullptr; }));
    }
    EXPECT_NE(told.find("árfolyam"), std::string::npos) << told;
    EXPECT_TRUE(p->exchangeRateNumberBox->Value() == before || (std::isnan(before) && std::isnan(p->exchangeRateNumberBox->Value())));
    // Without a rate the euro invoice is not saved: the user is told to enter or fetch it.
    for (const double rate : {std::nan(""), 0.0, -3.0}) {
        p->exchangeRateNumberBox->Value(rate);
        p->document["exchange_rate"] = rate;
        const std::string why = refused_save(p);
        EXPECT_NE(why.find("EUR árfolyama"), std::string::npos) << rate << ": " << why;
    }
    // A rate typed with many digits too many gives amounts no invoice carries: the line is named.
    p->exchangeRateNumberBox->Value(4.015e20);
    p->document["exchange_rate"] = 4.015e20;
    const std::string huge = refused_save(p);
    EXPECT_NE(huge.find("\u2022 1. tétel: A tétel összege túl nagy"), std::string::npos) << huge;
    p->exchangeRateNumberBox->Value(401.5);
    EXPECT_EQ(Json(p->document)["exchange_rate"].number_value(), 401.5);
    // Two lines that each fit add up, in forints at that rate, to totals beyond what a double holds to
    // the fillér: those totals are named, and nothing is stored.
    const std::vector<Json> one_line = p->lines;
    Json::object wide = one_line.front().object_items();
    wide["price"] = 1.5e10;
    wide["quantity"] = 1;
    p->lines = {wide, wide};
    const std::string totals = refused_save(p);
    EXPECT_NE(totals.find("\u2022 Nettó összesen az árfolyammal átszámítva: egy számla összegeiben legfeljebb 13 "
                          "számjegy állhat a tizedesjel előtt."),
              std::string::npos)
        << totals;
    EXPECT_NE(totals.find("\u2022 Bruttó összesen az árfolyammal átszámítva"), std::string::npos) << totals;
    EXPECT_EQ(totals.find("tétel"), std::string::npos) << totals;
    EXPECT_EQ(count(core, "SELECT COUNT(*) FROM documents WHERE currency_code = 'EUR'"), 0);
    p->lines = one_line;
    // Up again, the service gives the day's rate.
    rates.add_rate(iso_date(0), "EUR", "393,51");
    QTest::mouseClick(p->exchangeRateButton, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return p->exchangeRateNumberBox->Value() == 393.51; }));
    dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    // Paid is pressed while the store refuses the mark (a full disk, a folder that cannot be written):
    // the invoice stays stored unpaid, and the user is told so.
    ASSERT_TRUE(store::run(core, "CREATE TEMP TRIGGER refuse_paid BEFORE UPDATE OF paid ON documents "
                                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END", {}));
    std::string mark_refused;
    dialogs.answers.push_back([&mark_refused](ui::ContentDialog& d) {
        mark_refused = d.ContentText().toStdString();
        return Result::Primary;
    });
    close_result(dialog, Result::Secondary);
    ASSERT_TRUE(wait_until([&] { return !mark_refused.empty() && ui::ContentDialog::Current() == nullptr; }));
    ASSERT_TRUE(store::run(core, "DROP TRIGGER refuse_paid", {}));
    EXPECT_NE(mark_refused.find("a kifizetett jelölést nem sikerült elmenteni"), std::string::npos) << mark_refused;
    const Json eur(stored_rows(core, "SELECT * FROM documents WHERE currency_code = 'EUR'").at(0));
    EXPECT_EQ(eur["exchange_rate"].number_value(), 393.51);
    EXPECT_EQ(eur["paid"].int_value(), 0);
    // The upload owed by the earlier save goes after this one's: each once.
    ASSERT_TRUE(wait_until([&] { return cashbook.request_count() == 2u && core.cashbook_pending().empty(); }));

    // The program is ended while a save waits for the cloud: the save's work ends before the core goes.
    const auto save_held = [&] {
        p = new_invoice(1);
        if (!p) return false;
        cloud.hold("changes/zone");
        dialogs.answers.push_back([](ui::ContentDialog&) { return Result::Primary; });
        dialogs.answers.push_back([](ui::ContentDialog&) -> std::optional<Result> { return std::nullopt; });
        QTest::mouseClick(p->saveButton, Qt::LeftButton);
        return wait_until([&] { return cloud.wait_held(std::chrono::milliseconds(0)); });
    };
    const std::string window_closes =
        text("saving") + "\nAz ablak bezárul, amint a mentés véget ért: így semmi sem vész el abból, amit beírt.";
    // The window manager closes the saving dialog (Alt+F4 while it has the focus), then the document
    // window (its title bar): the page takes no input meanwhile; each close is told, and carried out
    // once the save has ended, the invoice stored once.
    const int invoices = count(core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'");
    ASSERT_TRUE(save_held());
    QPointer<ui::ContentDialog> saving = ui::ContentDialog::Current();
    ASSERT_NE(saving, nullptr);
    EXPECT_FALSE(p->isEnabled());
    window_manager_close(saving);
    EXPECT_TRUE(wait_until([&] { return saving->ContentText().toStdString() == window_closes; }));
    EXPECT_TRUE(saving->isVisible());
    saving->Content(ui::qs(text("saving")));
    window_manager_close(window->document_window);
    EXPECT_EQ(saving->ContentText().toStdString(), window_closes);
    cloud.release();
    EXPECT_TRUE(wait_until([&] { return page() == nullptr; }, uitest::kEngineLimitMs));
    EXPECT_EQ(count(core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), invoices + 1);
    // The document window's own close waits for the save too, and the saving dialog says so.
    ASSERT_TRUE(save_held());
    saving = ui::ContentDialog::Current();
    ASSERT_NE(saving, nullptr);
    window->document_window->Close();
    EXPECT_EQ(page(), p);
    EXPECT_EQ(saving->ContentText().toStdString(), window_closes);
    picture(window->document_window, saving, "window_closed_while_saving");
    // The last save's document still prints in the print view: the close comes once it has.
    window->CloseDroppingDocument();
    ASSERT_TRUE(wait_until([] { return g_core == nullptr; }));
    EXPECT_EQ(ui::ThreadPool::ActiveCount(), 0);
    cloud.release();
    // What the worker posted finds no page and no core.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Mentés in a company deleted on another computer: an invoice sent before the deletion is told as sent
// and waiting, with the deletion, and once accepted it is stored here alone, its accounting upload told
// as not going from here; another computer's report that finds the zone gone learns the deletion and
// is told it; a new invoice is neither reported nor stored, and the user reads why, that what was typed
// is kept, what can still be done and where the company's file is; an estimate is saved here and told
// to stay here. Never that the cloud cannot be reached, by the save or by the main window's notice of
// the waiting invoice.
TEST_F(DocumentSave, ACompanyDeletedElsewhereIsToldOnSave) {
    start();
    const std::string file = g_core->data_folder + kAccount + ".tvr";
    const auto never_unreachable = [](const std::string& told) {
        for (const char* words : {"nem érhető el", "ZONE_NOT_FOUND", "helyreáll a kapcsolat"})
            EXPECT_EQ(told.find(words), std::string::npos) << words << " in " << told;
    };
    // An invoice whose report waits for the authority's answer as the company is deleted elsewhere.
    Tavrin::DocumentPage* waiting = new_invoice(1);
    ASSERT_NE(waiting, nullptr);
    const std::string sent = Json(waiting->document)["number_formatted"].string_value();
    nav.set_processing_delay(std::chrono::hours(1));
    nav.fault_next_replies(NavReplyFault::drop);
    const ScopedEnv quick("TAVRIN_NAV_SETTLE_SECONDS", "1");
    const auto answered = [&](ui::ContentDialog* dialog) {
        dialog->Answer(Result::Primary);
        return wait_until([&] { return ui::ContentDialog::Current() == nullptr && !waiting->save_in_flight; });
    };
    ui::ContentDialog* answer = save(waiting);
    ASSERT_NE(answer, nullptr);
    ASSERT_TRUE(answered(answer));
    // Another computer of the company, which reads the deletion only when its report finds the zone gone:
    // told the deletion, nothing sent.
    TempDir other;
    std::unique_ptr<Core> second = make_core(other.path() + "data/", "hu");
    prepare(*second);
    second->sync_start(empty_completion());
    cloud.delete_account(kAccount);
    const std::size_t reported = nav.received_numbers().size();
    EXPECT_EQ(second->nav_report_invoice(waiting->lines, waiting->document).result, NavReport::Result::company_deleted);
    EXPECT_TRUE(stored_value(second->company_deleted_elsewhere(), "the company's deletion"));
    EXPECT_EQ(nav.received_numbers().size(), reported);
    second.reset();
    // Saved again, it is told as sent and waiting, with the deletion: no further invoice here, the sent
    // one settled by this computer alone, the file's place.
    answer = save(waiting);
    ASSERT_NE(answer, nullptr);
    std::string waits = answer->ContentText().toStdString();
    picture(window->document_window, answer, "company_deleted_report_waits");
    for (const std::string& words : {sent + " számú számlát elküldtük a NAV-nak", std::string("közben egy másik gépen törölték"),
                                     std::string("egyedül dönti el a NAV nyilvántartásából"), file})
        EXPECT_NE(waits.find(words), std::string::npos) << words << " in " << waits;
    EXPECT_EQ(waits.find("sem beküldve"), std::string::npos) << waits;
    never_unreachable(waits);
    ASSERT_TRUE(answered(answer));
    // The main window's notice of the waiting invoice names no unreachable cloud either.
    window->ShowReportNotice();
    ASSERT_TRUE(wait_until([&] { return !window->reportNotice->isHidden(); }));
    never_unreachable(window->reportNotice->Text().toStdString());
    // The authority accepts it, and the report's time has run out long since: with no shared record
    // left to ask, this computer stores it, saved here only.
    nav.set_processing_delay(std::chrono::milliseconds(0));
    lease::advance_clock(3600);
    answer = save(waiting);
    ASSERT_NE(answer, nullptr);
    waits = answer->ContentText().toStdString();
    // Its accounting upload cannot go from here (its senders agree in the company's cloud): told, with
    // what the user can do instead.
    for (const std::string& words : {std::string("el van mentve ezen a számítógépen, de a felhőbe nem kerül fel"),
                                     std::string("a feltöltése hátravan, de ez a gép nem küldi el"),
                                     std::string("Mentés PDF-ként")})
        EXPECT_NE(waits.find(words), std::string::npos) << words << " in " << waits;
    EXPECT_EQ(waits.find("magától"), std::string::npos) << waits;
    picture(window->document_window, answer, "company_deleted_upload_owed");
    never_unreachable(waits);
    close_result(answer, Result::Primary);
    EXPECT_EQ(stored_as(*g_core, sent), 1);
    EXPECT_EQ(nav.received_numbers().size(), reported);
    ASSERT_TRUE(wait_until([&] { return window->reportNotice->isHidden(); }));

    // A new invoice is refused as the deletion says.
    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ui::ContentDialog* dialog = save(p);
        ASSERT_NE(dialog, nullptr);
        const std::string told = dialog->ContentText().toStdString();
        if (attempt == 0) picture(window->document_window, dialog, "company_deleted_invoice");
        for (const std::string& words : {std::string("Ezt a céget egy másik gépen törölték"),
                                         std::string("a beírt adatok megmaradtak"), std::string("meglévő cégben"), file})
            EXPECT_NE(told.find(words), std::string::npos) << words << " in " << told;
        never_unreachable(told);
        dialog->Answer(Result::Primary);
        ASSERT_TRUE(wait_until([&] { return ui::ContentDialog::Current() == nullptr && !p->save_in_flight; }));
    }
    EXPECT_EQ(nav.received_numbers().size(), reported);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 1);
    ASSERT_EQ(page(), p);
    EXPECT_EQ(p->lines.size(), 1u);

    p->docTypesCombBox->SelectedIndex(index_of(g_core->constants["doc_types"].array_items(), "id", "ESTIMATE"));
    p->OnSelectorChanged(p->docTypesCombBox);
    ASSERT_TRUE(wait_until([&] { return Json(p->document)["type"].string_value() == "ESTIMATE"; }));
    ui::ContentDialog* saved = save(p);
    ASSERT_NE(saved, nullptr);
    const std::string told = saved->ContentText().toStdString();
    picture(window->document_window, saved, "company_deleted_estimate");
    EXPECT_NE(told.find("el van mentve ezen a számítógépen, de a felhőbe nem kerül fel: ezt a céget egy másik gépen "
                        "törölték"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find(file), std::string::npos) << told;
    EXPECT_EQ(told.find("ZONE_NOT_FOUND"), std::string::npos) << told;
    close_result(saved, Result::Primary);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'ESTIMATE'"), 1);
    EXPECT_FALSE(cloud.has_zone(kAccount));
}

// A cloud put back to before the company: neither its accounts record nor its zone. Mentés within the
// wait tells that the cloud answers and the company's zone is made again, never that the cloud cannot
// be reached; once a pass has made it again, with the record, the next save issues the invoice.
TEST_F(DocumentSave, ACloudPutBackToBeforeTheCompanyIsToldTrulyAndMended) {
    start();
    cloud.delete_record("_defaultZone", "accounts");
    g_core->cloudkit_request("zones/modify", zone_operation_body("delete", kAccount), empty_completion());
    // An estimate is saved here, told it goes up once the zone is made again.
    Tavrin::DocumentPage* estimate = new_invoice(1);
    ASSERT_NE(estimate, nullptr);
    estimate->docTypesCombBox->SelectedIndex(index_of(g_core->constants["doc_types"].array_items(), "id", "ESTIMATE"));
    estimate->OnSelectorChanged(estimate->docTypesCombBox);
    ASSERT_TRUE(wait_until([&] { return Json(estimate->document)["type"].string_value() == "ESTIMATE"; }));
    ui::ContentDialog* dialog = save(estimate);
    ASSERT_NE(dialog, nullptr);
    const std::string saved_here = dialog->ContentText().toStdString();
    EXPECT_NE(saved_here.find("nem találja a cég tárhelyét"), std::string::npos) << saved_here;
    EXPECT_EQ(saved_here.find("frissítse a programot"), std::string::npos) << saved_here;
    close_result(dialog, Result::Primary);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'ESTIMATE'"), 1);

    Tavrin::DocumentPage* p = new_invoice(1);
    ASSERT_NE(p, nullptr);
    dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    const std::string told = dialog->ContentText().toStdString();
    picture(window->document_window, dialog, "company_zone_missing");
    for (const char* words : {"nem érhető el", "helyreáll a kapcsolat"})
        EXPECT_EQ(told.find(words), std::string::npos) << words << " in " << told;
    EXPECT_NE(told.find("nem találja a cég tárhelyét"), std::string::npos) << told;
    dialog->Answer(Result::Primary);
    ASSERT_TRUE(wait_until([&] { return ui::ContentDialog::Current() == nullptr && !p->save_in_flight; }));
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 0);

    set_clock([] { return kNow + 180; });
    g_core->sync_start(empty_completion());
    set_clock([] { return kNow; });
    EXPECT_TRUE(cloud.has_zone(kAccount));
    const std::optional<CloudStore::Record> record = cloud.record("_defaultZone", "accounts");
    ASSERT_TRUE(record && !record->deleted);
    EXPECT_NE(record->fields["data"]["value"].string_value().find(kAccount), std::string::npos);
    dialog = save(p);
    ASSERT_NE(dialog, nullptr);
    const std::string issued = dialog->ContentText().toStdString();
    EXPECT_EQ(issued.find("nem érhető el"), std::string::npos) << issued;
    close_result(dialog, Result::Primary);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE type = 'INVOICE'"), 1);
    EXPECT_EQ(nav.received_numbers().size(), 1u);
    EXPECT_EQ(count(*g_core, "SELECT COUNT(*) FROM documents WHERE synced = 0"), 0);
}

}  // namespace document_save
