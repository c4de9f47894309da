#pragma once
// Texts that hold a password are overwritten before their memory goes back
// to the heap, so that the password does not linger in the process (nor in
// a dump of it) once the connection is made.

#include <string.h>

#include <string>
#include <vector>

namespace tivano {

inline void Wipe(std::string& text) noexcept {
    explicit_bzero(text.data(), text.size());
    text.clear();
}

template <typename T> void Wipe(std::vector<T>& values) noexcept {
    explicit_bzero(values.data(), values.size() * sizeof(T));
    values.clear();
}

// Wipes a text when the scope ends, on every path.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text) : text_(text) {}
    ~WipeOnExit() { Wipe(text_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& text_;
};

} // namespace tivano
