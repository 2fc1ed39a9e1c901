#pragma once

// Work that answers every failure with an empty or default result (the stitch engine gives
// the empty plan) must still not hide a fault. Called inside a catch handler, this logs
// the exception being handled unless it is an expected refusal: a UserFacingError (bad
// input, a placement or geometry error, cancellation). A programming error, an allocation
// failure or anything else is logged as critical under the category "corvello.errors",
// naming `context`. Returns true when it logged.
namespace UnexpectedErrors {

bool logCurrent(const char* context);

} // namespace UnexpectedErrors
