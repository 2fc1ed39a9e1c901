// Writes the starting corpus of every fuzz target from the program's own writers, so the
// fuzzers start from files the program makes rather than from committed binary samples.
//   fuzz_seeds OUTPUT-FOLDER   (one sub-folder per target)
#include "FuzzContainer.h"
#include "FuzzSupport.h"

#include "Document/VantorAIWorkflow.h"
#include "App/ProjectThumbnail.h"
#include "App/RecentProject.h"
#include "App/RecoverySession.h"
#include "Document/ProjectFile.h"
#include "Document/StitchDocument.h"
#include "Engine/DST.h"
#include "Engine/EmbroideryEngine.h"
#include "Model/DemoDesign.h"
#include "Platform/Images/ImageCodec.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Json/TextCodec.h"
#include "Production/PackageAssembly.h"
#include "Production/SharedLibrary.h"
#include "Support/HeifFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// Builds one input after another in main and hands each to seed(), which writes it below
// outputRoot in a folder named after the fuzz target. The projects come first because later parts
// reuse them: the stitch plan feeds the DST seeds, encoded projects fill the recovery session, and
// the approved revision is published into a temporary library whose files become the package
// seeds. outputRoot is the one state the helpers share, so main must set it before the first seed.
// A picture that cannot be encoded is left out of the image corpus, while a file that cannot be
// written ends the run.
QString outputRoot;

// A file of the same name is overwritten, so a second run renews the corpus under the same names.
// The result of mkpath needs no check of its own, since without the folder the open fails. A short
// write counts as a failure too, and exit status 1 tells a calling script that the corpus is
// incomplete.
void seed(const QString& target, const QString& name, const QByteArray& bytes)
{
    const QString folder = outputRoot + QLatin1Char('/') + target;
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// A file that cannot be opened gives the same empty result as an empty file, so callers cannot
// tell the two apart.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The background stays transparent, the ellipse is opaque and the rectangle has alpha 160, so the
// encoders get no, full and partial opacity in one picture. The shapes scale with the size and
// overlap: at 48 x 32 the ellipse spans x 1 to 29.8 and the rectangle starts at x 19.2.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(QRectF(1, 1, width * 0.6, height * 0.8));
    p.setBrush(QColor(30, 60, 200, 160));
    p.drawRect(QRectF(width * 0.4, height * 0.3, width * 0.5, height * 0.6));
    return image;
}

// Returns an empty array when the writer fails, for instance because no plugin handles the format.
// Callers test for that instead of catching an exception.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// Low byte first, as GIF stores its sizes: 300 is 0x012C and becomes 2C 01. Bits above the
// sixteenth are dropped.
QByteArray littleEndian16(int value) { return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF); }

// Qt writes no GIF: a one-frame GIF of `frame` on `screen`, two colours, one white pixel.
QByteArray gif(int screenWidth, int screenHeight, int frameWidth, int frameHeight)
{
    QByteArray bytes("GIF89a");
    bytes += littleEndian16(screenWidth) + littleEndian16(screenHeight);
    // The lengths are given because these bytes contain zeros, at which the plain string
    // constructor would stop.
    bytes += QByteArray("\x80\0\0", 3) + QByteArray("\0\0\0\xFF\xFF\xFF", 6);
    bytes += char(0x2C) + littleEndian16(0) + littleEndian16(0) + littleEndian16(frameWidth) + littleEndian16(frameHeight);
    bytes += char(0);
    // The pixel data are the same whatever frame size is passed, so only the size fields differ
    // between two calls.
    bytes += QByteArray("\x02\x02\x4C\x01\0\x3B", 6);
    return bytes;
}

// A POSIX tar (ustar) of the given entries: type '0' file, '5' folder, '2' link.
struct TarEntry {
    QByteArray name;
    char type;
    QByteArray content; // a file's bytes or a link's target
};

