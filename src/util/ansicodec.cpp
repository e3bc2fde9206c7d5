#include "ansicodec.h"

#include <QStringDecoder>

namespace {

// Windows-1252 is Latin-1 but for 0x80 to 0x9F. Its table is kept here: a Qt without ICU (the
// Windows builds) has no such code page, and the fallback would turn "€" into "?" silently.
// The five bytes the code page leaves undefined keep the code point of the same value, as
// Windows does, so every byte survives a round trip.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isWindows1252(QByteArrayView name)
{
    return name.compare("windows-1252", Qt::CaseInsensitive) == 0 || name.compare("cp1252", Qt::CaseInsensitive) == 0;
}

} // namespace

AnsiCodec::AnsiCodec(const char *codePage)
{
    QStringDecoder decoder(codePage, QStringConverter::Flag::Stateless);
    const bool own = isWindows1252(codePage) || !decoder.isValid();
    m_fromUnicode.fill('?');
    for (int b = 0; b < 256; ++b) {
        char16_t u = char16_t(b);
        if (own) {
            if (b >= 0x80 && b < 0xA0)
                u = Windows1252High[b - 0x80];
        } else {
            const char byte = char(b);
            const QString s = decoder.decode(QByteArrayView(&byte, 1));
            // A byte the code page leaves undefined keeps the code point of the same value.
            if (s.size() == 1 && s[0] != QChar::ReplacementCharacter)
                u = s[0].unicode();
        }
        m_toUnicode[b] = u;
        m_fromUnicode[u] = quint8(b);
    }
}

QString AnsiCodec::decode(QByteArrayView bytes) const
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    for (char c : bytes)
        *d++ = m_toUnicode[quint8(c)];
    return out;
}

QByteArray AnsiCodec::encode(QStringView text) const
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char *d = out.data();
    for (QChar c : text)
        *d++ = char(m_fromUnicode[c.unicode()]);
    return out;
}

const AnsiCodec &AnsiCodec::instance()
{
    static const AnsiCodec codec;
    return codec;
}
