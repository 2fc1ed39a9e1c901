#include <gtest/gtest.h>

#include <QSet>
#include <QUuid>
#include <thread>

#include "Support/QtPrinters.h"

#include "Platform/Core/RandomIdentifier.h"

// Identifiers made in bulk are random version 4 identifiers, never repeated, on one thread or
// across threads (each seeds its own generator).
TEST(RandomIdentifier, MakesDistinctVersionFourIdentifiers)
{
    constexpr int perThread = 50'000;
    QList<QUuid> made;
    for (int i = 0; i < perThread; ++i)
        made.append(RandomIdentifier::make());
    QList<QUuid> other;
    std::thread([&other] {
        for (int i = 0; i < perThread; ++i)
            other.append(RandomIdentifier::make());
    }).join();
    made += other;
    QSet<QUuid> distinct(made.cbegin(), made.cend());
    EXPECT_EQ(distinct.size(), made.size());
    for (const QUuid& id : std::as_const(made)) {
        ASSERT_EQ(id.version(), QUuid::Random) << id.toString().toStdString();
        ASSERT_EQ(id.variant(), QUuid::DCE) << id.toString().toStdString();
    }
}
