#pragma once
#include <QList>
#include <QString>

#include <memory>

// The production packages being written at this moment (a single export, a batch, a library
// publication), from the moment the write is handed to its medium's thread until it has
// ended. A write waits on its medium for as long as the medium is silent, and ending the
// program leaves it unfinished: quitting asks first while one is under way. Any thread.
namespace PackageWritesUnderWay {

struct Write {
    QString name;        // what is written, as the user knows it (a design, a version, a batch)
    QString destination; // where: the package folder, or the library folder
    friend bool operator==(const Write&, const Write&) = default;
};

// Holds its write in the list for as long as it lives; the last copy of a handle ends it.
class Handle {
public:
    explicit Handle(Write write);
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

private:
    quint64 m_key;
};

// A handle for `write`, to be held by the task that writes it.
std::shared_ptr<Handle> begin(Write write);

// The writes under way, in the order they began.
QList<Write> current();

} // namespace PackageWritesUnderWay
