#include "base/CryptGeting.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <openssl/evp.h>

#include <vector>

namespace {

std::string Digest(const EVP_MD* aType, const unsigned char* aData, size_t aSize, bool aUpper) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(aData, aSize, md, &len, aType, nullptr) != 1) return "";
    static const char Lower[] = "0123456789abcdef";
    static const char Upper[] = "0123456789ABCDEF";
    const char* hex = aUpper ? Upper : Lower;
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 0x0F];
    }
    return out;
}

}  // namespace

std::string CryptMD5(const std::string& aText) {
    QString text = QString::fromUtf8(aText.data(), static_cast<qsizetype>(aText.size()));
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<size_t>(text.size()) * 2);
    for (QChar c : text) {
        bytes.push_back(static_cast<unsigned char>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c.unicode() >> 8));
    }
    // As many bytes as the text has characters: its first half.
    size_t length = static_cast<size_t>(text.size());
    return Digest(EVP_md5(), bytes.data(), length, true);
}

std::string SHA1FromString(const std::string& aText) {
    QString text = QString::fromUtf8(aText.data(), static_cast<qsizetype>(aText.size()));
    std::string ascii;
    for (uint cp : text.toUcs4()) ascii += cp < 0x80 ? static_cast<char>(cp) : '?';
    return Digest(EVP_sha1(), reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size(), false);
}

std::string CreateUUID() {
    QUuid uuid = QUuid::createUuid();
    if (uuid.isNull()) return "";
    return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::string Base64Encode(const std::string& aBytes) {
    std::string out(4 * ((aBytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(aBytes.data()), static_cast<int>(aBytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}
