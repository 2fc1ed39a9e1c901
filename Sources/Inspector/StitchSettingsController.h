#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "Model/EmbroideryShape.h"
#include "Model/FabricPreset.h"
#include "Model/StitchSettings.h"

class StitchDocument;
class VantorStore;

// The stitch engineering values of the selected shapes and the document's trace refinement,
// without widgets. Shape edits are one undo step each through the document's selection edit;
// a shape without settings of its own is edited from the defaults and then stores them all.
class StitchSettingsController : public QObject {
    Q_OBJECT

public:
    StitchSettingsController(StitchDocument* document, VantorStore* store, QObject* parent = nullptr);

    std::optional<EmbroideryShape> selectedShape() const;
    // What the fields are bound to (the document's selection): a pending edit belongs to it.
    QByteArray fieldTarget() const;
    // The first selected shape's settings, or the defaults.
    StitchSettings settings() const;
    bool controlsEnabled() const;

    // Which rows the shape's stitch type shows.
    struct Rows {
        bool satin = false;   // automatic direction, satin columns
        bool running = false; // running passes
        bool fillLike = false; // foundation, fill pattern
    };
    static Rows rows(StitchType type);

    static QString underlayTitle(StitchSettings::UnderlayStyle style);
    static QString fillPatternTitle(StitchSettings::FillPattern pattern);
    static QString satinModeTitle(StitchSettings::SatinMode mode);
    static QString runningPassesTitle(std::int64_t passes);
    static QString presetNote(FabricPreset preset);
    // The starting profile the settings name exactly, if any.
    static std::optional<FabricPreset> startingProfile(const StitchSettings& settings);

    // The foundation as shown: "None" (off) whenever the underlay flag is off.
    StitchSettings::UnderlayStyle shownFoundation() const;
    StitchSettings::SatinMode shownSatinMode() const;
    bool satinModeEnabled() const;
    QString satinColumnsButtonTitle() const;
    bool satinColumnsButtonEnabled() const;
    QString satinColumnsNote() const;

    static constexpr double minimumMaxStitch = 0.8;
    static constexpr double maximumMaxStitch = 7.0;
    static constexpr double minimumPullCompensation = 0.0;
    static constexpr double maximumPullCompensation = 0.6;

    void applyPreset(FabricPreset preset);
    void setMaxStitchLength(double value);
    void setPullCompensation(double value);
    void setSatinMode(StitchSettings::SatinMode mode);
    void setRunningPasses(std::int64_t passes);
    void setFoundation(StitchSettings::UnderlayStyle style);
    void setFillPattern(StitchSettings::FillPattern pattern);
    void setTieInOut(bool on);

    // The satin column editor's shape: a copy of the first selected shape as it was when
    // asked for; cleared when the editor closes.
    const std::optional<EmbroideryShape>& satinEditorShape() const { return m_satinEditorShape; }
    void openSatinEditor();
    void satinEditorClosed() { m_satinEditorShape.reset(); }

    // ---- Trace refinement ----
    bool showDetails() const { return m_showDetails; }
    void setShowDetails(bool show) { m_showDetails = show; }
    DigitizationDetail detail() const;
    static constexpr double minimumSimplification = 0.005;
    static constexpr double maximumSimplification = 0.3;
    static constexpr double minimumIslandArea = 0.0;
    static constexpr double maximumIslandArea = 5.0;
    static const QList<std::pair<std::int64_t, QString>>& resolutionItems();
    static const QList<std::pair<std::int64_t, QString>>& cleanupItems();
    void setResolution(std::int64_t pixels);
    void setSmoothingPasses(std::int64_t passes);
    void setSimplification(double mm);
    void setMinimumArea(double mm2);
    bool canApplyTraceSettings() const;
    void applyTraceSettings();
    // Traces the document's image again at the design's current width (at least 1 mm); the width
    // is stored with the traced artwork, in one undo step.
    static void retraceAtDesignWidth(StitchDocument& document, VantorStore& store);

Q_SIGNALS:
    void satinEditorRequested();

private:
    void editSettings(const std::function<void(EmbroideryShape&, StitchSettings&)>& edit);
    void editDetail(const std::function<void(DigitizationDetail&)>& edit);

    QPointer<StitchDocument> m_document;
    QPointer<VantorStore> m_store;
    bool m_showDetails = true;
    std::optional<EmbroideryShape> m_satinEditorShape;
};
