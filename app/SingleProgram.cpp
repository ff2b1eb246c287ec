/*
 * Keeps one program per data folder over a local socket whose name joins the user id and a digest
 * of the folder's canonical path. The running program's FolderClaim listens on that name; a later
 * start's WakeRunning sends the wake line and waits for the reply, while the listener answers,
 * raises its window and, for a MainWindow, has it explain why. TellUnguarded holds its message
 * until an open content dialog closes, and the folder_in_use functions give the words in English
 * or Hungarian.
 */
#include "app/SingleProgram.h"

#include "app/MainWindow.h"

#include "core/Core.h"
#include "ui/ContentDialog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace Tavrin {

namespace {

// The wake-up's words, both ways.
constexpr char kWake[] = "forward\n";
constexpr char kWoken[] = "shown\n";
// Each wait in WakeRunning (connecting, writing and every read) is bounded by this, so a silent
// program makes it return false instead of hanging.
constexpr int kAnswerLimitMs = 3000;

// One name per user and folder: the folder as the system resolves it, so two spellings of one folder
// meet.
QString server_name(const std::string& data_folder) {
    const QString folder = QDir(QString::fromStdString(data_folder)).canonicalPath();
    // A 24-character hex digest keeps the name short for any path length, and the user id keeps
    // two users' servers apart.
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return "tavrin-" + QString::number(getuid()) + "-" + QString::fromLatin1(digest);
}

}  // namespace

FolderClaim::FolderClaim(const std::string& data_folder) : name_(server_name(data_folder)) {}

FolderClaim::~FolderClaim() = default;

void FolderClaim::Listen(QWidget* window, bool folder_held) {
    window_ = window;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Only with the folder held is a leftover name removed, since listen fails while the name is
    // taken.
    if (folder_held) QLocalServer::removeServer(name_);
    // A failed listen connects no handler, so this window is never woken.
    if (!server_->listen(name_)) return;
    connect(server_, &QLocalServer::newConnection, this, &FolderClaim::OnLaterStart);
}

void FolderClaim::OnLaterStart() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Each accepted socket deletes itself once the peer disconnects, and the handler waits
        // until a whole line has arrived.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) return;
            // A window already closed (Core gone, the program ending) is not brought back: the later
            // start goes on by itself.
            const bool wake = socket->readLine() == kWake && g_core;
            // Any reply line ends the caller's wait; only kWoken makes WakeRunning return true.
            socket->write(wake ? kWoken : "\n");
            socket->flush();
            socket->disconnectFromServer();
            if (!wake || !window_) return;
            window_->showNormal();
            window_->raise();
            window_->activateWindow();
            if (auto* main = qobject_cast<MainWindow*>(window_)) main->TellLaterStart();
        });
    }
}

bool FolderClaim::WakeRunning() const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kAnswerLimitMs)) return false;
    socket.write(kWake);
    if (!socket.waitForBytesWritten(kAnswerLimitMs)) return false;
    // Each wait is bounded on its own, so an answer that stalls before its newline returns false.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(kAnswerLimitMs)) return false;
    return socket.readLine() == kWoken;
}

void FolderClaim::TellUnguarded(QWidget* window, const QString& title, const QString& text) {
    auto* main = qobject_cast<MainWindow*>(window);
    if (!main) return;
    // One dialog at a time: with another open, the word waits for it to close.
    if (ui::ContentDialog* open = ui::ContentDialog::Current()) {
        // Only one deferred message hangs on the open dialog; calls made while it waits are
        // dropped.
        if (unguarded_waits_) return;
        unguarded_waits_ = true;
        open->Closed.Add(this, [this, main, title, text](ui::ContentDialog*, ui::ContentDialogClosedEventArgs) {
            unguarded_waits_ = false;
            // Calling again rechecks for a dialog opened meanwhile and waits on that one.
            TellUnguarded(main, title, text);
        });
        return;
    }
    main->ShowMessage(title, text);
}

QString folder_in_use_title(const std::string& language) {
    return language == "en" ? "The program is already running" : QString::fromUtf8("A program már fut");
}

QString folder_in_use_text(const std::string& language, bool running_window_answered) {
    // Any language but en gets the Hungarian words; true gives the running window's wording, false
    // the wording for a start whose WakeRunning got no answer.
    if (language == "en")
        return running_window_answered
                   ? "The program is already running on this data folder: this is its window. It was started once "
                     "more, but two programs on one folder would send the same invoices and uploads twice, so the "
                     "second start ended. Go on working here."
                   : "The program is already running on this data folder, so it was not started a second time: two "
                     "programs on one folder would send the same invoices and uploads twice. Switch to its open "
                     "window; if you cannot find it, wait a moment and start the program again.";
    return QString::fromUtf8(
        running_window_answered
            ? "A program már fut ezen az adatmappán: ez az ablaka. Most még egyszer elindították, de két program egy "
              "mappán ugyanazokat a számlákat és feltöltéseket kétszer küldené el, ezért a második indítás leállt. "
              "Dolgozzon tovább itt."
            : "A program már fut ezen az adatmappán, ezért nem indult el másodszor: két program egy mappán ugyanazokat "
              "a számlákat és feltöltéseket kétszer küldené el. Váltson át a nyitott ablakára; ha nem találja, várjon "
              "egy kicsit, és indítsa el újra a programot.");
}

}  // namespace Tavrin

namespace Tavrin {

void MainWindow::TellLaterStart() {
    if (!g_core) return;
    const QString title = folder_in_use_title(g_core->language);
    const QString text = folder_in_use_text(g_core->language, true);
    // The window just came forward: its word is in sight at once, over another dialog open in it too,
    // and never takes the letters the user types.
    if (ui::ContentDialog::Current() || NoticeWayNow() == NoticeWay::bar) {
        ShowNoticeBar(title, text, BarNotice::until_closed);
        return;
    }
    ShowMessage(title, text);
}

}  // namespace Tavrin
