// The account store's files on disk: sample files, leftovers, an out-of-date file backed up and
// rebuilt, a damaged file set aside, bad account names, one Core per data folder whatever stands in its
// lock file's place, and a company file that cannot be opened.
#include "tests/store_test/fixture.h"

#include <sys/wait.h>

#include <fstream>

TEST(Store, SampleFilesAreCopiedOnlyWhenTheSampleDatabaseIsMissing) {
    TempDir dir;
    // A sample shipped for the UI language: any valid database of the current version.
    {
        TempDir maker;
        auto core = open_core(maker, "en", "Sample");
        core->save_record({{"recordName", "C1"}, {"name", "Sample client"}}, "clients");
        core->close_database();
        dir.write("DEMO_en.tvr", read_file(maker.path() + "data/Sample.tvr"));
    }
    dir.write("DEMOlogo", std::string("\x89PNG\0\1\2", 7));
    dir.write("data/old.pdf", "x");
    {
        auto core = open_core(dir, "en", "Acme");  // another account: the sample is copied all the same
        EXPECT_EQ(read_file(dir.path() + "data/DEMO.tvr"), read_file(dir.path() + "DEMO_en.tvr"));
        EXPECT_EQ(read_file(dir.path() + "data/DEMOlogo"), std::string("\x89PNG\0\1\2", 7));
        EXPECT_TRUE(stored_query(*core, "SELECT * FROM clients").empty());
        core->current_account = "DEMO";
        core->open_database();
        EXPECT_EQ(names_of(stored_query(*core, "SELECT * FROM clients")), std::vector<std::string>{"Sample client"});
    }
    // DEMO.tvr present: neither file is touched, even with the logo gone.
    unlink((dir.path() + "data/DEMOlogo").c_str());
    dir.write("DEMO_en.tvr", "changed");
    open_core(dir, "en", "Acme");
    EXPECT_FALSE(exists(dir.path() + "data/DEMOlogo"));
    EXPECT_NE(read_file(dir.path() + "data/DEMO.tvr"), "changed");

    // No sample shipped: an empty DEMO.tvr becomes a new database with the default settings.
    TempDir bare;
    auto core = open_core(bare, "hu");
    EXPECT_EQ(core->current_account, "DEMO");
    EXPECT_EQ(stored_query(*core, "SELECT * FROM settings").size(), 18u);
    EXPECT_TRUE(exists(bare.path() + "data/DEMOlogo"));
    EXPECT_EQ(read_file(bare.path() + "data/DEMOlogo"), "");
}

TEST(Store, LeftoverFilesAreRemovedButFoldersStay) {
    TempDir dir;
    for (const char* name : {"a.pdf", "report.PDF", "ab.pdf", "Invoice 12.pdf", "EBWebView"}) dir.write(std::string("data/") + name, "x");
    std::filesystem::create_directories(dir.path() + "data/folder.pdf");
    open_core(dir);
    EXPECT_TRUE(exists(dir.path() + "data/a.pdf"));
    EXPECT_TRUE(exists(dir.path() + "data/report.PDF"));
    EXPECT_FALSE(exists(dir.path() + "data/ab.pdf"));
    EXPECT_FALSE(exists(dir.path() + "data/Invoice 12.pdf"));
    EXPECT_FALSE(exists(dir.path() + "data/EBWebView"));
    EXPECT_TRUE(exists(dir.path() + "data/folder.pdf"));

    std::filesystem::create_directories(dir.path() + "data/EBWebView");
    open_core(dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "data/EBWebView"));
}

