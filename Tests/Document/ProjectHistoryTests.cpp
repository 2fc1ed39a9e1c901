/*
 * Tests the digests that tie saved records to the outlines or bytes they were made from, and the
 * JSON form of those records. Outlines become a SHA-256 text, or the word invalid for the
 * non-finite numbers tried here, and two such texts are compared through matches rather than by
 * plain equality. ResumedHash has to agree with the plain hash while reading less of the text. The
 * record tests parse JSON under kTestJsonBounds, decode it with fromJson, and check what writeJson
 * gives back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <QRandomGenerator>

#include "Document/ProjectHistory.h"
#include "Document/ProjectTestSupport.h"
#include "Support/JsonTestSupport.h"

using namespace ProjectTestSupport;

TEST(ProjectFingerprint, HashIsLowerCaseSha256)
{
    // These are the well-known SHA-256 digests of no input and of "abc", so the expectation does
    // not come from the code under test.
    EXPECT_EQ(ProjectFingerprint::hash(QByteArray()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(ProjectFingerprint::hash(QByteArray("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // An empty design is hashed as the two bytes of an empty JSON array, not as no bytes, so its
    // fingerprint differs from the empty digest above.
    EXPECT_EQ(ProjectFingerprint::outlines({}), ProjectFingerprint::hash(QByteArray("[]")));
}

// Texts given in pieces one after another, as the revisions of one design are: a short head,
// a large image, then smaller parts. Every digest is the hash of the joined text; what agrees
// with the text before, up to the last state kept within it, is not hashed again, so a change
// after the image costs the rest of the text and not the image, while a change in the head
// costs the whole text again.
TEST(ResumedHash, EachTextHasItsOwnDigestAndOnlyWhatChangedIsHashedAgain)
{
    const auto random = [](qsizetype size, quint32 seed) {
        QByteArray bytes(size, Qt::Uninitialized);
        // The buffer starts uninitialized and is filled in whole 32-bit words, so a size that is
        // not a multiple of four would leave its last bytes unset. The fixed seeds give the same
        // bytes on each run.
        QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        return bytes;
    };
    // The image spans several kept states, and so do the parts after it.
    constexpr qint64 point = ProjectFingerprint::ResumedHash::pointBytes;
    constexpr qsizetype part = 16000;
    QList<QByteArray> text{QByteArray("{\"a\":"), random(3 * point + 4000, 1)};
    for (int i = 0; i < 40; ++i)
        text.append(random(part, quint32(10 + i)));

    const struct Step {
        const char* name;
        // Changes build on each other: the text is passed by reference and is not restored between
        // steps, so the bounds of a step depend on the steps before it.
        std::function<void(QList<QByteArray>&)> change;
        // The upper bounds allow one pointBytes beyond the changed text, because hashing restarts
        // at a kept state that may lie that far before the change. Changing the 21st of 40 parts
        // leaves 20 parts to read, so at most point + 20 * 16000 bytes.
        qint64 mostHashed; // 0: the whole text
        // The lower bound shows that the changed text really was read; without it, a count that is
        // too small would pass.
        qint64 leastHashed;
    } steps[] = {
        {"the first text", [](QList<QByteArray>&) {}, 0, 0},
        {"the same pieces again", [](QList<QByteArray>&) {}, point + part, 0},
        {"the 21st part after the image changed", [](QList<QByteArray>& t) { t[2 + 20] = QByteArray(part, 'x'); },
         point + 20 * part, 20 * part},
        {"the image copied into another buffer",
         [](QList<QByteArray>& t) { t[1] = QByteArray(t[1].constData(), t[1].size()); }, point + part, 0},
        {"a part appended", [](QList<QByteArray>& t) { t.append(QByteArray("tail")); }, point + part + 4, 4},
        {"the last parts removed", [](QList<QByteArray>& t) { t.remove(t.size() - 5, 5); }, point + part, 0},
        {"the head changed", [](QList<QByteArray>& t) { t[0] = QByteArray("{\"b\":"); }, 0, 0},
        {"the 9th part split in two",
         [](QList<QByteArray>& t) {
             // By now 36 parts are left: 40 and the tail, less the last five pieces. From the 9th
             // on that makes 28, the upper bound. The joined text stays the same, yet the lower
             // bound of 27 parts expects the pieces after the cut to be hashed again.
             const QByteArray whole = t[2 + 8];
             t[2 + 8] = whole.left(1000);
             t.insert(2 + 9, whole.mid(1000));
         },
         point + 28 * part, 27 * part},
        {"no pieces", [](QList<QByteArray>& t) { t.clear(); }, 0, 0},
    };
    ProjectFingerprint::ResumedHash hasher;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(text);
        const QByteArray joined = text.join();
        EXPECT_EQ(hasher.hash(text), ProjectFingerprint::hash(joined));
        // Nothing before the change can be reused here, so the count must equal the full length
        // exactly; for no pieces that is 0.
        if (step.mostHashed == 0) {
            EXPECT_EQ(hasher.hashedBytes(), joined.size());
        } else {
            EXPECT_LE(hasher.hashedBytes(), step.mostHashed);
            EXPECT_GE(hasher.hashedBytes(), step.leastHashed);
        }
    }
}

TEST(ProjectFingerprint, OutlinesTrackEveryFieldAndTheOrder)
{
    const QList<EmbroideryShape> shapes{square(QStringLiteral("A")), square(QStringLiteral("B"), 5)};
    const QString original = ProjectFingerprint::outlines(shapes);
    EXPECT_EQ(ProjectFingerprint::outlines(shapes), original);
    EXPECT_TRUE(ProjectFingerprint::matches(original, ProjectFingerprint::outlines(shapes)));

    const std::function<void(QList<EmbroideryShape>&)> changes[] = {
        [](auto& s) { s[0].name = QStringLiteral("Renamed"); },
        [](auto& s) { s[0].visible = false; },
        [](auto& s) { s[1].locked = true; },
        [](auto& s) { s[1].polygonContours[0][2].x += 0.001; },
        [](auto& s) { s[0].stitchSettings = StitchSettings{}; },
        [](auto& s) { s.swapItemsAt(0, 1); },
    };
    for (const auto& change : changes) {
        // Each change starts from a fresh copy, so a difference in the fingerprint comes from that
        // one change alone.
        QList<EmbroideryShape> changed = shapes;
        change(changed);
        const QString fingerprint = ProjectFingerprint::outlines(changed);
        EXPECT_NE(fingerprint, original);
        EXPECT_FALSE(ProjectFingerprint::matches(fingerprint, original));
        // A digest has 64 hex digits. The word invalid would also differ from the original and
        // fail to match it, so the length proves that the changed outlines were really hashed.
        EXPECT_EQ(fingerprint.size(), 64);
    }
}

TEST(ProjectFingerprint, InvalidNeverMatchesItself)
{
    QList<EmbroideryShape> first{square(QStringLiteral("A"))};
    // NaN in a point and infinity in a rotation are two separate ways to make outlines that cannot
    // be fingerprinted; both must end in the same text.
    first[0].polygonContours[0][0].x = std::nan("");
    QList<EmbroideryShape> second{square(QStringLiteral("Completely different"))};
    second[0].rotation = std::numeric_limits<double>::infinity();

    const QString a = ProjectFingerprint::outlines(first);
    const QString b = ProjectFingerprint::outlines(second);
    EXPECT_EQ(a, QStringLiteral("invalid"));
    EXPECT_EQ(b, QStringLiteral("invalid"));
    EXPECT_FALSE(ProjectFingerprint::matches(a, b));
    // Equal texts are not enough: two broken designs share the word invalid although their
    // outlines have nothing in common, so even the same string must not match itself.
    EXPECT_FALSE(ProjectFingerprint::matches(a, a));
    EXPECT_FALSE(ProjectFingerprint::matches(ProjectFingerprint::hash(QByteArray()), a));

    // Stitch edits made from a broken outline count as stale, whatever the outlines now are.
    PreservedStitchPlan plan;
    plan.outlineFingerprint = a;
    EXPECT_TRUE(plan.isStale(b));
    EXPECT_TRUE(plan.isStale(ProjectFingerprint::outlines({})));
    plan.outlineFingerprint = ProjectFingerprint::outlines({});
    EXPECT_FALSE(plan.isStale(ProjectFingerprint::outlines({})));
    EXPECT_TRUE(plan.isStale(b));
    plan.outlineFingerprint.reset();
    EXPECT_FALSE(plan.isStale(b)); // a plan without a fingerprint is never stale
}

TEST(ProjectRevision, DecodingRules)
{
    const QByteArray payload = minimalProject().encoded();
    const QString hash = ProjectFingerprint::hash(payload);
    const QByteArray base64 = payload.toBase64();
    // Supplies the members that every case shares and leaves contentHash and projectData to the
    // caller. The id is in lower case on purpose, since the written form below is expected in
    // upper case.
    auto json = [&](const QByteArray& members) {
        return QByteArray(R"({"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301","title":"Named","createdAt":12.5,)") + members
            + "}";
    };
    const ProjectRevision named = ProjectRevision::fromJson(
        JsonDocument::parse(json(R"("contentHash":")" + hash.toLatin1() + R"(","projectData":")" + base64 + "\""), kTestJsonBounds).root());
    EXPECT_FALSE(named.approvedBy.has_value());
    EXPECT_EQ(named.projectData, payload);
    EXPECT_TRUE(ProjectFingerprint::matches(ProjectFingerprint::hash(named.projectData), named.contentHash));

    JsonWriter w;
    named.writeJson(w);
    const QByteArray written = w.take();
    // The members are expected in alphabetical order. An absent approvedBy would sort ahead of
    // contentHash, so this start also shows that it is left out.
    EXPECT_TRUE(written.startsWith(R"({"contentHash":")"));
    EXPECT_TRUE(written.contains(R"("createdAt":12.5,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","projectData":")"));

    // Without contentHash there is nothing to check the payload against, so decoding throws
    // instead of leaving the hash empty.
    EXPECT_THROW(ProjectRevision::fromJson(JsonDocument::parse(json(R"("projectData":")" + base64 + "\""), kTestJsonBounds).root()),
                 JsonDecodingError);
    // An upper-case hash reads, but the integrity comparison refuses it.
    const ProjectRevision upper = ProjectRevision::fromJson(
        JsonDocument::parse(json(R"("contentHash":")" + hash.toUpper().toLatin1() + R"(","projectData":")" + base64 + "\""), kTestJsonBounds)
            .root());
    EXPECT_FALSE(ProjectFingerprint::matches(ProjectFingerprint::hash(upper.projectData), upper.contentHash));
}

TEST(PreservedRecords, OptionalMembersAndRequiredOnes)
{
    const PreservedStitchPlan plan = PreservedStitchPlan::fromJson(
        JsonDocument::parse(R"({"stitches":[{"x":1,"y":2,"command":"stitch","colorIndex":0}],"threadColors":["#000000"],"savedAt":5})", kTestJsonBounds)
            .root());
    EXPECT_FALSE(plan.outlineFingerprint.has_value());
    EXPECT_EQ(plan.stitches.size(), 1);
    // The missing threadColors makes this fail; an empty stitch list is present, and
    // outlineFingerprint was absent above without harm.
    EXPECT_THROW(PreservedStitchPlan::fromJson(JsonDocument::parse(R"({"stitches":[],"savedAt":5})", kTestJsonBounds).root()),
                 JsonDecodingError);

    PreservedArtwork artwork;
    artwork.shapes = {square(QStringLiteral("A"))};
    JsonWriter w;
    artwork.writeJson(w);
    const QByteArray bytes = w.take();
    // An unset image is omitted from the text altogether, and reading the text back must accept
    // that.
    EXPECT_FALSE(bytes.contains("imageData"));
    const PreservedArtwork back = PreservedArtwork::fromJson(JsonDocument::parse(bytes, kTestJsonBounds).root());
    EXPECT_EQ(back.shapes.size(), 1);
    EXPECT_FALSE(back.sourceBounds.has_value());
    // An empty shape list alone is not a complete record, although the image and source bounds may
    // be absent.
    EXPECT_THROW(PreservedArtwork::fromJson(JsonDocument::parse(R"({"shapes":[]})", kTestJsonBounds).root()), JsonDecodingError);
}
