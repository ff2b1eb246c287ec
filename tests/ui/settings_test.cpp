// The settings page driven through its real buttons and dialogs on a fresh account: each editor
// changes exactly its own settings row, and the change reaches a second installation through the
// cloud and a new invoice's page. Bad entries and the page in the main window: settings_test/.
#include "tests/ui/settings_test/settings_page.h"

namespace json11 {
// Failures show JSON values as their text.
void PrintTo(const Json& value, std::ostream* out) {
    *out << value.dump();
}
}  // namespace json11

namespace settings_page_test {

// Installs one responder for every ContentDialog the page opens. Each dialog is answered by the
// next queued Answer, first in, first out. `shown` counts the dialogs that opened and `gone`
// counts the ones destroyed.
Dialogs::Dialogs() {
    ui::ContentDialog::SetResponder([this](ui::ContentDialog& dialog) -> std::optional<Result> {
        ++shown;
        // Connected anew for each dialog, because every editor is a new object. Tests wait on
        // `gone` to know that a dialog has really closed.
        QObject::connect(&dialog, &QObject::destroyed, [this] { ++gone; });
        // An empty queue means the page opened a dialog the test did not expect. The test fails,
        // and the dialog gets Result::None as if nothing were pressed.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected dialog: " << dialog.Title().toStdString() << ": "
                          << dialog.ContentText().toStdString();
            return Result::None;
        }
        // The answer is taken off the queue before it runs, so a dialog opened from inside this
        // answer takes the next queued answer, not this one again.
        Answer answer = std::move(answers.front());
        answers.pop_front();
        // An answer may return std::nullopt instead of a Result, which leaves the dialog showing,
        // so a test can act on it while it is open.
        return answer(dialog);
    });
}

// Removes the responder so no dialog opened after the fixture calls back into a destroyed `this`.
Dialogs::~Dialogs() { ui::ContentDialog::SetResponder(nullptr); }

