// One program per data folder, as the user meets it: the Core holds the folder (Core::folder_claim);
// the first start listens for later ones; a later start brings the running window forward, which says
// why, and ends. A folder that cannot be guarded is told in the window.
#pragma once

#include <QObject>
#include <QString>

#include <string>

class QLocalServer;

namespace Tavrin {

// The running program's answer to later starts on its data folder.
class FolderClaim : public QObject {
public:
    explicit FolderClaim(const std::string& data_folder);
    ~FolderClaim() override;

    // Starts listening for later starts; each brings `window` forward and is told there. With the folder
    // held, a listener of the folder's name is a killed program's leftover and is taken over; with the
    // folder unguarded it may be a running program's, and is left alone.
    void Listen(QWidget* window, bool folder_held);
    // Asks the running program to bring its window forward; true when it answered.
    bool WakeRunning() const;
    // Tells in `window` why the folder is not guarded, once no other dialog is open there.
    void TellUnguarded(QWidget* window, const QString& title, const QString& text);

private:
    void OnLaterStart();

    QString name_;
    QLocalServer* server_ = nullptr;
    QWidget* window_ = nullptr;
    bool unguarded_waits_ = false;
};

// What a start on a folder in use is told: in the running window, or by this start itself when that
// window did not answer.
QString folder_in_use_title(const std::string& language);
QString folder_in_use_text(const std::string& language, bool running_window_answered);

}  // namespace Tavrin