TEST(Store, OutOfDateFileIsBackedUpVerifiedAndRebuiltOnce) {
    TempDir dir;
    const std::string data = dir.path() + "data/";
    {
        auto core = open_core(dir, "hu", "Acme");
        core->save_record({{"recordName", "C1"}, {"name", "Unsynced client"}}, "clients");
        stored_query(*core, "UPDATE settings SET value = '{\"db_ver\": \"220101\", \"syncToken\": \"\"}' WHERE recordName = 'local'");
    }
    const std::string original = read_file(data + "Acme.tvr");
    static constexpr std::time_t when = 1667313045;  // 2022-11-01 14:30:45 UTC
    set_clock([] { return when; });
    std::tm local{};
    localtime_r(&when, &local);
    const std::string backup = data + "tmp/" + format_time(local, "%y%m%d%H%M%S") + "_Acme.tvr";

    auto core = make_core(data, "hu", dir.path());
    core->current_account = "Acme";
    testing::internal::CaptureStdout();
    core->open_database();
    std::string out = testing::internal::GetCapturedStdout();
    set_clock(nullptr);

    EXPECT_EQ(out, "SILENT DATABASE UPDATE\n");
    ASSERT_TRUE(exists(backup));
    EXPECT_EQ(read_file(backup), original);
    ASSERT_NE(core->db, nullptr);
    EXPECT_TRUE(stored_query(*core, "SELECT * FROM clients").empty());
    EXPECT_EQ(stored_setting(*core, "local")["db_ver"], Json("221101"));
    EXPECT_EQ(stored_query(*core, "SELECT * FROM settings").size(), 18u);
    EXPECT_TRUE(exists(data + "DEMO.tvr"));

    // db_ver held as a number counts as out of date as well.
    stored_query(*core, "UPDATE settings SET value = '{\"db_ver\": 221101}' WHERE recordName = 'local'");
    testing::internal::CaptureStdout();
    core->open_database();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SILENT DATABASE UPDATE\n");
    EXPECT_EQ(stored_setting(*core, "local")["db_ver"], Json("221101"));
}

TEST(Store, OutOfDateSampleIsCopiedAgainButRebuiltOnlyOnce) {
    TempDir dir;
    {
        TempDir maker;
        auto core = open_core(maker, "hu", "Old");
        stored_query(*core, "UPDATE settings SET value = '{\"db_ver\": \"190101\"}' WHERE recordName = 'local'");
        core->close_database();
        dir.write("DEMO_hu.tvr", read_file(maker.path() + "data/Old.tvr"));
    }
    auto core = make_core(dir.path() + "data/", "hu", dir.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    core->open_database();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "SILENT DATABASE UPDATE\n");
    EXPECT_NE(err.find("still out of date"), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // The fresh copy stays open and usable; no backup is made of the sample.
    ASSERT_NE(core->db, nullptr);
    EXPECT_EQ(stored_setting(*core, "local")["db_ver"], Json("190101"));
    EXPECT_FALSE(exists(dir.path() + "data/tmp"));
}

TEST(Store, BackupThatCannotBeWrittenLeavesTheAccountFile) {
    TempDir dir;
    const std::string data = dir.path() + "data/";
    {
        auto core = open_core(dir, "hu", "Acme");
        for (int i = 0; i < 200; ++i)
            core->save_record({{"recordName", "C" + std::to_string(i)}, {"note", std::string(200, 'n')}}, "clients");
        stored_query(*core, "UPDATE settings SET value = '{}' WHERE recordName = 'local'");
    }
    const std::string original = read_file(data + "Acme.tvr");
    ASSERT_GT(original.size(), 16384u);

    // A write that stops part-way (the file size limit stands in for a full disk).
    std::filesystem::create_directories(data + "tmp");
    auto core = make_core(data, "hu", dir.path());
    core->current_account = "Acme";
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 8192;
    setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    core->open_database();
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(read_file(data + "Acme.tvr"), original);
    EXPECT_TRUE(std::filesystem::is_empty(data + "tmp"));  // no broken backup kept
    EXPECT_NE(err.find("could not be backed up"), std::string::npos);
    // The store stays closed: nothing reads or writes the old file.
    EXPECT_EQ(core->db, nullptr);
    EXPECT_EQ(core->query("SELECT * FROM clients").failure(), StoreFailure::other);
    EXPECT_FALSE(core->save_record({{"recordName", "X"}}, "clients"));

    // A backup folder that cannot be made (a file stands in its place): the file stays as well.
    std::filesystem::remove_all(data + "tmp");
    dir.write("data/tmp", "not a folder");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    core->open_database();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(data + "Acme.tvr"), original);
    EXPECT_EQ(core->db, nullptr);
}

