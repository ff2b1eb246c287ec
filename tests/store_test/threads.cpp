// The account store's connection shared between threads: nested transactions keeping other threads
// out, readers while the database is closed and reopened, and a window's read beside the program's own
// work and another program's lock.
#include "tests/store_test/fixture.h"

#include "core/store/document_follow.h"
#include "core/store/record_reads.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <fstream>
#include <future>

// Outside a write transaction no read of the store gives a plain value that a refusal could leave
// empty: rows are read with the transaction in hand, and a setting or a query says when it was refused.
template <class Store>
concept ReadsPlainRows = requires(Store& core) { store::rows(core, std::string_view()); };
static_assert(!ReadsPlainRows<Core>);
static_assert(std::is_same_v<decltype(std::declval<Core&>().setting("")), store::StoreRead<json11::Json>>);
static_assert(std::is_same_v<decltype(std::declval<Core&>().query("")),
                             store::StoreRead<std::vector<json11::Json::object>>>);

TEST(Store, TransactionsNestAndKeepOtherThreadsOut) {
    TempDir dir;
    auto core = open_core(dir);
    auto count = [&] { return stored_query(*core, "SELECT * FROM deleted").size(); };
    {
        store::Transaction outer(*core);
        ASSERT_TRUE(outer.active());
        store::run(*core, "INSERT INTO deleted(recordName) VALUES (?)", {"A"});
        {
            store::Transaction inner(*core);
            ASSERT_TRUE(inner.active());
            store::run(*core, "INSERT INTO deleted(recordName) VALUES (?)", {"B"});
        }  // rolled back: B goes, A stays
        {
            store::Transaction inner(*core);
            core->save_record({{"recordName", "C"}}, "deleted");
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_EQ(count(), 2u);
        EXPECT_TRUE(outer.commit());
    }
    EXPECT_EQ(count(), 2u);
    {
        store::Transaction outer(*core);
        store::run(*core, "DELETE FROM deleted");
        store::Transaction inner(*core);
        EXPECT_TRUE(inner.commit());
    }  // the outer one was not committed
    EXPECT_EQ(count(), 2u);

    // Another thread cannot read inside a transaction of this one: it waits until the transaction ends.
    std::size_t seen = 99;
    {
        store::Transaction transaction(*core);
        store::run(*core, "INSERT INTO deleted(recordName) VALUES (?)", {"uncommitted"});
        std::thread reader([&] { seen = stored_query(*core, "SELECT * FROM deleted").size(); });
        transaction.rollback();
        reader.join();
    }
    EXPECT_EQ(seen, 2u);
}

TEST(StoreThreads, ReadersWhileTheDatabaseIsClosedAndReopened) {
    TempDir dir;
    auto core = open_core(dir, "hu", "Acme");
    for (int i = 0; i < 50; ++i)
        core->save_record({{"recordName", "C" + std::to_string(i)}, {"name", "Client " + std::to_string(i)}}, "clients");
    const std::string local = stored_query(*core, "SELECT value FROM settings WHERE recordName = 'local'")[0]["value"].string_value();

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<long> answered{0};
    std::atomic<long> empty{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            while (!done.load()) {
                // Each answer is either refused (closed at that moment) or complete and right.
                const auto rows = core->query("SELECT * FROM clients ORDER BY name COLLATE NOCASE");
                if (!rows.found()) {
                    ++empty;
                } else if (rows.found()->size() != 50 || rows.found()->front().at("name") != Json("Client 0")) {
                    ++wrong;
                }
                const auto value = core->setting(t % 2 ? "local" : "taxes");
                if (value.found() &&
                    (t % 2 ? value.found()->dump() != local : value.found()->array_items().size() != 17))
                    ++wrong;
                const auto bound = store::read_rows(*core, "SELECT name FROM clients WHERE recordName = ?", {"C7"});
                if (bound.found() && (bound.found()->size() != 1 || bound.found()->front().at("name") != Json("Client 7")))
                    ++wrong;
                ++answered;
            }
        });
    }
    for (int cycle = 0; cycle < 200; ++cycle) {
        core->close_database();
        core->open_database();
    }
    // Let the readers answer against the open database as well, then stop them.
    long target = answered.load() + 40;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answered.load() < target && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(stored_query(*core, "SELECT * FROM clients").size(), 50u);
}

