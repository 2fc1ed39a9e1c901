#pragma once
#include <QColor>
#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "AIRequests/AIRelayCalls.h"
#include "AIRequests/AICreationController.h"

class DocumentFilePanel;
class VantorStore;

// The creation sheet without widgets: the artwork creation flow plus the sheet's own view
// state (the style browser's filter, the collapsible sections) and the few actions that
// belong to the sheet rather than the flow: starters, the palette chosen by name, setup
// changes that discard a tracing, the stitch preview toggle and "Retrace". Main thread only.
class CreationSheetController : public QObject {
    Q_OBJECT

public:
    // The result column's states.
    enum class ResultState { empty, artwork, stitchPreview, digitizedArtwork };

    static constexpr qsizetype maximumSubjectLength = 1'100;

    CreationSheetController(VantorStore* store, AIRelayCalls relay, std::shared_ptr<DocumentFilePanel> panel,
                            QObject* parent = nullptr);

    AICreationController& flow() { return *m_flow; }
    const AICreationController& flow() const { return *m_flow; }

    // Style browser state (kept while the sheet lives, so reopening the browser keeps its filter).
    bool styleLibrary() const { return m_styleLibrary; }
    const QString& styleSearch() const { return m_styleSearch; }
    const QString& styleCategory() const { return m_styleCategory; }
    bool showBrief() const { return m_showBrief; }
    bool showAdvanced() const { return m_showAdvanced; }
    void setStyleLibrary(bool shown);
    void setStyleSearch(const QString& text);
    void setStyleCategory(const QString& category);
    void setShowBrief(bool shown);
    void setShowAdvanced(bool shown);

    // The form. Width, colour count and fabric discard a tracing when they change.
    void setPrompt(const QString& prompt);
    void editDirection(const std::function<void(CreationDirection&)>& edit);
    void setWidth(double inches);
    void setColors(std::int64_t colors);
    void setFabric(FabricPreset fabric);
    void chooseStarter(const CreationStarter& starter);
    // Picks the first style with this id and closes the browser.
    void chooseStyle(const QString& styleID);
    // The palette list works on names: the first palette so named is chosen; a palette
    // with colours also sets the colour count; an unknown name changes nothing.
    QString paletteName() const;
    void choosePalette(const QString& name);

    // Sheet lifecycle: the saved form comes back when shown and is stored when closed.
    void shown();
    void closing();

    // Result column.
    ResultState resultState() const;
    void togglePreview();
    void retrace();
    QString resultHeader() const;
    // "4.00 in · 4 colors" for the form's current setup.
    QString setupLine() const;
    std::optional<QString> costCaption() const;
    // The stitch review's sentence, and whether it asks for correction.
    std::optional<QString> reviewSentence() const;
    bool reviewNeedsCorrection() const;
    QString generateTitle() const;
    bool canGenerate() const;
    QString subjectCounter() const;
    bool subjectOverLimit() const;

    void generate() { m_flow->generate(); }
    void digitize() { m_flow->digitize(); }
    void apply() { m_flow->apply(); }
    void saveArtwork();
    void restore(const QUuid& variationID);

    // A colour text "#RRGGBB" as an opaque colour; anything unreadable is black.
    static QColor paletteColor(const QString& text);
    // The width field's text in `locale`: one or two fractional digits (4.0, 4.25).
    static QString widthText(double inches, const QLocale& locale);
    // The typed width, read in `locale` or else with a period; none when it is no number.
    static std::optional<double> parseWidth(const QString& text, const QLocale& locale);

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    void announce();

    AICreationController* m_flow = nullptr;
    std::shared_ptr<DocumentFilePanel> m_panel;
    bool m_styleLibrary = false;
    QString m_styleSearch;
    QString m_styleCategory = QStringLiteral("All");
    bool m_showBrief = false;
    bool m_showAdvanced = false;
};
