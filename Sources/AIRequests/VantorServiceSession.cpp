/*
 * Sends JSON requests to the relay with a bearer token held in memory, and renews that token when
 * it is missing, close to expiry or rejected. An AI request goes through ensureAccessToken(),
 * requestBody() and handleReply(); a 401 for an expired session leads back through
 * ensureAccessToken() to a single resend. Callers that need a token at the same time queue in
 * m_refreshWaiters behind one refresh. m_generation reveals a change of credentials,
 * m_refreshSerial tells an abandoned refresh from the current one, and callbacks check m_alive
 * before they touch the session.
 */
#include "AIRequests/VantorServiceSession.h"

#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <charconv>

#include "Updates/AppInfo.h"

// A rejected address leaves relayBaseURL empty, and requests then end with notSetUp.
VantorServiceSession::Settings VantorServiceSession::loadSettings(QSettings& store)
{
    Settings settings;
    const QString base = store.value(QLatin1String(relayBaseURLKey)).toString();
    if (isRelayBaseURL(base))
        settings.relayBaseURL = base;
    QString device = store.value(QLatin1String(deviceIDKey)).toString();
    // An absent value and a damaged one both parse to the null UUID, so both are replaced. The new
    // identifier is stored so that later runs send the same one.
    if (QUuid::fromString(device).isNull()) {
        device = QUuid::createUuid().toString(QUuid::WithoutBraces);
        store.setValue(QLatin1String(deviceIDKey), device);
    }
    settings.deviceID = device;
    settings.bundleVersion = AppInfo::bundleSettings().value(QStringLiteral("CFBundleVersion"));
    return settings;
}

bool VantorServiceSession::isRelayBaseURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // The empty path also rules out a trailing slash, so joining the base to a path that starts
    // with "/" gives exactly one slash. The final comparison rejects text that QUrl would rewrite,
    // such as an upper-case scheme.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && url.userInfo().isEmpty() && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment()
        && url.toString() == text;
}

// The variant must hold a string; a numeric variant gives the fallback. "+15" gives 15 and "-3"
// gives -3, while "1.2" and a lone "+" give the fallback.
std::int64_t VantorServiceSession::buildNumber(const QVariant& bundleVersion, std::int64_t fallback)
{
    if (bundleVersion.typeId() != QMetaType::QString)
        return fallback;
    const QString text = bundleVersion.toString();
    const qsizetype digitsStart = !text.isEmpty() && (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    // True for empty text (0 == 0) and for a sign alone (1 == 1). Returning here also keeps the
    // text[0] below in range.
    if (digitsStart == text.size())
        return fallback;
    for (qsizetype i = digitsStart; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return fallback;
    }
    // from_chars reads a minus sign itself, never a plus.
    const QByteArray number = text.mid(text[0] == u'+' ? 1 : 0).toLatin1();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.constData(), number.constData() + number.size(), value);
    // The characters were checked above, so what can still fail is the range: 9223372036854775808
    // is one too large and gives the fallback.
    if (error != std::errc() || end != number.constData() + number.size())
        return fallback;
    return value;
}

