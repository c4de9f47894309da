#pragma once
// File systems mounted by a test: a small one that fills up, a read-only
// one. They bind root as well, whom permission bits do not stop.

#include <string>

namespace tivano::test {

// Moves the process into a mount namespace of its own; false where the
// system does not allow it (then no test mounts anything).
bool EnterPrivateMountNamespace();
bool CanMount();

// A tmpfs of `bytes` at `folder` for the scope (lazily unmounted).
class ScopedTmpfs {
public:
    ScopedTmpfs(std::string folder, std::size_t bytes);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    void Resize(std::size_t bytes);
    void SetReadOnly(bool readOnly);

private:
    void Remount(unsigned long flags);
    std::string folder_;
    std::size_t bytes_;
};

// `folder` mounted on itself read-only for the scope.
class ScopedReadOnlyBind {
public:
    explicit ScopedReadOnlyBind(std::string folder);
    ~ScopedReadOnlyBind();
    ScopedReadOnlyBind(const ScopedReadOnlyBind&) = delete;
    ScopedReadOnlyBind& operator=(const ScopedReadOnlyBind&) = delete;

private:
    std::string folder_;
};

} // namespace tivano::test
