/*
 * Tests the project file format as a whole: which keys are written, in what form, and what reading
 * accepts. A project with every member set is encoded, decoded and encoded again, and the bytes
 * must stay equal because project fingerprints are hashes of them. Other tests start from those
 * bytes, replace one member and decode the result. The version rule and the refusal of numbers
 * that JSON cannot express are checked separately.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>


#include "Document/ProjectFile.h"
#include "Document/ProjectTestSupport.h"
#include "Support/JsonTestSupport.h"

using namespace ProjectTestSupport;

namespace {

// Every object's members in ascending key order and no null anywhere.
void expectCanonical(const JsonValue& v, const std::string& path = "$")
{
    // A failed ASSERT returns from this level of the recursion only; the path tells where in the
    // document it happened.
    ASSERT_FALSE(v.IsNull()) << path;
    if (v.IsObject()) {
        std::string previous;
        bool first = true;
        for (const auto& m : v.GetObject()) {
            // The length is passed because a JSON key may contain a NUL character, which would cut
            // the text short.
            const std::string key(m.name.GetString(), m.name.GetStringLength());
            if (!first) {
                // The comparison is strict, so a key that occurs twice in one object fails as
                // well.
                EXPECT_LT(previous, key) << path;
            }
            first = false;
            previous = key;
            expectCanonical(m.value, path + "." + key);
        }
    } else if (v.IsArray()) {
        for (const auto& e : v.GetArray())
            expectCanonical(e, path + "[]");
    }
}

// No white space outside strings.
bool isCompact(const QByteArray& json)
{
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string. In "a\" b" the blank is still inside the string and is allowed.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            return false;
        }
    }
    return true;
}

// Sets each optional member, and the tests below rely on that. A new top-level member should be
// set here too, which changes the key counts of 17 and 16 and the list of optional keys.
ProjectFile fullProject()
{
    ProjectFile p;
    p.version = 3;
    p.name = QStringLiteral("Crest / front \"v2\" \u00E9");
    EmbroideryShape first = square(QStringLiteral("Left/half"));
    first.stitchSettings = StitchSettings{};
    first.offsetX = 1.5;
    p.shapes = {first, square(QStringLiteral("Right"), 3.25)};
    // The length is given because the data contains a zero byte, where the constructor would
    // otherwise stop.
    p.imageData = QByteArray("\x89PNG\r\n\x1a\n\x00\x01\xff", 11);
    p.sourceName = QStringLiteral("logo.png");
    p.options.detail = DigitizationDetail{};
    // Neither 0.1 nor -0.2 has an exact binary form, so these values test that the written digits
    // lead back to the same double.
    p.importedStitches = QList<StitchPoint>{stitch(0.1, -0.2), StitchPoint{1, 2, StitchCommand::color, 1}};
    p.sourceBounds = Bounds2D{-10, -5, 10, 5};
    p.machineSettings = MachineSettings{};
    p.machineSettings->densityNeedleLimit = 12.5;
    p.threadColors = QStringList{QStringLiteral("#112233"), QStringLiteral("#AABBCC")};
    // Given in lower case here; the file must contain it in upper case.
    p.projectID = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    PreservedArtwork artwork;
    artwork.shapes = {square(QStringLiteral("Old"))};
    artwork.imageData = QByteArray("img");
    artwork.sourceName = QStringLiteral("old.png");
    artwork.sourceBounds = Bounds2D{};
    p.retainedArtwork = artwork;
    PreservedStitchPlan plan;
    plan.stitches = {stitch(3, 4)};
    plan.threadColors = {QStringLiteral("#000000")};
    // The fingerprint is taken from the outlines, so the shapes have to be set before this line.
    plan.outlineFingerprint = ProjectFingerprint::outlines(p.shapes);
    plan.savedAt = Timestamp{757382400.25};
    p.retainedStitchEdits = plan;
    ProjectRevision revision;
    revision.title = QStringLiteral("Approved");
    revision.createdAt = Timestamp{700000000.125};
    revision.approvedBy = QStringLiteral("Ana");
    revision.projectData = minimalProject().encoded();
    revision.contentHash = ProjectFingerprint::hash(revision.projectData);
    // The second revision keeps its defaults and has no approver, which covers the absent optional
    // inside a list.
    p.revisions = QList<ProjectRevision>{revision, ProjectRevision{}};
    p.exportPolicy = ExportPolicy::documentDefault();
    ProductionJob job;
    job.customer = QStringLiteral("Customer");
    job.addMissingThreadBlocks({QStringLiteral("#112233")});
    p.productionJob = job;
    VantorAITaskRecord task;
    task.prompt = QStringLiteral("Make it blue");
    task.status = QStringLiteral("Applied");
    p.aiTasks = QList<VantorAITaskRecord>{task};
    return p;
}

} // namespace

TEST(ProjectFile, RoundTripsEveryMemberWithStableCanonicalBytes)
{
    const ProjectFile original = fullProject();
    const QByteArray bytes = original.encoded();
    // Equal bytes matter because a fingerprint is computed from them; output that varied from call
    // to call would make an unchanged project look edited.
    EXPECT_EQ(original.encoded(), bytes); // the same project gives the same bytes

    const ProjectFile back = ProjectFile::decode(bytes);
    // Comparing the encoded bytes covers each written member at once. The single checks that
    // follow show which one is wrong, and catch values lost already in the first encoding.
    EXPECT_EQ(back.encoded(), bytes);
    EXPECT_EQ(ProjectFingerprint::hash(back.encoded()), ProjectFingerprint::hash(bytes));

    EXPECT_EQ(back.version, 3);
    EXPECT_EQ(back.name, original.name);
    ASSERT_EQ(back.shapes.size(), 2);
    EXPECT_EQ(back.shapes[0].id, original.shapes[0].id);
    EXPECT_EQ(back.shapes[1].name, QStringLiteral("Right"));
    EXPECT_EQ(back.imageData, original.imageData);
    EXPECT_EQ(back.sourceName, original.sourceName);
    ASSERT_TRUE(back.options.detail.has_value());
    ASSERT_EQ(back.importedStitches->size(), 2);
    EXPECT_EQ(back.importedStitches->at(1).command, StitchCommand::color);
    EXPECT_EQ(back.sourceBounds->minX, -10.0);
    EXPECT_EQ(back.machineSettings, original.machineSettings);
    EXPECT_EQ(back.threadColors, original.threadColors);
    EXPECT_EQ(back.projectID, original.projectID);
    EXPECT_EQ(back.retainedArtwork->imageData, QByteArray("img"));
    EXPECT_EQ(back.retainedArtwork->shapes.size(), 1);
    EXPECT_EQ(back.retainedStitchEdits->outlineFingerprint, original.retainedStitchEdits->outlineFingerprint);
    EXPECT_EQ(back.retainedStitchEdits->savedAt, Timestamp{757382400.25});
    ASSERT_EQ(back.revisions->size(), 2);
    EXPECT_EQ(back.revisions->at(0).projectData, original.revisions->at(0).projectData);
    EXPECT_EQ(back.revisions->at(0).approvedBy, QStringLiteral("Ana"));
    EXPECT_FALSE(back.revisions->at(1).approvedBy.has_value());
    EXPECT_EQ(back.exportPolicy, original.exportPolicy);
    EXPECT_EQ(back.productionJob, original.productionJob);
    ASSERT_EQ(back.aiTasks->size(), 1);
    EXPECT_EQ(back.aiTasks->at(0).createdAt, original.aiTasks->at(0).createdAt);

    const JsonDocument doc = JsonDocument::parse(bytes, kTestJsonBounds);
    expectCanonical(doc.root());
    // Four required keys and thirteen optional ones.
    EXPECT_EQ(doc.root().Size(), 17);
    // The slash is written with a backslash in front. The text stops before the accented letter,
    // so its encoding is not checked here.
    EXPECT_TRUE(bytes.contains(R"("name":"Crest \/ front \"v2\" )"));
    EXPECT_TRUE(bytes.contains(R"("projectID":"3F2504E0-4F89-11D3-9A0C-0305E82C3301")"));
    // Eleven bytes make three groups of three and a rest of two, which gives 16 characters with
    // one padding sign.
    EXPECT_TRUE(bytes.contains(R"("imageData":"iVBORw0KGgoAAf8=")"));
    EXPECT_TRUE(bytes.contains(R"("savedAt":757382400.25)"));
    EXPECT_TRUE(isCompact(bytes));
}

TEST(ProjectFile, MinimalProjectWritesOnlyTheRequiredKeys)
{
    ProjectFile p = minimalProject();
    const QByteArray bytes = p.encoded();
    const JsonDocument doc = JsonDocument::parse(bytes, kTestJsonBounds);
    QStringList keys;
    for (const auto& m : doc.root().GetObject())
        keys << QString::fromUtf8(m.name.GetString());
    // The list is in file order, so this checks the sorting as well as the absence of optional
    // keys.
    EXPECT_EQ(keys, (QStringList{"name", "options", "shapes", "version"}));
    EXPECT_TRUE(bytes.contains(R"("shapes":[])"));
    EXPECT_EQ(ProjectFile::decode(bytes).shapes.size(), 0);
}

TEST(ProjectFile, RequiredKeysAndNulls)
{
    const QByteArray full = fullProject().encoded();
    for (const char* key : {"version", "name", "shapes", "options"}) {
        // Here nullopt stands for a missing key, while the text null in the next check is a key
        // that is present without a value.
        EXPECT_THROW(ProjectFile::decode(withMember(full, key, std::nullopt)), JsonDecodingError) << key;
        EXPECT_THROW(ProjectFile::decode(withMember(full, key, QByteArray("null"))), JsonDecodingError) << key;
    }
    // Every optional key reads as empty when missing or null, and is then not written.
    const char* const optionalKeys[] = {"imageData", "sourceName", "importedStitches", "sourceBounds",
                                        "machineSettings", "threadColors", "projectID", "retainedArtwork",
                                        "retainedStitchEdits", "revisions", "exportPolicy", "productionJob", "aiTasks"};
    for (const char* key : optionalKeys) {
        const ProjectFile fromNull = ProjectFile::decode(withMember(full, key, QByteArray("null")));
        const ProjectFile fromMissing = ProjectFile::decode(withMember(full, key, std::nullopt));
        const QByteArray written = fromNull.encoded();
        // Both forms must lead to the same bytes, so that a null in a file does not survive the
        // next save.
        EXPECT_EQ(written, fromMissing.encoded()) << key;
        const JsonDocument doc = JsonDocument::parse(written, kTestJsonBounds);
        EXPECT_FALSE(doc.root().find(key)) << key;
        // One of the 17 keys is gone and the others are untouched.
        EXPECT_EQ(doc.root().Size(), 16) << key;
    }
}

TEST(ProjectFile, WrongTypesFailAndUnknownKeysAreDropped)
{
    const QByteArray full = fullProject().encoded();
    struct Case {
        const char* key;
        const char* json;
    };
    // Each entry replaces one member of a valid project, so the failure can only come from that
    // member. Less obvious ones are "QQ", which is base64 without its padding, the UUID without
    // hyphens, the date given as text, the revision without its content hash and the task without
    // its status.
    const Case cases[] = {
        {"version", R"("3")"},
        {"version", "3.5"},
        {"name", "7"},
        {"shapes", "{}"},
        {"options", "[]"},
        {"imageData", R"("not base64!")"},
        {"imageData", R"("QQ")"},
        {"sourceName", "false"},
        {"importedStitches", R"([{"x":0,"y":0,"command":"sew","colorIndex":0}])"},
        {"sourceBounds", R"("0,0,1,1")"},
        {"threadColors", "[1]"},
        {"projectID", R"("3F2504E04F8911D39A0C0305E82C3301")"},
        {"retainedStitchEdits", R"({"stitches":[],"threadColors":[],"savedAt":"2024-01-01T00:00:00Z"})"},
        {"revisions", R"([{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","title":"T","createdAt":1,"projectData":"e30="}])"},
        {"exportPolicy", R"({"maximumWidthMM":"wide"})"},
        {"productionJob", R"({"status":"done"})"},
        {"aiTasks", R"([{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","createdAt":1,"prompt":"p"}])"},
    };
    for (const Case& c : cases) {
        const QByteArray json = withMember(full, c.key, QByteArray(c.json));
        EXPECT_THROW(ProjectFile::decode(json), JsonDecodingError) << c.key << " = " << c.json;
    }

    const JsonDocument parsedFull = JsonDocument::parse(full, kTestJsonBounds);
    const QByteArray job = QByteArray::fromStdString(jsonText(Json::requiredMember(parsedFull.root(), "productionJob")));
    // An unknown key is added inside the production job and another at the top level. Encoding
    // gives back the original bytes, so unknown keys are dropped at both levels and not carried
    // along.
    const QByteArray withExtra = withMember(withMember(full, "futureFeature", QByteArray("42")), "productionJob",
                                            withMember(job, "futureJobKey", QByteArray("true")));
    EXPECT_EQ(ProjectFile::decode(withExtra).encoded(), full);
    // Either case of UUID text and escaped or plain slashes read alike.
    const QByteArray relaxed = QByteArray(full).replace("3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3f2504e0-4f89-11d3-9a0c-0305e82c3301")
                                   .replace("Crest \\/ front", "Crest / front");
    // Input in another spelling is brought back to the canonical form by the next encoding.
    EXPECT_EQ(ProjectFile::decode(relaxed).encoded(), full);
}

TEST(ProjectFile, VersionRule)
{
    auto adaptive = [] {
        EmbroideryShape s = square(QStringLiteral("Satin"));
        s.stitchType = StitchType::satin;
        s.stitchSettings = StitchSettings{};
        // This mode is what raises the version. The fixed variant below also has settings of its
        // own, which shows that settings alone do not.
        s.stitchSettings->satinMode = StitchSettings::SatinMode::adaptive;
        return s;
    };
    auto fixedSatin = [] {
        EmbroideryShape s = square(QStringLiteral("Fixed"));
        s.stitchSettings = StitchSettings{};
        s.stitchSettings->satinMode = StitchSettings::SatinMode::fixed;
        return s;
    };
    struct Case {
        const char* name;
        std::int64_t version;
        bool adaptiveInShapes;
        bool adaptiveInArtwork;
        std::int64_t written;
    };
    // A design with an adaptive shape, current or preserved, is written as version 4 or higher;
    // otherwise the version stays as it is. So 1 becomes 4 with such a shape and remains 1
    // without, while 7 is 7 either way.
    const Case cases[] = {
        {"plain design", 3, false, false, 3},
        {"adaptive shape", 3, true, false, 4},
        {"adaptive only in preserved artwork", 3, false, true, 4},
        {"old record raised", 1, true, false, 4},
        {"old record kept", 1, false, false, 1},
        {"never lowered", 7, true, true, 7},
        {"newer kept", 7, false, false, 7},
    };
    for (const Case& c : cases) {
        ProjectFile p = minimalProject();
        p.version = c.version;
        // Both lists start with a fixed shape and the preserved artwork is present in each case,
        // so a raised version can only come from the adaptive shape.
        p.shapes = {fixedSatin()};
        if (c.adaptiveInShapes)
            p.shapes.append(adaptive());
        PreservedArtwork artwork;
        artwork.shapes = {fixedSatin()};
        if (c.adaptiveInArtwork)
            artwork.shapes.append(adaptive());
        p.retainedArtwork = artwork;
        EXPECT_EQ(p.encodedVersion(), c.written) << c.name;
        // The rule must also reach the file itself, not just the value that encodedVersion()
        // reports.
        EXPECT_EQ(ProjectFile::decode(p.encoded()).version, c.written) << c.name;
    }
}

TEST(ProjectFile, NonFiniteNumbersFailTheEncoding)
{
    ProjectFile p = minimalProject();
    // JSON has no notation for infinity or NaN, so encoding has to throw instead of writing a file
    // that could not be read again.
    p.sourceBounds = Bounds2D{0, 0, std::numeric_limits<double>::infinity(), 1};
    EXPECT_THROW(p.encoded(), JsonEncodingError);
    ProjectFile q = minimalProject();
    q.shapes = {square(QStringLiteral("A"))};
    // The same must hold for a number deeper in the document, here inside a shape in a list.
    q.shapes.edit(0).angle = std::nan("");
    EXPECT_THROW(q.encoded(), JsonEncodingError);
}
