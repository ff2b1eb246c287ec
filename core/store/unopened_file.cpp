// Why an account's file cannot be opened: the facts the file system gives, the one cause decided from
// them, and the words the user reads.
#include "core/Core.h"

#include <cstdio>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace store {

AccountFileFacts account_file_facts(const std::string& folder, const std::string& path) {
    AccountFileFacts facts;
    struct stat place {};
    if (::stat(folder.c_str(), &place) != 0 || !S_ISDIR(place.st_mode)) {
        facts.folder_missing = true;
        return facts;
    }
    // A new file, and the journal beside every file, are made in the folder.
    facts.folder_unwritable = ::access(folder.c_str(), W_OK | X_OK) != 0;
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) return facts;  // no file yet: the open makes it
    if (S_ISLNK(entry.st_mode) && ::stat(path.c_str(), &entry) != 0) {
        facts.link_to_nothing = true;
        return facts;
    }
    if (!S_ISREG(entry.st_mode)) {
        facts.not_a_file = true;
        return facts;
    }
    facts.refused = ::access(path.c_str(), R_OK | W_OK) != 0;
    facts.owned_by_another = entry.st_uid != ::geteuid();
    return facts;
}

AccountFileProblem account_file_problem(const AccountFileFacts& facts) {
    struct Row {
        bool (*holds)(const AccountFileFacts&);
        AccountFileProblem problem;
    };
    // The first row that holds is told: what stands in the file's place before what keeps it from being
    // written, and another user's file before the folder, since handing the file back is the user's step.
    static constexpr Row kRows[] = {
        {[](const AccountFileFacts& facts) { return facts.folder_missing; }, AccountFileProblem::folder_not_made},
        {[](const AccountFileFacts& facts) { return facts.link_to_nothing; }, AccountFileProblem::link_to_nothing},
        {[](const AccountFileFacts& facts) { return facts.not_a_file; }, AccountFileProblem::not_a_file},
        {[](const AccountFileFacts& facts) { return facts.refused && facts.owned_by_another; },
         AccountFileProblem::another_users_file},
        {[](const AccountFileFacts& facts) { return facts.folder_unwritable; }, AccountFileProblem::folder_not_writable},
        {[](const AccountFileFacts& facts) { return facts.refused; }, AccountFileProblem::not_permitted},
        {[](const AccountFileFacts& facts) { return facts.first_write == StoreFailure::disk_full; },
         AccountFileProblem::disk_full},
        {[](const AccountFileFacts& facts) { return facts.first_write == StoreFailure::read_only; },
         AccountFileProblem::folder_not_writable},
        {[](const AccountFileFacts& facts) { return facts.first_write == StoreFailure::locked; }, AccountFileProblem::held},
        {[](const AccountFileFacts& facts) { return facts.first_write != StoreFailure::none; }, AccountFileProblem::other},
    };
    for (const Row& row : kRows)
        if (row.holds(facts)) return row.problem;
    return AccountFileProblem::none;
}

}  // namespace store

std::optional<store::UnopenedFile> Core::unopened_file() const {
    std::lock_guard<std::mutex> lock(unopened_mutex);
    return unopened;
}

void Core::keep_unopened_file(const std::string& path, AccountFileProblem problem) {
    std::fprintf(stderr, "Tavrin: the account database %s cannot be opened\n", path.c_str());
    std::lock_guard<std::mutex> lock(unopened_mutex);
    unopened = store::UnopenedFile{current_account.get(), path, data_folder, problem};
}

std::string Core::unopened_file_message(const store::UnopenedFile& file) {
    // Each cause names the file, or the folder where the folder is what to mend.
    enum class Names { file, folder };
    static const std::map<AccountFileProblem, std::pair<const char*, Names>> kWords{
        {AccountFileProblem::none, {"account_file_other", Names::file}},
        {AccountFileProblem::folder_not_made, {"account_file_folder_not_made", Names::folder}},
        {AccountFileProblem::not_a_file, {"account_file_not_a_file", Names::file}},
        {AccountFileProblem::link_to_nothing, {"account_file_link_to_nothing", Names::file}},
        {AccountFileProblem::another_users_file, {"account_file_another_users", Names::file}},
        {AccountFileProblem::not_permitted, {"account_file_not_permitted", Names::file}},
        {AccountFileProblem::folder_not_writable, {"account_file_folder_not_writable", Names::folder}},
        {AccountFileProblem::disk_full, {"account_file_disk_full", Names::folder}},
        {AccountFileProblem::held, {"account_file_held", Names::file}},
        {AccountFileProblem::other, {"account_file_other", Names::file}}};
    const auto& [key, names] = kWords.at(file.problem);
    return translated("account_file_unopened", file.path) + "\n\n" +
           translated(key, names == Names::file ? file.path : file.folder);
}
