#pragma once
// A shared pointer that one thread replaces while others take copies of it: every access
// goes through the library's atomic shared-pointer operations.
#include <memory>

template <typename T>
class AtomicShared {
public:
    std::shared_ptr<T> load() const { return std::atomic_load(&m_ptr); }
    void store(std::shared_ptr<T> p) { std::atomic_store(&m_ptr, std::move(p)); }
    AtomicShared& operator=(std::shared_ptr<T> p)
    {
        store(std::move(p));
        return *this;
    }

private:
    std::shared_ptr<T> m_ptr;
};
