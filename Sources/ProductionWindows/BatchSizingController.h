#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

#include "Model/Models.h"

class StitchDocument;
class VantorStore;

// The "Match a collection" sheet without its widgets: which open designs are ticked, the
// width limit and preferred height, the common outline height they lead to, and applying
// it to every counted design as one resize each.
class BatchSizingController : public QObject {
    Q_OBJECT

public:
    static constexpr double defaultWidthInches = 11.9;
    static constexpr double defaultHeightInches = 2.0;
    static constexpr double mmPerInch = 25.4;

    // One row of the design list: every open document, in the store's order.
    struct ListRow {
        QUuid id;
        QString name;
        QString sizeText;
        bool selected = false;
    };
    // One line of the result panel: a counted design and the sewn width it will have.
    struct ResultRow {
        QUuid id;
        QString name;
        QString widthText;
    };

    explicit BatchSizingController(VantorStore* store, QObject* parent = nullptr);

    // The sheet is shown: every design with something to sew is ticked and the preferred
    // height becomes the active design's height.
    void appear();

    double widthInches() const { return m_widthInches; }
    void setWidthInches(double value);
    double targetHeight() const { return m_targetHeight; }
    void setTargetHeight(double value);
    const QSet<QUuid>& selected() const { return m_selected; }
    void setSelected(const QUuid& id, bool on);

    // The box a resize measures and scales: the needle stitches of a design made of
    // needle commands, else its visible shapes with a valid outline. None when nothing
    // visible can be measured, and such a design is left out.
    static std::optional<Bounds2D> measuredBounds(const StitchDocument& document);
    // 5 × the largest pull compensation among the visible shapes, plus 0.2 mm.
    static double widthAllowance(const StitchDocument& document);

    // The ticked designs that can be sized, in the store's order.
    QList<StitchDocument*> documents() const;
    // The common outline height H in millimetres.
    double height() const;
    // Set when the common height would carry a design beyond the coordinate range.
    std::optional<QString> refusal() const;
    bool canApply() const;

    QList<ListRow> listRows() const;
    QList<ResultRow> resultRows() const;
    QString headline() const;
    QString applyLabel() const;

    // Resizes every counted design to the common height (one undo step each) and fits its
    // view. A design that refuses the size keeps its own and its reason goes to the store's
    // error message. Returns whether anything was applied.
    bool apply();

Q_SIGNALS:
    void changed();

private:
    QPointer<VantorStore> m_store;
    QSet<QUuid> m_selected;
    double m_widthInches = defaultWidthInches;
    double m_targetHeight = defaultHeightInches;
};
