/*
 * Computes SHA-256 digests, either over bytes fed in pieces or in one call over a whole buffer.
 * The pieces go into an OpenSSL context that the hasher owns, started on construction and again
 * after a successful finish. The one-call path needs no hasher. OpenSSL failures surface as
 * exceptions, while a device that cannot be read gives false.
 */
#include "Platform/Crypto/Sha256.h"

#include <QIODevice>
#include <array>
#include <new>
#include <stdexcept>

#include <openssl/evp.h>

namespace {

// Fetched once: the implicit lookup behind EVP_sha256() would run on every init.
const EVP_MD* sha256Method()
{
    // Set once, so a failed fetch stays null and later calls throw too.
    static EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!method)
        throw std::runtime_error("SHA-256 is not available from OpenSSL");
    return method;
}

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string("SHA-256 failed: ") + what);
}

} // namespace

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Context()
    {
        if (!ctx)
            throw std::bad_alloc();
        restart();
    }
    ~Context() { EVP_MD_CTX_free(ctx); }
    void restart()
    {
        if (EVP_DigestInit_ex2(ctx, sha256Method(), nullptr) != 1)
            fail("init");
    }
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
// A moved-from hasher holds no context: assign to it before feeding or finishing it again.
Sha256::Sha256(Sha256&&) noexcept = default;

Sha256::Sha256(const Sha256& other) : m_context(std::make_unique<Context>())
{
    *this = other;
}

Sha256& Sha256::operator=(const Sha256& other)
{
    if (this == &other)
        return *this;
    if (!m_context) // moved from
        m_context = std::make_unique<Context>();
    if (EVP_MD_CTX_copy_ex(m_context->ctx, other.m_context->ctx) != 1)
        fail("copy");
    return *this;
}

Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(QByteArrayView bytes)
{
    if (!bytes.isEmpty() && EVP_DigestUpdate(m_context->ctx, bytes.data(), size_t(bytes.size())) != 1)
        fail("update");
}

bool Sha256::update(QIODevice& device)
{
    constexpr qint64 kBlockBytes = 1 << 20;
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(block.data(), kBlockBytes);
        if (got < 0)
            return false;
        // Zero bytes count as success only if the device says it is at its end.
        if (got == 0)
            return device.atEnd();
        update(QByteArrayView(block.constData(), got));
    }
}

QByteArray Sha256::finish()
{
    QByteArray digest(digestBytes, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_context->ctx, reinterpret_cast<unsigned char*>(digest.data()), &size) != 1
        || size != unsigned(digestBytes))
        fail("final");
    // A finalized context takes no more data until it is initialized again.
    m_context->restart();
    return digest;
}

QString Sha256::finishHex() { return hex(finish()); }

QByteArray Sha256::hash(QByteArrayView bytes)
{
    QByteArray digest(digestBytes, Qt::Uninitialized);
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), reinterpret_cast<unsigned char*>(digest.data()), &size,
                   sha256Method(), nullptr) != 1
        || size != unsigned(digestBytes))
        fail("digest");
    return digest;
}

QString Sha256::hashHex(QByteArrayView bytes) { return hex(hash(bytes)); }

QString Sha256::hex(const QByteArray& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    QString text(digest.size() * 2, Qt::Uninitialized);
    QChar* out = text.data();
    for (char c : digest) {
        // Where char is signed, a byte from 0x80 up would give a negative index. As unsigned, 0xA7
        // gives 10 and 7, so "a7".
        const auto b = static_cast<unsigned char>(c);
        *out++ = QLatin1Char(digits[b >> 4]);
        *out++ = QLatin1Char(digits[b & 15]);
    }
    return text;
}
