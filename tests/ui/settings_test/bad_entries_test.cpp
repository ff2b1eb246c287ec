// The settings page's editors given bad entries, stale rows and a store that refuses: nothing wrong is
// written, nothing crashes, and a refused save keeps the editor open with what was typed.
#include "tests/ui/settings_test/settings_page.h"

namespace settings_page_test {

TEST_F(SettingsPageTest, BadEntriesWriteNoWrongValueAndNeverCrash) {
    Tavrin::SettingsPage* p = page;
    const auto untouched = stored_rows(*g_core);

    // Commands that need a selected row, or a list that must keep its last entry, open nothing.
    for (QAbstractButton* button :
         std::initializer_list<QAbstractButton*>{p->labelsButton, p->editCurrencyButton, p->editPaymentButton,
                                                 p->editTermButton, p->editUnitButton, p->numberingButton,
                                                 p->deleteCountryButton, p->deletePaymentButton, p->deleteUnitButton,
                                                 p->deleteHeaderNoteButton})
        no_dialog(button);
    p->currenciesList->SelectedIndex(0);
    no_dialog(p->deleteCurrencyButton);
    p->countriesList->SelectedIndex(0);
    no_dialog(p->deleteCountryButton);
    // A built-in unit cannot be deleted.
    p->unitsList->SelectedIndex(2);
    no_dialog(p->deleteUnitButton);
    EXPECT_EQ(stored_rows(*g_core), untouched);

    // A picker saved with no row chosen is a cancel.
    run(p->addCurrencyButton, [](ui::ContentDialog&) { return Result::Primary; });
    run(p->addLanguageButton, [](ui::ContentDialog& d) {
        d.findChild<ui::ListView*>()->SelectedIndex(-1);
        return Result::Primary;
    });
    // An empty name writes nothing, for an add and for an edit.
    run(p->addPaymentButton, [](ui::ContentDialog& d) {
        type(d, "name", "   ");
        type(d, "bank", "OTP");
        return Result::Primary;
    });
    p->termsList->SelectedIndex(1);
    run(p->editTermButton, [](ui::ContentDialog& d) {
        type(d, "name", " \t ");
        return Result::Primary;
    });
    EXPECT_EQ(stored_rows(*g_core), untouched);

    // A cleared starting number keeps the stored one.
    p->docTypeSelector->SelectedIndex(2);
    run(p->numberingButton, [](ui::ContentDialog& d) {
        auto* initial = d.findChild<ui::NumberBox*>();
        initial->Value(std::numeric_limits<double>::quiet_NaN());
        EXPECT_TRUE(std::isnan(initial->Value()));
        return Result::Primary;
    });
    EXPECT_EQ(stored_setting(*g_core, "formats"), parsed(untouched.at("formats")));
    EXPECT_EQ(stored_setting(*g_core, "formats")["estimate_number_initial"], Json(1));
    // A stored starting number 0 is shown as 0 and stays; 0 given again after another is stored as 0.
    Json::object zero = stored_setting(*g_core, "formats").object_items();
    zero["estimate_number_initial"] = 0;
    ASSERT_TRUE(g_core->save_record({{"recordName", "formats"}, {"value", Json(zero).dump()}, {"synced", 0}}, "settings"));
    run(p->numberingButton, [](ui::ContentDialog& d) {
        EXPECT_EQ(d.findChild<ui::NumberBox*>()->Value(), 0);
        type(d, "prefix", "AJ");
        return Result::Primary;
    });
    EXPECT_EQ(stored_setting(*g_core, "formats")["estimate_number_initial"], Json(0));
    EXPECT_EQ(stored_setting(*g_core, "formats")["estimate_number_prefix"].string_value(), "AJ");
    for (const int initial : {3, 0}) {
        run(p->numberingButton, [initial](ui::ContentDialog& d) {
            d.findChild<ui::NumberBox*>()->Value(initial);
            return Result::Primary;
        });
        EXPECT_EQ(stored_setting(*g_core, "formats")["estimate_number_initial"], Json(initial));
    }

    // Stored values no choice matches: nothing is selected and the stored value stays.
    Json::array units = stored_setting(*g_core, "units").array_items();
    Json::object odd = units[1].object_items();
    odd["digits"] = 7;
    odd["own"] = 1;
    units[1] = odd;
    ASSERT_TRUE(g_core->save_record({{"recordName", "units"}, {"value", Json(units).dump()}, {"synced", 0}}, "settings"));
    Json::array currencies = stored_setting(*g_core, "currencies").array_items();
    Json::object huf = currencies[0].object_items();
    huf["decimal_point"] = "x";
    huf["digits_line"] = 9;
    huf["digits_total"] = -1;
    huf["extra"] = "megmarad";
    currencies[0] = huf;
    ASSERT_TRUE(g_core->save_record({{"recordName", "currencies"}, {"value", Json(currencies).dump()}, {"synced", 0}},
                                    "settings"));
    ASSERT_TRUE(uitest::build_settings(p));
    p->unitsList->SelectedIndex(1);
    run(p->editUnitButton, [](ui::ContentDialog& d) {
        EXPECT_EQ(control<ui::ComboBox>(d, caption("rounding"))->SelectedIndex(), -1);
        type(d, "name", "láda");
        return Result::Primary;
    });
    EXPECT_EQ(stored_setting(*g_core, "units")[1],
              Json(Json::object{{"id", odd["id"]}, {"name", "láda"}, {"digits", 7}, {"own", 1}}));
    p->currenciesList->SelectedIndex(0);
    run(p->editCurrencyButton, [](ui::ContentDialog& d) {
        EXPECT_EQ(control<ui::ComboBox>(d, caption("decimal_point"))->SelectedIndex(), -1);
        EXPECT_EQ(control<ui::ComboBox>(d, caption("line_rounding"))->SelectedIndex(), -1);
        EXPECT_EQ(control<ui::ComboBox>(d, caption("total_rounding"))->SelectedIndex(), -1);
        control<ui::ComboBox>(d, caption("thousands_separator"))->SelectedIndex(0);
        return Result::Primary;
    });
    huf["thousands_sep"] = ".";
    EXPECT_EQ(stored_setting(*g_core, "currencies")[0], Json(huf));

    // A row whose stored element changed under the list: nothing is written, the list shows the store.
    Json::array terms = stored_setting(*g_core, "terms").array_items();
    p->termsList->SelectedIndex(2);
    run(p->editTermButton, [&terms](ui::ContentDialog& d) {
        // Meanwhile a download removes the first term: the test's own write, beside the window.
        terms.erase(terms.begin());
        {
            const store::TestReadsBeside download;
            g_core->save_record({{"recordName", "terms"}, {"value", Json(terms).dump()}, {"synced", 1}}, "settings");
        }
        type(d, "name", "Felülíró");
        return Result::Primary;
    });
    EXPECT_EQ(stored_setting(*g_core, "terms"), Json(terms));
    ASSERT_EQ(p->termsList->Size(), 2);
    EXPECT_EQ(p->termsList->ContentAt(1).toStdString(), Json(terms)[1]["name"].string_value());
    // The same before the dialog: no dialog opens, and a stale delete removes nothing.
    p->paymentsList->SelectedIndex(1);
    Json::array payments = stored_setting(*g_core, "payments").array_items();
    std::swap(payments[0], payments[1]);
    g_core->save_record({{"recordName", "payments"}, {"value", Json(payments).dump()}, {"synced", 1}}, "settings");
    no_dialog(p->editPaymentButton);
    EXPECT_EQ(ui::TagText(p->paymentsList->TagAt(1)), Json(payments)[1]["id"].string_value());
    p->paymentsList->SelectedIndex(0);
    run(p->deletePaymentButton, [&payments](ui::ContentDialog&) {
        std::swap(payments[0], payments[1]);
        const store::TestReadsBeside download;
        g_core->save_record({{"recordName", "payments"}, {"value", Json(payments).dump()}, {"synced", 1}}, "settings");
        return Result::Primary;
    });
    EXPECT_EQ(stored_setting(*g_core, "payments"), Json(payments));
    EXPECT_EQ(p->paymentsList->Size(), 2);

    // A row without a name: the confirmation names it by its key, never by a bare "%s".
    Json::object unnamed = payments[1].object_items();
    unnamed["name"] = "";
    payments[1] = unnamed;
    g_core->save_record({{"recordName", "payments"}, {"value", Json(payments).dump()}, {"synced", 0}}, "settings");
    ASSERT_TRUE(uitest::build_settings(p));
    p->paymentsList->SelectedIndex(1);
    run(p->deletePaymentButton, [&unnamed](ui::ContentDialog& d) {
        const std::string text = d.ContentText().toStdString();
        EXPECT_EQ(text.find("%s"), std::string::npos) << text;
        EXPECT_NE(text.find(Json(unnamed)["id"].string_value()), std::string::npos) << text;
        return Result::None;
    });
    EXPECT_EQ(stored_setting(*g_core, "payments").array_items().size(), 2u);

    // The page and Core go while an editor is open: the click's run ends without touching either.
    const auto before_close = stored_rows(*g_core);
    const int gone = dialogs.gone;
    dialogs.answers.push_back([](ui::ContentDialog& d) -> std::optional<Result> {
        type(d, "name", "Soha");
        return std::nullopt;
    });
    p->supplierButton->click();
    ASSERT_TRUE(wait_until([&] { return dialogs.answers.empty(); }));
    ASSERT_NE(ui::ContentDialog::Current(), nullptr);
    delete page;
    page = nullptr;
    delete g_core;
    g_core = nullptr;
    EXPECT_TRUE(wait_until([&] { return dialogs.gone == gone + 1; }));
    QCoreApplication::processEvents();
    auto reopened = make_core(dir.path() + "a/", "hu");
    reopened->current_account = kAccount;
    reopened->open_database();
    EXPECT_EQ(stored_rows(*reopened), before_close);
}

TEST_F(SettingsPageTest, AnEditorSavedWhereTheStoreRefusesStaysOpenWithWhatWasTypedAndSaysWhy) {
    Tavrin::SettingsPage* p = page;
    // Opens the editor behind `button`, fills it, and presses its save button onto a full disk and into a
    // read-only folder: the editor stays, says why and stores nothing; `kept` checks what it still
    // holds. The same button then stores it.
    auto refused_then_stored = [&](QAbstractButton* button, const std::function<void(ui::ContentDialog&)>& fill,
                                   const std::function<void(ui::ContentDialog&)>& kept) {
        const auto untouched = stored_rows(*g_core);
        ui::ContentDialog* editor = nullptr;
        dialogs.answers.push_back([&](ui::ContentDialog& d) -> std::optional<Result> {
            editor = &d;
            fill(d);
            return std::nullopt;
        });
        button->click();
        ASSERT_TRUE(wait_until([&] { return editor != nullptr; })) << ui::Name(button);
        QPushButton* save = nullptr;
        for (QPushButton* found : editor->findChildren<QPushButton*>())
            if (found->text().toStdString() == caption("save")) save = found;
        ASSERT_NE(save, nullptr);
        for (const auto& [state, reason] : {std::pair{failing_disk::State::full, "a lemez megtelt"},
                                            std::pair{failing_disk::State::read_only, "az adatmappa nem írható"}}) {
            {
                failing_disk::Scoped refused(state);
                save->click();
            }
            EXPECT_EQ(ui::ContentDialog::Current(), editor);
            EXPECT_NE(ui::utf8(editor->ErrorText()).find(reason), std::string::npos) << ui::utf8(editor->ErrorText());
            kept(*editor);
            EXPECT_EQ(stored_rows(*g_core), untouched);
        }
        const int gone = dialogs.gone;
        save->click();
        EXPECT_TRUE(wait_until([&] { return dialogs.gone == gone + 1; })) << ui::Name(button);
    };

    refused_then_stored(
        p->supplierButton, [](ui::ContentDialog& d) { type(d, "name", "Teli Lemez Kft."); },
        [p](ui::ContentDialog& d) {
            EXPECT_EQ(control<ui::TextBox>(d, caption("name"))->Text().toStdString(), "Teli Lemez Kft.");
            EXPECT_NE(p->supplierNameText->Text().toStdString(), "Teli Lemez Kft.");
        });
    EXPECT_EQ(stored_setting(*g_core, "supplier")["name"].string_value(), "Teli Lemez Kft.");
    EXPECT_EQ(p->supplierNameText->Text().toStdString(), "Teli Lemez Kft.");

    const auto stored_supplier = stored_rows(*g_core);
    refused_then_stored(
        p->addCurrencyButton,
        [](ui::ContentDialog& d) {
            auto* choices = d.findChild<ui::ListView*>();
            choices->SelectedIndex(find_row(choices, "CHF "));
        },
        [p](ui::ContentDialog& d) {
            auto* choices = d.findChild<ui::ListView*>();
            EXPECT_EQ(choices->ContentAt(choices->SelectedIndex()).toStdString().rfind("CHF ", 0), 0u);
            EXPECT_EQ(p->currenciesList->Size(), 1);
        });
    EXPECT_EQ(changed(stored_supplier, *g_core), std::set<std::string>{"currencies"});
    EXPECT_EQ(stored_setting(*g_core, "currencies")[1]["code"].string_value(), "CHF");
    ASSERT_EQ(p->currenciesList->Size(), 2);
    EXPECT_EQ(ui::TagText(p->currenciesList->TagAt(1)), "CHF");
}

}  // namespace settings_page_test
