#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>

// The messages whose work was committed, with the replies they got, for a window of time: a
// host that lost a reply sends the message again, and the repeat gets the reply again without
// its work. Bounded whatever the host sends: a few messages per vehicle, a fixed number and a
// fixed amount of text in all; the oldest give way first.
class ResendMemory
{
public:
    static constexpr int PerVehicle = 8;
    static constexpr qsizetype MaxMessages = 4096;
    static constexpr qsizetype MaxCharacters = 1024 * 1024;

    // The replies a message got when it arrived within `windowMs` before `now`; nullptr when it
    // did not.
    const QStringList *repliesTo(const QString &vehicle, const QString &message, qint64 now, qint64 windowMs) const;
    void remember(const QString &vehicle, const QString &message, const QStringList &replies, qint64 now, qint64 windowMs);

    qsizetype size() const { return m_count; }
    qsizetype characters() const { return m_characters; }

private:
    struct Entry
    {
        QString message;
        QStringList replies;
        qint64 at;
        quint64 serial;
    };
    // Drops the oldest entry of `vehicle` when it is the one with `serial`.
    void dropOldest(const QString &vehicle, quint64 serial);
    static qsizetype weight(const Entry &e);

    QHash<QString, std::deque<Entry>> m_byVehicle;
    // Every entry in the order remembered; an entry a vehicle already dropped is skipped.
    std::deque<std::pair<QString, quint64>> m_order;
    quint64 m_serial = 0;
    qsizetype m_count = 0;
    qsizetype m_characters = 0;
};
