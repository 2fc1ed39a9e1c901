#include "ProjectLoading.h"

#include "Document/ProjectValidation.h"

namespace ProjectLoading {

ProjectFile decodeValidated(const QByteArray& bytes)
{
    QByteArray own = bytes;
    ProjectFile project = ProjectFile::decode(std::move(own));
    ProjectValidation::validate(project);
    return project;
}

} // namespace ProjectLoading
