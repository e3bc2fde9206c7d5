#include "script.h"

#include "util/ansicodec.h"

namespace timhost {

namespace {

// Returns a value from 0 to 15 for a hex digit in either case, or -1, so a caller can reject a bad
// escape with one sign test.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Accepts only '0' to '9', so each digit that parseNumber adds is between 0 and 9.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Only space and tab count as blanks; they end a directive name and separate the @split count from
// its text.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Decimal digits only: no sign, no blanks; eight digits keep it well inside int.
std::optional<int> parseNumber(QStringView s)
{
    if (s.isEmpty() || s.size() > 8)
        return std::nullopt;
    int value = 0;
    for (const QChar c : s) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        // For "250" the value goes 2, then 25, then 250; the largest accepted input, 99999999,
        // fits in int.
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

QString unencodableMessage(QStringView text, qsizetype i)
{
    // A valid surrogate pair is joined so the message names the whole character, such as 1F600,
    // rather than its first half. rightJustified pads short values, so 3B1 prints as 03B1.
    char32_t codePoint = text[i].unicode();
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
    return QStringLiteral("character U+%1 has no Windows-1252 byte; write the byte as \\xNN")
        .arg(QString::number(codePoint, 16).toUpper().rightJustified(4, u'0'));
}

} // namespace

std::optional<QByteArray> expandEscapes(QStringView text, QString *error)
{
    // The reason is stored only when the caller passed an error string; one bad character rejects
    // the whole text.
    const auto fail = [error](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };

    // The gateway's own table: Qt has no Windows-1252 without ICU (on Windows).
    const AnsiCodec &codec = AnsiCodec::instance();

    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            // Windows-1252 is one byte per character; anything else (unmapped
            // characters, surrogates) becomes "?" and cannot be sent as typed.
            const QByteArray byte = codec.encode(text.sliced(i, 1));
            // A literal '?' also encodes to "?", so only other characters that come back as "?"
            // count as unencodable.
            if (byte == "?" && text[i] != u'?')
                return fail(unencodableMessage(text, i));
            out += byte;
            continue;
        }
        // Steps past the backslash to the escape letter; a backslash in last place has nothing to
        // escape.
        if (++i == text.size())
            return fail(QStringLiteral("backslash at end of line; write \\\\ for a backslash"));
        switch (text[i].unicode()) {
        case u'r':
            out += '\r';
            break;
        case u'n':
            out += '\n';
            break;
        case u't':
            out += '\t';
            break;
        case u'\\':
            out += '\\';
            break;
        case u'x': {
            // Each digit is bounds-checked separately, so "\x4" at the end of the text and "\x4g"
            // both fail without reading past the text.
            const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return fail(QStringLiteral("\\x needs two hex digits"));
            // For "\x40", high 4 and low 0 give 64, the byte '@'. Adding 2 skips both digits, and
            // the loop's own increment moves past the last one.
            out += char(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return fail(QStringLiteral("unknown escape \\%1; write \\\\ for a backslash").arg(text[i]));
        }
    }
    return out;
}

// Writes the escapes expandEscapes reads. Printable ASCII from 0x20 to 0x7E stays as is. Every
// other byte, including 0x7F and all bytes from 0x80, becomes \x with two uppercase digits, so
// 0x1B gives "\x1B".
QByteArray escapeBytes(QByteArrayView bytes)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Unsigned values keep bytes from 0x80 up from going negative, so the range test and both
        // hex lookups stay within 0 to 15.
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (b >= 0x20 && b < 0x7F) {
                out += char(b);
            } else {
                out += "\\x";
                out += hexDigits[b >> 4];
                out += hexDigits[b & 0x0F];
            }
        }
    }
    return out;
}

