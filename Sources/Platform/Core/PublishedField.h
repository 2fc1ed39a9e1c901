#pragma once
#include <utility>

// Declares a published field of a main-thread QObject: a getter, and a setter that assigns and
// then runs `notice`, the owner's own report of the change (also when the value is equal).
#define CORVELLO_PUBLISHED_FIELD(Type, name, setter, notice)                                                           \
public:                                                                                                                \
    const Type& name() const { return m_##name; }                                                                     \
    void setter(Type value)                                                                                            \
    {                                                                                                                  \
        m_##name = std::move(value);                                                                                   \
        notice;                                                                                                        \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    Type m_##name
