// The data folder's advisory lock and the clean-up of a killed writer's temp files.
#include "src/store/folder_lock.hpp"

#include <string_view>
#include <thread>
#include <vector>

#include "src/base/files.hpp"

namespace tamzo {

namespace {

// Removes the temp files named `is_temp` in `folder`.
template <class IsTemp>
void remove_temps(const std::string& folder, IsTemp is_temp) {
    for (const platform::FolderEntry& entry : platform::folder_entries(folder)) {
        if (is_temp(std::string_view(entry.name)))
            (void)platform::remove_file(platform::path_join(folder, entry.name));
    }
}

// A killed writer's temp files, and those of the folder's files kept elsewhere through a
// symbolic link: such a file is replaced beside its target, so its temp file lies there, and
// only that file's own temp names are touched there. One listing of the folder serves both.
void remove_leftover_temps(const std::string& folder) {
    for (const platform::FolderEntry& entry : platform::folder_entries(folder)) {
        const std::string path = platform::path_join(folder, entry.name);
        if (is_replacement_temp_name(entry.name)) {
            (void)platform::remove_file(path);
            continue;
        }
        if (!entry.is_link)
            continue;
        auto target = final_link_target(path);
        if (!target)
            continue;
        const std::string name = platform::file_name_of(*target);
        remove_temps(folder_of(*target),
                     [&](std::string_view temp) { return is_replacement_temp_of(temp, name); });
    }
}

}  // namespace

Result<FolderLock> FolderLock::acquire(const std::string& folder, std::chrono::milliseconds wait) {
    auto file = platform::LockFile::open(platform::path_join(folder, kLockFileName));
    if (!file)
        return std::unexpected(std::move(file.error()));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Polling rather than a blocking lock: a bounded wait needs no signal or timer, and a change
    // of the account takes milliseconds, so a short nap loses nothing.
    while (true) {
        auto locked = file->try_lock();
        if (!locked)
            return std::unexpected(std::move(locked.error()));
        if (*locked)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(FailureKind::Busy);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    remove_leftover_temps(folder);
    return FolderLock(std::move(*file));
}

}  // namespace tamzo
