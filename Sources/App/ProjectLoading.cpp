/*
 * Turns project bytes into a ProjectFile and hands it over only once validation has passed; a
 * failing decode or check leaves by exception instead.
 */
#include "ProjectLoading.h"

#include "Document/ProjectValidation.h"

namespace ProjectLoading {

ProjectFile decodeValidated(const QByteArray& bytes)
{
    ProjectFile project = ProjectFile::decode(bytes);
    ProjectValidation::validate(project);
    return project;
}

ProjectFile decodeValidated(QByteArray&& bytes, QString& fingerprint)
{
    ProjectFile project = ProjectFile::decode(std::move(bytes), fingerprint);
    ProjectValidation::validate(project);
    return project;
}

} // namespace ProjectLoading
