// The client and item records made in the main window's dialogs on a cloud account, with the taxpayer
// look-up against the loopback tax authority, the opening stock, the second installation, and a save
// the store refuses.
#include "tests/ui/record_dialogs_test/record_dialogs.h"

namespace record_dialogs_test {

const std::string kAccount = "7C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5";
constexpr std::time_t kNow = 1772362800;  // 2026-03-01 12:00 in Budapest

// A cloud account with the main window shown and a tax authority that knows one taxpayer.
class MainWindowRecords : public ::testing::Test {
protected:
    void SetUp() override {
        failing_disk::install();
        set_clock([] { return kNow; });
        cloud.create_zone(kAccount);
        cloud.put_row("_defaultZone", "Settings", "accounts",
                      Json(Json::array{Json::object{{"id", kAccount}, {"name", "Fazekas Kft."}}}));
        g_core = make_core(dir.path() + "a/", "hu").release();
        g_core->current_account = kAccount;
        g_core->open_database();
        g_core->save_web_auth_token("a-session");

        nav.add_user(user);
        NavAddress address;
        address.postal_code = "1036";
        address.city = "Budapest";
        address.street_name = "Fenyő";
        address.public_place_category = "utca";
        address.number = "5";
        nav.add_taxpayer(NavTaxpayer{"87654321", "2", "41", "Fenyves Pékség Kft.", {address}});
        window = new Tavrin::MainWindow;
        g_main_window = window;
        window->Activate();
        ASSERT_TRUE(wait_until([&] { return window->navigationView->SelectedItem() && !window->navigationView->isHidden(); }));
        for (ui::NavigationViewItem* item : window->listItems)
            if (ui::Name(item) == "clients") window->navigationView->SelectedItem(item);
        ASSERT_TRUE(wait_until([&] { return ui::Name(window->navigationView->SelectedItem()) == "clients"; }));
        // The first start has written the account's defaults; the test's settings go over them.
        Json::object supplier = user.signed_in(stored_setting(*g_core, "supplier").object_items(), "12345678-2-41");
        g_core->save_record({{"recordName", "supplier"}, {"value", Json(supplier).dump()}}, "settings");
        // A country without an address format of its own.
        Json::array countries = stored_setting(*g_core, "countries").array_items();
        countries.push_back(Json::object{{"code", "ZZ"}});
        g_core->save_record({{"recordName", "countries"}, {"value", Json(countries).dump()}}, "settings");

    }

    void TearDown() override {
        window->Close();
        delete window;
        g_main_window = nullptr;
        ui::ThreadPool::WaitForIdle();
        delete g_core;
        g_core = nullptr;
        set_clock({});
    }

    // The look-up runs off the window's thread: its answer is waited for.
    Tavrin::ClientDlg* look_up(Tavrin::ClientDlg* client, const QString& tax_number) {
        type_text(client->identifierNumberTextBox, tax_number);
        const int answered = client->taxpayer_answers;
        QTest::mouseClick(client->taxpayerButton, Qt::LeftButton);
        EXPECT_TRUE(wait_until([&] { return client->taxpayer_answers > answered; }));
        return client;
    }

