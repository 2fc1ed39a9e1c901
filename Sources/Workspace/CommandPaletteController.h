#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class StitchDocument;
class VantorStore;

// The workspace commands of the command palette, its search, and the deferred run of a
// chosen command: the palette closes at once and the command runs a quarter of a second
// later against the document of the window that presented it, if that document is still
// open. `dismissRequested` asks the palette to close.
class CommandPaletteController : public QObject {
    Q_OBJECT

public:
    struct Action {
        QString title;
        QString icon;
        std::function<void()> run;
        const QString& id() const { return title; }
    };

    static constexpr int runDelayMS = 250;

    CommandPaletteController(VantorStore* store, StitchDocument* document, std::function<void()> lettering, QObject* parent = nullptr);

    // The command table, each run bound to this palette's store, document and lettering.
    QList<Action> actions() const;
    // The commands whose title contains the search (case ignored, accents not), in table order.
    QList<Action> matching(const QString& search) const;
    static bool matches(const QString& title, const QString& search);

    // Closes the palette and schedules the command with this title.
    void choose(const QString& title);

    static QString patchRefusal();
    static QString outlineRefusal();

Q_SIGNALS:
    void dismissRequested();

private:
    QPointer<VantorStore> m_store;
    QPointer<StitchDocument> m_document;
    std::function<void()> m_lettering;
};
