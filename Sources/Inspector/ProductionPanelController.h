#pragma once
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "Document/StitchDocument.h"
#include "Engine/MachineAnalysis.h"
#include "Inspector/MachineFindings.h"
#include "Platform/Core/Cancellation.h"

// The state and actions of the inspector's Machine tab for one document, without widgets.
// It keeps the machine analysis of the document's needle commands against its machine
// settings and recomputes it only when the commands are assigned or one of the settings the
// analysis reads changes, following the plan's edits (MachineAnalysis::Follower): an edit of a
// few commands walks again only the chunks they lie in. Plans larger than `backgroundThreshold` are analysed on a worker
// thread, reading the document's plan where it lies (no copy), and a burst of changes (the
// steps of a drag) costs one analysis, not one per step: a request starts at once when none
// came for `settleMS`, otherwise once the requests have stopped for that long. A newer request
// cancels the analysis in flight, which stops within a few thousand commands, and the next
// one starts only after it has stopped: at most one runs and one waits. A result is applied
// only if no newer request was made meanwhile. Settings edits are one undo step each, mark
// the document changed and never regenerate stitches.
class ProductionPanelController : public QObject {
    Q_OBJECT

public:
    using Analyzer = std::function<MachineAnalysis::Result(const StitchList&, const MachineSettings&)>;
    using InspectionFilter = MachineFindings::InspectionFilter;

    // Plans with more commands than this are analysed off the main thread: one analysis of
    // this many takes a few milliseconds, which every step of a drag would otherwise hold the
    // window's thread for.
    static constexpr qsizetype backgroundThreshold = 20000;
    // How long the requests for a background analysis must pause before the next one starts.
    static constexpr int settleMS = 150;

    // Limits of the values the panel writes.
    static constexpr double minimumHoopSideMM = 10.0;
    static constexpr double maximumHoopSideMM = 1200.0;
    static constexpr double defaultNeedleLimit = 16.0;
    static constexpr double defaultThreadLimit = 8.0;

    // `analyzer` replaces the machine analysis (tests count its runs); it must be safe to call
    // from a worker thread.
    explicit ProductionPanelController(StitchDocument* document, Analyzer analyzer = {}, QObject* parent = nullptr);
    ~ProductionPanelController() override;

    StitchDocument* document() const { return m_document; }
    const MachineAnalysis::Result& analysis() const { return m_analysis; }
    // A background analysis has been requested and has not arrived yet.
    bool analysisPending() const { return m_pending; }
    // A background analysis is running (perhaps cancelled and about to stop).
    bool analysisRunning() const { return m_running.has_value(); }
    // The plan or its analysis is being recomputed: the document regenerates or an analysis
    // is pending.
    bool updating() const;

    // ---- View state (never saved) ----
    InspectionFilter inspectionFilter() const { return m_inspectionFilter; }
    void setInspectionFilter(InspectionFilter filter);
    bool showInspection() const { return m_showInspection; }
    void setShowInspection(bool show);
    bool showDensity() const { return m_showDensity; }
    void setShowDensity(bool show);
    bool showEstimates() const { return m_showEstimates; }
    void setShowEstimates(bool show);
    bool showThresholds() const { return m_showThresholds; }
    void setShowThresholds(bool show);

    // ---- Hoop, safe area and production setup ----
    enum class Dimension { width, height };
    // Numbers clamped into a range on commit.
    enum class Number { margin, speed, longStitch, shortStitch };
    struct Range {
        double lower;
        double upper;
    };
    static Range range(Number number);
    static Range needleLimitRange() { return {1, 200}; }
    static Range threadLimitRange() { return {1, 100}; }

    MachineSettings settings() const;
    void choosePreset(HoopPreset preset);
    double dimension(Dimension dimension) const;
    // Refused unless finite and at least 10 mm; capped at 1200 mm; the preset becomes custom.
    void commitDimension(Dimension dimension, double value);
    double number(Number number) const;
    void commitNumber(Number number, double value);
    // The density limits as shown: the stored value, or the default while absent.
    double needleLimit() const;
    double threadLimit() const;
    void commitNeedleLimit(double value);
    void commitThreadLimit(double value);
    void chooseFabric(FabricType fabric);

    bool showHoop() const;
    void setShowHoop(bool show);
    bool canCenterDesign() const;
    void centerDesign();

    // ---- Density map ----
    bool canInspectDensity() const;
    void inspectDensity();
    struct DensityInputs {
        StitchDensityReport report;
        Bounds2D bounds;
        double needleLimit = defaultNeedleLimit;
        double threadLimit = defaultThreadLimit;
    };
    // What the density sheet shows, taken now.
    DensityInputs densityInputs() const;

    // ---- Findings and needle-command inspection ----
    QList<StitchInspectionIssue> filteredIssues() const;
    bool showJumps() const;
    void setShowJumps(bool show);
    // Shows the issue's command in the stitch preview; no undo step.
    void chooseIssue(const StitchInspectionIssue& issue);

    // ---- Operator notes and report ----
    QString notes() const;
    // One undo step per stay of the focus in the notes area.
    void editNotes(const QString& text);
    void setNotesFocused(bool focused);
    bool notesFocused() const { return m_notesFocused; }
    bool hasNotesCheckpoint() const { return m_hasNotesCheckpoint; }
    // The report of what this tab measures, the stitch plan, titled as such: a package's
    // production report is measured on its DST file.
    QString productionReport() const;
    // Replaces the clipboard's contents with that report (for large plans once it has been
    // written on a worker thread).
    void copyProductionReport();

Q_SIGNALS:
    // The analysis was replaced.
    void analysisChanged();
    // A background analysis started or ended.
    void pendingChanged();
    // View state changed.
    void stateChanged();

private:
    void fieldChanged(StitchDocument::Field field);
    // Analyses the plan again: at once on the main thread for a small plan, else on a worker
    // once the requests settle.
    void runAnalysis();
    // Starts the requested background analysis unless one is still running.
    void startAnalysis();
    // A background analysis ended, applied unless a newer request came since.
    void analysisEnded(std::uint64_t generation, bool cancelled, MachineAnalysis::Result result);
    void setPending(bool pending);
    // Replaces the analysis; the views hear of it only when a figure differs.
    void setAnalysis(MachineAnalysis::Result result);
    void writeSettings(const std::function<void(MachineSettings&)>& change);
    void setState(bool& field, bool value);

    QPointer<StitchDocument> m_document;
    Analyzer m_analyzer;
    MachineAnalysis::Result m_analysis;
    MachineSettings m_analysedSettings;
    bool m_pending = false;
    std::uint64_t m_generation = 0;
    // The token of the background analysis running, if one is.
    std::optional<CancellationToken> m_running;
    // Starts the requested analysis once the requests settle.
    QTimer* m_settle = nullptr;
    // Since the last request for a background analysis.
    QElapsedTimer m_sinceRequest;

    InspectionFilter m_inspectionFilter = InspectionFilter::attention;
    bool m_showInspection = false;
    bool m_showDensity = false;
    bool m_showEstimates = true;
    bool m_showThresholds = false;
    bool m_hasNotesCheckpoint = false;
    bool m_notesFocused = false;
    bool m_takingNotesCheckpoint = false;
};
