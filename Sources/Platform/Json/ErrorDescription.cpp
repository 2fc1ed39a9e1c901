/*
 * Picks the sentence for an exception by its dynamic type, the user-facing test coming first; the
 * pointer overload only recovers the object and delegates to the other.
 */
#include "Platform/Json/ErrorDescription.h"

#include "Platform/Json/JsonReader.h"
#include "Platform/Core/UserFacingError.h"

QString errorDescription(const std::exception& error)
{
    if (const auto* userFacing = dynamic_cast<const UserFacingError*>(&error))
        return userFacing->message();
    if (dynamic_cast<const JsonDecodingError*>(&error))
        return QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
    return QString::fromUtf8(error.what());
}

QString errorDescription(std::exception_ptr error)
{
    // Rethrowing is how the stored exception's type is recovered; the pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorDescription(e);
    } catch (...) {
        return QStringLiteral("An unexpected error occurred.");
    }
}