// Stops at the first error and returns no steps, only the message and its line. Otherwise each
// step records the line it came from. Empty lines and lines starting with # are skipped.
ParseResult parseScript(QStringView text, int defaultWaitMs)
{
    ParseResult result;
    // Clearing the collected steps means a failed parse never returns a partial script.
    const auto fail = [&result](int line, const QString &why) {
        result.steps.clear();
        result.error = why;
        result.errorLine = line;
        return result;
    };

    std::optional<Step> batch; // the open @batch, collecting its lines
    int lineNo = 0;
    // Lines are counted from 1, including skipped ones, so an error points at the line as written.
    for (QStringView line : text.split(u'\n')) {
        ++lineNo;
        // Scripts saved with CRLF line ends must send the same bytes; a CR to send is written \r.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;

        if (!line.startsWith(u'@')) {
            QString why;
            const std::optional<QByteArray> bytes = expandEscapes(line, &why);
            if (!bytes)
                return fail(lineNo, why);
            // Inside @batch, lines are joined with nothing between them, so "AB" and "C\r\n"
            // become one send of "ABC\r\n". Outside a batch, each line is its own Send step.
            if (batch)
                batch->bytes += *bytes;
            else
                result.steps.append(Step{.kind = Step::Kind::Send, .bytes = *bytes, .line = lineNo});
            continue;
        }

        // The name runs from after '@' to the first blank. rest keeps that blank, which @split
        // relies on, while argument is rest trimmed; for "@wait 500" the name is "wait" and the
        // argument is "500".
        qsizetype nameEnd = 1;
        while (nameEnd < line.size() && !isBlank(line[nameEnd]))
            ++nameEnd;
        const QStringView name = line.sliced(1, nameEnd - 1);
        const QStringView rest = line.sliced(nameEnd);
        const QStringView argument = rest.trimmed();
        const QString takesNoArgument = QStringLiteral("@%1 takes no argument").arg(name);

        if (batch) {
            if (name != u"end")
                return fail(lineNo,
                            QStringLiteral("only @end may appear inside @batch; "
                                           "write \\x40 for a message starting with @"));
            if (!argument.isEmpty())
                return fail(lineNo, takesNoArgument);
            if (batch->bytes.isEmpty())
                return fail(batch->line, QStringLiteral("@batch has no message lines"));
            result.steps.append(std::move(*batch));
            batch.reset();
        } else if (name == u"pause" || name == u"wait") {
            const bool isWait = name == u"wait";
            // Only @wait may leave out its time, and it then uses defaultWaitMs. A sign, an inner
            // blank or more than eight digits fails for both directives.
            const std::optional<int> ms
                = isWait && argument.isEmpty() ? defaultWaitMs : parseNumber(argument);
            if (!ms)
                return fail(lineNo,
                            QStringLiteral("@%1 needs a time in milliseconds, 0 to 99999999").arg(name));
            result.steps.append(
                Step{.kind = isWait ? Step::Kind::Wait : Step::Kind::Pause, .ms = *ms, .line = lineNo});
        } else if (name == u"batch") {
            if (!argument.isEmpty())
                return fail(lineNo, takesNoArgument);
            // The whole batch becomes one Send step tagged with the @batch line, so an empty or
            // unclosed batch is reported there.
            batch = Step{.kind = Step::Kind::Send, .line = lineNo};
        } else if (name == u"split") {
            // TEXT starts after the one blank that follows N, so it may itself start with blanks.
            qsizetype start = 0;
            // For "@split 3 ABCDE", rest is " 3 ABCDE": leading blanks are skipped, "3" is read,
            // one blank must follow it, and TEXT is "ABCDE".
            while (start < rest.size() && isBlank(rest[start]))
                ++start;
            qsizetype digitsEnd = start;
            while (digitsEnd < rest.size() && isAsciiDigit(rest[digitsEnd]))
                ++digitsEnd;
            const std::optional<int> splitAt = parseNumber(rest.sliced(start, digitsEnd - start));
            if (!splitAt || digitsEnd == rest.size() || !isBlank(rest[digitsEnd]))
                return fail(lineNo, QStringLiteral("usage: @split N TEXT"));
            QString why;
            const std::optional<QByteArray> bytes = expandEscapes(rest.sliced(digitsEnd + 1), &why);
            if (!bytes)
                return fail(lineNo, why);
            if (bytes->size() < 2)
                return fail(lineNo, QStringLiteral("@split needs a TEXT of at least two bytes"));
            // N must leave at least one byte on each side, so a 5-byte TEXT allows N from 1 to 4.
            if (*splitAt < 1 || *splitAt >= bytes->size())
                return fail(lineNo,
                            QStringLiteral("@split needs N from 1 to %1 (TEXT has %2 bytes)")
                                .arg(bytes->size() - 1)
                                .arg(bytes->size()));
            result.steps.append(
                Step{.kind = Step::Kind::Split, .bytes = *bytes, .splitAt = *splitAt, .line = lineNo});
        } else if (name == u"close") {
            if (!argument.isEmpty())
                return fail(lineNo, takesNoArgument);
            result.steps.append(Step{.kind = Step::Kind::Close, .line = lineNo});
        } else if (name == u"end") {
            return fail(lineNo, QStringLiteral("@end without @batch"));
        } else {
            return fail(lineNo,
                        QStringLiteral("unknown directive @%1; "
                                       "write \\x40 for a message starting with @")
                            .arg(name));
        }
    }
    if (batch)
        return fail(batch->line, QStringLiteral("@batch is not closed by @end"));
    return result;
}