VantorServiceSession::VantorServiceSession(Settings settings, std::shared_ptr<VantorAccessTokenSource> tokens,
                                           QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_tokens(std::move(tokens))
{
    // Settings can be built without loadSettings(), so the address is checked here too. Empty is
    // the one state the request methods test for.
    if (!isRelayBaseURL(m_settings.relayBaseURL))
        m_settings.relayBaseURL.clear();
    // The token source has no way to be told to stop, and a cancellation token has no
    // signal: waiting callers are looked at briefly and often instead.
    m_waiterCheck.setInterval(20);
    connect(&m_waiterCheck, &QTimer::timeout, this, &VantorServiceSession::checkWaiters);
}

// Callbacks test alive.expired(). m_alive is the last member declared and so the first destroyed,
// which means a callback that runs while m_transport is torn down already finds it expired. Keep
// it last.
VantorServiceSession::~VantorServiceSession()
{
    *m_alive = false;
}

QDeadlineTimer VantorServiceSession::requestDeadline(const std::optional<QDeadlineTimer>& deadline)
{
    return deadline ? *deadline : QDeadlineTimer(VantorHTTPSAccountTransport::resourceTimeout);
}

// `done` may run before this returns: with a usable token, a passed deadline, no token source, or
// a source that answers at once. Success carries no token; the caller reads m_accessToken
// afterwards.
void VantorServiceSession::ensureAccessToken(const std::optional<QString>& rejectedToken, VantorDone done,
                                             CancellationToken cancellation, QDeadlineTimer deadline)
{
    // A held token always differs from an absent rejected one, so then only the expiry counts: 45
    // seconds left means a refresh, 90 does not. If a request was refused with an old token and
    // another has already fetched a new one, the new one is used without a refresh.
    if (m_accessToken && m_accessToken != rejectedToken
        && m_accessTokenExpiry > QDateTime::currentDateTimeUtc().addSecs(60)) {
        done(nullptr);
        return;
    }
    if (deadline.hasExpired()) {
        done(std::make_exception_ptr(HTTPSTransferError(HTTPSTransferError::Kind::timedOut)));
        return;
    }
    // Queued before the source is asked, because the source may answer inside obtainToken() and
    // finishRefresh() serves only callers already in the list.
    m_refreshWaiters.append(TokenWaiter{std::move(done), std::move(cancellation), deadline});
    if (!m_waiterCheck.isActive())
        m_waiterCheck.start();
    // The refresh under way will serve this caller too; its own rejected token is not passed to
    // the source.
    if (m_refreshing)
        return;
    // Without a token source there is no sign-in to renew: the user is told that AI access is
    // not set up, not that a sign-in expired.
    if (!m_tokens) {
        finishRefresh(std::make_exception_ptr(VantorAccountError::notSetUp()));
        return;
    }
    m_refreshing = true;
    // If refresh 1 is abandoned, checkWaiters() raises the serial to 2 and the next refresh takes
    // 3. A late answer to refresh 1 then fails the comparison even though a refresh is running.
    const std::uint64_t serial = ++m_refreshSerial;
    const std::int64_t generation = m_generation;
    std::weak_ptr<bool> alive = m_alive;
    m_tokens->obtainToken(rejectedToken, [this, alive, generation, serial](VantorResult<VantorAccessToken> result) {
        if (alive.expired())
            return;
        // Everyone stopped waiting for this refresh and it was given up: its answer, late,
        // belongs to nobody.
        if (!m_refreshing || serial != m_refreshSerial)
            return;
        m_refreshing = false;
        // A token that arrives after a sign-out or an account change belongs to the old
        // credentials: it is not kept, and the waiters see the new generation.
        if (!result.error && generation == m_generation) {
            m_accessToken = result.value->value;
            m_accessTokenExpiry = result.value->expiresAt;
            emit credentialsChanged();
        }
        // After a change of credentials the error can be null although no token was kept. Waiters
        // must therefore compare generations themselves, as requestWithToken() and the 401 path
        // do.
        finishRefresh(result.error);
    });
}

void VantorServiceSession::finishRefresh(std::exception_ptr error)
{
    m_refreshing = false;
    m_waiterCheck.stop();
    // The list is emptied before any callback runs. A waiter that calls ensureAccessToken() again
    // joins a new list, not the one being walked, and can start a new refresh and the timer.
    const QList<TokenWaiter> waiters = std::exchange(m_refreshWaiters, {});
    for (const TokenWaiter& waiter : waiters)
        waiter.done(error);
}

// Runs every 20 ms while callers wait. Cancellation is tested first, so a waiter that is both
// cancelled and out of time gets CancellationError.
void VantorServiceSession::checkWaiters()
{
    QList<std::pair<VantorDone, std::exception_ptr>> ended;
    for (qsizetype i = 0; i < m_refreshWaiters.size();) {
        const TokenWaiter& waiter = m_refreshWaiters[i];
        std::exception_ptr reason;
        if (waiter.cancellation.isCancelled())
            reason = std::make_exception_ptr(CancellationError());
        else if (waiter.deadline.hasExpired())
            reason = std::make_exception_ptr(HTTPSTransferError(HTTPSTransferError::Kind::timedOut));
        if (!reason) {
            ++i;
            continue;
        }
        // The callback is copied out before removeAt(), which ends the life of what `waiter`
        // refers to. The index stays put because the next waiter moves into this place.
        ended.append({waiter.done, reason});
        m_refreshWaiters.removeAt(i);
    }
    if (m_refreshWaiters.isEmpty()) {
        m_waiterCheck.stop();
        if (m_refreshing) { // nobody waits any more: the next caller starts afresh
            m_refreshing = false;
            ++m_refreshSerial;
        }
    }
    // The state is settled before anyone hears of it: a waiter may start a new request.
    for (const auto& [done, reason] : ended)
        done(reason);
}

// A refresh under way is not stopped. Its token fails the generation test when it arrives and is
// not kept.
void VantorServiceSession::signOut()
{
    m_accessToken.reset();
    m_accessTokenExpiry = {};
    ++m_generation;
    emit credentialsChanged();
}

void VantorServiceSession::setAccessTokenSource(std::shared_ptr<VantorAccessTokenSource> tokens)
{
    // Replaced before signOut() announces the change, so a listener that starts a refresh asks the
    // new source.
    m_tokens = std::move(tokens);
    signOut();
}

void VantorServiceSession::requestBody(const QString& path, const std::optional<QByteArray>& bodyJson,
                                       const std::optional<QString>& bearer, bool retriedAuthentication,
                                       const CancellationToken& cancellation, QDeadlineTimer deadline,
                                       VantorCompletion<QByteArray> done)
{
    if (m_settings.relayBaseURL.isEmpty()) {
        done(VantorResult<QByteArray>::failure(std::make_exception_ptr(VantorAccountError::notSetUp())));
        return;
    }
    // The base address ends at the host or port, so a path without its slash would run into that
    // part and change where the request goes.
    if (!path.startsWith(QLatin1Char('/'))) {
        done(VantorResult<QByteArray>::failure(std::make_exception_ptr(VantorAccountError::unavailable())));
        return;
    }
    // The time left is read again below and raised to at least 1 ms, so a deadline that passes in
    // between does not give a zero limit.
    if (deadline.hasExpired()) {
        done(VantorResult<QByteArray>::failure(
            std::make_exception_ptr(HTTPSTransferError(HTTPSTransferError::Kind::timedOut))));
        return;
    }
    HTTPSTransport::Request request;
    request.url = QUrl(m_settings.relayBaseURL + path, QUrl::StrictMode);
    request.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-store"}};
    if (bodyJson) {
        request.method = "POST";
        request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        request.body = *bodyJson;
    }
    if (bearer)
        request.headers.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer " + bearer->toUtf8()));
    request.cancellation = cancellation;
    // What is left of the request's time (a refresh and a resend share it).
    request.totalTimeout = std::max(std::chrono::milliseconds(1),
                                    std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline.remainingTimeAsDuration()));
    std::weak_ptr<bool> alive = m_alive;
    // The callback carries every argument of the request, because handleReply() may have to send
    // it again.
    m_transport.send(request, this,
                     [this, alive, path, bodyJson, bearer, retriedAuthentication, cancellation, deadline,
                      done](VantorResult<VantorHTTPSAccountTransport::Validated> reply) {
                         if (alive.expired())
                             return;
                         if (reply.error) {
                             done(VantorResult<QByteArray>::failure(reply.error));
                             return;
                         }
                         handleReply(path, bodyJson, bearer, retriedAuthentication, cancellation, deadline,
                                     *reply.value, done);
                     });
}

