/*
 * Rethrows the exception being handled so that the order of the catch clauses sorts it.
 */
#include "Platform/Core/UnexpectedErrors.h"

#include <QLoggingCategory>
#include <exception>

#include "Platform/Core/UserFacingError.h"

namespace {
Q_LOGGING_CATEGORY(lcErrors, "corvello.errors")
}

namespace UnexpectedErrors {

bool logCurrent(const char* context)
{
    const std::exception_ptr current = std::current_exception();
    // Outside a handler there is nothing to rethrow.
    if (!current)
        return false;
    try {
        std::rethrow_exception(current);
    } catch (const UserFacingError&) {
        // Must stand before the clause for std::exception, the base of UserFacingError, or
        // refusals would be logged.
        return false;
    } catch (const std::exception& e) {
        qCCritical(lcErrors, "%s: unexpected exception: %s", context, e.what());
    } catch (...) {
        qCCritical(lcErrors, "%s: unexpected exception of unknown type", context);
    }
    return true;
}

} // namespace UnexpectedErrors
