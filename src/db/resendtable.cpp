#include "resendtable.h"

#include "database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

using namespace Qt::Literals::StringLiterals;

std::optional<QStringList> ResendTable::repliesTo(const QString &vehicle, const QString &message, qint64 windowMs)
{
    if (message.size() > MaxMessage)
        return std::nullopt;
    m_database.ensureOpen(); // the dialect is the opened connection's
    QSqlQuery &row = m_database.exec(m_database.dialect().firstRows(
                                         u"select res_replies FROM korvan_resends WHERE res_vehicle = ? AND res_at > "_s
                                         + m_database.dialect().serverMillis() + u" - ? AND res_message = ? ORDER BY res_at DESC"_s),
                                     { vehicle, windowMs, message });
    std::optional<QStringList> replies;
    if (row.next()) {
        replies.emplace();
        for (const QJsonValue &reply : QJsonDocument::fromJson(row.value(0).toString().toUtf8()).array())
            replies->append(reply.toString());
    }
    row.finish();
    return replies;
}

void ResendTable::remember(const QString &vehicle, const QString &message, const QStringList &replies)
{
    if (message.size() > MaxMessage)
        return;
    const QString text = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(replies)).toJson(QJsonDocument::Compact));
    m_database.exec(u"INSERT INTO korvan_resends (res_vehicle, res_message, res_replies, res_at) VALUES (?, ?, ?, "_s
                        + m_database.dialect().serverMillis() + u')',
                    { vehicle, message, text });
}

void ResendTable::sweep(qint64 windowMs)
{
    m_database.ensureOpen();
    m_database.unit([&] {
        m_database.exec(u"DELETE FROM korvan_resends WHERE res_at < "_s + m_database.dialect().serverMillis() + u" - ?"_s,
                        { windowMs });
    });
}
