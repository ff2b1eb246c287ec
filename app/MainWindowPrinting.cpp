// Printing views to PDF and showing the PDF in its tab.
#include "app/MainWindow.h"

#include "app/App.h"
#include "core/Core.h"
#include "core/views/html.h"
#include "ui/Pickers.h"
#include "ui/Printing.h"

#include <QFile>
#include <QSaveFile>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

using json11::Json;

namespace Tavrin {

namespace {

// The property of a tab's view that holds the PDF it shows.
constexpr const char* kPrintedPdf = "printedPdf";

// The short wait before a printed view is shown, spent on a pool thread.
ui::AsyncAction pause_200ms() {
    ui::AsyncAction done;
    ui::ThreadPool::RunAsync([done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        done.Complete(ui::Unit{});
    });
    return done;
}

// Puts a print made under `part` in place at `path` when it is whole; otherwise removes what was
// written, so that no empty or partial PDF is left (an earlier PDF at `path` stays as it was).
bool place_print(bool printed, const std::string& part, const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(part, error);
    if (printed && !error && size > 0 && std::rename(part.c_str(), path.c_str()) == 0) return true;
    ::unlink(part.c_str());
    return false;
}

// What a tab shows when its PDF could not be written: what failed, and what to do.
std::string print_failure_page(const std::string& folder, bool report) {
    const std::string again =
        report ? own_text("majd zárja be ezt a lapot, és készítse el újra a kimutatást.",
                          "then close this tab and make the report again.")
               : own_text("majd zárja be ezt a lapot, és nyissa meg újra a dokumentumot a listából. A dokumentum maga "
                          "nem változott.",
                          "then close this tab and open the document again from the list. The document itself has "
                          "not changed.");
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"font-family:sans-serif;"
           "margin:2em;max-width:40em\"><h2>" +
           html_escaped(own_text("A PDF nem készült el", "The PDF was not made")) + "</h2><p>" +
           html_escaped(own_text("A PDF nem írható az adatmappába:", "The PDF cannot be written to the data folder:")) +
           "</p><p><code>" + html_escaped(folder) + "</code></p><p>" +
           html_escaped(own_text("Lehet, hogy megtelt a lemez, vagy a mappa nem írható. Szabadítson fel helyet a "
                                 "lemezen, vagy tegye írhatóvá a mappát, ",
                                 "The disk may be full, or the folder cannot be written. Free some space on the disk "
                                 "or make the folder writable, ") +
                        again) +
           "</p></body></html>";
}

}  // namespace

std::string pdf_file_name(const std::string& number_formatted) {
    const std::string folded = remove_diacritics(number_formatted);
    std::string name;
    name.reserve(folded.size());
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(folded[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            name += static_cast<char>(c);
            continue;
        }
        name += '-';
        // One hyphen per character: the continuation bytes of a UTF-8 sequence belong to it.
        if (c >= 0xC0)
            while (i + 1 < folded.size() && (static_cast<unsigned char>(folded[i + 1]) & 0xC0) == 0x80) ++i;
    }
    return name;
}

std::string saved_pdf_name(const std::string& title) {
    std::string name;
    name.reserve(title.size());
    for (const char c : title) {
        const bool unfit =
            static_cast<unsigned char>(c) < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        name += unfit ? '_' : c;
    }
    // A name that would hide the file, or none at all.
    if (name.empty()) return "document";
    if (name.front() == '.') name.front() = '_';
    return name;
}

ui::PrintSettings a4_print_settings() {
    ui::PrintSettings settings;
    settings.MarginTop = 0;
    settings.MarginLeft = 0;
    settings.MarginRight = 0;
    settings.MarginBottom = 0;
    settings.ShouldPrintHeaderAndFooter = false;
    settings.ShouldPrintBackgrounds = true;
    settings.PageWidth = 8.3;
    settings.PageHeight = 11.7;
    return settings;
}

std::string MainWindow::DocumentPdfName(const std::string& number_formatted) {
    return number_formatted.empty() ? std::string("document") : pdf_file_name(number_formatted);
}

void MainWindow::PrintInView(const std::string& tag, const std::string& pdf_name, const std::string& page) {
    print_view->Tag(ui::qs(tag));
    print_pdf_name_ = pdf_name;
    print_view->NavigateToString(ui::qs(page));
}

// A document or report written into the print view is printed to a PDF in the data folder and shown
// in its own tab: the tab whose Tag is the print view's (the newest report tab for a report), else
// the selected one, so that switching tabs meanwhile does not put the PDF in the wrong tab.
ui::Action MainWindow::OnPrintNavigationCompleted(ui::WebView2*, ui::NavigationCompletedEventArgs) {
    if (!g_core) co_return;
    QPointer<MainWindow> self(this);
    const std::string tag = ui::TagText(print_view->Tag());
    const std::string name = print_pdf_name_;
    const std::string folder = g_core->data_folder;
    const std::string path = folder + name + ".pdf";
    // Printed under a name of its own and put in place only when whole.
    const std::string part = path + ".part";

    QPointer<ui::TabViewItem> target;
    for (int i = tabView->Size() - 1; i >= 1 && !target; --i)
        if (!tag.empty() && ui::TagText(tabView->GetAt(i)->Tag()) == tag) target = tabView->GetAt(i);
    if (!target) target = tabView->SelectedItem();

    const ui::PrintSettings settings = a4_print_settings();
    bool printed = false;
    try {
        printed = co_await print_view->PrintToPdfAsync(ui::qs(part), settings);
    } catch (const std::exception&) {
        co_return;  // the window went while printing
    }
    // In place whether or not its tab is still there.
    const bool placed = place_print(printed, part, path);
    if (!self || !target) co_return;
    QPointer<ui::WebView2> view = qobject_cast<ui::WebView2*>(target->Content());
    if (!view) co_return;
    if (!placed) {
        // Nothing to save or print from this tab: it says why instead of staying blank.
        ForgetTabPdf(target);
        view->NavigateToString(ui::qs(print_failure_page(folder, tag == "report")));
        ui::SetVisibility(view, ui::Visibility::Visible);
        if (tabView->SelectedItem() == target) OnTabSelectionChanged();
        co_return;
    }
    view->Source(QUrl::fromLocalFile(ui::qs(path)));
    // The tab keeps what it shows: the next report is printed to the same file.
    QFile file(ui::qs(path));
    if (file.open(QIODevice::ReadOnly)) view->setProperty(kPrintedPdf, file.readAll());

    co_await pause_200ms();
    if (!self || !view) co_return;
    ui::SetVisibility(view, ui::Visibility::Visible);
    // Its commands to save and print it are ready now.
    if (tabView->SelectedItem() == target) OnTabSelectionChanged();
}

ui::AsyncOperation<bool> MainWindow::TabShowsStored(QPointer<ui::TabViewItem> tab, QByteArray pdf, QString refused_title) {
    ui::AsyncOperation<bool> result;
    AnswerTabShowsStored(tab, pdf, refused_title, result);
    return result;
}

ui::Action MainWindow::AnswerTabShowsStored(QPointer<ui::TabViewItem> tab, QByteArray pdf, QString refused_title,
                                            ui::AsyncOperation<bool> result) {
    QPointer<MainWindow> self(this);
    const StoreFailure refused = co_await FollowDocumentTabs();
    const bool stored = self && tab && refused == StoreFailure::none && TabPdf(tab) == pdf;
    result.Complete(stored);
    if (!self || stored) co_return;
    // Whether the tab still shows what is stored is not known: nothing is written, and the command
    // stays offered for when the file is free.
    if (refused != StoreFailure::none) {
        ShowMessage(refused_title, ui::qs(read_failure_text(refused)));
        co_return;
    }
    ShowMessage(ui::qs(own_text("A dokumentum megváltozott", "The document changed")),
                ui::qs(own_text("A lapon látható dokumentum közben megváltozott vagy új számot kapott, ezért a PDF nem "
                                "készült el. A lap a most tárolt változatot mutatja: mentse vagy nyomtassa újra.",
                                "The document shown in the tab changed or took a new number meanwhile, so no PDF was "
                                "made. The tab shows the document as it is stored now: save or print it again.")));
}

QByteArray MainWindow::TabPdf(const ui::TabViewItem* tab) {
    const QWidget* view = tab ? tab->Content() : nullptr;
    return view ? view->property(kPrintedPdf).toByteArray() : QByteArray();
}

void MainWindow::ForgetTabPdf(ui::TabViewItem* tab) {
    if (QWidget* view = tab ? tab->Content() : nullptr) view->setProperty(kPrintedPdf, QVariant());
}

ui::Action MainWindow::SavePdf(QPointer<ui::TabViewItem> tab) {
    const QByteArray pdf = TabPdf(tab);
    if (pdf.isEmpty()) co_return;
    QPointer<MainWindow> self(this);
    ui::FileSavePicker picker;
    picker.Owner(this);
    picker.FileTypeChoice("PDF", {".pdf"});
    picker.SuggestedFileName(ui::qs(saved_pdf_name(ui::utf8(tab->Header())) + ".pdf"));
    const ui::StorageFile file = co_await picker.PickSaveFileAsync();
    if (!self || !file) co_return;
    // Only what is stored under the number the tab carries is written.
    if (!co_await TabShowsStored(tab, pdf, ui::qs(own_text("A PDF nem készült el", "The PDF was not made"))) || !self)
        co_return;
    QSaveFile out(file.Path());
    if (out.open(QIODevice::WriteOnly) && out.write(pdf) == pdf.size() && out.commit()) co_return;
    ShowMessage(ui::qs(own_text("Mentés PDF-ként", "Save as PDF")),
                ui::qs(own_text("A PDF nem írható ide:", "The PDF could not be written to")) + "\n" + file.Path() + "\n" +
                    out.errorString());
}

ui::Action MainWindow::PrintPdf(QPointer<ui::TabViewItem> tab) {
    const QByteArray pdf = TabPdf(tab);
    if (pdf.isEmpty()) co_return;
    QPointer<MainWindow> self(this);
    ui::PrintDialog dialog;
    dialog.Owner(this);
    dialog.DocumentName(ui::qs(saved_pdf_name(ui::utf8(tab->Header()))));
    dialog.Document(pdf);
    const bool chosen = co_await dialog.ShowAsync();
    if (!self || !chosen) co_return;
    if (!co_await TabShowsStored(tab, pdf, ui::qs(own_text("A nyomtatás elmaradt", "Nothing was printed"))) || !self)
        co_return;
    const bool printed = co_await dialog.PrintAsync();
    if (!self || printed) co_return;
    ShowMessage(ui::qs(own_text("Nyomtatás", "Print")),
                ui::qs(own_text("A nyomtatás nem sikerült: a nyomtató nem fogadta a dokumentumot.",
                                "Printing failed: the printer did not take the document.")));
}
}  // namespace Tavrin