// Each entry is a 512-byte header, followed for a file by its content padded to whole blocks.
// Names and link targets are cut at 100 bytes, the width of their fields, and no extension for
// longer ones is written.
QByteArray tar(const QList<TarEntry>& entries)
{
    QByteArray out;
    for (const TarEntry& e : entries) {
        QByteArray header(512, '\0');
        // Replaces exactly as many bytes as it writes, which keeps the header at 512 bytes and the
        // later offsets valid. The text must fit its field, or it runs into the next one.
        const auto put = [&](int offset, const QByteArray& text) { header.replace(offset, text.size(), text); };
        // The width counts the closing zero byte: mode 0644 at width 8 becomes 0000644 and a zero,
        // and size 700 at width 12 becomes 00000001274 and a zero. A value with too many digits is
        // not shortened.
        const auto octal = [](qint64 value, int width) {
            return QByteArray::number(value, 8).rightJustified(width - 1, '0') + '\0';
        };
        put(0, e.name.left(100));
        put(100, octal(e.type == '5' ? 0755 : 0644, 8));
        put(108, octal(0, 8));
        put(116, octal(0, 8));
        // Folders and links have no data blocks, so their size must be 0; otherwise a reader would
        // skip the next header as content.
        put(124, octal(e.type == '0' ? e.content.size() : 0, 12));
        // A fixed time keeps the archives the same from run to run.
        put(136, octal(1700000000, 12));
        // The checksum is defined over the header with its own field read as eight spaces, so they
        // go in before the sum is taken and the result replaces them afterwards. A header field
        // set after the sum would make the checksum wrong.
        put(148, QByteArray(8, ' '));
        header[156] = e.type;
        if (e.type == '2')
            put(157, e.content.left(100));
        put(257, QByteArray("ustar\0", 6));
        put(263, "00");
        int sum = 0;
        // The cast matters where char is signed: a byte above 127 would otherwise lower the sum.
        for (char c : header)
            sum += quint8(c);
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        out += header;
        if (e.type == '0') {
            out += e.content;
            // The outer remainder keeps content that already fills its blocks from getting an
            // extra one. 700 bytes leave 188 in the second block and get 324 zeros, while 512
            // bytes get none.
            out += QByteArray((512 - e.content.size() % 512) % 512, '\0');
        }
    }
    // Two zero blocks mark the end of a tar archive.
    out += QByteArray(1024, '\0');
    return out;
}

