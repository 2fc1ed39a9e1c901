#pragma once
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include "Platform/UI/KeyedListView.h"
#include "Workspace/LayersController.h"
#include "Workspace/LayersModel.h"
#include "Workspace/MiniShapePreview.h"

class QLabel;
class QLineEdit;
class QToolButton;
class VantorStore;

// Draws one layer row: thumbnail, name and stitch type, the eye while hovered or hidden,
// the lock badge while locked, on the selection or hover tint.
class LayerRowDelegate : public QStyledItemDelegate {
public:
    static constexpr int rowHeight = 46;
    static constexpr int rowGap = 3;
    static constexpr int sideInset = 9;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the row's eye button sits inside the item rectangle.
    static QRect eyeRect(const QRect& itemRect, bool locked);
    void setHoverRow(int row) { m_hoverRow = row; }
    int hoverRow() const { return m_hoverRow; }
    void forgetThumbnails(const QSet<QUuid>& keep) { m_thumbnails.retainOnly(keep); }

private:
    static QRect rowRect(const QRect& itemRect);
    mutable LayerThumbnailCache m_thumbnails;
    int m_hoverRow = -1;
};

// The list of layer rows: click and Shift-click select, the eye toggles visibility, the
// context menu offers the row's actions, and a row dragged onto another moves before it.
class LayersListView : public KeyedListView {
    Q_OBJECT

public:
    LayersListView(StitchDocument* document, LayersModel* model, QWidget* parent = nullptr);
    LayerRowDelegate* rowDelegate() const { return m_delegate; }
    // The context menu of a row, as shown (for the row's actions).
    QMenu* menuFor(int row, QWidget* parent);

protected:
    // Up, Down, Home, End and the page keys select the row they reach in the document, alone.
    void keyPressEvent(QKeyEvent* event) override;
    // Frames the list while it has the keyboard's focus.
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Rows are all of one height, so a row that changed is repainted where it stands; the list
    // view would lay every row out again for each change (a walk over thousands of rows on
    // every edit of an object).
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;

private:
    void setHover(int row);
    // The row a key's move reaches.
    QModelIndex keyboardTarget(CursorAction action);

    QPointer<StitchDocument> m_document;
    LayersModel* m_model;
    LayerRowDelegate* m_delegate;
};

// The object list of a document window: header with the object count, the search field,
// the rows, the add/duplicate/delete/open-in-another-window bar and the source artwork.
class LayersPanel : public QWidget {
    Q_OBJECT

public:
    LayersPanel(StitchDocument* document, VantorStore* store, LayersController::Hooks hooks, QWidget* parent = nullptr);

    // The document fields the panel shows besides its rows: the object count and the list's
    // notes, the actions the selection enables, and the source image with its name.
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::shapes, StitchDocument::Field::rawStitches,
                                                        StitchDocument::Field::selectedIDs, StitchDocument::Field::imageData,
                                                        StitchDocument::Field::sourceName};

    LayersController* controller() const { return m_controller; }
    LayersModel* model() const { return m_model; }
    LayersListView* list() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearSearchButton() const { return m_clear; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* duplicateButton() const { return m_duplicate; }
    QToolButton* deleteButton() const { return m_delete; }
    QToolButton* openWindowButton() const { return m_openWindow; }
    QLabel* countLabel() const { return m_count; }
    QWidget* stitchVersionNotice() const { return m_notice; }
    QLabel* emptyText() const { return m_empty; }
    QLabel* sourceHeading() const { return m_sourceHeading; }
    QLabel* sourceImage() const { return m_sourceImage; }
    QLabel* sourceCaption() const { return m_sourceCaption; }
    QWidget* editableBlock() const { return m_editable; }

private:
    void refresh();

    LayersController* m_controller = nullptr;
    LayersModel* m_model = nullptr;
    LayersListView* m_list = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QWidget* m_notice = nullptr;
    QLabel* m_empty = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_duplicate = nullptr;
    QToolButton* m_delete = nullptr;
    QToolButton* m_openWindow = nullptr;
    QLabel* m_sourceHeading = nullptr;
    QWidget* m_imageFrame = nullptr;
    QLabel* m_sourceImage = nullptr;
    QLabel* m_sourceCaption = nullptr;
    QWidget* m_editable = nullptr;
    QImage m_shownImage;
};
