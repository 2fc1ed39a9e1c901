/*
 * Compares two ways of decoding a project: the normal one, which reads imported stitches while
 * parsing, and reading the whole parsed document. Each input runs through both, and the error
 * text, name and stitches must agree, so the document reader supplies the expected result. Further
 * tests cover duplicate members and byte arrays that are moved into the decoder.
 */
#include <gtest/gtest.h>

#include <string>

#include "Document/ProjectFile.h"
#include "Document/ProjectTestSupport.h"
#include "Support/JsonTestSupport.h"

using namespace ProjectTestSupport;

namespace {

// An empty error means success. The optional keeps missing stitches apart from an empty list.
struct Result {
    std::string error;
    std::optional<StitchList> stitches;
    QString name;
};

template <typename Read>
Result attempt(Read read)
{
    Result r;
    try {
        const ProjectFile p = read();
        r.stitches = p.importedStitches;
        r.name = p.name;
    } catch (const JsonDecodingError& e) {
        // Only decoding errors are turned into a result; another exception type escapes and fails
        // the test.
        r.error = e.what();
    }
    return r;
}

void expectSame(const Result& got, const Result& want)
{
    // The message is compared too, so both readers have to fail at the same place and for the same
    // reason.
    EXPECT_EQ(got.error, want.error);
    EXPECT_EQ(got.name, want.name);
    ASSERT_EQ(got.stitches.has_value(), want.stitches.has_value());
    if (!want.stitches)
        return;
    ASSERT_EQ(got.stitches->size(), want.stitches->size());
    for (qsizetype i = 0; i < want.stitches->size(); ++i) {
        const StitchPoint &a = got.stitches->at(i), &b = want.stitches->at(i);
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.command == b.command && a.colorIndex == b.colorIndex) << i;
    }
}

} // namespace

// Decoding reads the imported stitches while parsing; it must accept, refuse and report
// exactly as reading the whole document does, whichever member fails first.
TEST(ProjectFileDecoding, StitchesReadWhileParsingMatchTheDocumentReader)
{
    const QByteArray base = minimalProject().encoded();
    // Renaming the key makes the required version missing, while the new name is just an unknown
    // key.
    const QByteArray withoutVersion = QByteArray(base).replace("\"version\":", "\"versionX\":");
    // The second stitch gives its index as 3.0 and has an extra member: a whole number written
    // with a fraction is accepted and unknown members are skipped.
    const QByteArray good = R"([{"colorIndex":0,"command":"stitch","x":1.5,"y":-2},{"colorIndex":3.0,"command":"color","x":0,"y":0,"extra":[{}]}])";
    // The cases state no expected outcome. They cover duplicate keys, nulls, wrong types, and an
    // index of 9223372036854775808, which is one more than a signed 64-bit integer can hold.
    const struct {
        QByteArray stitches;
        QByteArray project;
    } cases[] = {
        {good, base},
        {"[]", base},
        {"null", base},
        {R"([{"colorIndex":0,"command":"jump","x":1,"x":"first wins","y":2}])", base},
        {R"([{"colorIndex":0,"command":"jump","x":"a","x":1,"y":2}])", base},
        {R"([{"colorIndex":0,"command":"jump","x":null,"y":2}])", base},
        {R"([{"colorIndex":0,"command":"jump","y":2}])", base},
        {R"([{"colorIndex":0.5,"command":"jump","x":1,"y":2}])", base},
        {R"([{"colorIndex":9223372036854775808,"command":"jump","x":1,"y":2}])", base},
        {R"([{"colorIndex":0,"command":"Jump","x":1,"y":2}])", base},
        {R"([{"colorIndex":0,"command":["jump"],"x":1,"y":2}])", base},
        {R"([{"colorIndex":0,"command":"jump","x":1,"y":2},7])", base},
        {R"([{"colorIndex":0,"command":"bad","x":1,"y":2},{"x":"also bad"}])", base},
        {R"({"x":1})", base},
        {R"("stitches")", base},
        // Another member fails before the stitches are read: its error is the one raised.
        {R"([{"command":"bad"}])", withoutVersion},
        {good, withoutVersion},
    };
    for (const auto& c : cases) {
        // mid(1) drops the opening brace of the project, so the stitches come first in the text,
        // ahead of the members whose errors may have to win.
        const QByteArray text = "{\"importedStitches\":" + c.stitches + "," + c.project.mid(1);
        SCOPED_TRACE(text.toStdString());
        const Result want = attempt([&] { return ProjectFile::fromJson(JsonDocument::parse(text, kTestJsonBounds).root()); });
        expectSame(attempt([&] { return ProjectFile::decode(text); }), want);
        // This copy has its own buffer and is passed as a temporary, whereas `text` above is
        // shared with the caller.
        expectSame(attempt([&] { return ProjectFile::decode(QByteArray(text.constData(), text.size())); }), want);
    }

    // A later duplicate of the member is not the one read.
    const QByteArray duplicate = "{\"importedStitches\":" + good + ",\"importedStitches\":[1]," + base.mid(1);
    const Result first = attempt([&] { return ProjectFile::decode(duplicate); });
    EXPECT_EQ(first.error, "");
    ASSERT_TRUE(first.stitches);
    EXPECT_EQ(first.stitches->size(), 2);
    EXPECT_EQ(first.stitches->at(1).colorIndex, 3);
}

TEST(ProjectFileDecoding, HandedOverBytesRoundTripAWholeProject)
{
    ProjectFile p = minimalProject();
    p.shapes = {square(QStringLiteral("A"))};
    p.importedStitches = QList<StitchPoint>{stitch(1, 2), stitch(-3.25, 4, 1), {0, 0, StitchCommand::end, 1}};
    p.imageData = QByteArray("\x89PNG\r\n\x1A\n", 8);
    ProjectRevision revision;
    revision.title = QStringLiteral("First");
    revision.projectData = minimalProject().encoded();
    revision.contentHash = ProjectFingerprint::hash(revision.projectData);
    p.revisions = QList<ProjectRevision>{revision};
    const QByteArray bytes = p.encoded();

    // The two arrays use one buffer until either is modified. Decoding the moved array must not
    // write into that buffer, or `bytes` would change and the comparisons below would fail.
    QByteArray shared = bytes; // still shared with `bytes`, which must stay untouched
    const ProjectFile back = ProjectFile::decode(std::move(shared));
    EXPECT_EQ(back.encoded(), bytes);
    EXPECT_EQ(ProjectFile::decode(bytes).encoded(), bytes);
    EXPECT_EQ(back.importedStitches->size(), 3);
    EXPECT_EQ(back.revisions->at(0).projectData, revision.projectData);
}
