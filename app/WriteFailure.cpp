// The words for a write the store refused: why, in terms the user can act on, and what to do.
#include "app/App.h"
#include "app/MainWindow.h"

#include "core/Core.h"
#include "core/store/bounded_reads.h"
#include "ui/ContentDialog.h"

#include <QPointer>
#include <QTimer>

#include <functional>

namespace Tavrin {

// Maps a failure to a cause, a remedy and a folder to show. Only read_only fills the folder: the
// data folder, or empty once Core is gone. none and other fall through to the generic restart
// advice.
StoreFailureWords store_failure_words(StoreFailure failure) {
    switch (failure) {
        case StoreFailure::disk_full:
            return {own_text("a lemez megtelt", "the disk is full"),
                    own_text("Szabadítson fel helyet a lemezen", "Free some space on the disk"), ""};
        case StoreFailure::read_only:
            return {own_text("az adatmappa nem írható", "the data folder cannot be written"),
                    own_text("Adjon írási jogot a mappára", "Allow writing to the folder"),
                    g_core ? g_core->data_folder : std::string()};
        case StoreFailure::locked:
            return {own_text("az adatfájlt egy másik program használja", "the data file is used by another program"),
                    own_text("Zárja be azt a programot (vagy a program másik ablakát)",
                             "Close that program (or another window of this program)"),
                    ""};
        case StoreFailure::none:
        case StoreFailure::other:
            break;
    }
    return {own_text("az adatfájl írása nem sikerült", "the data file could not be written"),
            own_text("Indítsa újra a programot", "Restart the program"), ""};
}

// Builds one sentence from the words, ending with a colon and the folder on a new line when there
// is one, else with a period; in English, disk_full gives "The change is not saved: the disk is
// full. Free some space on the disk, then save again."
std::string write_failure_text(StoreFailure failure) {
    const StoreFailureWords words = store_failure_words(failure);
    return own_text("A változás nincs elmentve: ", "The change is not saved: ") + words.cause + ". " + words.remedy +
           own_text(", majd mentsen újra", ", then save again") + (words.where.empty() ? "." : ":\n" + words.where);
}

// Without Core the reason is taken as other, which gives the restart advice.
std::string write_failure_text() {
    return write_failure_text(g_core ? g_core->last_write_failure() : StoreFailure::other);
}

// Only locked gets its own wording; every other failure, none included, gets the generic try-again
// text.
std::string read_failure_text(StoreFailure failure) {
    if (failure == StoreFailure::locked)
        return own_text("Az adatok most nem olvashatók be: a cég adatfájlját egy másik program használja. Zárja be azt a "
                        "programot (vagy a program másik ablakát), majd próbálja újra.",
                        "The data cannot be read now: the company's file is used by another program. Close that "
                        "program (or another window of this program), then try again.");
    return own_text("Az adatok most nem olvashatók be: az adatfájl olvasása nem sikerült. Próbálja újra; ha ismét nem "
                    "sikerül, indítsa újra a programot.",
                    "The data cannot be read now: the data file could not be read. Try again; if that fails too, "
                    "restart the program.");
}

// own_work means the program's own work held the store; then any failure but locked is told as
// that work still running, so other with own_work asks the user to wait rather than restart.
std::string window_read_text(StoreFailure failure, bool own_work) {
    if (own_work && failure != StoreFailure::locked)
        return own_text("Az adatok most nem olvashatók be: a program még dolgozik a cég adatfájlján. Várjon egy "
                        "kicsit, majd próbálja újra.",
                        "The data cannot be read now: the program is still working on the company's file. Wait a "
                        "moment, then try again.");
    return read_failure_text(failure);
}

// Covers the same three cases as window_read_text, but as a short cause to set inside another
// sentence; locked reuses the write wording.
std::string read_refusal_cause(StoreFailure failure, bool own_work) {
    if (failure == StoreFailure::locked) return store_failure_words(failure).cause;
    if (own_work) return own_text("a program még dolgozik a cég adatfájlján", "the program is still working on the company's file");
    return own_text("az adatfájl olvasása nem sikerült", "the data file could not be read");
}

// The timer is parented to owner and its slot runs in owner's context, so both end with owner; it
// is returned unstarted, and the caller decides when to start it.
QTimer* retry_timer(QObject* owner, int interval_ms, std::function<void()> step) {
    auto* timer = new QTimer(owner);
    timer->setInterval(interval_ms);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(step));
    return timer;
}

