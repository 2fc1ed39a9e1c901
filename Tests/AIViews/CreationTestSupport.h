#pragma once
// A creation sheet with a scripted relay and save panel, and the artwork it is sent.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <deque>
#include <functional>
#include <memory>

#include "AIRequests/AIRelayCalls.h"
#include "AIRequests/CreationDirection.h"
#include "AIRequests/VantorAIResponses.h"
#include "AIViews/CreationSheet.h"
#include "AIViews/CreationSheetController.h"
#include "App/DocumentFilePanel.h"
#include "App/VantorStore.h"
#include "Platform/Json/TextCodec.h"
#include "Support/ArtworkWebP.h"
#include "Support/Waiting.h"

namespace CreationTest {

inline bool settle(const std::function<bool()>& done, int timeoutMS = 20'000)
{
    return TestWaiting::runEventsUntil(done, timeoutMS);
}

using TestArtwork::artworkWebP;

inline VantorArtworkResponse artworkReply(const QByteArray& webp, std::optional<VantorAIUsage> usage = std::nullopt)
{
    VantorArtworkResponse r;
    r.imageBase64 = QString::fromLatin1(TextCodec::encodeBase64(webp));
    r.mimeType = QStringLiteral("image/webp");
    r.summary = QStringLiteral("Artwork.");
    r.usage = std::move(usage);
    return r;
}

// Answers artwork requests from a script, a moment later; an empty script holds the call.
struct ScriptedArtwork {
    std::deque<VantorResult<VantorArtworkResponse>> answers;
    int requests = 0;
    VantorCompletion<VantorArtworkResponse> held;

    AIRelayCalls relay()
    {
        AIRelayCalls calls;
        calls.requestArtwork = [this](const QString&, double, std::int64_t, const QString&,
                                      VantorCompletion<VantorArtworkResponse> done, CancellationToken) {
            ++requests;
            if (answers.empty()) {
                held = std::move(done);
                return;
            }
            auto answer = answers.front();
            answers.pop_front();
            QMetaObject::invokeMethod(QCoreApplication::instance(), [done, answer] { done(answer); }, Qt::QueuedConnection);
        };
        return calls;
    }
};

// A save panel that answers from a script and remembers what it was asked.
struct ScriptedPanel : DocumentFilePanel {
    std::optional<QString> answer;
    QStringList titles;
    QStringList suggestedNames;
    std::optional<QStringList> chooseFilesToOpen(const QString&, const QStringList&) override { return std::nullopt; }
    std::optional<QString> chooseSaveDestination(const QString& title, const QString& suggestedName,
                                                 const QStringList&, const QString&) override
    {
        titles.append(title);
        suggestedNames.append(suggestedName);
        return answer;
    }
};

// Each test starts without a saved form and leaves none behind.
struct DraftSetting {
    DraftSetting() { QSettings().remove(QLatin1String(CreationDraft::settingsKey)); }
    ~DraftSetting() { QSettings().remove(QLatin1String(CreationDraft::settingsKey)); }
};

// A creation sheet shown on its own, over a store without recovery. openSheet() opens a fresh
// one over the same store, relay and panel, as the user reopening it does.
struct SheetTest : ::testing::Test {
    DraftSetting clean;
    VantorStore store{std::nullopt};
    ScriptedArtwork relay;
    std::shared_ptr<ScriptedPanel> panel = std::make_shared<ScriptedPanel>();
    std::unique_ptr<CreationSheet> sheet = openSheet();

    std::unique_ptr<CreationSheet> openSheet()
    {
        auto made = std::make_unique<CreationSheet>(&store, relay.relay(), panel);
        made->show();
        return made;
    }
    CreationFormPanel* form() const { return sheet->form(); }
    AICreationController& flow() const { return sheet->controller()->flow(); }
};

} // namespace CreationTest
