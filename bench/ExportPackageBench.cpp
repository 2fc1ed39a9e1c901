// "Export package…" of the review sheet on a design of 1,000,000 needle commands: from the
// button to the package on disk (the project saved, decoded and validated, the package
// assembled and written), with the sheet's review handed over and with the plan reviewed again;
// and the CPU time the window's thread spends in the button's own call, before the work goes to
// the background (the time the window cannot answer a key).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

#include "Document/StitchDocument.h"
#include "Production/ValidatedExport.h"
#include "ProductionWindows/ExportReviewController.h"
#include "BenchSupport.h"

namespace {

// Answers the save panel with the next fresh package path in `folder`.
class FolderPanel : public FilePanel {
public:
    explicit FolderPanel(QString folder) : m_folder(std::move(folder)) {}
    std::optional<QUrl> chooseSaveDestination(const SavePanelRequest&) override
    {
        return QUrl::fromLocalFile(m_folder + QStringLiteral("/Package %1.corvelloexport").arg(++m_count));
    }

private:
    QString m_folder;
    int m_count = 0;
};

void waitFor(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

struct Fixture {
    QTemporaryDir folder;
    StitchDocument document{QUuid::createUuid(), QStringLiteral("Million"), {}};
    std::shared_ptr<FolderPanel> panel = std::make_shared<FolderPanel>(folder.path());
    std::unique_ptr<ExportReviewController> controller;
    QByteArray problem;

    Fixture()
    {
        QStringList colours;
        for (int i = 0; i < 20; ++i)
            colours << QColor::fromHsv(i * 18, 200, 200).name().toUpper();
        document.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(fillPlan(1000000)); }, startingContent);
        document.edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors(colours); }, startingContent);
        document.regenerate();
        ExportReviewController::Services services;
        services.exporter = ExportReviewController::validatedExport(panel);
        controller = std::make_unique<ExportReviewController>(&document, nullptr, services);
        waitFor([&] { return !controller->reviewing(); });
        controller->setAcknowledged(true);
        if (!controller->canExport()) {
            QStringList errors;
            for (const ExportReviewController::FindingRow& row : controller->findingRows())
                errors << row.title + QStringLiteral(": ") + row.message;
            problem = (QStringLiteral("the design cannot be exported: ") + errors.join(QStringLiteral("; "))).toUtf8();
        }
    }
};

// "Export package…" as the sheet runs it: the review the sheet shows goes with the request.
void BM_ExportPackageFromTheSheet(benchmark::State& state)
{
    Fixture f;
    if (!f.problem.isEmpty()) {
        state.SkipWithError(f.problem.constData());
        return;
    }
    int written = 0;
    QObject::connect(f.controller.get(), &ExportReviewController::exported, [&written] { ++written; });
    double windowThread = 0;
    for (auto _ : state) {
        const int before = written;
        const double start = threadSeconds();
        f.controller->exportPackage();
        windowThread += threadSeconds() - start;
        waitFor([&] { return !f.controller->exporting(); });
        if (written == before) {
            state.SkipWithError("no package was written");
            return;
        }
    }
    state.counters["commands"] = double(f.document.stitches().size());
    state.counters["button_window_thread_ms"] = windowThread * 1e3 / double(state.iterations());
}
BENCHMARK(BM_ExportPackageFromTheSheet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

// The same export reviewing the plan again inside the package assembly (the flow without the
// sheet's review in hand).
void BM_ExportPackageReviewingAgain(benchmark::State& state)
{
    Fixture f;
    if (!f.problem.isEmpty()) {
        state.SkipWithError(f.problem.constData());
        return;
    }
    const QSet<QString> acknowledged = f.controller->assessment().requiredAcknowledgments();
    for (auto _ : state) {
        std::optional<ExportOutcome> outcome;
        QObject context;
        ValidatedExport::perform(f.document, acknowledged, f.panel, &context, [&outcome](const ExportOutcome& o) { outcome = o; });
        waitFor([&] { return outcome.has_value(); });
        if (!outcome->written) {
            state.SkipWithError("no package was written");
            return;
        }
    }
    state.counters["commands"] = double(f.document.stitches().size());
}
BENCHMARK(BM_ExportPackageReviewingAgain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