TEST_F(SettingsPageTest, EachEditorChangesItsOwnSettingWhichReachesTheCloudAndANewInvoice) {
    // The defaults go up first, so that the cloud holds only what the editors change afterwards.
    sync_pass(*g_core);
    Tavrin::SettingsPage* p = page;
    // A fresh account holds one country, fifteen built-in units and six document types. The new
    // unit therefore lands at index 15 further down.
    EXPECT_EQ(p->countriesList->Size(), 1);
    EXPECT_EQ(p->unitsList->Size(), 15);
    EXPECT_EQ(p->docTypeSelector->Size(), 6);
    EXPECT_EQ(p->dateFormatButton->Label().toStdString(), "YYYY. MM. DD.");
    EXPECT_EQ(p->versionText->Text().toStdString(), "    v" + Tavrin::get_app_version());

    // The supplier: company data and address, kept members untouched.
    auto before = stored_rows(*g_core);
    run(p->supplierButton, [](ui::ContentDialog& d) {
        // Stray and repeated spaces are typed on purpose. The stored text is trimmed and each run
        // of spaces folded to one, as the checks below show.
        type(d, "name", "  Próba   Műhely  Kft. ");
        type(d, "identifier_number", "12345678-2-41");
        type(d, "street", "  Fő   utca 1. ");
        type(d, "city", "Szeged");
        type(d, "postcode", "6720");
        return Result::Primary;
    });
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"supplier"});
    Json supplier = stored_setting(*g_core, "supplier");
    EXPECT_EQ(supplier["name"].string_value(), "Próba Műhely Kft.");
    EXPECT_EQ(supplier["street"].string_value(), "Fő utca 1.");
    // The supplier dialog has no password field. Members it does not show keep their stored values
    // rather than being cleared.
    EXPECT_EQ(supplier["nav_user_pwd"].string_value(), "");
    // The indicators are stored as the strings "false" and "true", not as JSON booleans.
    EXPECT_EQ(supplier["small_business_indicator"].string_value(), "false");
    EXPECT_EQ(p->supplierNameText->Text().toStdString(), "Próba Műhely Kft.");
    // The details read "postcode city, street country", then a blank line, then the identifier
    // number. Here that is 6720, Szeged, the folded street, HU and the tax number.
    EXPECT_EQ(p->supplierDetailsText->Text().toStdString(), "6720 Szeged, Fő utca 1. HU\n\n12345678-2-41\n");

    // The credentials: the password is masked and kept exactly as typed; the indicators are texts.
    before = stored_rows(*g_core);
    // The credentials dialog writes into the same supplier row, not a row of its own.
    run(p->navButton, [](ui::ContentDialog& d) {
        EXPECT_EQ(d.Title().toStdString(), "NAV adatszolgáltatás");
        type(d, "nav_user_id", "  techuser   1 ");
        auto* password = d.findChild<ui::PasswordBox*>();
        EXPECT_EQ(password->Header().toStdString(), caption("nav_user_pwd"));
        EXPECT_EQ(password->Editor()->echoMode(), QLineEdit::Password);
        // Unlike the user id, which is folded to "techuser 1", the password is stored byte for
        // byte with its spaces.
        password->Password("  jel  szó ");
        type(d, "nav_xml_alairokulcs", "ab-12");
        // The first checkbox is the small business indicator. The cash accounting one is left
        // unchecked and stays "false".
        d.findChildren<ui::CheckBox*>()[0]->IsChecked(true);
        return Result::Primary;
    });
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"supplier"});
    supplier = stored_setting(*g_core, "supplier");
    EXPECT_EQ(supplier["nav_user_id"].string_value(), "techuser 1");
    EXPECT_EQ(supplier["nav_user_pwd"].string_value(), "  jel  szó ");
    EXPECT_EQ(supplier["nav_xml_alairokulcs"].string_value(), "ab-12");
    EXPECT_EQ(supplier["small_business_indicator"].string_value(), "true");
    EXPECT_EQ(supplier["cash_accounting_indicator"].string_value(), "false");
    EXPECT_EQ(supplier["name"].string_value(), "Próba Műhely Kft.");
    // Opened again, the stored password is there, still masked.
    run(p->navButton, [](ui::ContentDialog& d) {
        EXPECT_EQ(d.findChild<ui::PasswordBox*>()->Password().toStdString(), "  jel  szó ");
        EXPECT_TRUE(d.findChildren<ui::CheckBox*>()[0]->IsChecked());
        return Result::None;
    });

    // A currency from the table: the picker offers none the list holds; the new entry has the defaults.
    before = stored_rows(*g_core);
    run(p->addCurrencyButton, [](ui::ContentDialog& d) {
        auto* choices = d.findChild<ui::ListView*>();
        // HUF is already in the list, so the picker leaves it out.
        EXPECT_EQ(find_row(choices, "HUF "), -1);
        choices->SelectedIndex(find_row(choices, "CHF "));
        return Result::Primary;
    });
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"currencies"});
    // The new currency goes after HUF at index 1. It gets the default separators, two digits for
    // lines and totals, and pattern "2034".
    EXPECT_EQ(stored_setting(*g_core, "currencies")[1],
              Json(Json::object{{"code", "CHF"}, {"symbol", "CHF"}, {"decimal_point", "."}, {"thousands_sep", ","},
                                {"digits_line", 2}, {"digits_total", 2}, {"pattern", "2034"}}));
    ASSERT_EQ(p->currenciesList->Size(), 2);
    EXPECT_EQ(ui::TagText(p->currenciesList->TagAt(1)), "CHF");
    // A row reads code, tab, the sample amount at line rounding, then tab, the sample at total
    // rounding. At two digits both are CHF-12,345.68.
    EXPECT_EQ(p->currenciesList->ContentAt(1).toStdString(), "CHF\tCHF-12,345.68    \tCHF-12,345.68");

    // Its number format: separators, decimals and the symbol's place.
    before = stored_rows(*g_core);
    p->currenciesList->SelectedIndex(1);
    run(p->editCurrencyButton, [](ui::ContentDialog& d) {
        // The editor's title is the selected row's text.
        EXPECT_EQ(d.Title().toStdString(), "CHF\tCHF-12,345.68    \tCHF-12,345.68");
        auto* format = control<ui::ComboBox>(d, caption("format"));
        // The stored pattern "2034" is format choice 2. Choice 1, shown as "-123 CHF", is stored
        // below as "3412".
        EXPECT_EQ(format->SelectedIndex(), 2);
        EXPECT_EQ(format->ItemText(1).toStdString(), "-123 CHF");
        // Separator choices are listed in quotes, so a space shows as `" "`.
        control<ui::ComboBox>(d, caption("decimal_point"))->SelectedItem("\",\"");
        auto* separator = control<ui::ComboBox>(d, caption("thousands_separator"));
        EXPECT_EQ(separator->ItemText(3).toStdString(), "\" \"");
        separator->SelectedItem("\" \"");
        // A rounding choice's index is its number of digits. Index 0 stores digits_line 0 and
        // index 1 stores digits_total 1. Units follow the same rule further down.
        control<ui::ComboBox>(d, caption("line_rounding"))->SelectedIndex(0);
        control<ui::ComboBox>(d, caption("total_rounding"))->SelectedIndex(1);
        format->SelectedIndex(1);
        return Result::Primary;
    });
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"currencies"});
    const Json chf = stored_setting(*g_core, "currencies")[1];
    EXPECT_EQ(chf, Json(Json::object{{"code", "CHF"}, {"symbol", "CHF"}, {"decimal_point", ","}, {"thousands_sep", " "},
                                     {"digits_line", 0}, {"digits_total", 1}, {"pattern", "3412"}}));
    // Digits must stay JSON numbers, not text.
    EXPECT_TRUE(chf["digits_line"].is_number());
    // The same sample now shows -12 346 CHF at no digits and -12 345,7 CHF at one, with the symbol
    // after the amount.
    EXPECT_EQ(p->currenciesList->ContentAt(1).toStdString(), "CHF\t-12 346 CHF    \t-12 345,7 CHF");

    // A country, and a language that starts with the default document labels.
    before = stored_rows(*g_core);
    run(p->addCountryButton, [](ui::ContentDialog& d) {
        auto* choices = d.findChild<ui::ListView*>();
        EXPECT_EQ(find_row(choices, "HU "), -1);
        choices->SelectedIndex(find_row(choices, "AT - "));
        return Result::Primary;
    });
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"countries"});
    // A country entry holds nothing but its code.
    EXPECT_EQ(stored_setting(*g_core, "countries"), Json(Json::array{Json::object{{"code", "HU"}}, Json::object{{"code", "AT"}}}));
    // Names in the program's language.
    EXPECT_EQ(p->countriesList->ContentAt(1).toStdString(), "AT - Ausztria");

    before = stored_rows(*g_core);
    run(p->addLanguageButton, [](ui::ContentDialog& d) {
        auto* choices = d.findChild<ui::ListView*>();
        EXPECT_EQ(find_row(choices, "de "), -1);
        choices->SelectedIndex(find_row(choices, "fr - "));
        return Result::Primary;
    });
    // Adding a language writes two rows: the language list and its labels in "translate".
    EXPECT_EQ(changed(before, *g_core), (std::set<std::string>{"languages", "translate"}));
    EXPECT_EQ(stored_setting(*g_core, "languages")[3]["code"].string_value(), "fr");
    // The new language's labels start as a copy of the default_translate constant.
    EXPECT_EQ(stored_setting(*g_core, "translate")["fr"], g_core->constants["default_translate"]);
    ASSERT_EQ(p->languagesList->Size(), 4);

    // The labels of that language: every field is written, blanks folded.
    before = stored_rows(*g_core);
    p->languagesList->SelectedIndex(3);
    run(p->labelsButton, [](ui::ContentDialog& d) {
        EXPECT_EQ(d.Title().toStdString(), "fr - francia");
        auto* scroller = qobject_cast<QScrollArea*>(d.ContentWidget());
        EXPECT_NE(scroller, nullptr);
        QList<ui::TextBox*> boxes = d.findChildren<ui::TextBox*>();
        // One text box per label, 21 in all, inside a scroll area.
        EXPECT_EQ(boxes.size(), 21);
        boxes[0]->Text("  FAC   TURE ");
        // A cleared box is still written, as an empty string, so the language keeps all 21 keys.
        boxes[20]->Text("");
        return Result::Primary;
    });
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"translate"});
    const Json fr = stored_setting(*g_core, "translate")["fr"];
    EXPECT_EQ(fr.object_items().size(), 21u);
    EXPECT_EQ(fr["invoice"].string_value(), "FAC TURE");
    EXPECT_TRUE(fr["total"].is_string() && fr["total"].string_value().empty());
    // Labels of other languages stay as they were before this editor ran.
    EXPECT_EQ(stored_setting(*g_core, "translate")["hu"], parsed(before["translate"])["hu"]);

    // A payment method, then the default one edited: its id stays, other members are dropped.
    before = stored_rows(*g_core);
    run(p->addPaymentButton, [](ui::ContentDialog& d) {
        EXPECT_EQ(d.Title().toStdString(), caption("payment"));
        type(d, "name", " Kártya ");
        type(d, "payment_name", "Bankkártya");
        type(d, "bank", "  OTP   Bank ");
        return Result::Primary;
    });
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"payments"});
    Json payments = stored_setting(*g_core, "payments");
    // A fresh account has two payment methods, so the new one is the third.
    ASSERT_EQ(payments.array_items().size(), 3u);
    const std::string card_id = payments[2]["id"].string_value();
    EXPECT_TRUE(is_upper_uuid(card_id)) << card_id;
    // The entry holds only these four members. The bank's inner spaces are folded like the name's.
    EXPECT_EQ(payments[2], Json(Json::object{{"id", card_id}, {"name", "Kártya"}, {"payment_name", "Bankkártya"},
                                             {"bank", "OTP Bank"}}));
    EXPECT_EQ(p->paymentsList->ContentAt(2).toStdString(), "Kártya");

    const std::string transfer_id = payments[0]["id"].string_value();
    p->paymentsList->SelectedIndex(0);
    run(p->editPaymentButton, [](ui::ContentDialog& d) {
        // The editor opens filled with the stored method's bank text.
        EXPECT_EQ(control<ui::TextBox>(d, caption("bank"))->Text().toStdString(), "BANK 12345678-12345678");
        type(d, "name", "Utalás");
        return Result::Primary;
    });
    // Editing keeps the method's id, so invoices pointing at it stay linked.
    EXPECT_EQ(stored_setting(*g_core, "payments")[0]["id"].string_value(), transfer_id);
    EXPECT_EQ(stored_setting(*g_core, "payments")[0]["name"].string_value(), "Utalás");
    EXPECT_EQ(p->paymentsList->ContentAt(0).toStdString(), "Utalás");

    // A payment term with its number of days inside the name.
    before = stored_rows(*g_core);
    run(p->addTermButton, [](ui::ContentDialog& d) {
        // The day count inside the name is what the due date further down is worked out from.
        type(d, "name", "Fizetés   15 napon belül ");
        return Result::Primary;
    });
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"terms"});
    const Json term = stored_setting(*g_core, "terms")[3];
    EXPECT_EQ(term["name"].string_value(), "Fizetés 15 napon belül");
    // A term entry has exactly two members, the folded name and one other.
    EXPECT_EQ(term.object_items().size(), 2u);

    // A unit of the user's own, and a built-in one that only gets another rounding.
    before = stored_rows(*g_core);
    run(p->addUnitButton, [](ui::ContentDialog& d) {
        auto* name = control<ui::TextBox>(d, caption("name"));
        // A new unit gets an editable name and rounding choice 0 by default.
        EXPECT_TRUE(name->IsEnabled());
        EXPECT_EQ(control<ui::ComboBox>(d, caption("rounding"))->SelectedIndex(), 0);
        name->Text("doboz");
        control<ui::ComboBox>(d, caption("rounding"))->SelectedIndex(2);
        return Result::Primary;
    });
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"units"});
    const Json box_unit = stored_setting(*g_core, "units")[15];
    EXPECT_TRUE(is_upper_uuid(box_unit["id"].string_value()));
    // `own` 1 marks a unit the user made. Rounding choice 2 stored two digits.
    EXPECT_EQ(box_unit, Json(Json::object{{"id", box_unit["id"]}, {"name", "doboz"}, {"digits", 2}, {"own", 1}}));
    EXPECT_EQ(p->unitsList->Size(), 16);

    const Json piece = stored_setting(*g_core, "units")[0];
    p->unitsList->SelectedIndex(0);
    run(p->editUnitButton, [](ui::ContentDialog& d) {
        auto* name = control<ui::TextBox>(d, caption("name"));
        // A built-in unit's name cannot be changed. Only its digits move, here to 3, and `own`
        // stays 0.
        EXPECT_FALSE(name->IsEnabled());
        EXPECT_EQ(name->Text().toStdString(), "darab");
        control<ui::ComboBox>(d, caption("rounding"))->SelectedIndex(3);
        return Result::Primary;
    });
    EXPECT_EQ(stored_setting(*g_core, "units")[0],
              Json(Json::object{{"id", piece["id"]}, {"name", "darab"}, {"digits", 3}, {"own", 0}}));

    // The numbering of invoices: prefix, number format and starting number, nothing of other types.
    before = stored_rows(*g_core);
    const Json formats_before = stored_setting(*g_core, "formats");
    p->docTypeSelector->SelectedIndex(0);
    run(p->numberingButton, [](ui::ContentDialog& d) {
        EXPECT_EQ(d.Title().toStdString(), caption("INVOICE"));
        auto* initial = d.findChild<ui::NumberBox*>();
        // The starting number can be edited here because the fresh account has no invoice yet.
        EXPECT_TRUE(initial->IsEnabled()) << "no invoice yet";
        EXPECT_EQ(initial->Value(), 1);
        type(d, "prefix", "  TST   A ");
        // Number format choice 2 stores the pattern "-YYYY/NNNN".
        control<ui::ComboBox>(d, caption("number_format"))->SelectedIndex(2);
        initial->Value(5);
        return Result::Primary;
    });
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"formats"});
    // The expectation copies the stored formats and changes only the three invoice keys. A change
    // to any other type's numbering would make the comparison fail.
    Json::object expected_formats = formats_before.object_items();
    expected_formats["invoice_number_prefix"] = "TST A";
    expected_formats["invoice_number"] = "-YYYY/NNNN";
    expected_formats["invoice_number_initial"] = 5;
    EXPECT_EQ(stored_setting(*g_core, "formats"), Json(expected_formats));

    // The date format from the button's menu, stored at once.
    QList<QAction*> entries = p->dateFormatButton->Flyout()->actions();
    // The date format menu offers 39 formats.
    ASSERT_EQ(entries.size(), 39);
    before = stored_rows(*g_core);
    // Triggering the menu entry stores the format at once, with no dialog.
    for (QAction* entry : entries)
        if (entry->text() == "DD.MM.YYYY") entry->trigger();
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"formats"});
    expected_formats["date"] = "DD.MM.YYYY";
    EXPECT_EQ(stored_setting(*g_core, "formats"), Json(expected_formats));
    EXPECT_EQ(p->dateFormatButton->Label().toStdString(), "DD.MM.YYYY");

    // A method added and deleted again, after the confirmation that names it.
    run(p->addPaymentButton, [](ui::ContentDialog& d) {
        type(d, "name", "Ideiglenes");
        return Result::Primary;
    });
    before = stored_rows(*g_core);
    // The temporary method was appended after the three others, so it sits at index 3.
    p->paymentsList->SelectedIndex(3);
    run(p->deletePaymentButton, [](ui::ContentDialog& d) {
        EXPECT_EQ(d.Title().toStdString(), caption("delete"));
        EXPECT_EQ(d.PrimaryButtonText().toStdString(), caption("delete"));
        // The confirmation names the method through the translated confirm_delete text.
        EXPECT_EQ(d.ContentText().toStdString(), g_core->translated("confirm_delete", "Ideiglenes"));
        return Result::Primary;
    });
    EXPECT_EQ(changed(before, *g_core), std::set<std::string>{"payments"});
    EXPECT_EQ(stored_setting(*g_core, "payments").array_items().size(), 3u);
    EXPECT_EQ(p->paymentsList->Size(), 3);

    // The date format explanation, help and cancelled editors store nothing.
    before = stored_rows(*g_core);
    run(p->dateFormatInfoButton, [](ui::ContentDialog& d) {
        EXPECT_EQ(d.ContentText().toStdString(), caption("formats_date_info"));
        EXPECT_EQ(d.PrimaryButtonText().toStdString(), caption("ok"));
        return Result::Primary;
    });
    std::vector<std::string> launched;
    // Launched addresses are recorded instead of opened. Returning true reports a successful
    // launch.
    ui::SetUriLaunchRecorder([&](const QString& uri) {
        launched.push_back(uri.toStdString());
        return true;
    });
    // Help opens no dialog and launches exactly one address, the help page.
    no_dialog(p->helpButton);
    ui::SetUriLaunchRecorder(nullptr);
    EXPECT_EQ(launched, std::vector<std::string>{"http://127.0.0.1:1/help/"});
    run(p->supplierButton, [](ui::ContentDialog& d) {
        type(d, "name", "Elvetett");
        // Closing with None or with Secondary both cancel, so neither editor writes its
        // "Elvetett".
        return Result::None;
    });
    run(p->addUnitButton, [](ui::ContentDialog& d) {
        type(d, "name", "Elvetett");
        return Result::Secondary;
    });
    EXPECT_TRUE(changed(before, *g_core).empty());

    // The next sync pass takes every change up; a second installation gets them all.
    const auto edited = stored_rows(*g_core);
    sync_pass(*g_core);
    // After the pass no settings row is left marked unsynced.
    EXPECT_TRUE(stored_rows(*g_core, "SELECT recordName FROM settings WHERE synced = 0").empty());
    // The second installation shares the account but has its own folder and session. Everything it
    // holds must come through the cloud.
    auto other = make_core(dir.path() + "b/", "hu");
    other->current_account = kAccount;
    other->open_database();
    other->save_web_auth_token("b-session");
    sync_pass(*other);
    for (const char* key : {"supplier", "currencies", "countries", "languages", "translate", "payments", "terms", "units",
                            "formats"})
        EXPECT_EQ(stored_rows(*other)[key], edited.at(key)) << key;

    // A new invoice in the new currency, with the new method, term and unit: its page shows the
    // new number, the date format, the labels and the currency's format.
    Json::object invoice{{"type", "INVOICE"},
                         {"number", stored_value(other->read_next_number("INVOICE"), "number")},
                         {"number_formatted", stored_value(other->read_next_number_formatted("INVOICE"), "number")},
                         {"issue_date", iso_date(0)},
                         {"delivery_date", iso_date(0)},
                         {"currency_code", "CHF"},
                         {"exchange_rate", 400},
                         {"language_code", "fr"},
                         {"client_name", "Vevő Kft."},
                         {"template", "001"}};
    // Index 2 is the card method added above, with its payment name and bank.
    const Json method = stored_setting(*other, "payments")[2];
    invoice["payment_id"] = method["id"];
    invoice["payment_name"] = method["payment_name"];
    invoice["payment_bank"] = method["bank"];
    const Json new_term = stored_setting(*other, "terms")[3];
    // The due date is the term's day count, 15 here, times 86400 seconds after the base time. The
    // page shows it as fifteen days after the issue date.
    invoice["due_date"] = iso_date(kNow + 86400LL * number_in_text(new_term["name"].string_value()));
    const Json unit = stored_setting(*other, "units")[15];
    // 1.25 units at a gross 1000 give 1250. With the currency's one total digit and its new
    // separators, this is shown as "1 250,0 CHF".
    const Json line = Json::object{{"name", "Kerámia tál"}, {"quantity", 1.25},           {"price", 1000},
                                   {"price_type", "GROSS"},  {"tax_id", stored_setting(*other, "taxes")[0]["id"]},
                                   {"unit_id", unit["id"]},  {"unit_name", unit["name"]}, {"unit_digits", unit["digits"]}};
    const std::string html = other->document_html(1, Json(invoice), Json(Json::array{line}), "");
    // The prefix "TST A", the pattern "-YYYY/NNNN" and starting number 5 give the year and 0005.
    EXPECT_EQ(invoice["number_formatted"].string_value(), "TST A-2026/0005");
    for (const char* shown : {"TST A-2026/0005", "01.03.2026", "16.03.2026", "FAC TURE", "Bankkártya", "OTP Bank",
                              "doboz", "1 250,0 CHF"})
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
}

}  // namespace settings_page_test