namespace {

// Overwrites `count` whole pages from page `first` (1-based) with junk, as a failing disk or a stray
// write would.
void overwrite_pages(const TempDir& dir, const std::string& name, std::size_t first, std::size_t count) {
    std::string bytes = read_file(dir.path() + name);
    ASSERT_GT(bytes.size(), 100u);
    const std::size_t page = static_cast<std::size_t>(static_cast<unsigned char>(bytes[16]) << 8 |
                                                      static_cast<unsigned char>(bytes[17]));
    ASSERT_GE(bytes.size(), (first - 1 + count) * page) << name;
    for (std::size_t i = (first - 1) * page; i < (first - 1 + count) * page; ++i)
        bytes[i] = static_cast<char>(0xA5 ^ (i * 131 % 251));
    dir.write(name, bytes);
}

std::string quick_check(Core& core) {
    auto rows = stored_query(core, "PRAGMA quick_check");
    return rows.size() == 1 ? Json(rows[0])["quick_check"].string_value() : "rows: " + std::to_string(rows.size());
}

}  // namespace

TEST(Store, DamagedFileIsSetAsideAndTheNextSyncFillsAFreshOne) {
    TempDir dir;
    const std::string account = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    const std::string data = dir.path() + "data/";
    CloudStore cloud;
    cloud.create_zone(account);
    cloud.put_record("_defaultZone", "Settings", "accounts",
                     Json::object{{"data", Json::object{{"value", Json(Json::array{Json::object{
                                                                  {"id", account}, {"name", "F\xC5\x91 c\xC3\xA9g"}}})
                                                                  .dump()}}}});
    for (int i = 0; i < 300; ++i)
        cloud.put_row(account, "Clients", "CLIENT-" + std::to_string(i),
                      Json::object{{"name", "Client " + std::to_string(i)}, {"note", std::string(200, 'n')}});
    ScopedEnv::Values values = cloud.env();
    values.emplace_back("TAVRIN_MAKER_URL", "http://127.0.0.1:1");
    ScopedEnv env(values);
    static constexpr std::time_t when = 1667313045;
    set_clock([] { return when; });
    std::tm local{};
    localtime_r(&when, &local);
    const std::string stem = data + "tmp/" + format_time(local, "%y%m%d%H%M%S") + "_" + account + "_damaged";

    auto core = open_core(dir, "hu", account);
    core->save_web_auth_token("session");
    EXPECT_FALSE(core->take_damaged_file());  // a sound file
    core->fetch_cloud_settings([](Json) {});
    ASSERT_EQ(stored_query(*core, "SELECT * FROM clients").size(), 300u);
    ASSERT_FALSE(stored_setting(*core, "local")["syncToken"].string_value().empty());

    // A few pages in the middle, the file's first page, then the whole file cut to nothing: each time
    // the file is set aside under a name of its own, and the open that the sync starts with gives a
    // fresh file the cloud fills.
    std::vector<std::pair<std::string, std::string>> set_aside;  // path and bytes
    for (const auto& [first, count] : {std::pair<std::size_t, std::size_t>{6, 3}, {1, 1}, {0, 0}}) {
        SCOPED_TRACE("page " + std::to_string(first));
        core->close_database();
        if (count > 0)
            overwrite_pages(dir, "data/" + account + ".tvr", first, count);
        else
            dir.write("data/" + account + ".tvr", "");
        const std::string damaged = read_file(data + account + ".tvr");
        const std::size_t calls_before = cloud.calls().size();
        testing::internal::CaptureStderr();
        core->fetch_cloud_settings([](Json) {});
        const std::string err = testing::internal::GetCapturedStderr();

        const std::optional<Core::DamagedFile> found = core->take_damaged_file();
        ASSERT_TRUE(found);
        EXPECT_FALSE(core->take_damaged_file());  // told once
        EXPECT_EQ(found->account, account);
        EXPECT_EQ(found->moved_to, set_aside.empty() ? stem + ".tvr" : stem + "-" + std::to_string(set_aside.size() + 1) + ".tvr");
        EXPECT_EQ(read_file(found->moved_to), damaged);
        EXPECT_NE(err.find(found->moved_to), std::string::npos);
        EXPECT_NE(core->damaged_file_message(*found).find(found->moved_to), std::string::npos);
        set_aside.emplace_back(found->moved_to, damaged);

        EXPECT_EQ(quick_check(*core), "ok");
        EXPECT_EQ(stored_query(*core, "SELECT * FROM clients").size(), 300u);
        EXPECT_EQ(stored_setting(*core, "local")["syncToken"].string_value(), cloud.token(account));
        EXPECT_EQ(stored_setting(*core, "accounts")[0]["id"].string_value(), account);
        // The fresh file held no change token: the download started from the zone's beginning.
        std::vector<CloudCall> calls = cloud.calls();
        ASSERT_GT(calls.size(), calls_before + 1);
        EXPECT_EQ(calls[calls_before + 1].endpoint, "changes/zone");
        EXPECT_TRUE(calls[calls_before + 1].body["zones"]["syncToken"].is_null());
    }
    // The second damage did not replace the first one's file.
    for (const auto& [path, bytes] : set_aside) EXPECT_EQ(read_file(path), bytes);
    core.reset();

    // The sample company's damaged file: the shipped sample is copied again.
    {
        TempDir maker;
        auto sample = open_core(maker, "hu", "Sample");
        for (int i = 0; i < 200; ++i)
            sample->save_record({{"recordName", "C" + std::to_string(i)}, {"name", "Minta"}, {"note", std::string(200, 'n')}},
                                "clients");
        sample->close_database();
        dir.write("DEMO_hu.tvr", read_file(maker.path() + "data/Sample.tvr"));
    }
    unlink((data + "DEMO.tvr").c_str());
    core = open_core(dir, "hu", "DEMO");
    ASSERT_EQ(stored_query(*core, "SELECT * FROM clients").size(), 200u);
    core->close_database();
    overwrite_pages(dir, "data/DEMO.tvr", 4, 2);
    const std::string damaged = read_file(data + "DEMO.tvr");
    testing::internal::CaptureStderr();
    core->open_database();
    testing::internal::GetCapturedStderr();
    const std::optional<Core::DamagedFile> found = core->take_damaged_file();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->account, "DEMO");
    EXPECT_EQ(read_file(found->moved_to), damaged);
    EXPECT_EQ(read_file(data + "DEMO.tvr"), read_file(dir.path() + "DEMO_hu.tvr"));
    EXPECT_EQ(stored_query(*core, "SELECT * FROM clients").size(), 200u);
    // Cut to nothing, it is set aside and told alike, never opened as an empty sample company.
    core->close_database();
    dir.write("data/DEMO.tvr", "");
    testing::internal::CaptureStderr();
    core->open_database();
    testing::internal::GetCapturedStderr();
    const std::optional<Core::DamagedFile> emptied = core->take_damaged_file();
    ASSERT_TRUE(emptied);
    EXPECT_EQ(emptied->account, "DEMO");
    EXPECT_EQ(read_file(emptied->moved_to), "");
    EXPECT_NE(core->damaged_file_message(*emptied).find("mintacég"), std::string::npos);
    EXPECT_EQ(stored_query(*core, "SELECT * FROM clients").size(), 200u);

    // No backup folder can be made (a file stands in its place): the damaged file stays where it is,
    // and the user is told so.
    core->close_database();
    std::filesystem::remove_all(data + "tmp");
    dir.write("data/tmp", "not a folder");
    overwrite_pages(dir, "data/DEMO.tvr", 4, 2);
    const std::string kept = read_file(data + "DEMO.tvr");
    testing::internal::CaptureStderr();
    core->open_database();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be set aside"), std::string::npos);
    const std::optional<Core::DamagedFile> unmoved = core->take_damaged_file();
    ASSERT_TRUE(unmoved);
    EXPECT_TRUE(unmoved->moved_to.empty());
    EXPECT_NE(core->damaged_file_message(*unmoved).find("nem sikerült félretenni"), std::string::npos);
    core->close_database();
    EXPECT_EQ(read_file(data + "DEMO.tvr"), kept);
    set_clock({});
}