namespace {

// What a program inside a sandbox (a process namespace with its own /proc) sees of the file at `path`:
// whether its list of locks names the file, and whether the store tells it held by another program.
struct SandboxView {
    bool entered = false;
    bool listed = false;
    bool told_locked = false;
};

SandboxView seen_from_a_sandbox(const std::string& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0) return {};
    const pid_t outer = fork();
    if (outer == 0) {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(100);
        const pid_t inner = fork();
        if (inner == 0) {
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("proc", "/proc", "proc", 0, nullptr) != 0)
                _exit(100);
            std::ifstream table("/proc/locks");
            std::string line;
            const std::string inode = ":" + std::to_string(file.st_ino) + " ";
            bool listed = false;
            while (std::getline(table, line)) listed = listed || line.find(inode) != std::string::npos;
            _exit((listed ? 1 : 0) | (store::locked_by_another_process(path) ? 2 : 0));
        }
        int status = 0;
        if (inner < 0 || waitpid(inner, &status, 0) != inner || !WIFEXITED(status)) _exit(100);
        _exit(WEXITSTATUS(status));
    }
    int status = 0;
    if (outer < 0 || waitpid(outer, &status, 0) != outer || !WIFEXITED(status) || WEXITSTATUS(status) == 100) return {};
    return {true, (WEXITSTATUS(status) & 1) != 0, (WEXITSTATUS(status) & 2) != 0};
}

}  // namespace

// A window's read waits out the program's own work on the store, however long, but not another
// program's lock on the file, which it tells as such. (Not among the threaded tests: it forks.)
TEST(Store, AWindowsReadWaitsOutTheProgramsOwnWorkButNotAnotherProgramsLock) {
    TempDir dir;
    auto core = open_core(dir);
    const std::string path = store::file_path(*core);
    {
        store::Transaction writing(*core);
        store::run(*core, "INSERT INTO deleted(recordName) VALUES (?)", {"A"});
        EXPECT_FALSE(store::locked_by_another_process(path)) << "the store's own locks are no other program's";
    }
    ASSERT_TRUE(store::run(*core, "INSERT INTO documents(recordName, type, number_formatted) VALUES (?, ?, ?)",
                           {"D-1", "ESTIMATE", "AJ-1"}));
    const auto shown = store::shown_document(*core, "D-1");
    ASSERT_NE(shown.found(), nullptr);
    ASSERT_FALSE(shown.found()->document.empty());
    // Own work holds the store past the file's wait (five seconds), then lets go: the read goes on.
    const auto hold_own_work = [&core](std::future<void> until) {
        std::promise<void> taken;
        std::future<void> taken_now = taken.get_future();
        std::thread worker([&core, taken = std::move(taken), until = std::move(until)]() mutable {
            const std::lock_guard<std::recursive_mutex> held(core->store_mutex);
            taken.set_value();
            until.wait_for(std::chrono::seconds(120));
        });
        taken_now.wait();
        return worker;
    };
    std::promise<void> own_done;
    std::thread own = hold_own_work(own_done.get_future());
    std::thread releaser([&own_done] {
        std::this_thread::sleep_for(std::chrono::seconds(6));
        own_done.set_value();
    });
    const store::RecordChoices choices = store::read_record_choices(*core, "clients", std::string());
    releaser.join();
    own.join();
    EXPECT_EQ(choices.failure, StoreFailure::none);
    EXPECT_FALSE(choices.list("countries").empty());

    // Another program takes the file as the database's writer does: told once the wait is over.
    auto other = std::make_unique<HeldStore>(path);
    EXPECT_TRUE(store::locked_by_another_process(path));
    std::promise<void> waiting_done;
    own = hold_own_work(waiting_done.get_future());
    const auto found = store::find_record(*core, "A");
    waiting_done.set_value();
    own.join();
    EXPECT_EQ(found.failure(), StoreFailure::locked);
    EXPECT_EQ(found.found(), nullptr) << "a refusal gives nothing to take for a record";
    // A view's follow-up of its document is refused too: nothing says the document is gone.
    const auto held_now = store::document_now(*core, *shown.found());
    EXPECT_EQ(held_now.failure(), StoreFailure::locked);
    EXPECT_EQ(held_now.found(), nullptr);
    // So is a setting: never a null value read as "not set". No number is given from the numbers
    // that could not be read, and no report is taken for none under way.
    EXPECT_EQ(core->setting("local").failure(), StoreFailure::locked);
    EXPECT_EQ(core->read_next_number("ESTIMATE").failure(), StoreFailure::locked);
    const NavSettled unsettled = core->nav_settle_report(false);
    EXPECT_EQ(unsettled.result, NavSettled::Result::waiting);
    EXPECT_EQ(unsettled.reason, NavSettled::Reason::store_unread);
    // Seen from inside a sandbox, whose own list of locks leaves the other program out, it is the same.
    const SandboxView sandbox = seen_from_a_sandbox(path);
    other.reset();
    EXPECT_FALSE(store::locked_by_another_process(path));
    const auto free_now = store::document_now(*core, *shown.found());
    ASSERT_NE(free_now.found(), nullptr);
    EXPECT_EQ(free_now.found()->follow, store::DocumentFollow::same);
    if (!sandbox.entered) GTEST_SKIP() << "no process namespace can be made here";
    EXPECT_FALSE(sandbox.listed) << "the sandbox's list of locks names the other program";
    EXPECT_TRUE(sandbox.told_locked);
}
