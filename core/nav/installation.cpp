// This installation's own id: it tells its shared records and its marks of accounting uploads from
// another's. One running installation has one id, whatever copies, moves and restores of its data
// folder happen.
#include "core/nav/report_internal.h"
#include "core/store/store_internal.h"

#include <mutex>

using json11::Json;

namespace nav_report {

namespace {

// The computer an installation id was made on. Without a machine id, the host's name stands for it
// (not the boot it was read in: an installation stays itself across restarts).
std::string computer_of(const std::string& machine) {
    return machine.rfind("host:", 0) == 0 ? machine.substr(0, machine.find('/')) : machine;
}

// Where an id was made: the computer, the database file itself and where it lies.
struct Birthplace {
    std::string computer;
    std::string file;
    std::string path;
};

bool born_here(const Json& local, const Birthplace& here) {
    return local["installation_computer"].string_value() == here.computer &&
           local["installation_file"].string_value() == here.file &&
           local["installation_path"].string_value() == here.path;
}

bool save_installation(Core& core, const std::string& id, const Birthplace& here) {
    return core.save_local_member("installation", id) && core.save_local_member("installation_computer", here.computer) &&
           core.save_local_member("installation_file", here.file) && core.save_local_member("installation_path", here.path);
}

}  // namespace

// The id is kept only where it was made: on the same computer, in the same database file, lying at the
// same path. A folder moved (the same file elsewhere), a copy restored at the old path (another file
// there), a copy beside its original, and a folder of an earlier version (which did not say where its
// id was made, so that every copy of it would claim it) each take a new id at their first start. The
// work the old id left (its report, its marks) is finished as any installation's is: taken over once
// its lease has run out, never as this installation's own.
std::string installation_id(Core& core) {
    // Two threads of a first start make one id.
    std::lock_guard<std::recursive_mutex> lock(core.store_mutex);
    // Unread, the id kept is not known: none is given (nothing is stamped with it), and no new one is
    // made, which would part this installation from its own reports and marks.
    const store::StoreRead<Json> read = core.setting("local");
    if (!read.found()) return std::string();
    const Json& local = *read.found();
    const std::string known = local["installation"].string_value();
    const Birthplace here{computer_of(nav_machine_id()), store::file_identity(core), store::file_path(core)};
    // A store whose file cannot be told (none open) keeps the id it reads.
    if (here.file.empty() || here.path.empty()) return known;
    if (!known.empty() && born_here(local, here)) return known;
    const std::string made = new_record_name();
    store::Transaction transaction(core);
    if (!transaction.active() || !save_installation(core, made, here) || !transaction.commit()) return std::string();
    return made;
}

}  // namespace nav_report
