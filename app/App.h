// Program start-up: the application object, the global main window and the update check.
#pragma once

#include "ui/Threading.h"
#include "ui/Controls.h"
#include "json11/json11.hpp"

#include <QPointer>

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class StoreFailure;  // core/Core.h
class Core;               // core/Core.h
class QTimer;

// The main window; set once by the start-up, read wherever a dialog needs the main window.
extern QPointer<ui::Window> g_main_window;

namespace Tavrin {

// The folder of the program's own files (sample account, schemas, pictures), with a trailing '/':
// the executable's folder in a build tree, else <prefix>/share/tavrin/ beside the executable's bin/.
std::string get_app_folder();
// The user's data folder, with a trailing '/': TAVRIN_DATA_DIR, else $XDG_DATA_HOME/tavrin/, else
// ~/.local/share/tavrin/. Its missing levels are made, readable by the user alone.
std::string get_data_folder();
// The program's version, four numbers joined by ".".
std::string get_app_version();

// The weekday names in the order of the user's week: Sunday (0) to Saturday (6) when the week
// begins on Sunday (first_day_of_week 6), otherwise Monday (1) to Saturday (6) and then Sunday (0).
std::vector<std::map<int, std::string>> weekday_list(int first_day_of_week, const std::function<std::string(int)>& name);

// The update check (a work item started once at start-up) and its steps back on the UI thread.
void update_check_work_item(ui::DispatcherQueue queue);
void show_update_dialog(std::string notes);
void install_update();

// The text of a translation key in the current language; empty while there is no Core.
QString tr_key(const char* key);
// A text of the program's own that the translation tables do not hold, in the program's language.
std::string own_text(const char* hu, const char* en);

// What a step that needs the company's cloud tells in a company deleted on another computer, in
// place of the cloud being out of reach, with what can still be done: the deletion `told` once, a
// document saved here only, an invoice neither saved nor reported, an invoice whose report was sent
// before and still waits (each naming the company's file), or an accounting upload that cannot go
// (told after the saved document's text).
enum class CompanyDeletedStep { told, document_saved, invoice_refused, report_waits, upload_owed };
std::string company_deleted_text(Core& core, CompanyDeletedStep step);

// What the user reads when the store refused a write they made: that it is not saved, why, and what
// to do. The reason is the store's last failed write.
std::string write_failure_text();
std::string write_failure_text(StoreFailure failure);
// Why the store refused a write and what frees it, in the user's terms, for the places that tell it
// in words of their own (a save the tax authority accepted, an import). `where`: the data folder, for
// a folder that cannot be written.
struct StoreFailureWords {
    std::string cause;
    std::string remedy;
    std::string where;
};
StoreFailureWords store_failure_words(StoreFailure failure);
// The same in a message over `root`, for a write made without a dialog of its own: the store's last
// failed write, or `failure` for a write made off the window's thread.
void tell_write_failure(QWidget* root);
void tell_write_failure(QWidget* root, StoreFailure failure);
// Why what a window was to show could not be read from the store, and what to do.
std::string read_failure_text(StoreFailure failure);
// Shows read_failure_text in a dialog of `root` once no other dialog is open.
void tell_read_failure(QWidget* root, StoreFailure failure);
// The same, titled with the command that read it: the command did nothing, and may be given again.
void tell_command_refused(QWidget* root, const QString& command, StoreFailure failure);
// The same words for a list that could not be read, which stays as it was shown.
void tell_list_refusal(QWidget* root, StoreFailure failure);
// Why the window could not read the store within its bound (store::BoundedHold): another program
// holds the file (read_failure_text), or the program's own work on it has not ended yet.
std::string window_read_text(StoreFailure failure, bool own_work);
// Why a read of the window was refused, in a few words for a bar beside what it speaks of.
std::string read_refusal_cause(StoreFailure failure, bool own_work);
// A timer of `owner` that runs `step` every `interval_ms` once started: what the store refused, read
// again until it answers.
QTimer* retry_timer(QObject* owner, int interval_ms, std::function<void()> step);
// Shows window_read_text in a dialog of `root` once no other dialog is open.
void tell_window_read(QWidget* root, StoreFailure failure, bool own_work);
// A setting's stored value read on the window's thread within its bound (store::BoundedHold), for a
// change made over it: none, told over `root`, when it could not be read, so that nothing is written
// over a value taken for empty.
std::optional<json11::Json> window_setting(QWidget* root, const std::string& key);
// The rows of one statement read on the window's thread within its bound: none, told over `root`, when
// the store refused them, so that a refusal is never taken for "no rows".
std::optional<std::vector<json11::Json::object>> window_rows(QWidget* root, const std::string& sql,
                                                             std::initializer_list<json11::Json> values);

// Names the calling thread the window's (store::watch_window_thread): what its event loop dispatches
// and what the program's own code does on it never waits on the store.
void watch_window_thread();

// Installs Qt's own translations (file dialogs, standard buttons) for the program's language; another
// language takes them away again.
void install_qt_translations(const std::string& language);

class App {
public:
    App();
    // Builds the locale data, creates the Core object and the main window, and queues the update check.
    // False when another program runs on the data folder: this one was told so and must end.
    bool OnLaunched();
};

}  // namespace Tavrin
