#pragma once
#include <QString>
#include <cstdint>

#include "Platform/Core/UserFacingError.h"

namespace ExportPipeline {

// The errors of the production export pipeline. `blocked` carries its own complete sentence
// (a refused DST, or the review's error findings); every other case has a fixed sentence.
// It lives with the engine because the engine's DST inspection throws it; the production
// layer above uses it from here.
class Failure : public UserFacingError {
public:
    enum class Case : std::uint8_t {
        blocked,
        unacknowledgedWarnings,
        incompletePalette,
        invalidProject,
        destinationExists,
        invalidDestination,
        changedPackage,
    };

    static Failure blocked(QString message) { return Failure(Case::blocked, std::move(message)); }
    static Failure unacknowledgedWarnings() { return Failure(Case::unacknowledgedWarnings); }
    static Failure incompletePalette() { return Failure(Case::incompletePalette); }
    static Failure invalidProject() { return Failure(Case::invalidProject); }
    static Failure destinationExists() { return Failure(Case::destinationExists); }
    static Failure invalidDestination() { return Failure(Case::invalidDestination); }
    static Failure changedPackage() { return Failure(Case::changedPackage); }

    Case failureCase() const noexcept { return m_case; }

    // The fixed sentence of every case but `blocked`, whose text is the one it carries.
    static QString fixedMessage(Case failureCase)
    {
        switch (failureCase) {
        case Case::blocked:
            return {};
        case Case::unacknowledgedWarnings:
            return QStringLiteral("Review and acknowledge the export warnings before creating the production package.");
        case Case::incompletePalette:
            return QStringLiteral("The thread guide does not match the sewing sequence. "
                                  "Assign a valid thread color to every block before exporting.");
        case Case::invalidProject:
            return QStringLiteral("The editable project could not be included in the production package. "
                                  "Save a valid project before exporting.");
        case Case::destinationExists:
            return QStringLiteral("A production package already exists at this location. "
                                  "Choose a new name to preserve the existing revision.");
        case Case::invalidDestination:
            return QStringLiteral("Choose a new production package in an existing folder.");
        case Case::changedPackage:
            return QStringLiteral("The staged production files failed verification. No production package was published.");
        }
        return {};
    }

    // Same case and, for `blocked`, the same text.
    friend bool operator==(const Failure& a, const Failure& b)
    {
        return a.m_case == b.m_case && a.message() == b.message();
    }

private:
    explicit Failure(Case failureCase) : UserFacingError(fixedMessage(failureCase)), m_case(failureCase) {}
    Failure(Case failureCase, QString message) : UserFacingError(std::move(message)), m_case(failureCase) {}

    Case m_case;
};

} // namespace ExportPipeline
