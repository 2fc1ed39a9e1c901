#pragma once
#include <QList>
#include <QtGlobal>

// `removed` needle commands at `start` replaced by `inserted` commands: what an edit changed of
// a list of commands, as its change notice names it, the content's measures follow it and the
// canvas redraws it. A list of them stands in ascending order and apart, and is applied in
// order: each start counts in the list as the replacements before it left it.
struct StitchReplacement {
    qsizetype start = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;

    // One past the last command replaced, in the list before and in the list after.
    qsizetype beforeEnd() const { return start + removed; }
    qsizetype afterEnd() const { return start + inserted; }
    friend bool operator==(const StitchReplacement&, const StitchReplacement&) = default;

    // The one replacement covering this one and then `next`, which counts in this one's list
    // after: from the list before this one to the list after `next`.
    StitchReplacement followedBy(const StitchReplacement& next) const;
    // The one replacement covering a list of them.
    static StitchReplacement covering(const QList<StitchReplacement>& replacements);
    // The replacements `first` and then `second` made, as the list that leads from the list
    // before `first` to the list after `second`.
    static QList<StitchReplacement> composed(const QList<StitchReplacement>& first,
                                             const QList<StitchReplacement>& second);
};
