/*
 * Keeps the replies of committed messages in korvan_resends, one row per message, keyed by a
 * SHA-256 of vehicle and text. repliesTo reads the newest row younger than the window. remember
 * queues its insert with the unit's commit through beforeCommit, so the row exists only if the
 * work was committed. sweep deletes older rows in a unit of its own. All ages are measured on the
 * server's millisecond clock, so both members of a pair compare against the same time.
 */
#include "resendtable.h"

#include "database.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

QString ResendTable::key(const QString &vehicle, const QString &message)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(vehicle.toUtf8());
    // The newline between vehicle and message keeps ("ab", "c") and ("a", "bc") from hashing the
    // same bytes.
    hash.addData(QByteArrayView("\n"));
    hash.addData(message.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QStringList> ResendTable::repliesTo(const QString &vehicle, const QString &message, qint64 windowMs)
{
    m_database.ensureOpen(); // the dialect is the opened connection's
    // Newest first and limited to one row, so a message remembered twice gives its latest replies;
    // the window is subtracted from the server's current milliseconds.
    QSqlQuery &row = m_database.exec(m_database.dialect().firstRows(u"select res_replies FROM korvan_resends WHERE res_key = ? AND res_at > "_s
                                                                     + m_database.dialect().serverMillis() + u" - ? ORDER BY res_at DESC"_s),
                                     { key(vehicle, message), windowMs });
    std::optional<QStringList> replies;
    if (row.next()) {
        replies.emplace();
        // A stored text that is not a JSON array still gives a present but empty list, not
        // std::nullopt.
        const QByteArray json = QByteArray::fromBase64(row.value(0).toString().toLatin1());
        for (const QJsonValue &reply : QJsonDocument::fromJson(json).array())
            replies->append(reply.toString());
    }
    row.finish();
    return replies;
}

void ResendTable::remember(const QString &vehicle, const QString &message, const QStringList &replies)
{
    const QByteArray text = QJsonDocument(QJsonArray::fromStringList(replies)).toJson(QJsonDocument::Compact).toBase64();
    // The limit applies to the Base64 text, which is about four thirds as long as the JSON.
    if (text.size() > MaxReplies)
        return;
    m_database.beforeCommit(u"INSERT INTO korvan_resends (res_key, res_replies, res_at) VALUES ('"_s + key(vehicle, message)
                            + u"', '"_s + QString::fromLatin1(text) + u"', "_s + m_database.dialect().serverMillis() + u')');
}

void ResendTable::sweep(qint64 windowMs)
{
    m_database.ensureOpen();
    m_database.unit([&] {
        m_database.exec(u"DELETE FROM korvan_resends WHERE res_at < "_s + m_database.dialect().serverMillis() + u" - ?"_s,
                        { windowMs });
    });
}
