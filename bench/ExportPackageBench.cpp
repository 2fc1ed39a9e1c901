// "Export package…" of the review sheet on a design of 1,000,000 needle commands: from the
// button to the package on disk (the project saved, decoded and validated, the package
// assembled and written), the sheet's own review already made.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "Document/StitchDocument.h"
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

void BM_ExportPackage(benchmark::State& state)
{
    QTemporaryDir folder;
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Million"), {});
    const QList<StitchPoint> plan = millionCommands();
    QStringList colours;
    for (int i = 0; i < 20; ++i)
        colours << QColor::fromHsv(i * 18, 200, 200).name();
    document.setRawStitches(plan);
    document.setRawThreadColors(colours);
    document.regenerate();
    MachineSettings settings = document.machineSettings();
    settings.hoopWidth = 400;
    settings.hoopHeight = 400;
    document.setMachineSettings(settings);

    ExportReviewController::Services services;
    services.exporter = ExportReviewController::validatedExport(std::make_shared<FolderPanel>(folder.path()));
    ExportReviewController controller(&document, nullptr, services);
    waitFor([&] { return !controller.reviewing(); });
    controller.setAcknowledged(true);
    if (!controller.canExport()) {
        state.SkipWithError("the design cannot be exported");
        return;
    }
    int written = 0;
    QObject::connect(&controller, &ExportReviewController::exported, [&written] { ++written; });
    for (auto _ : state) {
        const int before = written;
        controller.exportPackage();
        waitFor([&] { return !controller.exporting(); });
        if (written == before) {
            state.SkipWithError("no package was written");
            return;
        }
    }
    state.counters["commands"] = double(plan.size());
}
BENCHMARK(BM_ExportPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