TEST(Store, BadAccountNamesFallBackToDemo) {
    TempDir dir;
    dir.write("outside.tvr", "");
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("../outside"),
                                    std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3)}) {
        auto core = make_core(dir.path() + "data/", "hu", dir.path());
        core->current_account = name;
        core->open_database();
        EXPECT_EQ(core->current_account, "DEMO") << name;
        EXPECT_EQ(stored_query(*core, "SELECT * FROM settings").size(), 18u) << name;
    }
    EXPECT_EQ(read_file(dir.path() + "outside.tvr"), "");
    std::set<std::string> files;
    for (auto& entry : std::filesystem::directory_iterator(dir.path() + "data")) files.insert(entry.path().filename());
    // Beside the account's files, only the folder's lock files.
    EXPECT_EQ(files, (std::set<std::string>{"DEMO.tvr", "DEMOlogo", "tavrin.lock", "tavrin-folder.lock"}));
}

namespace {

constexpr uid_t kNobody = 65534;

// Two claims on `folder` (under `root`) whose lock file is read-only, as restored from a backup, made by
// its owner: a user other than root, whom no mode stops, when the test runs as root.
std::string claims_on_a_read_only_lock_file(const std::string& root, const std::string& folder) {
    const std::string data = root + folder;
    std::filesystem::create_directories(data);
    const std::string lock_file = data + "tavrin.lock";
    std::ofstream(lock_file).put('\n');
    chmod(lock_file.c_str(), 0400);
    const bool as_root = getuid() == 0;
    if (as_root && (chmod(root.c_str(), 0755) != 0 || chown(data.c_str(), kNobody, kNobody) != 0 ||
                    chown(lock_file.c_str(), kNobody, kNobody) != 0))
        return "not handed over";
    int answer[2];
    if (pipe(answer) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        if (as_root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(1);
        const char* names[] = {"held", "in_use", "unlockable"};
        const store::FolderLock first(data);
        const store::FolderLock second(data);
        const std::string told = std::string(names[static_cast<int>(first.claim())]) + " " +
                                 names[static_cast<int>(second.claim())];
        _exit(write(answer[1], told.data(), told.size()) == static_cast<ssize_t>(told.size()) ? 0 : 1);
    }
    close(answer[1]);
    std::string told;
    char buffer[64];
    for (ssize_t got; (got = read(answer[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, static_cast<std::size_t>(got));
    close(answer[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return told;
}

}  // namespace

// One Core per data folder, whatever stands in the lock file's place: a second one on the folder opens
// no store, so it can neither write nor upload; a folder that cannot be guarded at all says why and what
// to do. A file system without the open file description's locks is stood in for.
TEST(Store, OneCorePerDataFolderWhateverStandsInTheLockFilesPlace) {
    using Claim = store::FolderLock::Claim;
    using Obstacle = store::FolderLock::Obstacle;
    const auto second_is_refused = [](const std::string& data) {
        auto first = make_core(data, "hu");
        first->open_database();
        EXPECT_EQ(first->folder_claim(), Claim::held);
        EXPECT_TRUE(first->save_record({{"recordName", "C1"}, {"name", "Első"}}, "clients"));
        auto second = make_core(data, "hu");
        second->open_database();
        EXPECT_EQ(second->folder_claim(), Claim::in_use);
        EXPECT_EQ(second->db, nullptr);
        EXPECT_FALSE(second->save_record({{"recordName", "C2"}, {"name", "Második"}}, "clients"));
        second.reset();
        EXPECT_EQ(stored_query(*first, "SELECT * FROM clients").size(), 1u);
        first.reset();
        EXPECT_EQ(make_core(data, "hu")->folder_claim(), Claim::held) << "the hold went with its Core";
    };
    TempDir dir;
    const std::string plain = dir.path() + "plain/";
    second_is_refused(plain);
    // A folder in the lock file's place, and a link into a folder that is not there.
    const std::string folder_in_place = dir.path() + "folder/";
    std::filesystem::create_directories(folder_in_place + "tavrin.lock");
    second_is_refused(folder_in_place);
    const std::string dangling = dir.path() + "dangling/";
    std::filesystem::create_directories(dangling);
    std::filesystem::create_directory_symlink(dir.path() + "gone/nowhere", dangling + "tavrin.lock");
    second_is_refused(dangling);
    EXPECT_TRUE(std::filesystem::is_directory(folder_in_place + "tavrin.lock")) << "left as it was";
    EXPECT_EQ(claims_on_a_read_only_lock_file(dir.path(), "read_only/"), "held in_use");

    // Nothing can be locked: the folder is unguarded, the user told why and what to do.
    const std::string blocked = dir.path() + "blocked/";
    std::filesystem::create_directories(blocked + "tavrin.lock");
    std::filesystem::create_directories(blocked + "tavrin-folder.lock");
    auto unguarded = make_core(blocked, "hu");
    EXPECT_EQ(unguarded->folder_claim(), Claim::unlockable);
    EXPECT_EQ(unguarded->folder_unguarded_message(),
              "A program nem tudja biztosítani, hogy ezen az adatmappán csak egyszer fusson: a zárolófájlja, a(z) " +
                  blocked +
                  "tavrin.lock nem fájl (hanem például mappa vagy sehová sem mutató hivatkozás), és mellette sem "
                  "készíthető másik. Törölje vagy nevezze át, majd indítsa újra a programot.\n\nAddig ne indítsa el "
                  "másodszor: két program egy mappán ugyanazokat a számlákat és feltöltéseket kétszer küldené el.");
    unguarded->language = "en";
    EXPECT_NE(unguarded->folder_unguarded_message().find("its lock file, " + blocked + "tavrin.lock, is not a file"),
              std::string::npos);
    EXPECT_EQ(make_core(plain, "hu")->folder_unguarded_message(), "");

    // A file system without the open file description's locks: the whole-file lock serves; with no
    // locks at all, that is what is told.
    const store::FolderLock::LockCalls no_description_locks{
        [](int) { return errno = EINVAL, -1; }, store::FolderLock::system_calls().whole_file_lock};
    const std::string old_drive = dir.path() + "old_drive/";
    std::filesystem::create_directories(old_drive);
    {
        const store::FolderLock first(old_drive, no_description_locks);
        EXPECT_EQ(first.claim(), Claim::held);
        EXPECT_EQ(store::FolderLock(old_drive, no_description_locks).claim(), Claim::in_use);
    }
    EXPECT_EQ(store::FolderLock(old_drive, no_description_locks).claim(), Claim::held);
    const store::FolderLock::LockCalls no_locks{[](int) { return errno = EINVAL, -1; },
                                                [](int) { return errno = ENOLCK, -1; }};
    const store::FolderLock lockless(old_drive, no_locks);
    EXPECT_EQ(lockless.claim(), Claim::unlockable);
    EXPECT_EQ(lockless.obstacle(), Obstacle::no_locks);
}

namespace {

// What the open of `account` on `data` finds, told by a child process, run as another user when
// `as_nobody` (the test runs as root), on a disk in `disk` state: the cause, or "open". A child that
// has not ended within the limit (an open blocked on a named pipe, say) is killed and "blocked" told.
std::string open_in_child(const std::string& data, const std::string& account, bool as_nobody = false,
                          failing_disk::State disk = failing_disk::State::sound) {
    const pid_t child = fork();
    if (child == 0) {
        if (as_nobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(101);
        failing_disk::install();
        failing_disk::set(disk);
        auto core = make_core(data, "hu", data + "../");
        core->current_account = account;
        core->open_database();
        const std::optional<store::UnopenedFile> unopened = core->unopened_file();
        if (unopened && core->db) _exit(102);  // told as unopened, yet open
        _exit(unopened ? static_cast<int>(unopened->problem) : 100);
    }
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return "blocked";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status)) return "crashed";
    const int code = WEXITSTATUS(status);
    if (code == 100) return "open";
    const char* names[] = {"none", "folder_not_made", "not_a_file", "link_to_nothing", "another_users_file",
                           "not_permitted", "folder_not_writable", "disk_full", "held", "other"};
    return code < 10 ? names[code] : "exit " + std::to_string(code);
}

}  // namespace

// A company's file that cannot be opened ends nothing: no company is open, the cause is kept for the
// window to tell, decided from what stands in the file's place, and nothing is written through it;
// once mended, the same open opens it. A named pipe never holds the open up; another user's file is
// met as another user, and the full and read-only disks are stood in for (root ignores a mode).
TEST(Store, AccountFileThatCannotBeOpenedIsToldWithItsCauseAndNothingIsOpened) {
    TempDir dir;
    const std::string data = dir.path() + "data/";
    std::filesystem::create_directories(data + "Acme.tvr/inside");
    auto core = make_core(data, "hu", dir.path());
    core->current_account = "Acme";
    core->open_database();
    const std::optional<store::UnopenedFile> unopened = core->unopened_file();
    ASSERT_TRUE(unopened);
    EXPECT_EQ(unopened->problem, AccountFileProblem::not_a_file);
    EXPECT_EQ(core->db, nullptr);
    EXPECT_FALSE(core->save_record({{"recordName", "C1"}, {"name", "Első"}}, "clients"));
    EXPECT_EQ(core->unopened_file_message(*unopened),
              "A program nem tudja megnyitni a cég adatfájlját:\n" + data +
                  "Acme.tvr\n\nEz nem fájl, hanem mappa, névvel ellátott csővezeték vagy más bejegyzés. Helyezze "
                  "át az adatmappából, vagy nevezze át, majd próbálja újra.");
    EXPECT_TRUE(std::filesystem::is_directory(data + "Acme.tvr/inside")) << "left as it was";
    std::filesystem::remove_all(data + "Acme.tvr");
    core->open_database();
    EXPECT_FALSE(core->unopened_file());
    EXPECT_TRUE(core->save_record({{"recordName", "C1"}, {"name", "Első"}}, "clients"));
    // Another program holding the file past its wait as it opens: it is neither new nor out of date
    // nor damaged, and is left as it is (never written over, rebuilt or set aside), told held.
    core->close_database();
    const std::string before = read_file(data + "Acme.tvr");
    {
        HeldStore other(data + "Acme.tvr");
        core->open_database();
    }
    ASSERT_TRUE(core->unopened_file());
    EXPECT_EQ(core->unopened_file()->problem, AccountFileProblem::held);
    EXPECT_EQ(read_file(data + "Acme.tvr"), before);
    core->open_database();
    EXPECT_EQ(stored_rows(*core, "SELECT name FROM clients WHERE recordName = 'C1'").size(), 1u);
    core.reset();

    // A named pipe, and links to nowhere: the sample's own is not written through.
    mkfifo((data + "Pipe.tvr").c_str(), 0600);
    EXPECT_EQ(open_in_child(data, "Pipe"), "not_a_file");
    std::filesystem::create_symlink(dir.path() + "gone/Acme.tvr", data + "Gone.tvr");
    EXPECT_EQ(open_in_child(data, "Gone"), "link_to_nothing");
    TempDir sampled;
    sampled.write("DEMO_hu.tvr", read_file(data + "Acme.tvr"));
    std::filesystem::create_directories(sampled.path() + "data");
    std::filesystem::create_directories(sampled.path() + "elsewhere");
    std::filesystem::create_symlink(sampled.path() + "elsewhere/DEMO.tvr", sampled.path() + "data/DEMO.tvr");
    EXPECT_EQ(open_in_child(sampled.path() + "data/", "DEMO"), "link_to_nothing");
    EXPECT_FALSE(exists(sampled.path() + "elsewhere/DEMO.tvr"));

    // A data folder that cannot be made: a file stands in its way.
    dir.write("file", "x");
    EXPECT_EQ(open_in_child(dir.path() + "file/data/", "DEMO"), "folder_not_made");

    // Another user's file, as a user who once ran the program with sudo meets it; as another user
    // than root, the user's own file without rights.
    chmod((data + "Acme.tvr").c_str(), 0600);
    const bool as_root = getuid() == 0;
    if (as_root) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chown(data.c_str(), kNobody, kNobody), 0);
        EXPECT_EQ(open_in_child(data, "Acme", true), "another_users_file");
    } else {
        chmod((data + "Acme.tvr").c_str(), 0);
        EXPECT_EQ(open_in_child(data, "Acme"), "not_permitted");
        chmod((data + "Acme.tvr").c_str(), 0600);
    }

    // The first start on a full disk, and a new company in a folder that cannot be written: no file
    // is left that would read as damaged later.
    TempDir bare;
    std::filesystem::create_directories(bare.path() + "data");
    EXPECT_EQ(open_in_child(bare.path() + "data/", "DEMO", false, failing_disk::State::full), "disk_full");
    EXPECT_FALSE(exists(bare.path() + "data/DEMO.tvr"));
    EXPECT_EQ(open_in_child(bare.path() + "data/", "New", false, failing_disk::State::read_only),
              "folder_not_writable");
    EXPECT_EQ(open_in_child(bare.path() + "data/", "New"), "open");
    // Another program holding a new file through its first write is told as such.
    EXPECT_EQ(store::account_file_problem({.first_write = StoreFailure::locked}), AccountFileProblem::held);
}
