#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>

#include "Platform/Core/Cancellation.h"
#include "Production/BatchExport.h"

class FilePanel;
class VantorStore;

// The batch production export sheet without its widgets: frozen captures of the open
// designs, the designs chosen for the batch, the warnings acknowledgement, and the
// export of the chosen captures. Reviews and the export run in the background; the sheet
// shows their progress and can stop them.
class BatchProductionExportController : public QObject {
    Q_OBJECT

public:
    enum class Activity { idle, capturing, exporting };

    // One card of the design list, as shown.
    struct Card {
        QUuid id;
        QString name;
        bool selected = false;
        bool ready = false;
        std::optional<QString> sizeText;
        QString stitchText;
        QString blocksText;
        std::optional<QString> captureError;
        std::optional<QString> disclosureText; // only with findings
        bool expanded = false;
    };

    BatchProductionExportController(VantorStore* store, std::shared_ptr<FilePanel> panel, QObject* parent = nullptr);
    ~BatchProductionExportController() override;

    // The sheet is shown: every open design is captured and selected, but for those the user
    // left out when the sheet was last shown (the store remembers them).
    void appear() { refresh(false); }
    // Captures every open document again in the background; applyCapture() takes the result.
    void refresh(bool keepSelection);
    // Takes a new capture: the selection keeps only designs still listed (or becomes every
    // design the user did not leave out, without `keepSelection`), designs that are not clean show their findings, and
    // the acknowledgement is cleared.
    void applyCapture(QList<BatchProductionSnapshot> snapshots, bool keepSelection);

    const QList<BatchProductionSnapshot>& snapshots() const { return m_snapshots; }
    const QSet<QUuid>& selectedIDs() const { return m_selectedIDs; }
    const QSet<QUuid>& expanded() const { return m_expanded; }
    bool acknowledged() const { return m_acknowledged; }

    void setSelected(const QUuid& id, bool on);
    void selectAll();
    void clearSelection();
    void setExpanded(const QUuid& id, bool open);
    void setAcknowledged(bool on);

    static bool isExportable(const BatchProductionSnapshot& snapshot);
    static bool isClean(const BatchProductionSnapshot& snapshot);

    QList<BatchProductionSnapshot> selected() const;
    qsizetype warningCount() const;
    bool canExport() const;
    // The export button: the export rule, and nothing running.
    bool exportEnabled() const { return canExport() && m_activity == Activity::idle; }

    QList<Card> cards(const QLocale& locale = QLocale()) const;
    static Card card(const BatchProductionSnapshot& snapshot, const QLocale& locale);
    QString selectionText() const;
    QString acknowledgementText() const;
    QString exportLabel() const;
    // Why the export button is disabled while designs are selected and nothing runs: the
    // selected designs that need attention, or the warnings not yet acknowledged. Empty when
    // the button is enabled or nothing is selected (its label then says 0 designs).
    QString exportBlockedText() const;

    Activity activity() const { return m_activity; }
    // Designs reviewed so far and in all during a capture.
    int progressDone() const { return m_progressDone; }
    int progressTotal() const { return m_progressTotal; }
    QString progressText() const;
    // Stops a running capture (the previous captures stay) or export (nothing is written).
    void stop();

    // Exports the selected captures in list order. On success `exported` is emitted; a
    // failure goes to the store's error message and the sheet stays as it is.
    void exportBatch();
    // The batch folder the last export wrote.
    QUrl exportedTo() const { return m_exportedTo; }

Q_SIGNALS:
    void changed();
    void exported();

private:
    void changeSelection(QSet<QUuid> ids);

    QPointer<VantorStore> m_store;
    std::shared_ptr<FilePanel> m_panel;
    QUrl m_exportedTo;
    QList<BatchProductionSnapshot> m_snapshots;
    QSet<QUuid> m_selectedIDs;
    bool m_acknowledged = false;
    QSet<QUuid> m_expanded;

    Activity m_activity = Activity::idle;
    std::optional<CancellationToken> m_task;
    int m_progressDone = 0;
    int m_progressTotal = 0;
    // Raised by every capture, export and stop; late results of an older one are dropped.
    quint64 m_sequence = 0;
};
