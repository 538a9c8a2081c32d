#pragma once
// Objects that other tasks may still be reading after their owner let go (a withdrawn master,
// a replaced process image: a task loads the pointer, then the owner withdraws it): they are
// retired, never freed, and stay readable for the life of the process.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ecat {

// Takes the object out of owner; nothing for an empty one.
template <class T>
void retire(std::unique_ptr<T>& owner)
{
    if (!owner) return;
    static std::mutex lock;
    static std::vector<std::unique_ptr<T>>* const retired = new std::vector<std::unique_ptr<T>>();
    const std::lock_guard<std::mutex> hold(lock);
    retired->push_back(std::move(owner));
}

}  // namespace ecat