// Bytes outside brackets are dropped, and an unfinished message stays in the buffer from its '['
// so a later call can complete it. For "xx[A][B" the call returns "[A]" and leaves "[B"; with no
// '[' at all, the buffer is emptied.
QList<QByteArray> takeMessages(QByteArray &buffer)
{
    QList<QByteArray> messages;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = buffer.indexOf('[', pos);
        if (open < 0) {
            pos = buffer.size();
            break;
        }
        // The first ']' after '[' closes the message, so "[A[B]" comes out as one message.
        const qsizetype close = buffer.indexOf(']', open);
        if (close < 0) {
            pos = open;
            break;
        }
        messages.append(buffer.mid(open, close - open + 1));
        pos = close + 1;
    }
    buffer.remove(0, pos);
    return messages;
}

// Matches by leading name and comma and returns the replies, each ending in \r\n, or none for any
// other message. The comma keeps "[RS2_GRO," from matching "[RS2_GRO_DEL,".
QList<QByteArray> hostAnswers(QByteArrayView message)
{
    // The order's vehicle and ride: the two fields after the head, up to the record separator.
    const auto order = [&message](qsizetype head) {
        QByteArray rest = message.sliced(head).toByteArray();
        // With no record separator, the last byte, the closing ']', is dropped. For
        // "[RS2_GRO,12,34]", head 9 leaves "12,34]", which becomes "12,34", and the reply is
        // "[RS2_GRO_TACK,12,34]\r\n".
        rest.truncate(rest.indexOf('\x1E') < 0 ? rest.size() - 1 : rest.indexOf('\x1E'));
        return rest;
    };
    if (message.startsWith("[RS2_GR2,"))
        return { "[RS2_GR2_ADAP_TACK," + order(9) + "]\r\n" };
    if (message.startsWith("[RS2_GRO,"))
        return { "[RS2_GRO_TACK," + order(9) + "]\r\n" };
    if (message.startsWith("[RS2_GRO_DEL,"))
        return { "[RS2_GRO_DEL_ACK," + order(13) + "]\r\n" };
    if (message.startsWith("[RS2_RIT,"))
        return { QByteArray("[RS2_RIT_ACK]\r\n") };
    if (message.startsWith("[RS2_VRY,"))
        return { QByteArray("[RS2_VRY_ACK]\r\n") };
    if (message.startsWith("[RS2_RGD_REQ,") && message.endsWith("]")) {
        // Takes what lies between the 13-byte prefix and the final ']', so "[RS2_RGD_REQ,7]" gives
        // vehicle "7".
        const QByteArray vehicle = message.sliced(13, message.size() - 14).toByteArray();
        // A position near Utrecht, as the terminals write it: radians times 10^8.
        return { QByteArray("[RS2_RGD_REQ_ACK]\r\n"), "[RS2_RGD," + vehicle + ",0,91437890,8529634]\r\n" };
    }
    return {};
}

} // namespace timhost