// The order of the tests matters: success first, then the AI paths, then the general statuses.
// Each path completes `done` once or hands it on to the resend.
void VantorServiceSession::handleReply(const QString& path, const std::optional<QByteArray>& bodyJson,
                                       const std::optional<QString>& bearer, bool retriedAuthentication,
                                       const CancellationToken& cancellation, QDeadlineTimer deadline,
                                       const VantorHTTPSAccountTransport::Validated& reply,
                                       VantorCompletion<QByteArray> done)
{
    const auto fail = [&done](auto error) {
        done(VantorResult<QByteArray>::failure(std::make_exception_ptr(std::move(error))));
    };
    const int status = reply.statusCode;
    if (status >= 200 && status <= 299) {
        done(VantorResult<QByteArray>::success(reply.body));
        return;
    }
    const std::optional<VantorServiceError> envelope = VantorServiceError::decode(reply.body);
    // AI paths leave here for every failure except 401, so a 429 on one of them gives the relay's
    // own message and usage, not rateLimited. A 401 goes on so that the token can be renewed.
    if (VantorHTTPSAccountTransport::isAIPath(path) && status != 401) {
        const std::optional<QString> message = envelope ? envelope->error.message : std::nullopt;
        fail(VantorAIRequestError(message.value_or(QStringLiteral("AI is temporarily unavailable. Your design has not changed.")),
                                  envelope ? envelope->error.usage : std::nullopt));
        return;
    }
    if (status == 429) {
        // A missing value gives 60 seconds; 0 is raised to 1 and 100,000 is lowered to 86,400.
        const std::int64_t seconds = envelope && envelope->error.retryAfter ? *envelope->error.retryAfter : 60;
        fail(VantorAccountError::rateLimited(int(std::clamp<std::int64_t>(seconds, 1, 86'400))));
        return;
    }
    if (status == 401) {
        const bool expired = envelope
            && (envelope->error.code == QLatin1String("session_expired")
                || envelope->error.code == QLatin1String("login_required"));
        // A renewal needs a token that was sent, a first attempt and an envelope naming one of the
        // two codes. The retry flag makes a second 401 final instead of starting a loop.
        if (!bearer || retriedAuthentication || !expired) {
            fail(VantorAccountError::unauthorized());
            return;
        }
        const std::int64_t generation = m_generation;
        std::weak_ptr<bool> alive = m_alive;
        // The refused token is passed along so that ensureAccessToken() does not accept the same
        // one again.
        ensureAccessToken(
            bearer,
            [this, alive, generation, path, bodyJson, cancellation, deadline, done](std::exception_ptr error) {
                if (alive.expired())
                    return;
                if (error) {
                    done(VantorResult<QByteArray>::failure(error));
                    return;
                }
                // The credentials changed during the wait, so the request ends here instead of
                // being resent under another account.
                if (generation != m_generation || !m_accessToken) {
                    done(VantorResult<QByteArray>::failure(std::make_exception_ptr(CancellationError())));
                    return;
                }
                // Takes the token held now, not the refused one. The deadline is still the first
                // one: if 30 of 210 seconds are gone, the resend has 180.
                requestBody(path, bodyJson, m_accessToken, true, cancellation, deadline, done);
            },
            cancellation, deadline);
        return;
    }
    if (status == 503)
        fail(VantorAccountError::unavailable());
    else
        fail(VantorAccountError::network());
}
