#pragma once

#include <QMutex>
#include <QMutexLocker>

namespace velmora {

// A program-wide value that one thread writes and others read (the session
// cookie written by the login window and read by the worker, for example).
template <typename T>
class SharedValue
{
public:
    SharedValue() = default;
    explicit SharedValue(T initial) : m_value(std::move(initial)) {}

    T Get() const
    {
        QMutexLocker lock(&m_mutex);
        return m_value;
    }
    void Set(T value)
    {
        QMutexLocker lock(&m_mutex);
        m_value = std::move(value);
    }

private:
    mutable QMutex m_mutex;
    T m_value{};
};

} // namespace velmora
