// The account's database file: opened (or made) for the current account, rebuilt when out of date,
// set aside when damaged or found without the company it held, and the data folder's leftovers.
#include "core/net/lease.h"
#include "core/store/store_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using json11::Json;

namespace {

// Names that could leave the data folder, or name no file at all, are refused.
bool usable_account_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Copies a file byte for byte and makes sure the copy is complete and on disk. On failure no partial
// target is left behind.
bool copy_file_checked(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat source;
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        ::close(in);
        return false;
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    off_t copied = 0;
    char buffer[65536];
    while (ok) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) ok = false;
            else done += put;
        }
        copied += got;
    }
    ::close(in);
    struct stat target;
    if (ok && (fsync(out) != 0 || fstat(out, &target) != 0 || target.st_size != source.st_size ||
               copied != source.st_size))
        ok = false;
    if (::close(out) != 0) ok = false;
    if (!ok) unlink(to.c_str());
    return ok;
}

// The backup folder inside the data folder ("tmp" and the folder's own separator), created when
// missing; empty when it cannot be made.
std::string backup_folder(const std::string& data_folder) {
    const char separator = data_folder.empty() ? '/' : data_folder.back();
    const std::string folder = data_folder + "tmp" + separator;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 && mkdir(folder.c_str(), 0777) != 0) return {};
    return folder;
}

std::string backup_stamp() {
    const std::time_t now = clock_now();
    std::tm local{};
    localtime_r(&now, &local);
    return format_time(local, "%y%m%d%H%M%S");
}

enum class FileState { sound, damaged, unknown };

// SQLite's quick check of an open file. Damaged when it reports any problem or when the file is no
// database at all; other failures (a lock held too long, no memory) say nothing about the file.
FileState file_state(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    int rows = 0;
    bool ok = false;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            ok = ++rows == 1 && text && std::strcmp(text, "ok") == 0;
        }
    }
    sqlite3_finalize(stmt);
    if (rc == SQLITE_DONE) return ok && rows == 1 ? FileState::sound : FileState::damaged;
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB ? FileState::damaged : FileState::unknown;
}

// A file that passes the check may still have lost the company it held: cut to nothing, or emptied of
// its tables. Damaged when it has no settings table; unknown when that cannot be read.
FileState company_state(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'settings'", -1,
                                &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW ? FileState::sound : rc == SQLITE_DONE ? FileState::damaged : FileState::unknown;
}

// The shipped sample files: a missing source gives an empty target, which opens as a new database.
void copy_sample(const std::string& from, const std::string& to) {
    if (copy_file_checked(from, to)) return;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out >= 0) ::close(out);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Core: the store
// ---------------------------------------------------------------------------------------------

void Core::open_database() {
    // Another program works on this folder: opening its files here would write and upload twice, and
    // its temporary files are its own.
    if (folder_claim() == FolderClaim::in_use) return;
    std::lock_guard<std::recursive_mutex> lock(store_mutex);
    open_account_file(true);
    remove_leftover_files();
}

