#pragma once
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// The appearance the user chose: follow the desktop, or force light or dark. It lives here,
// below the model, because both the stored settings and the palette layer speak it.
enum class AppTheme : std::uint8_t { system, light, dark };
QString rawValue(AppTheme t);
std::optional<AppTheme> appThemeFromRaw(const QString& raw);
const QList<AppTheme>& allAppThemes();
