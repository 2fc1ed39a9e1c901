#pragma once
#include <QUuid>

// Random (version 4) identifiers for records made by the thousand: outline nodes and contours,
// glyphs. QUuid::createUuid draws every one from the system's random source, on this hardware
// the processor's random instruction at half a microsecond each, which made up two thirds of
// the time of setting a text in outlines. These come from a generator each thread seeds once
// from that source: as unique, but no secret can rest on them (nothing here needs one).
namespace RandomIdentifier {

QUuid make();

} // namespace RandomIdentifier
