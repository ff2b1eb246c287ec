// One program per data folder, as the user meets it: the first start holds the folder and listens for
// later ones; a later start brings the running window forward, which says why, and ends.
#pragma once

#include "core/store/folder_lock.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QLocalServer;

namespace Tavrin {

// The running program's hold on its data folder; made before anything of the folder is read.
class FolderClaim : public QObject {
public:
    explicit FolderClaim(const std::string& data_folder);
    ~FolderClaim() override;

    // Another program holds the folder: this one must not run.
    bool in_use() const { return lock_.claim() == store::FolderLock::Claim::in_use; }
    // Starts listening for later starts; each brings `window` forward and is told there.
    void Listen(QWidget* window);
    // Asks the running program to bring its window forward; true when it answered.
    bool WakeRunning() const;

private:
    void OnLaterStart();

    store::FolderLock lock_;
    QString name_;
    QLocalServer* server_ = nullptr;
    QWidget* window_ = nullptr;
};

// What a start on a folder in use is told: in the running window, or by this start itself when that
// window did not answer.
QString folder_in_use_title(const std::string& language);
QString folder_in_use_text(const std::string& language, bool running_window_answered);

}  // namespace Tavrin
