/*
 * Raises one exception after another and checks which of them the logger reports. A message
 * handler installed for the loop diverts Qt's log into a list, so both the return value and the
 * logged line can be compared. The list is emptied before each case, which keeps one exception's
 * message from counting for the next.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <new>
#include <stdexcept>

#include "Platform/Core/UnexpectedErrors.h"
#include "Platform/Core/UserFacingError.h"

namespace {

// Shared at file level because Qt takes the handler as a plain function pointer, which cannot
// carry a capture.
QStringList captured;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Type number, category and text are joined by spaces; the prefix check in the test relies on
    // this order.
    captured.append(QString::number(int(type)) + " " + QString::fromUtf8(context.category) + " " + message);
}

} // namespace

// Expected refusals stay quiet; every other exception is logged as critical with its text.
TEST(UnexpectedErrors, LogsAllButUserFacingRefusals)
{
    const struct {
        const char* name;
        std::function<void()> raise;
        bool logged;
        const char* text;
    } cases[] = {
        {"cancellation", [] { throw CancellationError(); }, false, ""},
        {"user-facing", [] { throw UserFacingError(QStringLiteral("Bad outline.")); }, false, ""},
        {"allocation", [] { throw std::bad_alloc(); }, true, "std::bad_alloc"},
        {"logic error", [] { throw std::logic_error("index out of range"); }, true, "index out of range"},
        {"unknown type", [] { throw 42; }, true, "unknown type"},
    };
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    for (const auto& c : cases) {
        captured.clear();
        bool logged = false;
        try {
            c.raise();
        } catch (...) {
            // Takes no exception as an argument, so it has to be called while the handler is still
            // active.
            logged = UnexpectedErrors::logCurrent("Engine::generate");
        }
        EXPECT_EQ(logged, c.logged) << c.name;
        if (c.logged) {
            ASSERT_EQ(captured.size(), 1) << c.name;
            EXPECT_TRUE(captured[0].startsWith(QString::number(int(QtCriticalMsg)) + " corvello.errors ")) << c.name;
            EXPECT_TRUE(captured[0].contains(QStringLiteral("Engine::generate"))) << c.name;
            EXPECT_TRUE(captured[0].contains(QString::fromUtf8(c.text))) << c.name;
        } else {
            EXPECT_TRUE(captured.isEmpty()) << c.name;
        }
    }
    qInstallMessageHandler(previous);
    // With no exception being handled there is nothing to report, and the answer is false.
    EXPECT_FALSE(UnexpectedErrors::logCurrent("outside a handler"));
}
