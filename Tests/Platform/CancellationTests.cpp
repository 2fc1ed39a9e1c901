/*
 * Checks that cancellation works through a current token, which a scope installs for its own
 * thread. The query and the throwing check take no token: they follow the innermost live scope,
 * and with none they report nothing cancelled. Copies of a token share one flag, so cancelling one
 * stops work that polls another.
 */
#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

#include "Platform/Core/Cancellation.h"
#include "Platform/Core/UserFacingError.h"

#include <thread>

TEST(Cancellation, NoTokenMeansNeverCancelled)
{
    EXPECT_FALSE(Cancellation::isCancelled());
    EXPECT_NO_THROW(Cancellation::checkCancelled());
}

TEST(Cancellation, ScopesNestAndRestoreTheOuterToken)
{
    CancellationToken outer;
    CancellationToken inner;
    // Cancelled before the scopes open, so the false read under innerScope shows that the inner
    // token alone decides there.
    outer.cancel();
    {
        Cancellation::Scope outerScope(outer);
        EXPECT_TRUE(Cancellation::isCancelled());
        {
            Cancellation::Scope innerScope(inner);
            EXPECT_FALSE(Cancellation::isCancelled());
            EXPECT_NO_THROW(Cancellation::checkCancelled());
            inner.cancel();
            EXPECT_TRUE(Cancellation::isCancelled());
        }
        EXPECT_TRUE(Cancellation::isCancelled());
        EXPECT_THROW(Cancellation::checkCancelled(), CancellationError);
    }
    EXPECT_FALSE(Cancellation::isCancelled());
}

TEST(Cancellation, CopiesShareOneFlagAndTheErrorCarriesItsSentence)
{
    CancellationToken token;
    const CancellationToken copy = token;
    EXPECT_TRUE(copy == token);
    EXPECT_FALSE(CancellationToken() == token);
    // The scope gets the copy and cancel goes to the original, so the throw depends on the shared
    // flag.
    Cancellation::Scope scope(copy);
    token.cancel();
    try {
        Cancellation::checkCancelled();
        FAIL() << "checkCancelled did not throw";
    } catch (const UserFacingError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The operation was canceled."));
        EXPECT_STREQ(error.what(), "The operation was canceled.");
    }
}

TEST(Cancellation, TokenIsCurrentOnlyOnItsOwnThreadAndCancelsAcrossThreads)
{
    CancellationToken token;
    Cancellation::Scope scope(token);
    bool seenElsewhere = true;
    std::thread([&] { seenElsewhere = Cancellation::isCancelled(); }).join();
    token.cancel();
    EXPECT_TRUE(Cancellation::isCancelled());
    // The flag is set by now, so false here means the new thread has no current token.
    std::thread([&] { seenElsewhere = Cancellation::isCancelled(); }).join();
    EXPECT_FALSE(seenElsewhere);

    // A worker polling its own token stops when another thread cancels it.
    CancellationToken work;
    bool stopped = false;
    // The worker polls its own copy of work; stopped is captured by reference and read only after
    // join, which orders the write before the read.
    std::thread worker([&, work] {
        Cancellation::Scope workerScope(work);
        try {
            for (;;) {
                Cancellation::checkCancelled();
                std::this_thread::yield();
            }
        } catch (const CancellationError&) {
            stopped = true;
        }
    });
    work.cancel();
    worker.join();
    EXPECT_TRUE(stopped);
}
