#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <optional>

#include "Model/EmbroideryShape.h"
#include "Document/StitchDocument.h"
#include "App/VantorStore.h"

// The state of one document window without its widgets: which document it shows, its own
// sheet flags, the banner it shows, and the actions of its tab bar and banners.
class WorkspaceController : public QObject {
    Q_OBJECT

public:
    enum class Banner { none, recoveryError, recoveryMessage };

    // initialDocumentID: none for the main window, the document of a design window.
    WorkspaceController(VantorStore* store, std::optional<QUuid> initialDocumentID, QObject* parent = nullptr);

    VantorStore* store() const { return m_store; }
    bool isMainWindow() const { return !m_initialDocumentID; }
    const std::optional<QUuid>& localID() const { return m_localID; }

    // The document this window shows (see DocumentSelection), or none.
    StitchDocument* document() const;

    // The window came on screen: back to its own document, and the theme re-applied.
    void windowShown();

    // Tab bar. Selecting writes what is being typed in a field first.
    void selectTab(StitchDocument* document);
    // Shows the open design `step` places after (or, negative, before) the shown one in the
    // tab order, going round at either end, as a click on its tab does (the keyboard's way
    // through the tabs).
    void selectAdjacentTab(int step);
    void newDesign();
    void closeTab(StitchDocument* document);

    // Banners.
    static Banner bannerFor(const std::optional<QString>& recoveryError, const std::optional<QString>& recoveryMessage);
    Banner banner() const;
    void saveFromBanner();
    void dismissRecoveryMessage();

    // A URL handed to the window by the desktop: only files are opened.
    void openURL(const QUrl& url);
    // Files dropped on the window (its canvas or any other part): opened together, as one
    // batch, on a later turn of the event loop, so that a drop never runs an open inside the
    // drag handling.
    void openDroppedFiles(const QList<QUrl>& urls);

    // A patch made by the patch builder becomes a new document shown in this window.
    void createPatch(const QList<EmbroideryShape>& shapes, double widthMM);

    // The window's own sheet flags.
    bool showText() const { return m_showText; }
    bool showAI() const { return m_showAI; }
    bool showCreation() const { return m_showCreation; }
    bool showBatchSizing() const { return m_showBatchSizing; }
    void setShowText(bool value);
    void setShowAI(bool value);
    void setShowCreation(bool value);
    void setShowBatchSizing(bool value);

    // What a change outside one document's notice concerns: the store's own fields (its
    // documents, the active one, the theme, its texts and sheet flags), this window's choice
    // of document, or one of the window's flags. It may concern anything the window shows.
    static constexpr StitchDocument::Fields windowChange = StitchDocument::Fields::every();

    // Whether a notice of `document` concerns this window: the document it shows, or the one
    // its commands act on. Another document's notice changes nothing here (its tab follows it).
    bool concerns(const StitchDocument* document) const;

Q_SIGNALS:
    // What the window shows may have changed: `fields` are the fields a notice of the shown
    // (or targeted) document named, or windowChange for any other change.
    void changed(StitchDocument::Fields fields);
    // The shown document is another one (or none).
    void documentChanged(StitchDocument* document);

private:
    void storeChanged(const StoreChange& change);
    // Follows the store's active document (the main window) and the window's own choice,
    // then reports a window change.
    void follow();
    void setLocalID(std::optional<QUuid> id);
    void setFlag(bool& flag, bool value);

    QPointer<VantorStore> m_store;
    std::optional<QUuid> m_initialDocumentID;
    std::optional<QUuid> m_localID;
    std::optional<QUuid> m_seenActiveID;
    QPointer<StitchDocument> m_shown;
    bool m_showText = false;
    bool m_showAI = false;
    bool m_showCreation = false;
    bool m_showBatchSizing = false;
};
