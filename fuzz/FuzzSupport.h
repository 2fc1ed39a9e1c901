#pragma once
// Shared set-up of the libFuzzer targets: each target feeds one reader of outside bytes and
// fails only on what the sanitizers report or on a broken promise the target checks itself
// (FUZZ_CHECK). A refusal the reader reports as an exception is the expected outcome.
#include <QByteArray>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace FuzzSupport {

// One application on the offscreen platform for the whole run: image plugins, fonts and
// the thread pool expect one. Qt's messages are silenced; the reader's refusals are many.
inline void initialise()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static int argc = 1;
    static char name[] = "corvello-fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
    QStandardPaths::setTestModeEnabled(true);
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Runs `read`; a refusal (any exception the reader throws) ends the input quietly.
template <typename Read>
void refusalsAllowed(Read&& read)
{
    try {
        read();
    } catch (const std::exception&) {
    }
}

[[noreturn]] inline void fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s\n", file, line, what);
    std::abort();
}

} // namespace FuzzSupport

#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) \
            FuzzSupport::fail(#condition, __FILE__, __LINE__); \
    } while (false)

// Every target's initialiser.
#define FUZZ_INITIALISE() \
    extern "C" int LLVMFuzzerInitialize(int*, char***) \
    { \
        FuzzSupport::initialise(); \
        return 0; \
    }