void Core::close_database() {
    std::lock_guard<std::recursive_mutex> lock(store_mutex);
    lease::keep_sightings(*this);
    // The marks taken are of this company's cloud: another account's close releases none of them.
    cashbook_marks_taken.clear();
    store_columns.clear();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

// Opens (or creates) the current account's file. An out-of-date file is rebuilt at most once per
// open: may_rebuild is false on the open that follows a rebuild. A damaged file is set aside at most
// once per open: check_file is false on the open that follows. A file that cannot be opened leaves no
// company open and is kept, with its cause, for the window to tell.
void Core::open_account_file(bool may_rebuild, bool check_file) {
    close_database();
    {
        std::lock_guard<std::mutex> lock(unopened_mutex);
        unopened.reset();
    }
    if (!usable_account_name(current_account)) current_account = "DEMO";

    const std::string path = data_folder + current_account + ".tvr";
    const std::string sample = app_folder + "DEMO_" + language + ".tvr";
    // A file that is there already held its company (the sample's too, when one is shipped to copy in):
    // without one it was cut short or emptied, and is set aside like a damaged one rather than opened as
    // a new, empty company.
    struct stat st;
    const bool company_expected =
        stat(path.c_str(), &st) == 0 && (current_account != "DEMO" || stat(sample.c_str(), &st) == 0);

    // Whatever stands in the sample's place (a link to nowhere, a folder) is left alone: a copy would
    // be written through the link.
    const std::string demo = data_folder + "DEMO.tvr";
    if (lstat(demo.c_str(), &st) != 0) {
        copy_sample(sample, demo);
        copy_sample(app_folder + "DEMOlogo", data_folder + "DEMOlogo");
    }

    store::AccountFileFacts facts = store::account_file_facts(data_folder, path);
    if (const AccountFileProblem problem = store::account_file_problem(facts); problem != AccountFileProblem::none) {
        keep_unopened_file(path, problem);
        return;
    }
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        // What the system said as the file was made (a full disk, a folder that cannot be written), as it
        // says it of a refused write; never none.
        facts.first_write = store::failure_of(SQLITE_IOERR, handle ? sqlite3_system_errno(handle) : 0);
        sqlite3_close(handle);
        keep_unopened_file(path, store::account_file_problem(facts));
        return;
    }
    // Another instance of the program may hold the file for a moment.
    sqlite3_busy_timeout(handle, 5000);
    if (check_file && (file_state(handle) == FileState::damaged ||
                       (company_expected && company_state(handle) == FileState::damaged))) {
        // Writing on into a damaged file would spread the damage and sync it to the cloud.
        sqlite3_close(handle);
        set_aside_damaged_file(path);
        open_account_file(may_rebuild, false);
        return;
    }
    // The summaries that the store keeps per connection are temp tables written by triggers with
    // every document or stock movement; held in a file, each of those writes reached the disk.
    sqlite3_exec(handle, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    store::register_functions(handle);
    db = handle;

    // A file whose schema or version cannot be read is neither new nor out of date: it is kept
    // unopened, with the cause, rather than written over or rebuilt.
    const store::StoreRead<bool> schema = has_settings_table();
    if (!schema.found())
        facts.first_write = schema.failure();
    else if (!*schema.found())
        facts.first_write = write_new_schema();
    store::StoreRead<Json> local = store::StoreRead<Json>::refused(facts.first_write);
    if (facts.first_write == StoreFailure::none) local = setting("local");
    if (!local.found()) facts.first_write = local.failure();
    if (facts.first_write != StoreFailure::none) {
        // A new file whose first write was refused (a full disk, a folder that cannot be written): no
        // company is open on it, and an empty file left behind would later read as a damaged one.
        close_database();
        if (stat(path.c_str(), &st) == 0 && st.st_size == 0) unlink(path.c_str());
        keep_unopened_file(path, store::account_file_problem(facts));
        return;
    }

    const Json version = (*local.found())["db_ver"];
    if (!version.is_string() || version.string_value() != store::kSchemaVersion) {
        if (may_rebuild) {
            rebuild_account_file();
            return;
        }
        // Rebuilding again would loop: a shipped sample of another version, or settings that could not
        // be written. Keep what is open.
        std::fprintf(stderr, "Tavrin: the account database %s is still out of date after its rebuild\n", path.c_str());
        return;
    }
    // Files made before the indexes or the later columns existed get them too (the columns first: an
    // index may be on one of them).
    if (!store::add_missing_columns(*this))
        std::fprintf(stderr, "Tavrin: the account database %s could not take its new columns\n", path.c_str());
    for (const std::string& index : store::index_texts())
        if (!query(index).found())
            std::fprintf(stderr, "Tavrin: the account database %s could not take its indexes\n", path.c_str());
}

store::StoreRead<bool> Core::has_settings_table() {
    const auto read = query("SELECT * FROM sqlite_master WHERE type = 'table' AND name = 'settings'");
    if (!read.found()) return store::StoreRead<bool>::refused(read.failure());
    return store::StoreRead<bool>::read(!read.found()->empty());
}

// The schema, the indexes and the default settings of a new file, in one transaction: none when they
// were written, else why the store refused the first of them (the steps after it fail only for that).
StoreFailure Core::write_new_schema() {
    write_failure = StoreFailure::none;
    StoreFailure first = StoreFailure::none;
    const auto note_first = [this, &first] {
        if (first == StoreFailure::none) first = last_write_failure();
    };
    store::Transaction transaction(*this);
    note_first();
    (void)query(store::schema_text());  // a refusal is noted as the write's failure
    note_first();
    store::add_missing_columns(*this);
    for (const std::string& index : store::index_texts()) (void)query(index);
    note_first();
    bool first_row = true;
    for (const auto& [key, value] : store::default_settings(*this)) {
        // The local row is never uploaded; the others take the column default 0, so they are.
        if (first_row)
            store::run(*this, "INSERT INTO settings(recordName, value, synced) VALUES (?, ?, -1)", {key, value});
        else
            store::run(*this, "INSERT INTO settings(recordName, value) VALUES (?, ?)", {key, value});
        first_row = false;
        note_first();
    }
    const bool kept = transaction.commit();
    note_first();
    if (!kept) return first == StoreFailure::none ? StoreFailure::other : first;
    const store::StoreRead<bool> schema = has_settings_table();
    if (!schema.found()) return schema.failure();
    if (*schema.found()) return StoreFailure::none;
    return first == StoreFailure::none ? StoreFailure::other : first;
}

// Replaces an out-of-date database: the account's file is backed up (the sample's is not), deleted and
// made anew. The file is only deleted once its backup is complete.
bool Core::rebuild_account_file() {
    std::puts("SILENT DATABASE UPDATE");
    std::fflush(stdout);
    close_database();
    if (current_account != "DEMO") {
        const std::string folder = backup_folder(data_folder);
        if (folder.empty()) return false;
        const std::string backup = folder + backup_stamp() + "_" + current_account + ".tvr";
        const std::string path = data_folder + current_account + ".tvr";
        if (!copy_file_checked(path, backup)) {
            std::fprintf(stderr, "Tavrin: the account database %s could not be backed up; it is kept as it is\n",
                         path.c_str());
            return false;
        }
        unlink(path.c_str());
    }
    unlink((data_folder + "DEMO.tvr").c_str());
    open_account_file(false);
    return true;
}

// Moves the damaged file, with its journal, into the backup folder under a name no other file has;
// it is never deleted. The next open of `path` makes a fresh file.
void Core::set_aside_damaged_file(const std::string& path) {
    DamagedFile found{current_account, {}};
    const std::string folder = backup_folder(data_folder);
    if (!folder.empty()) {
        const std::string stem = folder + backup_stamp() + "_" + current_account + "_damaged";
        std::string target = stem + ".tvr";
        struct stat st;
        for (int n = 2; stat(target.c_str(), &st) == 0; ++n) target = stem + "-" + std::to_string(n) + ".tvr";
        if (rename(path.c_str(), target.c_str()) == 0) {
            found.moved_to = target;
            for (const char* suffix : {"-journal", "-wal", "-shm"}) {
                const std::string from = path + suffix;
                if (stat(from.c_str(), &st) == 0) rename(from.c_str(), (target + suffix).c_str());
            }
        }
    }
    if (found.moved_to.empty())
        std::fprintf(stderr, "Tavrin: the account database %s is damaged and could not be set aside\n", path.c_str());
    else
        std::fprintf(stderr, "Tavrin: the account database %s is damaged; it was moved to %s\n", path.c_str(),
                     found.moved_to.c_str());
    std::lock_guard<std::mutex> lock(damaged_mutex);
    damaged_file = std::move(found);
}

std::optional<Core::DamagedFile> Core::take_damaged_file() {
    std::lock_guard<std::mutex> lock(damaged_mutex);
    std::optional<DamagedFile> taken = std::move(damaged_file);
    damaged_file.reset();
    return taken;
}

std::string Core::damaged_file_message(const DamagedFile& file) const {
    if (file.moved_to.empty())
        return is_hungarian ? "A fiók adatbázisfájlja megsérült, és nem sikerült félretenni. A program tovább "
                              "használja, de az adatai hibásak lehetnek."
                            : "The account's database file is damaged and could not be set aside. The program "
                              "goes on using it, but its data may be wrong.";
    if (file.account == "DEMO")
        return (is_hungarian ? "A mintacég adatbázisfájlja megsérült. Félretettük ezen a néven:\n"
                             : "The sample company's database file was damaged. It was set aside as:\n") +
               file.moved_to +
               (is_hungarian ? "\nA mintaadatok újra a helyükre kerültek." : "\nThe sample data was put back.");
    return (is_hungarian ? "A fiók adatbázisfájlja megsérült. Félretettük ezen a néven:\n"
                         : "The account's database file was damaged. It was set aside as:\n") +
           file.moved_to +
           (is_hungarian ? "\nÚj fájl készült, a következő szinkronizálás újra letölti a fiók adatait az iCloudból."
                         : "\nA new file was started; the next sync downloads the account's data from iCloud again.");
}

// Temporary PDF files of earlier runs. unlink, not remove: remove would also take an empty folder.
void Core::remove_leftover_files() {
    if (DIR* dir = opendir(data_folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 4, 4, ".pdf") == 0) unlink((data_folder + name).c_str());
        }
        closedir(dir);
    }
    unlink((data_folder + "EBWebView").c_str());
}

std::string store::file_identity(Core& core) {
    const char* path = core.db ? sqlite3_db_filename(core.db, "main") : nullptr;
    struct stat info {};
    if (!path || !*path || ::stat(path, &info) != 0) return "";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::string store::file_path(Core& core) {
    const char* path = core.db ? sqlite3_db_filename(core.db, "main") : nullptr;
    return path ? path : "";
}