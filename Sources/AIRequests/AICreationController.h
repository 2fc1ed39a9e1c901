#pragma once
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>

#include "AIRequests/VantorAIQualityReport.h"
#include "AIRequests/AIRelayCalls.h"
#include "AIRequests/CreationDirection.h"
#include "AIRequests/VantorAIResponses.h"
#include "Model/EmbroideryShape.h"
#include "Model/FabricPreset.h"
#include "Platform/Core/Cancellation.h"

class DocumentFilePanel;
class VantorStore;

// One generated image of a creation session, with the form it was requested with.
struct CreationVariation {
    QUuid id = QUuid::createUuid();
    QByteArray data;  // the verified WebP bytes
    QImage image;
    VantorArtworkResponse response;
    QString prompt;   // the subject as typed, not the brief
    CreationDirection direction;
    double width = 4.0; // inches
    std::int64_t colors = 4;
    FabricPreset fabric = FabricPreset::cotton;
};

// The state and actions of the artwork creation sheet, without widgets: the form and its
// checks, the artwork request, the session gallery, the saved form, digitizing the image
// and opening it as a design. Main thread only; changed() announces every state change.
class AICreationController : public QObject {
    Q_OBJECT
public:
    AICreationController(VantorStore* store, AIRelayCalls relay, QObject* parent = nullptr);
    // A generation still running when the sheet is taken down is cancelled.
    ~AICreationController() override;

    static constexpr qsizetype maximumSessionImages = 12;
    static constexpr qsizetype maximumBriefLength = 2'000;
    static constexpr double millimetresPerInch = 25.4;

    // Form and session state.
    QString savedDraft; // mirrors the user setting "vantor.creation.draft.v1"
    QString prompt;
    CreationDirection direction;
    QList<CreationVariation> variations;
    std::optional<QUuid> activeVariation;
    double width = 4.0; // inches
    std::int64_t colors = 4;
    FabricPreset fabric = FabricPreset::cotton;
    FabricPreset generatedFabric = FabricPreset::cotton;
    bool busy = false;
    QString status;
    std::optional<QString> error;
    std::optional<QByteArray> artwork;
    std::optional<QImage> image;
    std::optional<VantorArtworkResponse> response;
    QString generatedPrompt;
    double generatedWidth = 101.6; // millimetres
    std::int64_t generatedColors = 4;
    QList<EmbroideryShape> shapes;
    std::optional<VantorAIQualityReport> quality;
    std::optional<QImage> stitchPreview;
    std::optional<QByteArray> stitchPreviewData;

    // The brief the form would send.
    QString creationBrief() const;
    // None when the form may be sent, else the sentence of the first rule it breaks.
    std::optional<QString> validationMessage() const;

    void generate();
    // Stops the running generation; it ends without a message and clears `busy`.
    void cancel();
    void restore(const CreationVariation& variation);
    // Offers the current image as a WebP file through `panel`.
    void saveArtwork(DocumentFilePanel& panel);
    void restoreDraft();
    void saveDraft();

    // The form's width, colour count or fabric changed: the traced result no longer matches.
    void setupChanged();
    void digitize();
    // Opens the traced result as a new design and asks the sheet to close.
    void apply();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    void clearTrace();
    void receiveArtwork(const QString& brief, double widthMM, std::int64_t colorCount, const QString& subject,
                        const CreationDirection& direction, FabricPreset fabric, VantorResult<VantorArtworkResponse> reply);

    QPointer<VantorStore> m_store;
    AIRelayCalls m_relay;
    CancellationToken m_generation;
};
