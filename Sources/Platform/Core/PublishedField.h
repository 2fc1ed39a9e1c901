#pragma once
#include <utility>

// Declares a published field of a main-thread QObject that has an objectWillChange signal:
// a getter, and a setter that announces the change before it assigns (also when the value
// is equal) and then runs `notice`, the owner's own report of the change.
#define CORVELLO_PUBLISHED_FIELD(Type, name, setter, notice)                                                           \
public:                                                                                                                \
    const Type& name() const { return m_##name; }                                                                     \
    void setter(Type value)                                                                                            \
    {                                                                                                                  \
        Q_EMIT objectWillChange();                                                                                     \
        m_##name = std::move(value);                                                                                   \
        notice;                                                                                                        \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    Type m_##name
