// Delivering a document's change notice without running the rest of the event loop.
#pragma once
#include <QCoreApplication>
#include <QEvent>

#include "Document/StitchDocument.h"

// Plain field assignments outside an operation reach the views at the end of the event
// loop's turn; this delivers that notice now and leaves every other pending event (a
// background result, a timer) where it is.
inline void endTurn(StitchDocument& document)
{
    QCoreApplication::sendPostedEvents(&document, QEvent::MetaCall);
}
