// The saving dialog: it cannot be closed while the save runs, it tells what the save's report waits for
// once it has waited long, and a close of the page or its window asked meanwhile waits for the save's end.
#include "app/editor/DocumentSave.h"

#include "app/App.h"
#include "core/Core.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

namespace Tavrin {

namespace {

// Eats what would close a dialog without buttons; its close is handed on to `on_close`, if any.
class KeepOpen : public QObject {
public:
    KeepOpen(QObject* parent, std::function<void()> on_close) : QObject(parent), on_close_(std::move(on_close)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            if (on_close_) QTimer::singleShot(0, this, on_close_);
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return true;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> on_close_;
};

}  // namespace

void close_program_later(const DocumentPage::SaveContextPtr& context) {
    QPointer<MainWindow> main = context->main;
    if (!main) return;
    QTimer::singleShot(0, main, [main] {
        if (main) main->Close();
    });
}

void hold_dialog_open(ui::ContentDialog* dialog, std::function<void()> on_close) {
    auto* keeper = new KeepOpen(dialog, std::move(on_close));
    keeper->setObjectName("keepOpen");
    dialog->installEventFilter(keeper);
}

void release_dialog(ui::ContentDialog* dialog) {
    if (auto* keeper = dialog->findChild<KeepOpen*>("keepOpen", Qt::FindDirectChildrenOnly)) {
        dialog->removeEventFilter(keeper);
        delete keeper;
    }
}

namespace {

// What the saving dialog says of the save's own report once it has waited long: what it waits for,
// as the worker last told it.
std::string long_report_text(NavReportRecord::Phase phase, const std::string& number) {
    const std::string limit = std::to_string(nav_request_seconds());
    const std::string not_lost =
        own_text(" A számla nem vész el, és nem kerül kétszer a NAV-hoz akkor sem, ha közben bezárja a programot: "
                 "a következő indításkor a program a NAV nyilvántartásából dönti el, hogy befogadta-e.",
                 " The invoice is not lost and does not reach the authority twice even if you close the program "
                 "meanwhile: at the next start the program tells from the authority's records whether it was "
                 "accepted.");
    switch (phase) {
    case NavReportRecord::Phase::recorded:
        return own_text("A(z) ", "Invoice ") + number +
               own_text(" számú számla beküldése még előkészül: a felhő vagy a NAV lassan válaszol. A program tovább "
                        "vár (egy kérés legfeljebb ",
                        " is still being prepared for the tax authority (NAV): the cloud or the authority is slow to "
                        "answer. The program goes on waiting (a request takes at most ") +
               limit + own_text(" másodperc); a számla addig nem kerül a NAV-hoz.", " seconds); until then the invoice does "
                                                                                  "not reach the authority.");
    case NavReportRecord::Phase::sending:
        return own_text("A(z) ", "Invoice ") + number +
               own_text(" számú számlát elküldtük a NAV-nak, de a NAV még nem válaszolt. A program tovább vár: egy "
                        "kérés legfeljebb ",
                        " was sent to the tax authority (NAV), but the authority has not answered yet. The program "
                        "goes on waiting: a request takes at most ") +
               limit +
               own_text(" másodpercig tart, utána a program a NAV nyilvántartásából dönti el, hogy befogadta-e.",
                        " seconds, after which the program tells from the authority's records whether it was "
                        "accepted.") +
               not_lost;
    case NavReportRecord::Phase::received:
        return own_text("A(z) ", "Invoice ") + number +
               own_text(" számú számlát a NAV megkapta, és még feldolgozza; a program megvárja az eredményét.",
                        " has reached the tax authority (NAV), which is still processing it; the program waits for "
                        "the result.") +
               not_lost;
    }
    return "";
}

// The saving dialog's text while the save runs: what the report waits for once the wait is long, and
// that the program closes when it may, once the user closed it.
void show_saving_text(const DocumentPage::SaveContextPtr& context) {
    ui::ContentDialog* dialog = context->dialog;
    // A dialog with its buttons shows the save's result.
    if (!dialog || !dialog->PrimaryButtonText().isEmpty()) return;
    std::string text = g_core ? g_core->translated("saving", "") : std::string();
    if (context->long_wait && context->report_phase)
        text += " " + long_report_text(*context->report_phase, context->report_number);
    if (context->close_asked)
        text += context->reported
                    ? own_text("\nA program bezárul, amint a számla a NAV-hoz került, vagy a mentés véget ért: így "
                               "semmi sem vész el abból, amit beírt.",
                               "\nThe program closes as soon as the invoice has gone to the tax authority (NAV) or "
                               "the save has ended, so that nothing you entered is lost.")
                    : own_text("\nA program bezárul, amint a mentés véget ért.",
                               "\nThe program closes as soon as the save has ended.");
    else if (context->window_close_asked)
        text += own_text("\nAz ablak bezárul, amint a mentés véget ért: így semmi sem vész el abból, amit beírt.",
                         "\nThe window closes as soon as the save has ended, so that nothing you entered is lost.");
    dialog->Content(ui::qs(text));
}


}  // namespace

// The worker's word that its report reached a phase: the dialog follows it, and a close the user
// asked for goes on once the invoice is in the authority's hands with its report recorded.
void tell_phase(const DocumentPage::SaveContextPtr& context, const NavReportRecord& record) {
    const NavReportRecord::Phase phase = record.phase;
    const std::string number = record.number;
    context->queue.TryEnqueue(ui::DispatcherQueuePriority::Normal, [context, phase, number] {
        context->report_phase = phase;
        context->report_number = number;
        show_saving_text(context);
        if (context->close_asked && phase != NavReportRecord::Phase::recorded && !context->answered)
            close_program_later(context);
    });
}

ui::Action DocumentPage::ExplainLongReport(SaveContextPtr context) {
    co_await ui::Delay(Core::nav_settle_seconds() * 1000);
    context->long_wait = true;
    show_saving_text(context);
}

DocumentPage::SaveAtClose DocumentPage::SaveHoldsClose() {
    const SaveContextPtr context = running_save_.lock();
    ui::ContentDialog* dialog = context ? context->dialog.data() : nullptr;
    // Only the saving dialog and the result are the save's: after an error the page holds the document.
    if (!save_in_flight || !dialog) return SaveAtClose::none;
    // The result shows: the close is its OK, and goes on after it.
    if (!dialog->PrimaryButtonText().isEmpty()) {
        context->close_asked = true;
        dialog->Answer(ui::ContentDialogResult::Primary);
        return SaveAtClose::holds;
    }
    // Sent: the report stays recorded and the next start settles it, as the dialog says.
    const bool sent = context->report_phase && *context->report_phase != NavReportRecord::Phase::recorded;
    if (sent && !context->answered) return SaveAtClose::lets_end;
    context->close_asked = true;
    show_saving_text(context);
    return SaveAtClose::holds;
}

void DocumentPage::SaveHoldsWindowClose() {
    const SaveContextPtr context = running_save_.lock();
    ui::ContentDialog* dialog = context ? context->dialog.data() : nullptr;
    if (!save_in_flight || !dialog) return;
    if (!dialog->PrimaryButtonText().isEmpty()) {
        dialog->Answer(ui::ContentDialogResult::Primary);
        return;
    }
    context->window_close_asked = true;
    show_saving_text(context);
}

}  // namespace Tavrin