    TempDir dir;
    CloudStore cloud;
    NavFake nav{std::string(TAVRIN_TEST_DATA) + "/nav"};
    const NavUser user{"tavrintechuser", "Jelszo-123", "ab-12cd-34ef-56ab78", "EXCHANGE-KEY-1234", "12345678"};
    ScopedEnv env{[this] {
        ScopedEnv::Values values = cloud.env();
        values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:1");
        for (const auto& value : nav.env()) values.push_back(value);
        return values;
    }()};
    Tavrin::MainWindow* window = nullptr;
};

TEST_F(MainWindowRecords, ClientsAndItemsAreSavedLookedUpPostedAndReachTheCloud) {
    // The taxpayer look-up: what the user typed stays when the authority is not asked, knows no such
    // taxpayer or cannot be reached, and the answer fills the form when it comes.
    QTest::mouseClick(window->newClient, Qt::LeftButton);
    ui::ContentDialog* dialog = wait_for_dialog();
    auto* client = content<Tavrin::ClientDlg>(dialog);
    ASSERT_NE(client, nullptr);
    type_text(client->nameTextBox, "Saját név");
    type_text(client->address2TextBox, "Szeged");
    // It says why: the look-up that did not ask differs from the one that got no taxpayer.
    const auto unchanged = [&](const char* tax_number) {
        EXPECT_EQ(ui::utf8(client->nameTextBox->Text()), "Saját név") << tax_number;
        EXPECT_EQ(ui::utf8(client->identifierNumberTextBox->Text()), tax_number);
        EXPECT_EQ(ui::utf8(client->address2TextBox->Text()), "Szeged");
        EXPECT_TRUE(client->taxpayerInfoBar->IsOpen());
        EXPECT_EQ(client->taxpayerInfoBar->Severity(), ui::InfoBar::InfoBarSeverity::Warning);
        return client->taxpayerInfoBar->Message();
    };
    look_up(client, "8765432");
    const QString not_asked = unchanged("8765432");
    look_up(client, "11112222");
    const QString not_found = unchanged("11112222");
    EXPECT_NE(not_asked, not_found);
    EXPECT_FALSE(not_found.isEmpty());
    {
        ScopedEnv gone({{"TAVRIN_NAV_URL", unreachable_url()}});
        client->taxpayerInfoBar->IsOpen(false);
        look_up(client, "87654321");
        EXPECT_NE(unchanged("87654321"), not_found);
    }
    // Replies whose text holds the taxpayer's data though they give none: an error reply, which is told
    // in the authority's words, the data in a comment or of a taxpayer the authority calls invalid, and
    // a reply cut short.
    std::map<NavTaxpayerFault, QString> told;
    for (NavTaxpayerFault fault : {NavTaxpayerFault::error, NavTaxpayerFault::commented, NavTaxpayerFault::invalid,
                                   NavTaxpayerFault::cut_short}) {
        nav.answer_taxpayer_badly(fault);
        client->taxpayerInfoBar->IsOpen(false);
        look_up(client, "87654321");
        told[fault] = unchanged("87654321");
    }
    EXPECT_TRUE(told[NavTaxpayerFault::error].contains("Az adózói adatok most nem kérdezhetők le"));
    EXPECT_EQ(told[NavTaxpayerFault::commented], not_found);
    EXPECT_EQ(told[NavTaxpayerFault::invalid], not_found);
    EXPECT_TRUE(told[NavTaxpayerFault::cut_short].contains("csonka"));
    look_up(client, "87654321");
    EXPECT_EQ(ui::utf8(client->nameTextBox->Text()), "Fenyves Pékség Kft.");
    EXPECT_EQ(ui::utf8(client->identifierNumberTextBox->Text()), "87654321-2-41");
    EXPECT_EQ(ui::utf8(client->address1TextBox->Text()), "1036");
    EXPECT_EQ(ui::utf8(client->address2TextBox->Text()), "Budapest");
    EXPECT_EQ(ui::utf8(client->address3TextBox->Text()), "Fenyő utca 5");
    EXPECT_EQ(client->taxpayerInfoBar->Severity(), ui::InfoBar::InfoBarSeverity::Success);
    // The dialog grows for the message: the form may scroll down, never across out of sight.
    auto* area = qobject_cast<QScrollArea*>(client->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(wait_until([&] {
        return area->viewport()->width() >= client->minimumSizeHint().width() && !area->horizontalScrollBar()->isVisible();
    }));
    press(dialog, tr_key("save"));

    // Saved, shown in its own tab and in the clients list.
    const char* const fenyves = "SELECT * FROM clients WHERE name = 'Fenyves Pékség Kft.'";
    ASSERT_TRUE(wait_until([&] { return !stored_rows(*g_core, fenyves).empty(); }));
    const auto found = stored_rows(*g_core, fenyves);
    ASSERT_EQ(found.size(), 1u);
    const std::string client_name = Json(found[0])["recordName"].string_value();
    EXPECT_EQ(client_name.size(), 36u);
    EXPECT_EQ(Json(found[0])["street"].string_value(), "Fenyő utca 5");
    EXPECT_EQ(Json(found[0])["postcode"].string_value(), "1036");
    ASSERT_TRUE(wait_until([&] { return ui::TagText(window->tabView->SelectedItem()->Tag()) == client_name; }));
    EXPECT_EQ(window->tabView->SelectedItem()->Header().toStdString(), "Fenyves Pékség");
    EXPECT_TRUE(shows(window->listWebView, "Fenyves Pékség Kft."));
    // Its page asked for again (its documents of a type) while the program's own work holds the store,
    // as a save's sync pass may on a busy machine: nothing is told, and the page comes once it is free.
    {
        auto* page = qobject_cast<ui::WebView2*>(window->tabView->SelectedItem()->Content());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(shows(page, "Fenyves Pékség Kft."));
        uitest::script(page, "document.body.innerHTML = ''");
        std::promise<void> store_free;
        std::atomic<bool> store_held{false};
        std::thread own_work([&store_held, free = store_free.get_future()] {
            const std::lock_guard<std::recursive_mutex> held(g_core->store_mutex);
            store_held = true;
            free.wait_for(std::chrono::seconds(60));
        });
        ASSERT_TRUE(wait_until([&] { return store_held.load(); }));
        window->OnListMessage(page, ui::WebMessageReceivedEventArgs(QString::fromStdString(
                                        Json(Json::object{{"action", "onMasterDataDocTypeFilter"},
                                                          {"recordName", client_name},
                                                          {"type", "client|INVOICE"}})
                                            .dump())));
        QCoreApplication::processEvents();
        const bool told = ui::ContentDialog::Current() != nullptr;
        store_free.set_value();
        own_work.join();
        ASSERT_FALSE(told) << ui::utf8(ui::ContentDialog::Current()->ContentText());
        EXPECT_TRUE(shows(page, "Fenyves Pékség Kft."));
    }

    // A country without an address format keeps all four address parts.
    window->ShowClientDialog(std::string());
    dialog = wait_for_dialog();
    client = content<Tavrin::ClientDlg>(dialog);
    ASSERT_NE(client, nullptr) << (dialog ? ui::utf8(dialog->ContentText()) : std::string());
    type_text(client->nameTextBox, "Messzi Bt.");
    client->countriesCombBox->SelectedItem("ZZ");
    for (ui::TextBox* slot : {client->address1TextBox, client->address2TextBox, client->address3TextBox, client->address4TextBox})
        EXPECT_EQ(ui::GetVisibility(slot), ui::Visibility::Visible);
    type_text(client->address1TextBox, "Hosszú út 9");
    type_text(client->address2TextBox, "9999");
    type_text(client->address3TextBox, "Messzeváros");
    type_text(client->address4TextBox, "Tartomány");
    press(dialog, tr_key("save"));
    ASSERT_TRUE(wait_until([&] { return !stored_rows(*g_core, "SELECT * FROM clients WHERE name = 'Messzi Bt.'").empty(); }));
    const auto far = stored_rows(*g_core, "SELECT * FROM clients WHERE name = 'Messzi Bt.'");
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(Json(far[0])["country_code"].string_value(), "ZZ");
    EXPECT_EQ(Json(far[0])["street"].string_value(), "Hosszú út 9");
    EXPECT_EQ(Json(far[0])["postcode"].string_value(), "9999");
    EXPECT_EQ(Json(far[0])["city"].string_value(), "Messzeváros");
    EXPECT_EQ(Json(far[0])["state"].string_value(), "Tartomány");

    // A client whose country and currency are no longer in the lists keeps them, and its address.
    const std::string old = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    g_core->save_record({{"recordName", old}, {"name", "Régi Kft."}, {"country_code", "XX"}, {"currency_code", "GBP"},
                         {"street", "Régi út 1"}, {"city", "Régiváros"}},
                        "clients");
    window->ShowClientDialog(old);
    dialog = wait_for_dialog();
    client = content<Tavrin::ClientDlg>(dialog);
    ASSERT_NE(client, nullptr) << (dialog ? ui::utf8(dialog->ContentText()) : std::string());
    EXPECT_EQ(client->countriesCombBox->SelectedIndex(), -1);
    EXPECT_EQ(ui::utf8(client->address1TextBox->Text()), "Régi út 1");
    press(dialog, tr_key("save"));
    ASSERT_TRUE(wait_until([&] { return ui::TagText(window->tabView->SelectedItem()->Tag()) == old; }));
    const Json kept(rows("SELECT * FROM clients WHERE recordName = ?", old).at(0));
    EXPECT_EQ(kept["country_code"].string_value(), "XX");
    EXPECT_EQ(kept["currency_code"].string_value(), "GBP");
    EXPECT_EQ(kept["street"].string_value(), "Régi út 1");
    EXPECT_EQ(kept["city"].string_value(), "Régiváros");

    // An item with an opening stock posts one movement at its purchase price.
    QTest::mouseClick(window->newItem, Qt::LeftButton);
    dialog = wait_for_dialog();
    auto* item = content<Tavrin::ItemDlg>(dialog);
    ASSERT_NE(item, nullptr);
    type_text(item->nameTextBox, "Agyagkorong");
    type_number(item->sellingPriceNumberBox, "900");
    type_number(item->purchasePriceNumberBox, "400");
    type_number(item->quantityNumberBox, "-5");
    type_text(item->stockNoteTextBox, "Nyitó készlet");
    press(dialog, tr_key("save"));
    ASSERT_TRUE(wait_until([&] { return !stored_rows(*g_core, "SELECT * FROM items WHERE name = 'Agyagkorong'").empty(); }));
    const auto items = stored_rows(*g_core, "SELECT * FROM items WHERE name = 'Agyagkorong'");
    ASSERT_EQ(items.size(), 1u);
    const std::string item_name = Json(items[0])["recordName"].string_value();
    const auto movements = rows("SELECT * FROM inventory WHERE itemRecordName = ?", item_name);
    ASSERT_EQ(movements.size(), 1u);
    EXPECT_EQ(Json(movements[0])["reason"].string_value(), "ADD");
    EXPECT_EQ(Json(movements[0])["quantity"].number_value(), 5) << "the reason, not the sign, gives the direction";
    EXPECT_EQ(Json(movements[0])["price"].number_value(), 400);
    EXPECT_EQ(Json(movements[0])["note"].string_value(), "Nyitó készlet");
    EXPECT_EQ(rows("SELECT type FROM items WHERE recordName = ?", item_name).at(0).at("type").string_value(),
              "INVENTORY_TRACKING");
    ASSERT_TRUE(wait_until([&] { return ui::TagText(window->tabView->SelectedItem()->Tag()) == item_name; }));
    const int tabs = window->tabView->Size();

    // Opened again, it shows its stock and starts without a change: saving it posts nothing more.
    window->ShowItemDialog(item_name);
    dialog = wait_for_dialog();
    item = content<Tavrin::ItemDlg>(dialog);
    ASSERT_NE(item, nullptr) << (dialog ? ui::utf8(dialog->ContentText()) : std::string());
    EXPECT_TRUE(item->quantityNumberBox->Header().contains("5"));
    EXPECT_EQ(ui::utf8(item->nameTextBox->Text()), "Agyagkorong");
    EXPECT_TRUE(item->quantityNumberBox->Text().isEmpty());
    const int item_tab = window->tabView->SelectedIndex();
    window->tabView->SelectedIndex(0);
    press(dialog, tr_key("save"));
    // The record's open tab comes forward again once the save is done.
    ASSERT_TRUE(wait_until([&] { return window->tabView->SelectedIndex() == item_tab; }));
    EXPECT_EQ(rows("SELECT * FROM inventory WHERE itemRecordName = ?", item_name).size(), 1u);
    EXPECT_EQ(stored_rows(*g_core, "SELECT * FROM items WHERE name = 'Agyagkorong'").size(), 1u);
    EXPECT_EQ(window->tabView->Size(), tabs) << "its open tab shows it again";

    // The dialogs' sync passes take the records up; a second installation gets them.
    EXPECT_TRUE(wait_until([] {
        for (const char* table : {"clients", "items", "inventory"})
            if (!stored_rows(*g_core, std::string("SELECT recordName FROM ") + table + " WHERE synced = 0").empty())
                return false;
        return ui::ThreadPool::ActiveCount() == 0;
    }));
    auto other = make_core(dir.path() + "b/", "hu");
    other->current_account = kAccount;
    other->open_database();
    other->save_web_auth_token("b-session");
    other->sync_start([](Json) {});
    for (const std::string& name : {client_name, Json(far[0])["recordName"].string_value()})
        EXPECT_EQ(stored_rows(*other, "SELECT * FROM clients WHERE recordName = ?", {Json(name)}).size(), 1u) << name;
    const auto other_items = stored_rows(*other, "SELECT * FROM items WHERE recordName = ?", {Json(item_name)});
    ASSERT_EQ(other_items.size(), 1u);
    EXPECT_EQ(Json(other_items[0])["purchase_price"].number_value(), 400);
    EXPECT_EQ(stored_rows(*other, "SELECT * FROM inventory WHERE itemRecordName = ?", {Json(item_name)}).size(), 1u);
}

TEST_F(MainWindowRecords, ASaveTheStoreRefusesKeepsTheDialogAndSaysWhy) {
    const auto refused_states = {std::pair{failing_disk::State::full, "a lemez megtelt"},
                                 std::pair{failing_disk::State::read_only, "az adatmappa nem írható"}};
    const int tabs = window->tabView->Size();
    const char* const made_client = "SELECT * FROM clients WHERE name = 'Teli Lemez Kft.'";
    // A client typed in while the disk is full, then while the data folder cannot be written: the
    // dialog stays with what was typed and says why, no tab opens and nothing is stored.
    QTest::mouseClick(window->newClient, Qt::LeftButton);
    ui::ContentDialog* dialog = wait_for_dialog();
    auto* client = content<Tavrin::ClientDlg>(dialog);
    ASSERT_NE(client, nullptr);
    type_text(client->nameTextBox, "Teli Lemez Kft.");
    type_text(client->address2TextBox, "Szeged");
    for (const auto& [state, reason] : refused_states) {
        {
            failing_disk::Scoped refused(state);
            refuse(dialog);
        }
        EXPECT_NE(ui::utf8(dialog->ErrorText()).find(reason), std::string::npos) << ui::utf8(dialog->ErrorText());
        EXPECT_EQ(ui::utf8(client->nameTextBox->Text()), "Teli Lemez Kft.");
        EXPECT_EQ(ui::utf8(client->address2TextBox->Text()), "Szeged");
        EXPECT_EQ(window->tabView->Size(), tabs);
        EXPECT_TRUE(stored_rows(*g_core, made_client).empty());
    }
    picture(dialog, "client_dialog_refused.png");
    // Writable again: the same button stores it once, and its tab shows it.
    press(dialog, tr_key("save"));
    ASSERT_TRUE(wait_until([&] { return window->tabView->Size() == tabs + 1; }));
    const auto clients = stored_rows(*g_core, made_client);
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(Json(clients[0])["city"].string_value(), "Szeged");
    EXPECT_EQ(ui::TagText(window->tabView->SelectedItem()->Tag()), Json(clients[0])["recordName"].string_value());

    // An item with its opening stock: neither is stored while refused, both once, together, after.
    QTest::mouseClick(window->newItem, Qt::LeftButton);
    dialog = wait_for_dialog();
    auto* item = content<Tavrin::ItemDlg>(dialog);
    ASSERT_NE(item, nullptr);
    type_text(item->nameTextBox, "Zárt Mappa Tál");
    type_number(item->purchasePriceNumberBox, "250");
    type_number(item->quantityNumberBox, "3");
    const char* const made_item = "SELECT * FROM items WHERE name = 'Zárt Mappa Tál'";
    const char* const movements = "SELECT * FROM inventory WHERE item_name = 'Zárt Mappa Tál'";
    for (const auto& [state, reason] : refused_states) {
        {
            failing_disk::Scoped refused(state);
            refuse(dialog);
        }
        EXPECT_NE(ui::utf8(dialog->ErrorText()).find(reason), std::string::npos) << ui::utf8(dialog->ErrorText());
        EXPECT_EQ(item->quantityNumberBox->Value(), 3);
        EXPECT_TRUE(stored_rows(*g_core, made_item).empty());
        EXPECT_TRUE(stored_rows(*g_core, movements).empty());
    }
    press(dialog, tr_key("save"));
    ASSERT_TRUE(wait_until([&] { return window->tabView->Size() == tabs + 2; }));
    EXPECT_EQ(stored_rows(*g_core, made_item).size(), 1u);
    const auto posted = stored_rows(*g_core, movements);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(Json(posted[0])["quantity"].number_value(), 3);
}

}  // namespace record_dialogs_test

namespace record_dialogs_test {

TEST_F(MainWindowRecords, AStoreHeldByAnotherProgramIsToldWhileTheWindowStaysLive) {
    const std::string old = "5E6F7A8B-9C0D-4E1F-8A2B-3C4D5E6F7A8B";
    ASSERT_TRUE(g_core->save_record({{"recordName", old}, {"name", "Régi Partner Kft."}}, "clients"));
    // A client the search below does not match: the page label counts the rows the search shows.
    ASSERT_TRUE(g_core->save_record({{"recordName", "6A7B8C9D-0E1F-4A2B-9C3D-4E5F6A7B8C9D"}, {"name", "Kovács Bt."}},
                                    "clients"));
    ASSERT_TRUE(wait_until([] { return ui::ThreadPool::ActiveCount() == 0; }));
    const std::string held_file = store::file_path(*g_core);
    // What is told while the file is held, each answered as the user would.
    std::vector<std::pair<std::string, std::string>> told;  // title, text
    const auto told_as = [&told](const char* title) {
        return std::count_if(told.begin(), told.end(), [title](const auto& each) { return each.first == title; });
    };
    ui::ContentDialog::SetResponder([&told](ui::ContentDialog& dialog) -> std::optional<ui::ContentDialogResult> {
        EXPECT_EQ(dialog.ContentWidget(), nullptr) << "no form opens with its choices unread";
        EXPECT_TRUE(dialog.ContentText().contains("másik program használja")) << ui::utf8(dialog.ContentText());
        if (told.empty()) picture(&dialog, "store_held_notice.png");
        told.emplace_back(ui::utf8(dialog.Title()), ui::utf8(dialog.ContentText()));
        return ui::ContentDialogResult::Primary;
    });
    const char* const cannot_open = "Nem nyitható meg";
    // Each read waits out the file (five seconds) behind the program's own work on it, which waits as
    // long: on a busy machine the word comes after several such waits.
    constexpr int kToldWithin = 120000;
    const auto opens_nothing = [&](const std::function<void()>& step) {
        // One dialog at a time: the last word is gone before the next click.
        ASSERT_TRUE(wait_until([] { return !ui::ContentDialog::Current(); }));
        const auto before = told_as(cannot_open);
        step();
        ASSERT_TRUE(wait_until([&] { return told_as(cannot_open) > before; }, kToldWithin)) << told.size();
    };
    // Számlák is drawn, with its footer, before the file is held.
    const int drawn = window->lists_taken;
    window->navigationView->SelectedItem(window->listItems[3]);
    ASSERT_TRUE(wait_until([&] {
        return window->lists_taken > drawn && window->listCover->isHidden() && !window->listSummaryText->Text().isEmpty();
    }));
    const QString invoice_totals = window->listSummaryText->Text();
    {
        HeldStore held(held_file);
        StallMeter stalls;
        // Partnerek's list cannot come: a bar over the list says so (no dialog), and what stands under
        // the list is not Számlák's footer.
        window->navigationView->SelectedItem(window->listItems[1]);
        ASSERT_TRUE(wait_until([&] { return window->listHeldBar->IsOpen(); }, kToldWithin));
        EXPECT_NE(ui::utf8(window->listHeldBar->Message()).find("másik program használja"), std::string::npos);
        EXPECT_NE(window->listSummaryText->Text(), invoice_totals);
        EXPECT_TRUE(window->listSummaryText->Text().isEmpty());
        EXPECT_TRUE(window->listPageText->Text().isEmpty());
        EXPECT_FALSE(window->listPageBackButton->isEnabled());
        EXPECT_FALSE(window->listCover->isHidden()) << "Számlák' rows are not shown under Partnerek";
        // "+ Partner", "+ Termék", Szerkesztés, the list's filter and "+ Bizonylat" each say the file
        // is in use, and open nothing; the window never waits.
        SCOPED_TRACE("+ Partner");
        opens_nothing([&] { QTest::mouseClick(window->newClient, Qt::LeftButton); });
        SCOPED_TRACE("+ Termék");
        opens_nothing([&] { QTest::mouseClick(window->newItem, Qt::LeftButton); });
        SCOPED_TRACE("edit");
        opens_nothing([&] { window->EditRecord(old); });
        SCOPED_TRACE("filter");
        opens_nothing([&] { window->ShowFilterDialog(); });
        SCOPED_TRACE("+ Bizonylat");
        opens_nothing([&] { QTest::mouseClick(window->newDocument, Qt::LeftButton); });
        EXPECT_EQ(window->document_window, nullptr);
        // A client's row says the file is in use, and opens no tab without a name or commands.
        SCOPED_TRACE("client row");
        const int tabs = window->tabView->Size();
        opens_nothing([&] {
            window->OnListMessage(window->listWebView,
                                  ui::WebMessageReceivedEventArgs(QString::fromStdString(
                                      "{\"action\":\"onListRowSelected\",\"recordName\":\"" + old + "\",\"type\":\"client\"}")));
        });
        EXPECT_EQ(window->tabView->Size(), tabs);
        // The list's search and paging keep the list shown, told in the bar alone: no dialog takes a
        // letter typed.
        SCOPED_TRACE("search and paging");
        const int taken = window->lists_taken;
        for (const QChar typed : QString("Regi")) {
            QTest::keyClick(window->searchBox, typed.toLatin1());
            QCoreApplication::processEvents();
            EXPECT_EQ(ui::ContentDialog::Current(), nullptr);
        }
        EXPECT_EQ(window->searchBox->Text(), "Regi");
        window->OnCommandClick(window->listPageForwardButton);
        QCoreApplication::processEvents();
        window->OnCommandClick(window->listPageBackButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->lists_taken, taken);
        // Beállítások shows no list it could not read, and takes no edit.
        SCOPED_TRACE("settings");
        opens_nothing([&] { window->navigationView->SelectedItem(window->navigationView->SettingsItem()); });
        EXPECT_FALSE(window->settingsView->isEnabled());
        std::printf("held-store main window (dialogs, client row, list search and paging, settings): longest "
                    "stall %lld ms\n",
                    static_cast<long long>(stalls.longest_ms()));
        EXPECT_LT(stalls.longest_ms(), kHeldStoreStallMs);
    }
    const auto quiet = [] { return ui::ThreadPool::ActiveCount() == 0 && !ui::ContentDialog::Current(); };
    ASSERT_TRUE(wait_until(quiet, kToldWithin));
    ui::ContentDialog::SetResponder(nullptr);
    EXPECT_EQ(told_as("A lista nem frissült"), 0);
    // A search typed while the file is held runs by itself once it is free, with every letter.
    window->navigationView->SelectedItem(window->listItems[1]);
    ASSERT_TRUE(wait_until([&] { return !window->listHeldBar->IsOpen() && window->listCover->isHidden(); }, kToldWithin));
    {
        HeldStore held(held_file);
        StallMeter stalls;
        for (const QChar typed : QString("Partner")) {
            QTest::keyClick(window->searchBox, typed.toLatin1());
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(window->searchBox->Text(), "Partner");
        EXPECT_TRUE(window->listHeldBar->IsOpen());
        EXPECT_EQ(ui::ContentDialog::Current(), nullptr);
        std::printf("held-store list search typed: longest stall %lld ms\n", static_cast<long long>(stalls.longest_ms()));
        EXPECT_LT(stalls.longest_ms(), kHeldStoreStallMs);
    }
    ASSERT_TRUE(wait_until([&] { return !window->listHeldBar->IsOpen(); }, kToldWithin));
    EXPECT_EQ(window->listPageText->Text(), QString::fromUtf8("1 / 0\uFF0D1"));
    EXPECT_TRUE(shows(window->listWebView, "Régi Partner Kft."));
    EXPECT_EQ(uitest::script(window->listWebView, "document.body.innerText.indexOf('Kovács Bt.') >= 0"), "false");
    EXPECT_EQ(window->searchBox->Text(), "Partner");
    window->searchBox->Text(QString());
    EXPECT_TRUE(wait_until([&] { return window->listPageText->Text() == QString::fromUtf8("2 / 0\uFF0D2"); }))
        << ui::utf8(window->listPageText->Text());
    // Free again, the settings show and take edits.
    window->navigationView->SelectedItem(window->listItems[3]);
    window->navigationView->SelectedItem(window->navigationView->SettingsItem());
    ASSERT_TRUE(wait_until([&] { return window->settingsView->settings_shown > 0; }));
    EXPECT_TRUE(window->settingsView->isEnabled());
    EXPECT_GT(window->settingsView->unitsList->Size(), 0);
    window->navigationView->SelectedItem(window->listItems[3]);

    // Free again, the form opens with its choices; held while Mentés runs, it keeps what was typed and
    // says why, and nothing is stored.
    QTest::mouseClick(window->newClient, Qt::LeftButton);
    ui::ContentDialog* dialog = wait_for_dialog();
    auto* client = content<Tavrin::ClientDlg>(dialog);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(ui::utf8(client->countriesCombBox->SelectedText()), "HU - Magyarország");
    EXPECT_GE(client->paymentsCombBox->SelectedIndex(), 0);
    type_text(client->nameTextBox, "Foglalt Fájl Kft.");
    {
        HeldStore held(held_file);
        StallMeter stalls;
        refuse(dialog);
        EXPECT_LT(stalls.longest_ms(), kHeldStoreStallMs);
        EXPECT_NE(ui::utf8(dialog->ErrorText()).find("másik program használja"), std::string::npos);
        EXPECT_EQ(ui::utf8(client->nameTextBox->Text()), "Foglalt Fájl Kft.");
    }
    const char* const made = "SELECT * FROM clients WHERE name = 'Foglalt Fájl Kft.'";
    EXPECT_TRUE(stored_rows(*g_core, made).empty());
    // After the lock goes, the same button stores it once, with the choices the form read.
    press(dialog, tr_key("save"));
    const auto stored = stored_rows(*g_core, made);
    ASSERT_EQ(stored.size(), 1u);
    const Json saved(stored[0]);
    EXPECT_EQ(saved["country_code"].string_value(), "HU");
    EXPECT_EQ(saved["currency_code"].string_value(), "HUF");
    EXPECT_FALSE(saved["payment_id"].string_value().empty());
    EXPECT_FALSE(saved["term_id"].string_value().empty());
}

}  // namespace record_dialogs_test
