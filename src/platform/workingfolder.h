#pragma once
// The folder a program works in, and whether it still does: a folder
// deleted, renamed, or hidden by a file system mounted over its path leaves
// the program writing where nobody looks, or nowhere.

#include <optional>
#include <string>
#include <sys/types.h>

namespace tivano {

class WorkingFolder final {
public:
    // The current directory as it is now; its path as getcwd gives it.
    static WorkingFolder Current();

    const std::string& path() const { return path_; }
    // Why the current directory is no longer this folder at this path: it
    // was deleted, its path leads nowhere or to another folder. Nothing
    // while it still is.
    std::optional<std::string> WhyGone() const;

private:
    WorkingFolder(std::string path, dev_t device, ino_t inode)
        : path_(std::move(path)), device_(device), inode_(inode) {}

    std::string path_;
    dev_t device_;
    ino_t inode_;
};

} // namespace tivano