namespace {

// Shows the words once no other dialog is open (one content dialog at a time): a refusal is never
// dropped because something else was being told. Over the main window while the user types in one of
// its fields, they go into its bar at once instead, leaving the keyboard where it is.
void show_when_free(QPointer<QWidget> root, QString title, QString text, MainWindow::BarNotice lasts) {
    if (!root) return;
    auto* main = qobject_cast<MainWindow*>(root->window());
    // The bar is checked before any open dialog, so words for a window whose user is typing are
    // never deferred.
    if (main && main->NoticeWayNow() == MainWindow::NoticeWay::bar) {
        main->ShowNoticeBar(title, text, lasts);
        return;
    }
    if (ui::ContentDialog::Current()) {
        // Retries every 250 ms while a dialog is open; the QPointer makes a retry for a closed
        // root end silently.
        QTimer::singleShot(250, root, [root, title, text, lasts] { show_when_free(root, title, text, lasts); });
        return;
    }
    auto* dialog = new ui::ContentDialog(root);
    dialog->XamlRoot(root);
    // The main window's close stays the window's: the program ends with it, whatever notice is open.
    if (main) dialog->GuardsContent(main->Content());
    dialog->Title(title);
    dialog->Content(text);
    dialog->PrimaryButtonText(tr_key("ok"));
    dialog->DefaultButton(ui::ContentDialogButton::Primary);
    // Each notice deletes itself once closed.
    dialog->Closed.Add(dialog, [](ui::ContentDialog* sender, ui::ContentDialogClosedEventArgs) { sender->deleteLater(); });
    dialog->ShowAsync();
}

}  // namespace

void tell_write_failure(QWidget* root) {
    // The reason as it is now: a later write may have another.
    tell_write_failure(root, g_core ? g_core->last_write_failure() : StoreFailure::other);
}

// Write failures stay in the bar until closed, while the read refusals below last until read.
void tell_write_failure(QWidget* root, StoreFailure failure) {
    show_when_free(QPointer<QWidget>(root), ui::qs(own_text("Nincs elmentve", "Not saved")),
                   ui::qs(write_failure_text(failure)), MainWindow::BarNotice::until_closed);
}

// A read refusal is told as a refused command, titled with the cannot-be-opened words.
void tell_read_failure(QWidget* root, StoreFailure failure) {
    tell_command_refused(root, ui::qs(own_text("Nem nyitható meg", "Cannot be opened")), failure);
}

void tell_command_refused(QWidget* root, const QString& command, StoreFailure failure) {
    show_when_free(QPointer<QWidget>(root), command, ui::qs(read_failure_text(failure)),
                   MainWindow::BarNotice::until_read);
}

// Goes through window_read_text, so own_work can turn the advice towards waiting.
void tell_window_read(QWidget* root, StoreFailure failure, bool own_work) {
    show_when_free(QPointer<QWidget>(root), ui::qs(own_text("Nem nyitható meg", "Cannot be opened")),
                   ui::qs(window_read_text(failure, own_work)), MainWindow::BarNotice::until_read);
}

namespace {

// Runs `read` on the window's thread within its bound (store::BoundedHold): false, and told over
// `root`, when the store or the read refused.
bool read_within_bound(QWidget* root, const std::function<StoreFailure()>& read) {
    if (!g_core) return false;
    StoreFailure failure = StoreFailure::other;
    bool own_work = false;
    {
        const store::BoundedHold hold(*g_core);
        // When the hold fails, read never runs and the hold's own failure is the one told.
        failure = hold.held() ? read() : hold.failure();
        own_work = hold.own_work();
    }
    // The hold's scope has ended by here, so no dialog or bar is shown while the store is held.
    if (failure == StoreFailure::none) return true;
    tell_window_read(root, failure, own_work);
    return false;
}

}  // namespace

// An empty optional means the refusal was already told over root, so callers need not tell it
// again.
std::optional<json11::Json> window_setting(QWidget* root, const std::string& key) {
    json11::Json value;
    if (!read_within_bound(root, [&] { return store::read_setting(*g_core, key, value); })) return std::nullopt;
    return value;
}

std::optional<std::vector<json11::Json::object>> window_rows(QWidget* root, const std::string& sql,
                                                             std::initializer_list<json11::Json> values) {
    // Rows are moved out only when the read found them; otherwise rows stays empty.
    std::vector<json11::Json::object> rows;
    if (!read_within_bound(root, [&] {
            auto read = store::read_rows(*g_core, sql, values);
            if (const auto* found = read.found()) rows = std::move(*found);
            return read.failure();
        }))
        return std::nullopt;
    return rows;
}

// Works like tell_command_refused, titled for a list that was not refreshed; the notice lasts
// until read.
void tell_list_refusal(QWidget* root, StoreFailure failure) {
    show_when_free(QPointer<QWidget>(root), ui::qs(own_text("A lista nem frissült", "The list was not refreshed")),
                   ui::qs(read_failure_text(failure)), MainWindow::BarNotice::until_read);
}

}  // namespace Tavrin
