/*
 * Converts the theme choice to and from text through one table, whose order must follow the enum:
 * dark is 2, giving "Dark".
 */
#include "Platform/Core/AppTheme.h"

#include "Platform/Core/RawValueTable.h"

namespace {
const char* const themeNames[] = {"System", "Light", "Dark"};
}

QString rawValue(AppTheme t) { return QString::fromLatin1(themeNames[int(t)]); }
std::optional<AppTheme> appThemeFromRaw(const QString& raw) { return RawValueTable::parse<AppTheme>(raw, themeNames); }
const QList<AppTheme>& allAppThemes() { static const auto all = RawValueTable::allCases<AppTheme>(themeNames); return all; }
