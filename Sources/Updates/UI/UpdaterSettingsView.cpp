/*
 * Builds the settings pane for software updates and keeps it in step with the update controller.
 * The constructor creates the widgets once, wires them up and ends by calling refresh(), which
 * copies the controller's current values into them. After that, data flows one way: a click goes
 * to the controller, and the controller's changed signal or the toggle handler itself runs
 * refresh() again. The controller is held through a QPointer, so the handlers and refresh() test
 * it before use.
 */
#include "Updates/UI/UpdaterSettingsView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "Platform/UI/Theme.h"

namespace {

// The format is fixed because QLabel by default guesses whether a text is rich text. Settings
// values, status messages and host names shown through these labels therefore appear literally,
// even when they contain something like "<b>".
QLabel* plainLabel(const QString& text = {})
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Secondary information: dimmed, yet readable (the disabled grey is not).
void makeSecondary(QLabel* label) { Theme::setTone(label, Theme::Tone::secondary); }

// The fallback covers a missing key as well as a value of another type: a build number stored as
// an integer is not converted but replaced by the fallback. An empty string counts as present and
// is returned as it is.
QString textSetting(const QVariantMap& settings, const char* key, const QString& fallback)
{
    const QVariant value = settings.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

} // namespace

UpdaterSettingsView::UpdaterSettingsView(VantorUpdaterController& updater, QWidget* parent)
    : QWidget(parent), m_updater(&updater)
{
    // The pane's frame is as wide as it is designed; its height is a preference, which a small
    // screen takes down to what its content needs.
    setFixedWidth(designedSize.width());
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* product = new QGroupBox(QStringLiteral("Tavolin Vantor"));
    auto* productForm = new QFormLayout(product);
    QLabel* websiteLabel = plainLabel(QStringLiteral("Website"));
    // Read once here, since refresh() does not touch this row. Without the setting the row stays
    // visible with an empty value.
    QLabel* website = plainLabel(textSetting(updater.bundleSettings(), "VantorWebsiteHost", QString()));
    website->setObjectName(QStringLiteral("updates-website"));
    productForm->addRow(websiteLabel, website);
    layout->addWidget(product);

    auto* updates = new QGroupBox(QStringLiteral("Software Updates"));
    auto* updatesLayout = new QVBoxLayout(updates);
    auto* versionForm = new QFormLayout;
    m_version = plainLabel();
    m_version->setObjectName(QStringLiteral("updates-version"));
    QLabel* versionLabel = plainLabel(QStringLiteral("Version"));
    versionForm->addRow(versionLabel, m_version);
    updatesLayout->addLayout(versionForm);
    // The status line sits outside the form so that it can wrap onto as many lines as it needs.
    auto* statusLayout = new QHBoxLayout;
    m_statusIcon = new QLabel;
    m_statusIcon->setObjectName(QStringLiteral("updates-status-icon"));
    m_status = plainLabel();
    m_status->setObjectName(QStringLiteral("updates-status"));
    // Wrapping makes the pane's height depend on its width, which is why sizeHint() asks for
    // heightForWidth().
    m_status->setWordWrap(true);
    makeSecondary(m_status);
    statusLayout->addWidget(m_statusIcon, 0, Qt::AlignTop);
    statusLayout->addWidget(m_status, 1);
    updatesLayout->addLayout(statusLayout);
    auto* form = new QFormLayout;
    m_sourceLabel = plainLabel(QStringLiteral("Update source"));
    m_source = plainLabel();
    m_source->setObjectName(QStringLiteral("updates-source"));
    form->addRow(m_sourceLabel, m_source);
    m_lastCheckedLabel = plainLabel(QStringLiteral("Last checked"));
    m_lastChecked = plainLabel();
    m_lastChecked->setObjectName(QStringLiteral("updates-last-checked"));
    form->addRow(m_lastCheckedLabel, m_lastChecked);
    updatesLayout->addLayout(form);
    // The rows live in three forms (two sections, and the status line between two of them);
    // one label width lines up their value columns.
    const QList<QLabel*> rowLabels{websiteLabel, versionLabel, m_sourceLabel, m_lastCheckedLabel};
    // The widest label sets the width for all four: hints of 50, 55, 95 and 90 pixels give each a
    // minimum of 95.
    int labelWidth = 0;
    for (const QLabel* label : rowLabels)
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    for (QLabel* label : rowLabels)
        label->setMinimumWidth(labelWidth);
    m_check = new QPushButton(QStringLiteral("Check for Updates…"));
    m_check->setObjectName(QStringLiteral("updates-check"));
    updatesLayout->addWidget(m_check, 0, Qt::AlignLeft);
    layout->addWidget(updates);

    m_automatic = new QGroupBox;
    auto* automaticLayout = new QVBoxLayout(m_automatic);
    m_automaticChecks = new QCheckBox(QStringLiteral("Check for updates automatically"));
    m_automaticChecks->setObjectName(QStringLiteral("updates-automatic-checks"));
    m_automaticDownloads = new QCheckBox(QStringLiteral("Download and install updates when quitting"));
    m_automaticDownloads->setObjectName(QStringLiteral("updates-automatic-downloads"));
    m_footer = plainLabel();
    m_footer->setObjectName(QStringLiteral("updates-footer"));
    m_footer->setWordWrap(true);
    makeSecondary(m_footer);
    automaticLayout->addWidget(m_automaticChecks);
    automaticLayout->addWidget(m_automaticDownloads);
    automaticLayout->addWidget(m_footer);
    layout->addWidget(m_automatic);

    m_paused = new QGroupBox(QStringLiteral("Installation paused"));
    m_paused->setObjectName(QStringLiteral("updates-paused"));
    auto* pausedLayout = new QVBoxLayout(m_paused);
    auto* retry = new QPushButton(QStringLiteral("Save Recovery and Retry Installation"));
    retry->setObjectName(QStringLiteral("updates-retry"));
    auto* caption = plainLabel(
        QStringLiteral("If recovery still fails, save your projects and resolve the recovery error before retrying."));
    caption->setWordWrap(true);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    makeSecondary(caption);
    pausedLayout->addWidget(retry, 0, Qt::AlignLeft);
    pausedLayout->addWidget(caption);
    layout->addWidget(m_paused);
    // Takes up the spare height, so the groups stay together at the top when some of them are
    // hidden.
    layout->addStretch(1);

    connect(m_check, &QPushButton::clicked, &updater, &VantorUpdaterController::checkForUpdates);
    // A toggle shows the controller's value, which follows the update machinery's report.
    connect(m_automaticChecks, &QCheckBox::clicked, this, [this](bool value) {
        // The box has already flipped itself when clicked arrives. The refresh() below sets it
        // back to the controller's value if the change was not accepted, and also updates whether
        // the downloads box is enabled.
        if (m_updater)
            m_updater->setAutomaticallyChecks(value);
        refresh();
    });
    // Listens to clicked, not toggled: setChecked() in refresh() emits toggled, which would send
    // the displayed value back to the controller as if the user had chosen it.
    connect(m_automaticDownloads, &QCheckBox::clicked, this, [this](bool value) {
        if (m_updater)
            m_updater->setAutomaticallyDownloads(value);
        refresh();
    });
    connect(retry, &QPushButton::clicked, &updater, &VantorUpdaterController::retryInstallation);
    connect(&updater, &VantorUpdaterController::changed, this, &UpdaterSettingsView::refresh);
    // Fills the value labels and decides which rows and groups are visible before the first
    // changed signal arrives.
    refresh();
}

QSize UpdaterSettingsView::sizeHint() const
{
    // expandedTo() takes the larger value per dimension. If the wrapped texts need 530 pixels at
    // width 520, the hint is 520 by 530; if they need 450, or heightForWidth() returns -1, the
    // designed 490 stands.
    return designedSize.expandedTo(QSize(designedSize.width(), heightForWidth(designedSize.width())));
}

// Sets every changing widget from the controller's present state, so it can be run at any time and
// any number of times. Once the controller is gone it returns early and the last values stay on
// display.
void UpdaterSettingsView::refresh()
{
    if (!m_updater)
        return;
    const VantorUpdaterController& u = *m_updater;
    const QVariantMap& settings = u.bundleSettings();
    // Version "1.4" with build "27" reads "1.4 (27)"; with neither setting it reads "Development"
    // followed by a dash in parentheses.
    m_version->setText(textSetting(settings, "CFBundleShortVersionString", QStringLiteral("Development"))
                       + QStringLiteral(" (") + textSetting(settings, "CFBundleVersion", QStringLiteral("\u2014"))
                       + QStringLiteral(")"));
    m_status->setText(u.status());
    // The second argument is the style's own icon, used where the desktop's icon theme lacks the
    // named one.
    const QIcon icon = u.isConfigured()
        ? QIcon::fromTheme(QStringLiteral("security-high"), style()->standardIcon(QStyle::SP_DialogApplyButton))
        : QIcon::fromTheme(QStringLiteral("dialog-information"), style()->standardIcon(QStyle::SP_MessageBoxInformation));
    m_statusIcon->setPixmap(icon.pixmap(16, 16));
    // A pixmap carries no name, so the choice of icon is also recorded as a property that can be
    // read from the label.
    m_statusIcon->setProperty("symbol", u.isConfigured() ? "checkmark.shield" : "info.circle");

    // Without a configuration the host is empty, which hides the label and its value together
    // instead of leaving a bare caption.
    const QString host = u.configuration() ? u.configuration()->feedURL.host() : QString();
    m_sourceLabel->setVisible(!host.isEmpty());
    m_source->setVisible(!host.isEmpty());
    m_source->setText(host);
    const std::optional<QDateTime>& last = u.lastCheckDate();
    m_lastCheckedLabel->setVisible(last.has_value());
    m_lastChecked->setVisible(last.has_value());
    if (last) {
        const QLocale locale;
        const QDateTime local = last->toLocalTime();
        // The short time format may include seconds; "HH:mm:ss" is cut to "HH:mm", while a format
        // without them is unchanged.
        m_lastChecked->setText(locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
                               + locale.toString(local.time(), locale.timeFormat(QLocale::ShortFormat).remove(QStringLiteral(":ss"))));
    }
    m_check->setEnabled(u.canCheckForUpdates());

    m_automaticChecks->setChecked(u.automaticallyChecks());
    m_automaticDownloads->setChecked(u.automaticallyDownloads());
    // The toggles are off without an update service; the footer below them says why, and an
    // explanation the user must read is never greyed out with the controls it explains.
    m_automaticChecks->setEnabled(u.isConfigured());
    // Automatic downloads depend on automatic checks. With checks off this box is disabled but
    // still shows the controller's stored choice.
    m_automaticDownloads->setEnabled(u.isConfigured() && u.automaticallyChecks());
    m_footer->setText(u.isConfigured()
                          ? QStringLiteral("Updates and release notes must pass signature verification. Open designs are "
                                           "saved for recovery before restarting.")
                          : QStringLiteral("This local build has no active update service. A release must include its "
                                           "HTTPS feed, signing key, and a release manifest signed with that key beside "
                                           "the program, which is checked at start, before updates can be enabled."));
    m_paused->setVisible(u.installationIsPaused());
}
