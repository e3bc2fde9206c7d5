/*
 * Remembers, per vehicle, recent messages with the replies they got, so a repeat within the window
 * is answered from memory. Each vehicle keeps a deque of entries, oldest first, each with a rising
 * serial. A separate order list records the vehicle and serial of every entry, so the global
 * bounds can evict the oldest across all vehicles. dropOldest removes an entry only when it is
 * still its vehicle's front with that serial, and keeps the count and character total in step.
 */
#include "resends.h"

const QStringList *ResendMemory::repliesTo(const QString &vehicle, const QString &message, qint64 now, qint64 windowMs) const
{
    const auto it = m_byVehicle.constFind(vehicle);
    if (it == m_byVehicle.cend())
        return nullptr;
    // Searched newest first; an entry past the window is skipped here and left for remember to
    // remove.
    for (auto e = it->crbegin(); e != it->crend(); ++e)
        if (now - e->at < windowMs && e->message == message)
            return &e->replies;
    return nullptr;
}

qsizetype ResendMemory::weight(const Entry &e)
{
    qsizetype n = e.message.size();
    for (const QString &r : e.replies)
        n += r.size();
    return n;
}

void ResendMemory::dropOldest(const QString &vehicle, quint64 serial)
{
    const auto it = m_byVehicle.find(vehicle);
    if (it == m_byVehicle.end() || it->empty() || it->front().serial != serial)
        return;
    m_characters -= weight(it->front());
    --m_count;
    it->pop_front();
    if (it->empty())
        m_byVehicle.erase(it);
}

void ResendMemory::remember(const QString &vehicle, const QString &message, const QStringList &replies, qint64 now,
                            qint64 windowMs)
{
    Entry entry { message, replies, now, ++m_serial };
    if (weight(entry) > MaxCharacters / 64)
        return; // no real message is this long; garbage must not push the others out
    std::deque<Entry> &mine = m_byVehicle[vehicle];
    // A ninth entry pushes out the vehicle's first; its record in the order list stays until the
    // loop below pops it as not live.
    if (mine.size() >= size_t(PerVehicle))
        dropOldest(vehicle, mine.front().serial);
    m_characters += weight(entry);
    ++m_count;
    m_byVehicle[vehicle].push_back(std::move(entry));
    m_order.emplace_back(vehicle, m_serial);
    // The order list holds live and dropped entries alike; its own bound keeps both in check.
    while (!m_order.empty()) {
        const auto &[oldestVehicle, serial] = m_order.front();
        const auto it = m_byVehicle.constFind(oldestVehicle);
        // Not live means the entry was already dropped, so only its record is popped and the loop
        // goes on.
        const bool live = it != m_byVehicle.cend() && !it->empty() && it->front().serial == serial;
        const bool expired = live && now - it->front().at >= windowMs;
        if (live && !expired && m_order.size() <= size_t(MaxMessages) && m_characters <= MaxCharacters)
            break;
        if (live)
            dropOldest(oldestVehicle, serial);
        m_order.pop_front();
    }
}