// The callback must close each object and array it opens, because the text is taken as soon as it
// returns.
QByteArray json(const std::function<void(JsonWriter&)>& write)
{
    JsonWriter w;
    write(w);
    return w.take();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    // Must come before the painting and image encoding below, which expect the application to
    // exist.
    FuzzSupport::initialise();
    outputRoot = QString::fromLocal8Bit(argv[1]);

    // Projects: the demo design in outline form, in stitch form with a palette, and with an
    // approved revision and a production job.
    const QList<EmbroideryShape> shapes = DemoDesign::shapes();
    // This one plan serves the stitched project and both DST seeds.
    const QList<StitchPoint> plan = EmbroideryEngine::generate(shapes);
    ProjectFile outlines;
    outlines.name = QStringLiteral("BREVANT Badge");
    outlines.shapes = shapes;
    outlines.projectID = QUuid::createUuid();
    ProjectFile stitches;
    stitches.name = QStringLiteral("Stitched");
    stitches.importedStitches = plan;
    stitches.threadColors = QStringList{QStringLiteral("#1F3A93"), QStringLiteral("#F2C500"), QStringLiteral("#C0392B"),
                                        QStringLiteral("#FFFFFF")};
    ProjectRevision revision;
    revision.title = QStringLiteral("Approved");
    revision.approvedBy = QStringLiteral("Ada");
    revision.projectData = stitches.encoded();
    // The hash covers the exact bytes of projectData, so the two must change together. The
    // fallback for the package below computes it again for that reason.
    revision.contentHash = TextCodec::sha256Hex(revision.projectData);
    // Copies name, shapes and project ID, so outlines must be complete by now. The revision inside
    // holds the stitched project, not these outlines.
    ProjectFile history = outlines;
    history.revisions = QList<ProjectRevision>{revision};
    // Puts an empty job in place first, as its fields can be reached only once there is one.
    history.productionJob = ProductionJob{};
    history.productionJob->customer = QStringLiteral("Tavolin");
    history.productionJob->jobNumber = QStringLiteral("J-7");
    ProjectFile small;
    small.name = QStringLiteral("Small");
    small.shapes = shapes.mid(0, 1);
    for (const auto& [name, project] : {std::pair{"outlines", &outlines}, std::pair{"stitches", &stitches},
                                        std::pair{"history", &history}, std::pair{"small", &small}})
        seed(QStringLiteral("project"), QString::fromLatin1(name) + QStringLiteral(".corvelloproject"), project->encoded());

    // Recovery session of two documents.
    RecoverySession session;
    session.sequence = 12;
    for (const ProjectFile* project : {&small, &outlines}) {
        RecoveryDocument document;
        document.id = QUuid::createUuid();
        document.projectData = project->encoded();
        document.filePath = QStringLiteral("/home/designer/") + project->name + QStringLiteral(".corvelloproject");
        document.wasDirty = true;
        document.inspectorTab = QStringLiteral("design");
        document.mode = QStringLiteral("outline");
        session.documents.append(document);
    }
    // Can be set only after the loop, which creates the IDs. The first document is the small
    // project.
    session.activeID = session.documents.first().id;
    seed(QStringLiteral("recovery_session"), QStringLiteral("session.json"), session.encoded());

    // Recent projects with the thumbnail the store makes.
    StitchDocument demo(QUuid::createUuid(), QStringLiteral("BREVANT Badge"), shapes);
    RecentProject recent;
    recent.path = QStringLiteral("/home/designer/Badge.corvelloproject");
    recent.name = QStringLiteral("Badge");
    recent.thumbnail = ProjectThumbnail::make(demo);
    recent.jobSummary = QStringLiteral("Tavolin · J-7");
    // Has neither thumbnail nor job summary, so the list shows an entry with the optional parts
    // next to one without them.
    RecentProject plain;
    plain.path = QStringLiteral("/home/designer/Plain.corvelloproject");
    plain.name = QStringLiteral("Plain");
    seed(QStringLiteral("recent_projects"), QStringLiteral("recent.json"), RecentProject::encodeList({recent, plain}));

    // DST.
    seed(QStringLiteral("dst"), QStringLiteral("demo.dst"), EmbroideryEngine::encodeDST(plan, QStringLiteral("Demo")));
    // Takes at most the first 40 points. In a longer plan this cuts off the final point, so the
    // file stops in the middle of the design.
    seed(QStringLiteral("dst"), QStringLiteral("short.dst"),
         EmbroideryEngine::encodeDST(plan.mid(0, std::min<qsizetype>(plan.size(), 40)), QStringLiteral("Short")));

    // Images in every accepted format, and the thumbnail.
    const QImage image = picture(48, 32);
    // The formats available depend on the installed image plugins; one that cannot be written
    // gives no seed.
    for (const char* format : {"png", "jpeg", "bmp", "tiff", "webp"}) {
        const QByteArray bytes = encoded(image, format);
        if (!bytes.isEmpty())
            seed(QStringLiteral("image"), QStringLiteral("picture.") + QString::fromLatin1(format), bytes);
    }
    // The first frame fills its screen, the second covers 1 x 1 of 40 x 30, so the two sizes in
    // the file disagree.
    seed(QStringLiteral("image"), QStringLiteral("picture.gif"), gif(3, 2, 3, 2));
    seed(QStringLiteral("image"), QStringLiteral("screen.gif"), gif(40, 30, 1, 1));
    if (recent.thumbnail)
        seed(QStringLiteral("image"), QStringLiteral("thumbnail.png"), *recent.thumbnail);
    // HEIF: plain pictures, and files whose items are not what they declare (a grid's tile
    // beyond the pixel cap by its size property or its own bitstream; a picture decoded at
    // another size than declared, in both directions).
    const QByteArray heic = HeifFiles::encoded(image, heif_compression_HEVC);
    const QByteArray avif = HeifFiles::encoded(image, heif_compression_AV1);
    // x265 codes 64 x 64 at least: a picture of that size is coded at its own size.
    const HeifFiles::HevcImage square = HeifFiles::hevcImage(HeifFiles::encoded(picture(64, 64)));
    const QSize side64(64, 64);
    // Changing the coded size needs an HEVC configuration to rewrite. Without one the entries that
    // depend on it stay empty.
    const bool hevc = !square.hvcC.isEmpty();
    // Empty bytes mean that the seed is skipped by the loop below. In the names, "declared" is the
    // size the container states and "coded" the one in the bitstream; the AVIF entry is coded at
    // 48 x 32 because it comes from the picture above.
    const struct {
        const char* name;
        QByteArray bytes;
    } heifSeeds[] = {
        {"picture.heic", heic},
        {"picture.avif", avif},
        {"grid.heic", HeifFiles::grid(side64, true, false, side64, side64, square)},
        {"grid-tile-coded-40000x40000.heic",
         hevc ? HeifFiles::grid(side64, true, false, side64, side64,
                                {HeifFiles::withPictureSize(square.hvcC, QSize(40000, 40000)), square.data})
              : QByteArray()},
        {"grid-tile-declaring-30000x30000.heic", HeifFiles::grid(side64, true, false, side64, QSize(30000, 30000), square)},
        {"declared-64x64-coded-64x32784.heic",
         hevc ? HeifFiles::single(side64, {HeifFiles::withPictureSize(square.hvcC, QSize(64, 32784)), square.data}) : QByteArray()},
        {"declared-64x32784-coded-64x64.heic", hevc ? HeifFiles::single(QSize(64, 32784), square) : QByteArray()},
        {"declared-48x32784-coded-48x32.avif", avif.isEmpty() ? QByteArray() : HeifFiles::withDeclaredSize(avif, QSize(48, 32784))},
    };
    for (const auto& heif : heifSeeds)
        if (!heif.bytes.isEmpty())
            seed(QStringLiteral("image"), QString::fromLatin1(heif.name), heif.bytes);

    // A published package: its manifest and approval, and the whole package.
    // The demo plan may call for acknowledgements a package seed need not model: a plain
    // plan of one thread stands in then.
    QTemporaryDir library;
    QUrl package;
    try {
        package = SharedLibraryService::publish(revision, QUrl::fromLocalFile(library.path()), {QStringLiteral("dst-trims")});
    } catch (const std::exception&) {
        ProjectFile plainProject = stitches;
        // Points of thread 0, plain stitches unless a command is given. The plan closes with an
        // end command at the position of its last stitch, (3, 1).
        const auto S = [](double x, double y, StitchCommand c = StitchCommand::stitch) { return StitchPoint{x, y, c, 0}; };
        plainProject.importedStitches = QList<StitchPoint>{S(1, 0), S(2, 0), S(3, 0), S(3, 1), S(3, 1, StitchCommand::end)};
        // Title and approver carry over; project data and hash are replaced together so that they
        // still match. This second publish lies outside the try, so a refusal here is not caught.
        ProjectRevision plainRevision = revision;
        plainRevision.projectData = plainProject.encoded();
        plainRevision.contentHash = TextCodec::sha256Hex(plainRevision.projectData);
        package = SharedLibraryService::publish(plainRevision, QUrl::fromLocalFile(library.path()), {});
    }
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(package.toLocalFile()).entryList(QDir::Files))
        files.insert(name, readAll(package.toLocalFile() + QLatin1Char('/') + name));
    seed(QStringLiteral("package_manifest"), QStringLiteral("manifest.json"), files.value(ExportPipeline::manifestFileName));
    seed(QStringLiteral("package_manifest"), QStringLiteral("approval.json"), files.value(SharedLibraryService::approvalFileName));
    // Both library seeds wrap the same container with its entries in this order; only the byte in
    // front differs.
    const QStringList packageNames{ExportPipeline::manifestFileName,       ExportPipeline::projectFileName,
                                   ExportPipeline::dstFileName,            ExportPipeline::threadGuideFileName,
                                   ExportPipeline::operatorReportFileName, SharedLibraryService::approvalFileName};
    seed(QStringLiteral("library_package"), QStringLiteral("sealed"), QByteArray(1, '\0') + FuzzContainer::write(files, packageNames));
    seed(QStringLiteral("library_package"), QStringLiteral("as-published"), QByteArray(1, '\1') + FuzzContainer::write(files, packageNames));

    // Relay replies: an edit plan, an artwork, an error envelope.
    VantorAIUsage usage;
    usage.model = QStringLiteral("relay-model");
    usage.inputTokens = 1200;
    usage.outputTokens = 340;
    usage.estimatedUSD = 0.0125;
    VantorAIWorkflow workflow;
    workflow.intent = QStringLiteral("edit");
    workflow.summary = QStringLiteral("Widen the border");
    VantorAIOperation operation;
    operation.kind = QStringLiteral("resize");
    operation.label = QStringLiteral("Widen the border");
    operation.target = QStringLiteral("selected");
    // The ID is written without braces and in upper case.
    operation.targetObjectIDs = QStringList{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
    operation.parameters.widthMM = 80.0;
    operation.parameters.heightMM = 40.0;
    workflow.operations = {operation};
    workflow.warnings = QStringList{QStringLiteral("Check the satin width.")};
    const QByteArray editReply = json([&](JsonWriter& w) {
        w.beginObject();
        w.key("credits");
        w.beginObject();
        w.member("charged", std::int64_t(1));
        w.endObject();
        w.member("requestId", QStringLiteral("req-123"));
        w.key("usage");
        usage.writeJson(w);
        w.key("workflow");
        workflow.writeJson(w);
        w.endObject();
    });
    // The artwork reply names image/webp as its type, so the picture has to be encoded in that
    // format. If it cannot be, the reply is still written, with an empty image text.
    const QByteArray webp = encoded(picture(16, 16), "webp");
    const QByteArray artworkReply = json([&](JsonWriter& w) {
        w.beginObject();
        w.member("imageBase64", QString::fromLatin1(webp.toBase64()));
        w.member("mimeType", QStringLiteral("image/webp"));
        w.member("summary", QStringLiteral("A fox"));
        w.key("usage");
        usage.writeJson(w);
        w.endObject();
    });
    const QByteArray errorReply = json([&](JsonWriter& w) {
        w.beginObject();
        w.key("error");
        w.beginObject();
        w.member("code", QStringLiteral("rate_limited"));
        w.member("message", QStringLiteral("Try again shortly."));
        w.member("retryAfter", std::int64_t(30));
        w.key("usage");
        usage.writeJson(w);
        w.endObject();
        w.endObject();
    });
    // The byte in front is what FuzzRelayReply takes modulo 3 to choose its reader: 0 reads an
    // edit plan, 1 an artwork, 2 an error envelope. It must match the body, or the seed only
    // exercises a refusal.
    seed(QStringLiteral("relay_reply"), QStringLiteral("edit"), QByteArray(1, '\0') + editReply);
    seed(QStringLiteral("relay_reply"), QStringLiteral("artwork"), QByteArray(1, '\1') + artworkReply);
    seed(QStringLiteral("relay_reply"), QStringLiteral("error"), QByteArray(1, '\2') + errorReply);

    // Update feed of two items.
    const QByteArray feed = json([&](JsonWriter& w) {
        w.beginObject();
        w.key("items");
        w.beginArray();
        // The derived values differ between the items: build 812 gives version 2.4 and signature
        // bytes of 812 & 0xFF = 44, build 813 gives 2.5 and 45. The signature has 64 bytes and the
        // digest 64 hex digits, the lengths FuzzUpdateFeed checks. That target signs the whole
        // feed itself, so no signature of the feed is stored here.
        for (int build : {812, 813}) {
            w.beginObject();
            w.member("build", QString::number(build));
            w.member("length", std::int64_t(4096));
            w.member("sha256", TextCodec::sha256Hex(QByteArray::number(build)));
            w.member("signature", QString::fromLatin1(QByteArray(64, char(build & 0xFF)).toBase64()));
            w.member("url", QStringLiteral("https://updates.example/corvello-") + QString::number(build) + QStringLiteral(".tar"));
            w.member("version", QStringLiteral("2.") + QString::number(build - 808));
            w.endObject();
        }
        w.endArray();
        w.endObject();
    });
    seed(QStringLiteral("update_feed"), QStringLiteral("feed.json"), feed);

    // Update archives: a program folder with a link inside it.
    seed(QStringLiteral("update_archive"), QStringLiteral("program.tar"),
         tar({{"corvello/", '5', {}},
              {"corvello/bin/", '5', {}},
              {"corvello/bin/corvello", '0', QByteArray("#!/bin/sh\necho corvello\n")},
              {"corvello/lib/", '5', {}},
              {"corvello/lib/libcorvello.so.1", '0', QByteArray(700, 'x')},
              {"corvello/lib/libcorvello.so", '2', "libcorvello.so.1"},
              {"corvello/share/", '5', {}},
              {"corvello/share/release-manifest.json", '0', QByteArray("{\"build\":\"813\"}")}}));
    // A link resolved through a link the same archive made before it leads out of the
    // folder although each target, read as text, stays inside: it must be refused.
    seed(QStringLiteral("update_archive"), QStringLiteral("links-through-links.tar"),
         tar({{"x/", '5', {}}, {"x/l", '2', ".."}, {"y", '2', "x/l/.."}}));
    // Here the links stay inside: x/l leads to x itself, and y, followed through x/l, ends at x as
    // well.
    seed(QStringLiteral("update_archive"), QStringLiteral("links.tar"),
         tar({{"x/", '5', {}}, {"x/l", '2', "."}, {"y", '2', "x/l"}, {"x/f", '0', QByteArray("data")}}));
    // What an ended write leaves, as this program writes it (see FuzzUnfinishedWrites): the
    // marker of its claim with each entry's size and digest, the list of its staging folder,
    // the note naming its claim and its record ("@" stands for the run's folder).
    {
        // The same names in the same order as in FuzzUnfinishedWrites, which reads the container
        // with them.
        const QStringList parts{QStringLiteral("marker"), QStringLiteral("list"), QStringLiteral("note"), QStringLiteral("record")};
        // Must equal writeId in that target, which names the staging folder and the record after
        // it; with another ID these files would not belong together.
        const QByteArray id = "0b5c3a44-2f7e-4d4b-9a55-8a2b2f7c1d10";
        // An entry is the letter f, the size, the digest and the path, closed by a zero byte:
        // "alpha" in a.txt starts with f5. The contents named below are those the target writes to
        // the same paths, so the digests match its files.
        auto file = [](const QByteArray& bytes, const QByteArray& path) {
            return "f" + QByteArray::number(bytes.size()) + ' ' + TextCodec::sha256Hex(bytes).toLatin1() + ' ' + path + '\0';
        };
        const QByteArray staging = ".corvello-export-" + id;
        // "dinner" is the letter d for a folder followed by its name, inner. The zero bytes are
        // added as characters because a string literal would end at them.
        const QMap<QString, QByteArray> left{
            {QStringLiteral("marker"), id + '\0' + '\0' + file("alpha", "a.txt") + "dinner" + '\0' + file("gamma", "inner/c.txt")},
            {QStringLiteral("list"), id + '\0' + '\0' + file("beta", "b.txt") + file("alpha", "a.txt")},
            {QStringLiteral("note"), id + '\0' + "Order" + '\0'},
            {QStringLiteral("record"), id + '\0' + "@/stick/Order" + '\0' + staging + '\0' + "/" + '\0' + "claimed"}};
        seed(QStringLiteral("unfinished_writes"), QStringLiteral("claimed"), FuzzContainer::write(left, parts));
        QMap<QString, QByteArray> earlier = left;
        // This form of the marker lists bare paths, without letter, size or digest. The other
        // three parts stay as they were.
        earlier.insert(QStringLiteral("marker"), id + '\0' + "a.txt" + '\0' + "inner" + '\0' + "inner/c.txt" + '\0');
        seed(QStringLiteral("unfinished_writes"), QStringLiteral("earlier-marker"), FuzzContainer::write(earlier, parts));
    }

    // Edit sequences: a plan of two chunks with its end (5,014 commands) or of five without one,
    // and one edit of each kind, then each kind again among the others.
    for (const bool ended : {true, false}) {
        // 5,013 commands and an end, or 4 * 4,096 + 300 without one.
        const quint16 commands = ended ? 5013 - 4096 : 300;
        const char chunks = char((ended ? 1 : 4) << 2);
        QByteArray edits;
        // The third byte holds the number of full chunks above its two low bits, which tell how
        // the plan ends: 1 << 2 | 1 = 5 with an end, 4 << 2 | 2 = 18 without.
        edits.append(char(commands & 0xFF)).append(char(commands >> 8)).append(char(chunks | (ended ? 1 : 2)));
        // 32 records of seven bytes run twice through the 16 kinds. The formula depends on the
        // unreduced number, so a kind gets other arguments the second time: its first byte is 17
        // for record 0 and 97 for record 16.
        for (int kind = 0; kind < 32; ++kind) {
            edits.append(char(kind % 16));
            for (int b = 0; b < 6; ++b)
                edits.append(char((kind * 37 + b * 91 + 17) & 0xFF));
        }
        seed(QStringLiteral("machine_follower"), ended ? QStringLiteral("two-chunks") : QStringLiteral("five-chunks"), edits);
    }
    // Splices: plans of one and of three chunks, every kind of splice in turn.
    for (const quint16 commands : {quint16(210), quint16(9000)}) {
        QByteArray splices;
        splices.append(char(commands & 0xFF)).append(char(commands >> 8)).append(char(29));
        for (int k = 0; k < 32; ++k) {
            // As 53 is odd, the 32 records give each value of the low five bits once, in mixed
            // order.
            splices.append(char((k * 53) & 0xFF));
            for (int b = 0; b < 5; ++b)
                splices.append(char((k * 29 + b * 71 + 3) & 0xFF));
        }
        seed(QStringLiteral("needle_splice"), QStringLiteral("plan-") + QString::number(commands), splices);
    }
    std::printf("Seeds written to %s\n", qPrintable(outputRoot));
    return 0;
}
