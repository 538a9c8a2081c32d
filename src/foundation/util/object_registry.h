#pragma once
// Find-or-create registry of craft objects that exist once per robot, or once per robot and
// numbered parameter set. The owning module keeps one list per type and passes it in; the
// list owns the objects, which are never removed, so the returned pointers stay valid for
// the life of the process. Lookup and creation run under one mutex per type, so concurrent
// requests for the same keys get the same single object. The object's constructor runs
// under that mutex: it may use the registries of other types, never its own.
//
// Contract on T: two-key types are built as T(robot, number) and answer
// isMatched(robot, number); one-key types are built as T(robot) and answer isMatched(robot).
#include <memory>
#include <mutex>
#include <new>
#include <vector>

constexpr unsigned OBJECT_MAX_ROBOT = 3;  // robot index 0..3
constexpr unsigned OBJECT_MAX_NUMBER = 98;  // object number 0..98

template <class T>
std::mutex& objectRegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace object_registry_detail {

// Logs the error line of a failed allocation for robot index `robot`.
void logObjectCreateFailed(unsigned robot);

template <class T, class Match, class Make>
T* findOrCreate(std::vector<std::shared_ptr<T>>& list, unsigned robot, Match match, Make make)
{
    std::lock_guard<std::mutex> lock(objectRegistryMutex<T>());
    for (const std::shared_ptr<T>& object : list) {
        if (match(*object)) return object.get();
    }
    try {
        std::shared_ptr<T> object(make());
        list.push_back(object);
        return object.get();
    } catch (const std::bad_alloc&) {
        logObjectCreateFailed(robot);
        return nullptr;
    }
}

}  // namespace object_registry_detail

// Robot index 0..3 and number 0..98 (values passed negative count as above the range);
// null at once, with nothing logged, outside them.
template <class T>
T* getObjectPtr(std::vector<std::shared_ptr<T>>& list, unsigned robot, unsigned number)
{
    if (robot > OBJECT_MAX_ROBOT || number > OBJECT_MAX_NUMBER) return nullptr;
    return object_registry_detail::findOrCreate(
        list, robot, [&](T& object) { return object.isMatched(robot, number); }, [&] { return new T(robot, number); });
}

template <class T>
T* getObjectPtr(std::vector<std::shared_ptr<T>>& list, unsigned robot)
{
    if (robot > OBJECT_MAX_ROBOT) return nullptr;
    return object_registry_detail::findOrCreate(
        list, robot, [&](T& object) { return object.isMatched(robot); }, [&] { return new T(robot); });
}
