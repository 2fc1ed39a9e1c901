#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

class QIODevice;

// SHA-256 through OpenSSL's EVP interface, which uses the processor's SHA instructions
// (several times the speed of a portable routine on project-sized inputs). Feed large
// inputs piece by piece with update(): nothing is copied or joined to hash them.
class Sha256 {
public:
    static constexpr qsizetype digestBytes = 32;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    // A copy holds the state of everything fed so far: fed the same bytes afterwards, the two
    // give the same digest (a text hashed once up to a point, then finished in several ways).
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);

    void update(QByteArrayView bytes);
    // Reads the device to its end in blocks; false when reading fails (the digest so far
    // is then of no use).
    bool update(QIODevice& device);

    // The 32-byte digest of everything fed since construction or the last finish; the
    // hasher then starts over.
    QByteArray finish();
    // The same as 64 lower-case hexadecimal characters.
    QString finishHex();

    static QByteArray hash(QByteArrayView bytes);
    static QString hashHex(QByteArrayView bytes);
    // Lower-case hexadecimal text of a raw digest.
    static QString hex(const QByteArray& digest);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};
